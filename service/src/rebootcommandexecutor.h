// CRebootCommandExecutor: the activation reboot, confirmed first when asked.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;

class CRebootCommandExecutor : public CStandInCommandExecutor {
 public:
  CRebootCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, bool confirmFirst,
                         bool queuedMode);
  ~CRebootCommandExecutor() override;
};
