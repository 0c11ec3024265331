// The queued-update pass: the gate, the staging directory, the walk over the queue with
// its dispatch per item state, completed items and the final step.
#include "miraqueuedupdateexecutor.h"

#include <QDir>

#include "constants/restconstants.h"
#include "global.h"
#include "install.h"
#include "logger.h"
#include "messagename.h"
#include "miraupdatetask.h"
#include "queueditem.h"
#include "queueditemoutcome.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "securityutility.h"
#include "stagingdirectory.h"
#include "stoprequest.h"

namespace {

using namespace queuedpass;

const QString kTaskQueue = QStringLiteral("updatetaskqueue");
const QString kOsAdministrator = QStringLiteral("OS Administrator");
const QString kPatchFailed = QStringLiteral("Updating task queue item failed with return code %1");

constexpr int kOrreryRunning = 49;
constexpr int kRebootRequired = 84;
constexpr int kInProgress = 85;
constexpr int kCompleted = 86;
constexpr int kDeployedOnDemand = 103;
constexpr int kDeployedAuto = 104;
constexpr int kInsideWindow = 91;
constexpr int kExpiredWindow = 90;
constexpr int kNotStarted = 92;
constexpr qint64 kOffsetNotMeasured = 9999999;
constexpr qint64 kDefaultTimeoutMs = 3600000;

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString Flag(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// A missing key reads as a value outside every table.
qint64 Number(const HSharedPtr& record, const QString& key) {
  bool ok = false;
  const qint64 value = record ? record->getLongLong(key, ok) : -1;
  return ok ? value : -1;
}

QString ResultMessageId(const HSharedPtr& item) {
  bool ok = false;
  const HSharedPtr result = item ? item->getHIntent(QStringLiteral("result"), ok) : HSharedPtr();
  return ok && result ? Text(result, QStringLiteral("MessageId")) : QString();
}

bool HasResult(const HSharedPtr& item) {
  bool ok = false;
  return item && item->getHIntent(QStringLiteral("result"), ok) && ok;
}

}  // namespace

CMIRAQueuedUpdateExecutor::CMIRAQueuedUpdateExecutor(bool runByService, bool silent,
                                                     CRISInterface* risInterface, CRISAdapter* risAdapter,
                                                     QSharedPointer<CCommandExecutor> clearStagingStep,
                                                     QSharedPointer<CCommandExecutor> rebootStep,
                                                     QSharedPointer<CSecurityUtility> securityUtility,
                                                     bool rebootAllowed, bool offlineEnvironment,
                                                     const QString& returnCodeText)
    : CCommandExecutor(runByService, silent, risInterface),
      m_interface(risInterface),
      m_adapter(risAdapter),
      m_clearStaging(std::move(clearStagingStep)),
      m_reboot(std::move(rebootStep)),
      m_taskClient(new CMIRAUpdateTask(risAdapter)),
      m_rebootAllowed(rebootAllowed),
      m_offlineEnvironment(offlineEnvironment),
      m_returnCodeText(returnCodeText),
      m_installer(new CInstall),
      m_body(new CHIntent),
      m_securityUtility(std::move(securityUtility)) {}

CMIRAQueuedUpdateExecutor::~CMIRAQueuedUpdateExecutor() = default;

void CMIRAQueuedUpdateExecutor::showInfo(const QString& text, int auditType) {
  displayMessage(text, true, true, 0, auditType);
}

void CMIRAQueuedUpdateExecutor::showError(const QString& text, int auditType) {
  displayMessage(text, true, true, 1, auditType);
}

bool CMIRAQueuedUpdateExecutor::isCommandAllowed() {
  const QString mode = m_interface->getString(NS_SETTINGS, QStringLiteral("OperationMode"));
  if (m_offlineEnvironment && mode != QLatin1String("Offline")) {
    showError(QStringLiteral(
        "Deploy Command, Mode is recognised as Online but Environment is Offline. Command will not proceed"));
    return false;
  }
  if (!m_offlineEnvironment && mode == QLatin1String("Offline")) {
    showError(
        QStringLiteral("Deploy Command, Mode is recognised as Offline, but the Environment is Online. "
                       "Command will not proceed"));
    return false;
  }
  if (CGlobal::isOrreryServiceRunning()) {
    showInfo(QStringLiteral("An instance of ORRERY is already running. Deployment not allowed"));
    return false;
  }
  const QString requestor = m_interface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  const QString state = m_interface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (Same(requestor, kOsAdministrator)) return true;
  for (const char* allowed : {"Staged", "Installing", "InstalledPendingReboot", "Scheduled"})
    if (Same(state, QLatin1String(allowed))) return true;
  showInfo(QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment until "
                          "staged or installing or scheduled state is reached")
               .arg(requestor, state));
  return false;
}

int CMIRAQueuedUpdateExecutor::execute() {
  if (!isCommandAllowed()) {
    if (!CGlobal::isOrreryServiceRunning()) return ResultCode::kNotAllowedInDeployState;
    return setAdditionalMessages(QList<int>{kOrreryRunning}) == 0 ? kOrreryRunning : ResultCode::kFailure;
  }
  m_uefiPending = false;
  m_resetRequested = false;
  m_resetOwed = false;
  m_itemResult = 0;
  m_stopped = false;

  const int mode = m_interface->getUpdateMode();
  // The controller names the directory as the host sees it; the files go where that
  // path is on this host.
  const QString staging = m_interface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  m_stagingDirectory = CGlobal::hostPath(staging);
  if (mode == 'S' || mode == 'U') {
    if (m_stagingDirectory.contains(
            QLatin1String("Windows\\System32\\config\\systemprofile\\AppData\\Local\\quill"),
            Qt::CaseInsensitive)) {
      LogInfo(QStringLiteral("Current Staging directory is %1, installation might fail for some components.")
                  .arg(m_stagingDirectory));
      CGlobal::initTempDirectory();
      LogInfo(QStringLiteral("Changing the Staging directory to %2.").arg(m_stagingDirectory));
    }
    if (QDir(m_stagingDirectory).exists()) {
      const int cleared = m_clearStaging ? m_clearStaging->execute() : ResultCode::kFailure;
      if (cleared != 0) {
        LogInfo(QStringLiteral("Clearing Staging directory failed"));
        return cleared;
      }
    } else {
      // Made with the product's marker, so that the next pass may empty it.
      QString error;
      if (!CStagingDirectory::prepare(staging, error)) LogInfo(error);
    }
  }

  const HIntentList members = m_interface->getList(kTaskQueue, QStringLiteral("Members"));
  if (members.isEmpty()) return 0;
  LogInfo(QStringLiteral("Number of entries in the task queue is %1").arg(members.size()));
  m_finalMessageCode = kInProgress;

  qint64 clockOffset = kOffsetNotMeasured;
  QDateTime latestCompletion;
  bool agentStarted = false;
  for (const HSharedPtr& member : members) {
    const QString uri = Text(member, QStringLiteral("@odata.id"));
    // A stop of the service lets the item in hand finish; nothing new starts.
    if (CStopRequest::isSet()) {
      LogInfo(QStringLiteral("The service is stopping: %1 and the items after it are left for the next pass")
                  .arg(uri));
      m_stopped = true;
      break;
    }
    HSharedPtr item;
    const int read = m_taskClient->readTaskItem(uri, item);
    if (read != 0) LogError(QStringLiteral("Querying %1 Failed with %2").arg(uri).arg(read));
    if (!item) item = HSharedPtr(new CHIntent);
    LogInfo(QStringLiteral("Querying %1").arg(uri));
    LogDebug(QStringLiteral("Content : %1").arg(CMIRAUpdateTask::textForLog(item)));

    const bool owned = isUpdatableByAgent(item);
    const qint64 state = Number(item, QStringLiteral("state"));
    const qint64 minutes = Number(item, QStringLiteral("executiontimeoutminutes"));
    const qint64 timeoutMs = minutes >= 1 ? minutes * 60000 : kDefaultTimeoutMs;
    LogInfo(QStringLiteral("Component Execution Timeout is %1 seconds.").arg(timeoutMs / 1000));
    m_itemTimeoutMs = timeoutMs;

    Walk walk = Walk::Stop;
    switch (state) {
      case CMIRAUpdateTask::kPending:
        walk = owned ? handleOwnedPending(uri, item, agentStarted) : handleForeignPending(uri, item);
        break;
      case CMIRAUpdateTask::kInProgress:
        if (owned) {
          walk = handleOwnedInProgress(uri, item, latestCompletion);
        } else {
          walk = waitForForeignItem(item, uri);
        }
        break;
      case CMIRAUpdateTask::kComplete:
        handleCompleteItem(item, clockOffset, latestCompletion);
        walk = Walk::NextQuietly;
        break;
      case CMIRAUpdateTask::kExpired:
      case CMIRAUpdateTask::kException:
        m_cumulativeFailure = true;
        m_cumulativeReboot = false;
        LogInfo(QStringLiteral("Component state is %1 : further processing of the Mira queue is skipped")
                    .arg(CMIRAUpdateTask::taskStateToString(static_cast<int>(state))));
        walk = Walk::Stop;
        break;
      default:
        m_cumulativeFailure = true;
        m_cumulativeReboot = false;
        if (read == ResultCode::kNotFound && !uri.isEmpty()) {
          walk = waitForForeignItem(item, uri);
        } else {
          LogInfo(QStringLiteral(
                      "Component state %1 is unknown : further processing of the Mira queue is skipped")
                      .arg(CMIRAUpdateTask::taskStateToString(static_cast<int>(state))));
          walk = Walk::Stop;
        }
        break;
    }
    if (walk == Walk::Stop) break;
    if (walk == Walk::Next) {
      LogInfo(QStringLiteral("Cumulative Reboot  : %1").arg(Flag(m_cumulativeReboot)));
      LogInfo(QStringLiteral("Cumulative Failure : %1").arg(Flag(m_cumulativeFailure)));
    }
  }
  finalStep(latestCompletion);
  return m_itemResult;
}

void CMIRAQueuedUpdateExecutor::setBody(const QString& state, const QString& resultLog,
                                        const QString& messageId) {
  m_body->clear();
  if (!state.isEmpty()) m_body->setString(QStringLiteral("State"), state);
  if (!resultLog.isEmpty()) m_body->setString(QStringLiteral("ResultLog"), resultLog);
  if (!messageId.isEmpty()) {
    HSharedPtr result(new CHIntent);
    result->setString(QStringLiteral("MessageId"), messageId);
    m_body->setHIntent(QStringLiteral("Result"), result, false);
  }
}

void CMIRAQueuedUpdateExecutor::setFailedResult(const QString& messageId) {
  m_body->setString(QStringLiteral("State"), QStringLiteral("Exception"));
  HSharedPtr result(new CHIntent);
  result->setString(QStringLiteral("MessageId"), messageId);
  m_body->setHIntent(QStringLiteral("Result"), result, false);
  m_cumulativeFailure = true;
}

int CMIRAQueuedUpdateExecutor::patchBody(const QString& uri) {
  const int patched = m_taskClient->updateTaskItem(uri, m_body);
  if (patched != 0) LogError(kPatchFailed.arg(patched));
  return patched;
}

CMIRAQueuedUpdateExecutor::Walk CMIRAQueuedUpdateExecutor::handleOwnedPending(const QString& uri,
                                                                              const HSharedPtr& item,
                                                                              bool& agentStarted) {
  const int window = checkSchedule(item);
  if (window == kExpiredWindow) {
    m_cumulativeReboot = false;
    setBody(QStringLiteral("Expired"), kMarker, QString());
    showError(QStringLiteral("Component schedule expired for component %1, skip polling")
                  .arg(Text(item, QStringLiteral("Filename"))),
              7);
    LogError(QStringLiteral("Component state to be set to %1").arg(QStringLiteral("Expired")));
    patchBody(uri);
    return Walk::Stop;
  }
  if (window == kNotStarted) {
    m_cumulativeReboot = false;
    LogInfo(
        QStringLiteral("Component state is %1 : updatable by agent but component schedule is not reached, "
                       "skip polling")
            .arg(CMIRAUpdateTask::taskStateToString(CMIRAUpdateTask::kPending)));
    return Walk::Stop;
  }

  if (!agentStarted) {
    m_interface->setString(NS_SETTINGS, QStringLiteral("InstallOrStageOccurredViaMode"),
                           messageName(m_runbyservice ? kDeployedAuto : kDeployedOnDemand));
    if (Same(m_interface->getString(NS_ROOT, QStringLiteral("OperationRequestor")), kOsAdministrator)) {
      m_finalMessageCode = kInProgress;
      m_interface->setString(NS_SETTINGS, QStringLiteral("MessageID"), messageName(kInProgress));
    }
  }
  setBody(QStringLiteral("InProgress"), kMarker, QString());
  LogInfo(QStringLiteral("Component state set to %2").arg(QStringLiteral("InProgress")));
  LogInfo(QStringLiteral("Querying %1").arg(uri));
  LogInfo(QStringLiteral("Content : %1").arg(m_body->toJson()));
  // What an earlier take of this item left kept is not this take's outcome.
  if (!CQueuedItemOutcome::forget(uri))
    LogWarn(QStringLiteral("The kept outcome of an earlier take of %1 could not be removed").arg(uri));
  if (patchBody(uri) != 0) return Walk::Stop;

  const QString command = Text(item, QStringLiteral("command"));
  LogInfo(QStringLiteral("Executing command %1").arg(command));
  bool resetRequested = false;
  // A reset without failures has no result of its own: the previous item's stays.
  const int result = runOwnedCommand(item, resetRequested);
  if (result >= 0) m_itemResult = result;
  const bool kept = keepOutcome(uri, item, result);
  const int patched = m_taskClient->updateTaskItem(uri, m_body);
  if (patched != 0) {
    LogError(kPatchFailed.arg(patched));
    LogInfo(QStringLiteral("Task URI : %1").arg(uri));
    LogInfo(QStringLiteral("Pay Load : %1").arg(m_body->toJson()));
    if (kept)
      LogInfo(QStringLiteral("The outcome of %1 is kept on the host for the next pass to write").arg(uri));
    return Walk::Stop;
  }
  if (kept && !CQueuedItemOutcome::forget(uri))
    LogWarn(QStringLiteral("The kept outcome of %1 could not be removed").arg(uri));
  if (result == ResultCode::kComponentFailed) {
    LogError(QStringLiteral("Component state is Exception, further processing of the Mira queue is skipped"));
    m_cumulativeFailure = true;
    return Walk::Stop;
  }
  agentStarted = true;
  // A reset that was asked for is not done until the host has rebooted: later items
  // wait for the pass after the reboot, so none runs before its reset or is cut by it.
  if (resetRequested) return Walk::Stop;
  return Walk::Next;
}

CMIRAQueuedUpdateExecutor::Walk CMIRAQueuedUpdateExecutor::handleOwnedInProgress(
    const QString& uri, const HSharedPtr& item, QDateTime& latestCompletion) {
  const QString command = Text(item, QStringLiteral("command"));
  LogInfo(QStringLiteral("Command is %1").arg(command));
  bool resetPending = false;
  const bool restored = restoreOutcome(uri, item, latestCompletion);
  if (!restored) m_itemResult = finishOwnedInProgressCommand(item, resetPending);
  if (patchBody(uri) == 0 && restored && !CQueuedItemOutcome::forget(uri))
    LogWarn(QStringLiteral("The kept outcome of %1 could not be removed").arg(uri));
  // The walk goes on from the item as the pass that carried it out would have.
  if (restored && m_itemResult == ResultCode::kComponentFailed) return Walk::Stop;
  return resetPending ? Walk::Stop : Walk::Next;
}

bool CMIRAQueuedUpdateExecutor::keepOutcome(const QString& uri, const HSharedPtr& item, int itemResult) {
  CQueuedItemOutcome::Outcome outcome;
  outcome.state = Text(m_body, QStringLiteral("State"));
  // A reset asked for is not an outcome: the pass after the reboot finishes it.
  if (outcome.state.isEmpty() || outcome.state == QLatin1String("InProgress")) return false;
  outcome.resultLog = Text(m_body, QStringLiteral("ResultLog"));
  bool ok = false;
  const HSharedPtr result = m_body->getHIntent(QStringLiteral("Result"), ok);
  outcome.messageId = ok && result ? Text(result, QStringLiteral("MessageId")) : QString();
  outcome.itemResult = itemResult;
  outcome.failed = itemResult == ResultCode::kComponentFailed || isFailedMessageId(outcome.messageId);
  outcome.rebootRequired =
      outcome.messageId.contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
  outcome.keptAt = CGlobal::currentDateTime();
  if (CQueuedItemOutcome::keep(uri, Text(item, QStringLiteral("Filename")), outcome)) return true;
  LogWarn(QStringLiteral("The outcome of %1 could not be kept on the host; should its result not reach the "
                         "controller, a later pass reports it failed")
              .arg(uri));
  return false;
}

bool CMIRAQueuedUpdateExecutor::restoreOutcome(const QString& uri, const HSharedPtr& item,
                                               QDateTime& latestCompletion) {
  CQueuedItemOutcome::Outcome kept;
  if (!CQueuedItemOutcome::find(uri, Text(item, QStringLiteral("Filename")), kept)) return false;
  // The product's own update is finished by the hand-over of its result.
  if (CMIRAUpdateTask::taskCommandFromString(Text(item, QStringLiteral("command"))) ==
      CMIRAUpdateTask::kApplyUpdate) {
    bool selfUpdate = false;
    try {
      selfUpdate = m_interface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
    } catch (const std::exception&) {
      selfUpdate = false;
    }
    if (selfUpdate) return false;
  }
  LogInfo(QStringLiteral("The outcome of %1 kept on the host is written: %2 %3")
              .arg(uri, kept.state, kept.messageId));
  setBody(kept.state, kept.resultLog, kept.messageId);
  m_itemResult = kept.itemResult;
  if (kept.failed) {
    m_cumulativeFailure = true;
    m_cumulativeReboot = false;
  } else if (kept.rebootRequired && !m_cumulativeFailure) {
    m_cumulativeReboot = true;
    // The reset it asked for is done by a boot after it was carried out.
    if (kept.keptAt.isValid() && (latestCompletion.isNull() || kept.keptAt > latestCompletion))
      latestCompletion = kept.keptAt;
  }
  return true;
}

void CMIRAQueuedUpdateExecutor::handleCompleteItem(const HSharedPtr& item, qint64& clockOffset,
                                                   QDateTime& latestCompletion) {
  const QDateTime modified = QDateTime::fromString(Text(item, QStringLiteral("modified")), Qt::ISODate);
  if (clockOffset == kOffsetNotMeasured) {
    const QDateTime controllerNow = controllerTime();
    clockOffset = controllerNow.isValid() ? controllerNow.secsTo(CGlobal::currentDateTime()) : 0;
  }
  const QDateTime completed = modified.addSecs(clockOffset);
  if (completed.isValid() && (latestCompletion.isNull() || completed >= latestCompletion))
    latestCompletion = completed;
  if (m_cumulativeFailure) {
    m_cumulativeReboot = false;
    return;
  }
  m_cumulativeFailure = isFailedResult(item);
  if (m_cumulativeFailure)
    m_cumulativeReboot = false;
  else if (!m_cumulativeReboot)
    m_cumulativeReboot = isRebootRequiredResult(item);
}

void CMIRAQueuedUpdateExecutor::finalStep(const QDateTime& latestCompletion) {
  m_interface->refreshNameSpaces(true, true, true, true);
  m_interface->syncSettingsFromHelm(true);
  bool resetDue = false;
  if (m_stopped && !m_cumulativeFailure) {
    // Items are left: the update is still in progress, and no reset comes before them.
    m_finalMessageCode = kInProgress;
  } else if (m_uefiPending) {
    if (m_rebootAllowed)
      showInfo(
          QStringLiteral("There is a Component exists in the Mira Repository which will be deployed by UEFI "
                         "after a reboot."));
    m_cumulativeFailure = false;
    m_cumulativeReboot = true;
    m_finalMessageCode = kRebootRequired;
    resetDue = true;
  } else if (m_cumulativeFailure) {
    m_finalMessageCode = kCompleted;
    m_cumulativeReboot = false;
  } else if (m_resetOwed) {
    // The queue's own reset item is not done until the host reboots, whatever earlier
    // completions the last boot followed.
    m_finalMessageCode = kRebootRequired;
    resetDue = true;
  } else if (m_cumulativeReboot) {
    if (isRebootPerformed(latestCompletion)) {
      m_cumulativeReboot = false;
      m_finalMessageCode = kCompleted;
    } else {
      m_finalMessageCode = kRebootRequired;
      resetDue = true;
    }
  } else {
    const QString requestor = m_interface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
    const HSharedPtr options = m_interface->getObject(NS_SETTINGS, QStringLiteral("RebootOptions"));
    // Without reboot options the reboot is the administrator's (manual).
    const QString action = Text(options, QStringLiteral("Action"));
    if (!Same(requestor, kOsAdministrator) || action != QLatin1String("Always") ||
        isRebootPerformed(latestCompletion)) {
      m_finalMessageCode = kCompleted;
    } else {
      m_finalMessageCode = kRebootRequired;
      m_cumulativeReboot = true;
      resetDue = true;
    }
  }
  if (resetDue && !m_resetRequested) processResetServerRequest();
  m_interface->setString(NS_SETTINGS, QStringLiteral("MessageID"), messageName(m_finalMessageCode));
}

QDateTime CMIRAQueuedUpdateExecutor::controllerTime() {
  const QDateTime now = QDateTime::fromString(m_interface->getMiraDateTime(), Qt::ISODate);
  if (now.isValid()) return now;
  // Without the controller's time the host's own decides; the windows still apply.
  LogInfo(QStringLiteral("The controller's date and time could not be read; the host's time is used"));
  return QDateTime();
}

int CMIRAQueuedUpdateExecutor::checkSchedule(const HSharedPtr& item) {
  QDateTime now = controllerTime();
  if (!now.isValid()) now = CGlobal::currentDateTime();
  const QString startText = Text(item, QStringLiteral("StartAfter"));
  const QString expireText = Text(item, QStringLiteral("Expire"));
  const QDateTime start = QDateTime::fromString(startText, Qt::ISODate);
  const QDateTime expire = QDateTime::fromString(expireText, Qt::ISODate);
  if (!expireText.isEmpty() && expire.isValid() && expire < now) return kExpiredWindow;
  if (!startText.isEmpty() && start.isValid() && now < start) return kNotStarted;
  return kInsideWindow;
}

bool CMIRAQueuedUpdateExecutor::isRebootPerformed(const QDateTime& lastUpdate) {
  QDateTime boot;
  (void)CGlobal::getLastBootTime(boot);
  if (lastUpdate.isNull()) {
    // Without a completion time the boot time stored when the reset was asked for tells:
    // a later boot is that reboot. Without either the reset stays owed, but a reboot the
    // host already made is never asked for again and again.
    QString stored;
    try {
      stored = m_interface->getString(NS_ROOT, QStringLiteral("LastBootUptime"));
    } catch (const std::exception&) {
      stored.clear();
    }
    if (BootedSinceResetRequest(stored, boot)) {
      LogInfo(QStringLiteral("Requested reboot is already performed"));
      LogInfo(QStringLiteral("Boot time at the reset request : %1").arg(stored));
      LogInfo(QStringLiteral("Actual last boot time   : %1").arg(boot.toString(kBootFormat)));
      return true;
    }
    LogInfo(QStringLiteral("Last compoent update time is not set, reboot is not yet performed"));
    return false;
  }
  if (boot.isValid() && lastUpdate.secsTo(boot) > 0) {
    LogInfo(QStringLiteral("Requested reboot is already performed"));
    LogInfo(QStringLiteral("Last Component Update Time : %1").arg(lastUpdate.toString(kBootFormat)));
    LogInfo(QStringLiteral("Actual last boot time   : %1").arg(boot.toString(kBootFormat)));
    return true;
  }
  return false;
}

bool CMIRAQueuedUpdateExecutor::isFailedMessageId(const QString& messageId) {
  for (const char* good : {"Success", "SuccessFeedback", "SystemResetRequired", "DeviceResetRequired",
                           "AlreadyUpToDate", "ResetRequired", "FWFlashTPMOverrideEnabled"})
    if (messageId.contains(QLatin1String(good), Qt::CaseInsensitive)) return false;
  return true;
}

bool CMIRAQueuedUpdateExecutor::isFailedResult(const HSharedPtr& item) {
  LogInfo(QStringLiteral("Task Queue Item Contents : [%1]").arg(CMIRAUpdateTask::textForLog(item)));
  if (!HasResult(item)) return false;
  return isFailedMessageId(ResultMessageId(item));
}

bool CMIRAQueuedUpdateExecutor::isRebootRequiredResult(const HSharedPtr& item) {
  LogInfo(QStringLiteral("Task Queue Item Contents : [%1]").arg(CMIRAUpdateTask::textForLog(item)));
  if (!HasResult(item)) return false;
  return ResultMessageId(item).contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
}

bool CMIRAQueuedUpdateExecutor::isUpdatableByAgent(const HSharedPtr& record) {
  if (!record) return false;
  bool ok = false;
  const QStringList list = record->getStringList(QStringLiteral("updatableby"), ok);
  if (!ok) return false;
  for (const QString& entry : list)
    if (Same(entry, QStringLiteral("RuntimeAgent")) || Same(entry, QStringLiteral("ORRERY/QUILL")))
      return true;
  return false;
}

bool CMIRAQueuedUpdateExecutor::isUpdatableByUefiOnly(const HSharedPtr& item) {
  if (!item) return false;
  bool ok = false;
  const QStringList list = item->getStringList(QStringLiteral("updatableby"), ok);
  return ok && list.size() == 1 && Same(list.first(), QStringLiteral("Uefi"));
}

QString CMIRAQueuedUpdateExecutor::taskStateForResult(int result) {
  return result == ResultCode::kComponentFailed ? QStringLiteral("Exception") : QStringLiteral("Complete");
}
