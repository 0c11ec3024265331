// CMIRAQueuedUpdateExecutor: one pass over the controller's update task queue. It checks
// that a deploy may start, prepares the staging directory, walks the queue's items in
// the controller's order, carries out the ones this agent owns (apply a component, reset
// the server, wait), follows the ones others own, writes each handled item's result
// back, and ends with the update's final message id and, when due and allowed, a reboot.
#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "commandexecutor.h"
#include "hintent.h"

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

  // 91 inside the item's window, 90 expired, 92 not started yet.
  int checkSchedule(const HSharedPtr& item);
  bool isRebootPerformed(const QDateTime& lastUpdate);
  static bool isFailedResult(const HSharedPtr& item);
  static bool isRebootRequiredResult(const HSharedPtr& item);
  // The classification of one registry id, as the two above apply it to an item's result.
  static bool isFailedMessageId(const QString& messageId);
  static bool isUpdatableByAgent(const HSharedPtr& record);
  static bool isUpdatableByUefiOnly(const HSharedPtr& item);
  static QString taskStateForResult(int result);

  // ApplyUpdate items (applyupdateitem.cpp).
  int deployComponent(const HSharedPtr& item);
  int finishSelfUpdateItem(const HSharedPtr& item);
  int recoverInterruptedItem(const HSharedPtr& item);
  // The first three dotted parts decide; equal ones leave it to the bundle's build.
  // buildQueryFailed, when given, tells whether the build could not be read.
  bool isNewerVersion(const QString& available, const QString& installed, const QString& location,
                      const QString& fileName, bool* buildQueryFailed = nullptr);
  bool isNewerBuild(const QString& location, const QString& fileName, int installedBuild,
                    bool* queryFailed = nullptr);
  bool writeComponentConfiguration(const HSharedPtr& configuration);
  // The last 2,048 bytes of the text, cut at a character boundary.
  static QString lastResultLog(const QString& text);

  // Reset, wait and items of others (resetserveritem.cpp).
  void processResetServerRequest();
  // 0 when the item finished, 1 when the wait timed out.
  int waitForTaskItem(const QString& itemUri);

  // What the executor was made with, for the callers that build it.
  const QSharedPointer<CCommandExecutor>& clearStagingStep() const { return m_clearStaging; }
  const QSharedPointer<CCommandExecutor>& rebootStep() const { return m_reboot; }
  const QSharedPointer<CSecurityUtility>& securityUtility() const { return m_securityUtility; }
  bool rebootAllowed() const { return m_rebootAllowed; }
  bool offlineEnvironment() const { return m_offlineEnvironment; }
  const QString& returnCodeText() const { return m_returnCodeText; }

 private:
  enum class Walk { Next, NextQuietly, Stop };

  Walk handleOwnedPending(const QString& uri, const HSharedPtr& item, bool& agentStarted);
  Walk handleOwnedInProgress(const QString& uri, const HSharedPtr& item, QDateTime& latestCompletion);
  // The outcome of a finished owned item, kept on the host until its result is written;
  // true when it was kept.
  bool keepOutcome(const QString& uri, const HSharedPtr& item, int itemResult);
  // The body, the item result and the pass's flags from an outcome that a failed write
  // left kept; false when none was kept.
  bool restoreOutcome(const QString& uri, const HSharedPtr& item, QDateTime& latestCompletion);
  Walk handleForeignPending(const QString& uri, const HSharedPtr& item);
  void handleCompleteItem(const HSharedPtr& item, qint64& clockOffset, QDateTime& latestCompletion);
  int runOwnedCommand(const HSharedPtr& item, bool& resetRequested);
  int finishOwnedInProgressCommand(const HSharedPtr& item, bool& resetPending);
  Walk waitForForeignItem(const HSharedPtr& item, const QString& uri);
  void finalStep(const QDateTime& latestCompletion);
  void setFailedResult(const QString& messageId);
  void setBody(const QString& state, const QString& resultLog, const QString& messageId);
  int patchBody(const QString& uri);
  void showInfo(const QString& text, int auditType = 0);
  void showError(const QString& text, int auditType = 0);
  QDateTime controllerTime();

  CRISInterface* m_interface;  // borrowed
  CRISAdapter* m_adapter;      // borrowed
  QSharedPointer<CCommandExecutor> m_clearStaging;
  QSharedPointer<CCommandExecutor> m_reboot;
  std::unique_ptr<CMIRAUpdateTask> m_taskClient;
  QString m_stagingDirectory;
  bool m_rebootAllowed;
  bool m_cumulativeReboot = false;
  bool m_cumulativeFailure = false;
  bool m_offlineEnvironment;
  QString m_returnCodeText;
  std::unique_ptr<CInstall> m_installer;
  HSharedPtr m_body;
  QSharedPointer<CSecurityUtility> m_securityUtility;
  int m_finalMessageCode = 1;
  // Values of one pass.
  bool m_uefiPending = false;
  bool m_resetRequested = false;  // this pass has already asked for the reset
  bool m_resetOwed = false;       // an owned reset item waits for its reboot
  int m_itemResult = 0;
  qint64 m_itemTimeoutMs = 0;  // the execution time-out of the item at hand
  bool m_stopped = false;      // a stop of the service ended the walk before items it left
};
