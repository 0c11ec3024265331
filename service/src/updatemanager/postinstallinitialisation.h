// CPostInstallInitialisation: the first work of the new program after its installer ran:
// the provider registration again and the installer's settings files imported, then the
// recovery file removed, which ends the initialisation for the whole product.
#pragma once

#include <QSharedPointer>
#include <QString>

class CApplicationOperations;
class CCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CPostInstallInitialisation {
 public:
  CPostInstallInitialisation(bool quiet, CRISInterface* risInterface, CRISAdapter* risAdapter, bool kestrel,
                             const QSharedPointer<CCommandExecutor>& registerProviderExecutor,
                             CApplicationOperations& application);

  // True only when the registration and both imports answered 0 and the recovery file
  // existed and was removed. A settings file whose import failed stays for the next run.
  bool initialiseAfterInstall();

  // The path of one of the installer's hand-over files (handoverconstants.h).
  static QString handOverFile(const QString& name);

 private:
  // 0 when the file is absent; else the import's answer.
  int importIfPresent(const QString& path, const char* what);

  bool m_quiet;
  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  bool m_kestrelMode;
  QSharedPointer<CCommandExecutor> m_registerProviderExecutor;
  CApplicationOperations& m_application;
};
