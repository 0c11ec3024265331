// CClearStagingDirectoryCommandExecutor: clears the staging directory.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;

class CClearStagingDirectoryCommandExecutor : public CStandInCommandExecutor {
 public:
  CClearStagingDirectoryCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                        bool asStep, bool queuedMode);
  ~CClearStagingDirectoryCommandExecutor() override;
};
