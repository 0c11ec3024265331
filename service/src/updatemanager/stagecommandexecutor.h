// CStageCommandExecutor: stages a Sheaf bundle for the update manager.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CClearStagingDirectoryCommandExecutor;
class CRISAdapter;
class CRISInterface;
class CSecurityUtility;

class CStageCommandExecutor : public CStandInCommandExecutor {
 public:
  CStageCommandExecutor(bool runByService, bool silent, CRISAdapter* risAdapter, CRISInterface* risInterface,
                        QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep,
                        QSharedPointer<CSecurityUtility> securityUtility, bool kestrelMode, bool queuedMode);
  ~CStageCommandExecutor() override;
};
