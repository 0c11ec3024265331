// CRegisterCommandExecutor: registers the agent as a system service and starts it; the
// deploy, deploy-finish and set chains hold one as a step.
#pragma once

#include <QSharedPointer>
#include <QString>

#include "commandexecutor.h"
#include "tarntoolsservicemanager.h"

class CRISAdapter;

class CRegisterCommandExecutor : public CCommandExecutor {
 public:
  // Throws std::runtime_error on a null service manager.
  CRegisterCommandExecutor(bool runByService, bool silent, CTarnToolsServiceManagerSharedPtr serviceManager,
                           QSharedPointer<CCommandExecutor> startStep, const QString& programFilePath,
                           CRISAdapter* risAdapter, CRISInterface* risInterface, bool installAlways,
                           bool skipStart);
  ~CRegisterCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  const CTarnToolsServiceManagerSharedPtr& serviceManager() const { return m_serviceManager; }
  const QSharedPointer<CCommandExecutor>& startStep() const { return m_startStep; }
  const QString& programFilePath() const { return m_programFilePath; }
  bool installsAlways() const { return m_installAlways; }
  bool skipsStart() const { return m_skipStart; }

 private:
  // 0, or the failing result of the installation or of the start.
  int registerService();
  int runStartStep();
  void prepareStagingDirectory();

  CTarnToolsServiceManagerSharedPtr m_serviceManager;
  QSharedPointer<CCommandExecutor> m_startStep;
  QString m_programFilePath;
  CRISAdapter* m_risadapter;  // borrowed
  bool m_controllerReachable = false;
  bool m_installAlways;
  bool m_skipStart;
};
