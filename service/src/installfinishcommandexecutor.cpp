// The stand-in of CInstallFinishCommandExecutor.
#include "installfinishcommandexecutor.h"

// Collects the arguments of the command that ends a deploy. The base class gets the run flags,
// interface and title; the body then passes on the adapter, five shared steps, the return-code
// text and three flags. None of the steps is executed during construction.
CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CRebootCommandExecutor> rebootStep, QSharedPointer<CRegisterCommandExecutor> registerStep,
    QSharedPointer<CVerifyCommandExecutor> verifyStep,
    QSharedPointer<CRegisterProviderCommandExecutor> registerProviderStep,
    QSharedPointer<CInstallCommandExecutor> installStep, const QString& returnCodeText,
    bool detectUpdateModeFirst, bool rebootAfterDeploy, bool kestrelMode)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The deploy-finish command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  // The five steps go through hold in parameter order; this body neither tests them for null nor
  // calls into them.
  hold(QStringLiteral("reboot step"), rebootStep);
  hold(QStringLiteral("register step"), registerStep);
  hold(QStringLiteral("verify step"), verifyStep);
  hold(QStringLiteral("register-provider step"), registerProviderStep);
  hold(QStringLiteral("install step"), installStep);
  // Kept as text: no number is parsed here, so an empty or non-numeric code cannot fail at this
  // point.
  note(QStringLiteral("return-code text"), returnCodeText);
  note(QStringLiteral("detect the update mode first"), detectUpdateModeFirst);
  note(QStringLiteral("reboot after deploy"), rebootAfterDeploy);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
}

CInstallFinishCommandExecutor::~CInstallFinishCommandExecutor() = default;
