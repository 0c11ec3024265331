// CInstallCommandExecutor: the deploy of the update-manager path.
// It reaches the application's settings imports through the operations it is given
// (borrowed; they outlive every executor).
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CApplicationOperations;
class CRISAdapter;
class CRISInterface;
class CRebootCommandExecutor;
class CRegisterCommandExecutor;
class CSecurityUtility;
class CStageCommandExecutor;
class CVerifyCommandExecutor;

class CInstallCommandExecutor : public CStandInCommandExecutor {
 public:
  CInstallCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                          CRISAdapter* risAdapter, QSharedPointer<CStageCommandExecutor> stageStep,
                          QSharedPointer<CRebootCommandExecutor> rebootStep,
                          QSharedPointer<CRegisterCommandExecutor> registerStep,
                          QSharedPointer<CVerifyCommandExecutor> verifyStep,
                          QSharedPointer<CSecurityUtility> securityUtility, bool rebootAfterDeploy,
                          bool kestrelMode, CApplicationOperations* applicationOperations);
  ~CInstallCommandExecutor() override;
};
