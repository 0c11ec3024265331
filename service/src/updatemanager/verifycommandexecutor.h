// CVerifyCommandExecutor: verifies the installed content.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"
#include "tarntoolsservicemanager.h"

class CDeregisterCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CVerifyCommandExecutor : public CStandInCommandExecutor {
 public:
  CVerifyCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
                         QSharedPointer<CDeregisterCommandExecutor> deregisterStep,
                         CTarnToolsServiceManagerSharedPtr serviceManager, bool asStep, bool force);
  ~CVerifyCommandExecutor() override;
};
