// CDeployCompletion: the one step after the update-manager tool's install, shared by the
// deploy and the deploy-finish commands: the install's results into the inventory, the
// deploy state by the tool's result, the results file, and the activation, verification
// or reboot that follows; and the two ways a deploy is written as failed.
#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CApplicationOperations;
class CCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CDeployCompletion {
 public:
  // The caller shows the messages and writes the deploy states.
  CDeployCompletion(CCommandExecutor& caller, CRISInterface* risInterface, CRISAdapter* risAdapter,
                    CApplicationOperations& application);

  // 33, 0 (offline, nothing to reboot), the reboot executor's answer, 73, or a failure code.
  int completeDeploy(bool offline, bool quiet, bool rebootAfterDeploy,
                     const QSharedPointer<CCommandExecutor>& registerExecutor,
                     const QSharedPointer<CCommandExecutor>& rebootExecutor,
                     const QSharedPointer<CCommandExecutor>& verifyExecutor);
  // "InstallFailed" with 100 (newer tool naming) or 47; the status write's code when it fails.
  int failDeploy(bool debranded, int toolResult, const QStringList& failedComponents);
  int failDeployOnTimeout(bool debranded);

 private:
  // The tool's result, or 7 (a component failed) for a success whose installer or a
  // component failed.
  int recordDeployResults(const QString& stagingDirectory, bool offline, QString& message,
                          QStringList& failedComponents);
  int recordActivationResults(const QString& stagingDirectory, QString& message);
  void writeDeployResultsFile(QString& message);
  void saveLastBootUptime();
  void registerAutoVerifyService(QString& message, const QSharedPointer<CCommandExecutor>& registerExecutor);
  void waitForInventoryReader();
  void show(QString& message);
  int writeState(const QString& state, int messageCode);

  CCommandExecutor& m_caller;
  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  CApplicationOperations& m_application;
};
