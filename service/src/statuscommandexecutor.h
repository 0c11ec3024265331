// CStatusCommandExecutor: the status report outside the controller-managed mode.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CStatusCommandExecutor : public CStandInCommandExecutor {
 public:
  CStatusCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
                         bool kestrelMode, bool serverSettingsRequested);
  ~CStatusCommandExecutor() override;
};
