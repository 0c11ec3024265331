// CHighSecurityOfflineDeployCommandExecutor: the offline high-security deploy.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;

class CHighSecurityOfflineDeployCommandExecutor : public CStandInCommandExecutor {
 public:
  CHighSecurityOfflineDeployCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                            bool kestrelMode);
  ~CHighSecurityOfflineDeployCommandExecutor() override;
};
