// CStartCommandExecutor: starts the system service under the deploy-state gate; the
// register steps run one.
#pragma once

#include "commandexecutor.h"
#include "tarntoolsservicemanager.h"

class CRISAdapter;

class CStartCommandExecutor : public CCommandExecutor {
 public:
  // Throws std::runtime_error on a null service manager.
  CStartCommandExecutor(bool runByService, bool silent, CTarnToolsServiceManagerSharedPtr serviceManager,
                        CRISAdapter* risAdapter, CRISInterface* risInterface, bool queuedMode);
  ~CStartCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  const CTarnToolsServiceManagerSharedPtr& serviceManager() const { return m_serviceManager; }
  bool isQueuedMode() const { return m_queuedMode; }

 private:
  int startStoppedService();
  int failedToStart();

  CTarnToolsServiceManagerSharedPtr m_serviceManager;
  CRISAdapter* m_risadapter;  // borrowed
  bool m_controllerReachable = false;
  bool m_queuedMode;
};
