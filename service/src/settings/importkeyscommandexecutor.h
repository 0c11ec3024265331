// CImportKeysCommandExecutor: the import-keys command. It gates on the deploy state and
// reports; the import of the administrator's public signing keys is the security
// utility's.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "commandexecutor.h"
#include "hintent.h"

class CRISInterface;
class CSecurityUtilityLinux;

class CImportKeysCommandExecutor : public CCommandExecutor {
 public:
  CImportKeysCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                             QSharedPointer<CSecurityUtilityLinux> securityUtility,
                             const QList<HSharedPtr>& parameters);
  ~CImportKeysCommandExecutor() override;

  // 0 imported, 1 refused, else the import's failure.
  int execute() override;
  // Takes the key directory from the parameters; no while a deploy is installing.
  bool isCommandAllowed() override;

 private:
  QList<HSharedPtr> m_parameters;
  QSharedPointer<CSecurityUtilityLinux> m_securityUtility;
  QString m_keyDirectory;
};
