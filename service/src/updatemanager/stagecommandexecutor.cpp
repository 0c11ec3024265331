// The stand-in of CStageCommandExecutor.
#include "stagecommandexecutor.h"

#include "clearstagingdirectorycommandexecutor.h"

CStageCommandExecutor::CStageCommandExecutor(
    bool runByService, bool silent, CRISAdapter* risAdapter, CRISInterface* risInterface,
    QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep,
    QSharedPointer<CSecurityUtility> securityUtility, bool kestrelMode, bool queuedMode)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The stage command")) {
  notePart(QStringLiteral("adapter"), risAdapter);
  notePart(QStringLiteral("interface"), risInterface);
  holdStep(QStringLiteral("clear-staging step"), clearStagingStep);
  hold(QStringLiteral("security utility"), securityUtility);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  note(QStringLiteral("queued mode"), queuedMode);
}

CStageCommandExecutor::~CStageCommandExecutor() = default;
