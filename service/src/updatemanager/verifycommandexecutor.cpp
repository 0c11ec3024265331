// The stand-in of CVerifyCommandExecutor.
#include "verifycommandexecutor.h"

#include "deregistercommandexecutor.h"

CVerifyCommandExecutor::CVerifyCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                               CRISAdapter* risAdapter,
                                               QSharedPointer<CDeregisterCommandExecutor> deregisterStep,
                                               CTarnToolsServiceManagerSharedPtr serviceManager, bool asStep,
                                               bool force)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The verify command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  holdStep(QStringLiteral("deregister step"), deregisterStep);
  hold(QStringLiteral("service manager"), serviceManager);
  note(QStringLiteral("as a step"), asStep);
  note(QStringLiteral("force"), force);
}

CVerifyCommandExecutor::~CVerifyCommandExecutor() = default;
