// CImportConfigFromSHEAFCommandExecutor: during a self-update, attaches the bundle image
// that the baseline names through the controller's virtual media, reads the product's
// settings file from its configuration package and, when the bundle's signed lists cover
// it, has the set executor apply it.
#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"
#include "hintent.h"

class CRISAdapter;
class CSecurityUtility;

class CImportConfigFromSHEAFCommandExecutor : public CCommandExecutor {
 public:
  CImportConfigFromSHEAFCommandExecutor(bool runByService, bool silent, CRISAdapter* risAdapter,
                                        CRISInterface* risInterface, const QList<HSharedPtr>& parameters,
                                        const QSharedPointer<CCommandExecutor>& setStep,
                                        const QSharedPointer<CSecurityUtility>& security);
  ~CImportConfigFromSHEAFCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;
  const CSecurityUtility* securityUtility() const { return m_security.data(); }
  const QSharedPointer<CCommandExecutor>& setStep() const { return m_setExecutor; }

 private:
  bool parseConfigFile(const QString& fileName, QList<HSharedPtr>& records);
  // Whether the bundle's signed lists name the settings file with its checksum.
  bool isCoveredBySignedLists(const QString& fileName) const;
  static QString findSettingsFile(const QStringList& mountPoints);

  CRISInterface* m_ris;    // borrowed, the base's object
  CRISAdapter* m_adapter;  // borrowed
  QList<HSharedPtr> m_parameters;
  QSharedPointer<CCommandExecutor> m_setExecutor;
  // Proves the settings file by the bundle's signed lists before it is applied.
  QSharedPointer<CSecurityUtility> m_security;
  QHash<QString, int> m_userOptions;
  QHash<QString, int> m_internalOptions;
};
