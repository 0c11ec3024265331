// CVellumStatusCommandExecutor: the status report of the controller-managed mode.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CVellumStatusCommandExecutor : public CStandInCommandExecutor {
 public:
  CVellumStatusCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, bool kestrelMode,
                               bool serverSettingsRequested, CRISAdapter* risAdapter);
  ~CVellumStatusCommandExecutor() override;
};
