// The stand-in of CInstallCommandExecutor.
#include "installcommandexecutor.h"

#include "rebootcommandexecutor.h"
#include "registercommandexecutor.h"
#include "stagecommandexecutor.h"
#include "verifycommandexecutor.h"

CInstallCommandExecutor::CInstallCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CStageCommandExecutor> stageStep, QSharedPointer<CRebootCommandExecutor> rebootStep,
    QSharedPointer<CRegisterCommandExecutor> registerStep, QSharedPointer<CVerifyCommandExecutor> verifyStep,
    QSharedPointer<CSecurityUtility> securityUtility, bool rebootAfterDeploy, bool kestrelMode,
    CApplicationOperations* applicationOperations)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The deploy command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  holdStep(QStringLiteral("stage step"), stageStep);
  holdStep(QStringLiteral("reboot step"), rebootStep);
  holdStep(QStringLiteral("register step"), registerStep);
  holdStep(QStringLiteral("verify step"), verifyStep);
  hold(QStringLiteral("security utility"), securityUtility);
  note(QStringLiteral("reboot after deploy"), rebootAfterDeploy);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  notePart(QStringLiteral("application operations"), applicationOperations);
}

CInstallCommandExecutor::~CInstallCommandExecutor() = default;
