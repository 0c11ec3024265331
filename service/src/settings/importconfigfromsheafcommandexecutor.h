// CImportConfigFromSHEAFCommandExecutor: during a self-update, attaches the bundle image
// that the baseline names through the controller's virtual media, reads the product's
// settings file from its configuration package and has the set executor apply it.
#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"
#include "hintent.h"

class CRISAdapter;

class CImportConfigFromSHEAFCommandExecutor : public CCommandExecutor {
 public:
  CImportConfigFromSHEAFCommandExecutor(bool runByService, bool silent, CRISAdapter* risAdapter,
                                        CRISInterface* risInterface, const QList<HSharedPtr>& parameters,
                                        const QSharedPointer<CCommandExecutor>& setStep);
  ~CImportConfigFromSHEAFCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

 private:
  bool parseConfigFile(const QString& fileName, QList<HSharedPtr>& records);
  static QString findSettingsFile(const QStringList& mountPoints);

  CRISInterface* m_ris;    // borrowed, the base's object
  CRISAdapter* m_adapter;  // borrowed
  QList<HSharedPtr> m_parameters;
  QSharedPointer<CCommandExecutor> m_setExecutor;
  QHash<QString, int> m_userOptions;
  QHash<QString, int> m_internalOptions;
};
