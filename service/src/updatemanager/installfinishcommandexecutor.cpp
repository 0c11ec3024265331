// The stand-in of CInstallFinishCommandExecutor.
#include "installfinishcommandexecutor.h"

#include "installcommandexecutor.h"
#include "rebootcommandexecutor.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "verifycommandexecutor.h"

CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CRebootCommandExecutor> rebootStep, QSharedPointer<CRegisterCommandExecutor> registerStep,
    QSharedPointer<CVerifyCommandExecutor> verifyStep,
    QSharedPointer<CRegisterProviderCommandExecutor> registerProviderStep,
    QSharedPointer<CInstallCommandExecutor> installStep, const QString& returnCodeText,
    bool detectUpdateModeFirst, bool rebootAfterDeploy, bool kestrelMode,
    CApplicationOperations* applicationOperations)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The deploy-finish command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  holdStep(QStringLiteral("reboot step"), rebootStep);
  holdStep(QStringLiteral("register step"), registerStep);
  holdStep(QStringLiteral("verify step"), verifyStep);
  holdStep(QStringLiteral("register-provider step"), registerProviderStep);
  holdStep(QStringLiteral("install step"), installStep);
  note(QStringLiteral("return-code text"), returnCodeText);
  note(QStringLiteral("detect the update mode first"), detectUpdateModeFirst);
  note(QStringLiteral("reboot after deploy"), rebootAfterDeploy);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  notePart(QStringLiteral("application operations"), applicationOperations);
}

CInstallFinishCommandExecutor::~CInstallFinishCommandExecutor() = default;
