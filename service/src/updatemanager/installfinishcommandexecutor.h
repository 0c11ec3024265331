// CInstallFinishCommandExecutor: finishes an interrupted deploy or initialisation.
// It reaches the application's settings restore and queued-update hand-over through the
// operations it is given (borrowed; they outlive every executor).
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CApplicationOperations;
class CInstallCommandExecutor;
class CRISAdapter;
class CRISInterface;
class CRebootCommandExecutor;
class CRegisterCommandExecutor;
class CRegisterProviderCommandExecutor;
class CVerifyCommandExecutor;

class CInstallFinishCommandExecutor : public CStandInCommandExecutor {
 public:
  CInstallFinishCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                CRISAdapter* risAdapter, QSharedPointer<CRebootCommandExecutor> rebootStep,
                                QSharedPointer<CRegisterCommandExecutor> registerStep,
                                QSharedPointer<CVerifyCommandExecutor> verifyStep,
                                QSharedPointer<CRegisterProviderCommandExecutor> registerProviderStep,
                                QSharedPointer<CInstallCommandExecutor> installStep,
                                const QString& returnCodeText, bool detectUpdateModeFirst,
                                bool rebootAfterDeploy, bool kestrelMode,
                                CApplicationOperations* applicationOperations);
  ~CInstallFinishCommandExecutor() override;
};
