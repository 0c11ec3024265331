// CMIRAQueuedUpdateExecutor: works through the controller's update task queue.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CClearStagingDirectoryCommandExecutor;
class CRISAdapter;
class CRISInterface;
class CRebootCommandExecutor;
class CSecurityUtility;

class CMIRAQueuedUpdateExecutor : public CStandInCommandExecutor {
 public:
  CMIRAQueuedUpdateExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                            CRISAdapter* risAdapter,
                            QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep,
                            QSharedPointer<CRebootCommandExecutor> rebootStep,
                            QSharedPointer<CSecurityUtility> securityUtility, bool rebootAfterQueue,
                            bool kestrelMode, const QString& returnCodeText);
  ~CMIRAQueuedUpdateExecutor() override;
};
