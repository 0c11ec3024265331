// The stand-in of CMIRAQueuedUpdateExecutor.
#include "miraqueuedupdateexecutor.h"

#include "clearstagingdirectorycommandexecutor.h"
#include "rebootcommandexecutor.h"

// Assembles the queued update command without touching the queue: common arguments go to the base
// class, and the body records the adapter, two steps, the security utility, two flags and the
// return-code text.
CMIRAQueuedUpdateExecutor::CMIRAQueuedUpdateExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep,
    QSharedPointer<CRebootCommandExecutor> rebootStep, QSharedPointer<CSecurityUtility> securityUtility,
    bool rebootAfterQueue, bool kestrelMode, const QString& returnCodeText)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The queued update")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  // The clear-staging and reboot steps go through holdStep, and this file includes the header of
  // each; the security utility below goes through hold instead.
  holdStep(QStringLiteral("clear-staging step"), clearStagingStep);
  holdStep(QStringLiteral("reboot step"), rebootStep);
  hold(QStringLiteral("security utility"), securityUtility);
  note(QStringLiteral("reboot after the queue"), rebootAfterQueue);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  // Recorded as received, with no conversion to a number.
  note(QStringLiteral("return-code text"), returnCodeText);
}

CMIRAQueuedUpdateExecutor::~CMIRAQueuedUpdateExecutor() = default;
