// CMIRAQueuedUpdateExecutor: one pass over the controller's update task queue. It checks
// that a deploy may start, prepares the staging directory, has the queue walked in the
// controller's order (the walk carries out the items this agent owns - apply a component,
// reset the server, wait - follows the ones others own and writes each handled item's
// result back), and ends with the update's final message id and, when due and allowed, a
// reboot.
#pragma once

#include <QSharedPointer>
#include <QString>
#include <memory>

#include "commandexecutor.h"

class CInstall;
class CMIRAUpdateTask;
class CRISAdapter;
class CSecurityUtility;

class CMIRAQueuedUpdateExecutor : public CCommandExecutor {
 public:
  CMIRAQueuedUpdateExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                            CRISAdapter* risAdapter, QSharedPointer<CCommandExecutor> clearStagingStep,
                            QSharedPointer<CCommandExecutor> rebootStep,
                            QSharedPointer<CSecurityUtility> securityUtility, bool rebootAllowed,
                            bool offlineEnvironment, const QString& returnCodeText);
  ~CMIRAQueuedUpdateExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  // What the executor was made with, for the callers that build it.
  const QSharedPointer<CCommandExecutor>& clearStagingStep() const { return m_clearStaging; }
  const QSharedPointer<CCommandExecutor>& rebootStep() const { return m_reboot; }
  const QSharedPointer<CSecurityUtility>& securityUtility() const { return m_securityUtility; }
  bool rebootAllowed() const { return m_rebootAllowed; }
  bool offlineEnvironment() const { return m_offlineEnvironment; }
  const QString& returnCodeText() const { return m_returnCodeText; }

 private:
  void showInfo(const QString& text, int auditType = 0);
  void showError(const QString& text, int auditType = 0);

  CRISInterface* m_interface;  // borrowed
  QSharedPointer<CCommandExecutor> m_clearStaging;
  QSharedPointer<CCommandExecutor> m_reboot;
  std::unique_ptr<CMIRAUpdateTask> m_taskClient;
  bool m_rebootAllowed;
  bool m_offlineEnvironment;
  QString m_returnCodeText;
  std::unique_ptr<CInstall> m_installer;
  QSharedPointer<CSecurityUtility> m_securityUtility;
};
