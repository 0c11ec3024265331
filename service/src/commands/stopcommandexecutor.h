// CStopCommandExecutor: asks the system service to stop, under the deploy-state gate, and
// records the service state on the controller; the deregister steps hold one.
#pragma once

#include <QString>

#include "commandexecutor.h"
#include "tarntoolsservicemanager.h"

class CRISAdapter;

class CStopCommandExecutor : public CCommandExecutor {
 public:
  // Throws std::runtime_error on a null service manager.
  CStopCommandExecutor(bool runByService, bool silent, CTarnToolsServiceManagerSharedPtr serviceManager,
                       CRISAdapter* risAdapter, CRISInterface* risInterface);
  ~CStopCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  const CTarnToolsServiceManagerSharedPtr& serviceManager() const { return m_serviceManager; }

 private:
  // 0 when the service stopped or is still busy with an operation, 1 when it would not stop.
  int stopRunningService();
  int finish(const QString& mode);

  CTarnToolsServiceManagerSharedPtr m_serviceManager;
  CRISAdapter* m_risadapter;  // borrowed
  bool m_controllerReachable = false;
};
