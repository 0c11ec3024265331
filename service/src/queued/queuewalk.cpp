// The walk of the queued pass: the dispatch per item state and owner, the bodies written
// back, completed items, the tallies and the final step.
#include "queuewalk.h"

#include "applyupdateitem.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "messagename.h"
#include "miraupdatetask.h"
#include "queueditem.h"
#include "queueditemoutcome.h"
#include "resetserveritem.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stoprequest.h"
#include "taskqueueport.h"
#include "waititem.h"

namespace {

using namespace queuedpass;

const QString kOsAdministrator = QStringLiteral("OS Administrator");
const QString kPatchFailed = QStringLiteral("Updating task queue item failed with return code %1");

// Marks the offset as not yet measured. Offsets are in seconds, so this lies far outside a
// plausible clock difference, about 115 days.
constexpr qint64 kOffsetNotMeasured = 9999999;
constexpr qint64 kDefaultTimeoutMs = 3600000;

QString Flag(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

}  // namespace

// Takes the items in list order until one handler returns Walk::Stop. Each handler leaves its
// findings in the members, and finalStep derives the message code and the reset from them, so it
// belongs after this.
void CQueueWalk::run(const HIntentList& members) {
  m_finalMessageCode = MessageCode::kMiraQueuedUpdateInProgress;
  m_clockOffset = kOffsetNotMeasured;
  m_latestCompletion = QDateTime();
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
    const int read = m_pass.tasks.readTaskItem(uri, item);
    // A failed read does not end the walk. An item without a state falls to the default case
    // below, and one that only lost its component is still dispatched by its state.
    if (read != 0) LogError(QStringLiteral("Querying %1 Failed with %2").arg(uri).arg(read));
    if (!item) item = HSharedPtr(new CHIntent);
    LogInfo(QStringLiteral("Querying %1").arg(uri));
    LogDebug(QStringLiteral("Content : %1").arg(CMIRAUpdateTask::textForLog(item)));

    const bool owned = CQueuedItem::isUpdatableByAgent(item);
    const qint64 state = Number(item, QStringLiteral("state"));
    const qint64 minutes = Number(item, QStringLiteral("executiontimeoutminutes"));
    // 30 minutes give 1800000 ms. Both 0 and the -1 of a missing key take the default of one hour.
    const qint64 timeoutMs = minutes >= 1 ? minutes * 60000 : kDefaultTimeoutMs;
    LogInfo(QStringLiteral("Component Execution Timeout is %1 seconds.").arg(timeoutMs / 1000));
    // Kept in a member because runOwnedCommand hands it to the deployment.
    m_itemTimeoutMs = timeoutMs;

    Walk walk = Walk::Stop;
    switch (state) {
      case CMIRAUpdateTask::kPending:
        walk = owned ? handleOwnedPending(uri, item, agentStarted) : handleForeignPending(uri, item);
        break;
      case CMIRAUpdateTask::kInProgress:
        if (owned) {
          walk = handleOwnedInProgress(uri, item);
        } else {
          walk = waitForForeignItem(item, uri);
        }
        break;
      case CMIRAUpdateTask::kComplete:
        handleCompleteItem(item);
        // Goes on like Walk::Next, but without the two lines of tallies in the log.
        walk = Walk::NextQuietly;
        break;
      case CMIRAUpdateTask::kExpired:
      case CMIRAUpdateTask::kException:
        // An item that failed or expired blocks those behind it, and the failure cancels a reboot
        // that earlier items asked for.
        m_cumulativeFailure = true;
        m_cumulativeReboot = false;
        LogInfo(QStringLiteral("Component state is %1 : further processing of the Mira queue is skipped")
                    .arg(CMIRAUpdateTask::taskStateToString(static_cast<int>(state))));
        walk = Walk::Stop;
        break;
      default:
        // Set before the branch, so an item the controller no longer finds counts as a failure
        // even when the walk waits and goes on. Nothing in waitForForeignItem takes it back.
        m_cumulativeFailure = true;
        m_cumulativeReboot = false;
        // A missing state reads as -1 and so lands here. The wait needs a URI to ask for, which is
        // why an empty one stops the walk.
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
}

// Flags are only raised here: a later item without a failure does not clear an earlier one.
// rebootAllowed is replaced only when the outcome carries a value.
void CQueueWalk::fold(const CItemOutcome& outcome) {
  if (outcome.failure) m_cumulativeFailure = true;
  if (outcome.rebootRequired) m_cumulativeReboot = true;
  if (outcome.resetRequested) m_resetRequested = true;
  if (outcome.resetOwed) m_resetOwed = true;
  if (outcome.rebootAllowed) m_rebootAllowed = *outcome.rebootAllowed;
}

// Logs a failed write and returns its code; the caller decides whether the walk may go on.
int CQueueWalk::patchBody(const QString& uri, const HSharedPtr& body) {
  const int patched = m_pass.tasks.updateTaskItem(uri, body);
  if (patched != 0) LogError(kPatchFailed.arg(patched));
  return patched;
}

// The steps are bound to their order: check the schedule, mark the item InProgress at the
// controller, run the command, keep the outcome on the host, write it to the controller, and
// forget the kept copy. An interruption between two steps leaves a state that
// handleOwnedInProgress can pick up on a later pass.
CQueueWalk::Walk CQueueWalk::handleOwnedPending(const QString& uri, const HSharedPtr& item,
                                                bool& agentStarted) {
  m_handledAny = true;
  const ScheduleWindow window = checkSchedule(item);
  if (window == ScheduleWindow::kExpired) {
    m_cumulativeReboot = false;
    const HSharedPtr body = CQueuedItem::body(QStringLiteral("Expired"), kMarker, QString());
    m_pass.showError(QStringLiteral("Component schedule expired for component %1, skip polling")
                         .arg(Text(item, QStringLiteral("Filename"))),
                     7);
    LogError(QStringLiteral("Component state to be set to %1").arg(QStringLiteral("Expired")));
    patchBody(uri, body);
    return Walk::Stop;
  }
  // Nothing is written, so the item stays Pending and a later pass checks its window again.
  // Stopping here also keeps later items from overtaking it.
  if (window == ScheduleWindow::kNotStarted) {
    m_cumulativeReboot = false;
    LogInfo(
        QStringLiteral("Component state is %1 : updatable by agent but component schedule is not reached, "
                       "skip polling")
            .arg(CMIRAUpdateTask::taskStateToString(CMIRAUpdateTask::kPending)));
    return Walk::Stop;
  }

  // These settings are written for the first owned item that is taken. The flag is set near the
  // end, and the ways out before that point stop the walk.
  if (!agentStarted) {
    m_pass.names.setString(NS_SETTINGS, QStringLiteral("InstallOrStageOccurredViaMode"),
                           messageName(m_pass.runByService ? MessageCode::kDeployedInAutoMiraQueuedMode
                                                           : MessageCode::kDeployedInOnDemandMiraQueuedMode));
    if (SameText(m_pass.names.getString(NS_ROOT, QStringLiteral("OperationRequestor")), kOsAdministrator)) {
      m_finalMessageCode = MessageCode::kMiraQueuedUpdateInProgress;
      m_pass.names.setString(NS_SETTINGS, QStringLiteral("MessageID"),
                             messageName(MessageCode::kMiraQueuedUpdateInProgress));
    }
  }
  const HSharedPtr taken = CQueuedItem::body(QStringLiteral("InProgress"), kMarker, QString());
  LogInfo(QStringLiteral("Component state set to %2").arg(QStringLiteral("InProgress")));
  LogInfo(QStringLiteral("Querying %1").arg(uri));
  LogInfo(QStringLiteral("Content : %1").arg(taken->toJson()));
  // What an earlier take of this item left kept is not this take's outcome.
  if (!CQueuedItemOutcome::forget(uri))
    LogWarn(QStringLiteral("The kept outcome of an earlier take of %1 could not be removed").arg(uri));
  // The command runs only once the controller has the item as InProgress. Otherwise an
  // interruption would leave it Pending, and the next pass would carry it out a second time.
  if (patchBody(uri, taken) != 0) {
    m_writeFailed = true;
    return Walk::Stop;
  }

  const QString command = Text(item, QStringLiteral("command"));
  LogInfo(QStringLiteral("Executing command %1").arg(command));
  const CItemOutcome outcome = runOwnedCommand(item);
  // A broken-off command has no outcome yet: nothing is folded or kept, and the InProgress item is
  // finished by a later pass.
  if (outcome.stopped) {
    // The item stays taken; a body, when there is one, says why.
    if (!Text(outcome.body, QStringLiteral("State")).isEmpty()) patchBody(uri, outcome.body);
    m_stopped = true;
    return Walk::Stop;
  }
  fold(outcome);
  const int result = outcome.result;
  // A reset without failures has no result of its own: the previous item's stays.
  if (result >= 0) m_itemResult = result;
  // Kept before the PATCH, so that the outcome survives if the write fails or the service ends in
  // between. False also means that there was nothing to keep, as with a requested reset.
  const bool kept = keepOutcome(uri, item, outcome.body, result);
  const int patched = m_pass.tasks.updateTaskItem(uri, outcome.body);
  if (patched != 0) {
    LogError(kPatchFailed.arg(patched));
    LogInfo(QStringLiteral("Task URI : %1").arg(uri));
    LogInfo(QStringLiteral("Pay Load : %1").arg(outcome.body->toJson()));
    if (kept)
      LogInfo(QStringLiteral("The outcome of %1 is kept on the host for the next pass to write").arg(uri));
    // Makes finalStep report the update as still in progress and hold back a reset until the
    // outcome has been written.
    m_writeFailed = true;
    return Walk::Stop;
  }
  // The kept copy goes only after the controller has accepted the outcome; up to then it is the
  // one record of what happened.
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
  if (outcome.resetRequested) return Walk::Stop;
  return Walk::Next;
}

// Handles an item that an earlier pass has already taken. An outcome kept on the host is written
// as it is; without one, the command's own class works out how the item ended.
CQueueWalk::Walk CQueueWalk::handleOwnedInProgress(const QString& uri, const HSharedPtr& item) {
  m_handledAny = true;
  const QString command = Text(item, QStringLiteral("command"));
  LogInfo(QStringLiteral("Command is %1").arg(command));
  bool resetPending = false;
  HSharedPtr body;
  // On true, restoreOutcome has already set the tallies and m_itemResult, so the restored path
  // needs no fold.
  const bool restored = restoreOutcome(uri, item, body);
  if (!restored) {
    const CItemOutcome outcome = finishOwnedInProgressCommand(item);
    if (outcome.stopped) {
      m_stopped = true;
      return Walk::Stop;
    }
    fold(outcome);
    body = outcome.body;
    if (outcome.result >= 0) m_itemResult = outcome.result;
    resetPending = outcome.resetOwed;
  }
  const int patched = patchBody(uri, body);
  if (restored) {
    // Until the kept outcome has reached the controller nothing after it may run, nor
    // the reset it may ask for.
    if (patched != 0) {
      m_writeFailed = true;
      return Walk::Stop;
    }
    if (!CQueuedItemOutcome::forget(uri))
      LogWarn(QStringLiteral("The kept outcome of %1 could not be removed").arg(uri));
    // The walk goes on from the item as the pass that carried it out would have.
    if (m_itemResult == ResultCode::kComponentFailed) return Walk::Stop;
  }
  // An item still owed its reset stops the walk, so that later items run after the reboot and not
  // before it.
  return resetPending ? Walk::Stop : Walk::Next;
}

// Stores what a later pass needs to write the same body and set the same tallies. With State
// "Complete" and an id containing "SystemResetRequired", failed is false and rebootRequired true.
// Returns true only when the outcome was really stored.
bool CQueueWalk::keepOutcome(const QString& uri, const HSharedPtr& item, const HSharedPtr& body,
                             int itemResult) {
  CQueuedItemOutcome::Outcome outcome;
  outcome.state = Text(body, QStringLiteral("State"));
  // A reset asked for is not an outcome: the pass after the reboot finishes it.
  if (outcome.state.isEmpty() || outcome.state == QLatin1String("InProgress")) return false;
  outcome.resultLog = Text(body, QStringLiteral("ResultLog"));
  bool ok = false;
  const HSharedPtr result = body->getHIntent(QStringLiteral("Result"), ok);
  outcome.messageId = ok && result ? Text(result, QStringLiteral("MessageId")) : QString();
  outcome.itemResult = itemResult;
  // Either sign is enough: the command's own result code or an id outside the accepted names, an
  // empty id included.
  outcome.failed =
      itemResult == ResultCode::kComponentFailed || CQueuedItem::isFailedMessageId(outcome.messageId);
  outcome.rebootRequired =
      outcome.messageId.contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
  // Taken from the host's clock, so restoreOutcome can compare it with the boot time without the
  // clock offset.
  outcome.keptAt = CGlobal::currentDateTime();
  if (CQueuedItemOutcome::keep(uri, Text(item, QStringLiteral("Filename")), outcome)) return true;
  LogWarn(QStringLiteral("The outcome of %1 could not be kept on the host; should its result not reach the "
                         "controller, a later pass reports it failed")
              .arg(uri));
  return false;
}

// False means that no kept outcome applies and the caller must finish the command itself; body is
// then left as it was.
bool CQueueWalk::restoreOutcome(const QString& uri, const HSharedPtr& item, HSharedPtr& body) {
  CQueuedItemOutcome::Outcome kept;
  if (!CQueuedItemOutcome::find(uri, Text(item, QStringLiteral("Filename")), kept)) return false;
  // The product's own update is finished by the hand-over of its result.
  if (CMIRAUpdateTask::taskCommandFromString(Text(item, QStringLiteral("command"))) ==
      CMIRAUpdateTask::kApplyUpdate) {
    bool selfUpdate = false;
    // An IsSelfUpdate that cannot be read counts as false, so the kept outcome is used.
    try {
      selfUpdate = m_pass.names.getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
    } catch (const std::exception&) {
      selfUpdate = false;
    }
    if (selfUpdate) return false;
  }
  LogInfo(QStringLiteral("The outcome of %1 kept on the host is written: %2 %3")
              .arg(uri, kept.state, kept.messageId));
  body = CQueuedItem::body(kept.state, kept.resultLog, kept.messageId);
  m_itemResult = kept.itemResult;
  // Follows the rules for a completed item: a failure cancels the reboot, and a reboot is noted
  // only while nothing has failed. keptAt stands in for the completion time, so finalStep can tell
  // whether the host has booted since.
  if (kept.failed) {
    m_cumulativeFailure = true;
    m_cumulativeReboot = false;
  } else if (kept.rebootRequired && !m_cumulativeFailure) {
    m_cumulativeReboot = true;
    // The reset it asked for is done by a boot after it was carried out.
    if (kept.keptAt.isValid() && (m_latestCompletion.isNull() || kept.keptAt > m_latestCompletion))
      m_latestCompletion = kept.keptAt;
  }
  return true;
}

// The time of completion comes from the controller's clock but is later compared with the host's
// boot time, so it is first moved to the host's clock.
void CQueueWalk::handleCompleteItem(const HSharedPtr& item) {
  const QDateTime modified = QDateTime::fromString(Text(item, QStringLiteral("modified")), Qt::ISODate);
  // Measured once per walk, at the first completed item. With the controller at 12:00:00 and the
  // host at 12:00:30 the offset is 30, and a change at 11:50:00 becomes 11:50:30.
  if (m_clockOffset == kOffsetNotMeasured) {
    const QDateTime controllerNow = m_pass.controllerTime();
    // Without the controller's time the two clocks are taken as equal.
    m_clockOffset = controllerNow.isValid() ? controllerNow.secsTo(CGlobal::currentDateTime()) : 0;
  }
  const QDateTime completed = modified.addSecs(m_clockOffset);
  // The latest completion wins whatever the order of the items; an unreadable "modified" stays
  // invalid and is passed over.
  if (completed.isValid() && (m_latestCompletion.isNull() || completed >= m_latestCompletion))
    m_latestCompletion = completed;
  // An earlier failure stands, and a completed item after it can no longer ask for a reboot.
  if (m_cumulativeFailure) {
    m_cumulativeReboot = false;
    return;
  }
  // With no failure so far, this item's result decides. A reboot noted earlier stays noted, even
  // if this item does not need one.
  m_cumulativeFailure = CQueuedItem::isFailedResult(item);
  if (m_cumulativeFailure)
    m_cumulativeReboot = false;
  else if (!m_cumulativeReboot)
    m_cumulativeReboot = CQueuedItem::isRebootRequiredResult(item);
}

// The order of the branches is their priority: unfinished work, a pending UEFI update, a failure,
// an owed reset, a reboot asked for by a result, and last the reboot options. Moving one changes
// what is reported when several apply.
CQueueWalk::Final CQueueWalk::finalStep() {
  // Refreshed and synced first, because the branches below read the requestor, the reboot options
  // and LastBootUptime from the name spaces.
  m_pass.names.refreshNameSpaces(true, true, true, true);
  m_pass.names.syncSettingsFromHelm(true);
  bool resetDue = false;
  // A stop counts here only while nothing has failed; after a failure the pass goes on to the
  // branches below. A failed write takes this branch in either case.
  if (m_writeFailed || (m_stopped && !m_cumulativeFailure)) {
    // Items are left: the update is still in progress, and no reset comes before them.
    m_finalMessageCode = MessageCode::kMiraQueuedUpdateInProgress;
  } else if (m_uefiPending) {
    // Only the message depends on the permission; the reset is marked as due either way.
    if (m_rebootAllowed)
      m_pass.showInfo(
          QStringLiteral("There is a Component exists in the Mira Repository which will be deployed by UEFI "
                         "after a reboot."));
    // An earlier failure is dropped, because the UEFI component still needs the reboot and the
    // failure branch would cancel it.
    m_cumulativeFailure = false;
    m_cumulativeReboot = true;
    m_finalMessageCode = MessageCode::kMiraQueuedUpdateRebootRequired;
    resetDue = true;
  } else if (m_cumulativeFailure) {
    m_finalMessageCode = MessageCode::kMiraQueuedUpdateCompleted;
    m_cumulativeReboot = false;
  } else if (m_resetOwed) {
    // The queue's own reset item is not done until the host reboots, whatever earlier
    // completions the last boot followed.
    m_finalMessageCode = MessageCode::kMiraQueuedUpdateRebootRequired;
    resetDue = true;
  } else if (m_cumulativeReboot) {
    // A reboot made after the latest completion has already met the request, so none is asked for
    // again.
    if (isRebootPerformed(m_latestCompletion)) {
      m_cumulativeReboot = false;
      m_finalMessageCode = MessageCode::kMiraQueuedUpdateCompleted;
    } else {
      m_finalMessageCode = MessageCode::kMiraQueuedUpdateRebootRequired;
      resetDue = true;
    }
  } else {
    const QString requestor = m_pass.names.getString(NS_ROOT, QStringLiteral("OperationRequestor"));
    const HSharedPtr options = m_pass.names.getObject(NS_SETTINGS, QStringLiteral("RebootOptions"));
    // Without reboot options the reboot is the administrator's (manual).
    const QString action = Text(options, QStringLiteral("Action"));
    // No item asked for a reboot, so one is due only if all three hold: the requestor is the OS
    // administrator, the action is exactly "Always", and the host has not booted since the last
    // completion.
    if (!SameText(requestor, kOsAdministrator) || action != QLatin1String("Always") ||
        isRebootPerformed(m_latestCompletion)) {
      m_finalMessageCode = MessageCode::kMiraQueuedUpdateCompleted;
    } else {
      m_finalMessageCode = MessageCode::kMiraQueuedUpdateRebootRequired;
      m_cumulativeReboot = true;
      resetDue = true;
    }
  }
  // The last value is false only when a stop came before any item was handled and no write had
  // failed.
  return Final{m_finalMessageCode, resetDue, m_writeFailed || !m_stopped || m_handledAny};
}

// Starts the command of an item just taken. The outcome is returned, not applied, so that the
// caller can leave out one that was broken off.
CItemOutcome CQueueWalk::runOwnedCommand(const HSharedPtr& item) {
  const QString command = Text(item, QStringLiteral("command"));
  switch (CMIRAUpdateTask::taskCommandFromString(command)) {
    case CMIRAUpdateTask::kApplyUpdate:
      return CApplyUpdateItem(m_pass).deployComponent(item, m_itemTimeoutMs);
    case CMIRAUpdateTask::kWait:
      return CWaitItem(m_pass).run(item);
    case CMIRAUpdateTask::kResetServer:
      // The failure tally covers the items before this one, as its own outcome is folded in only
      // later.
      return CResetServerItem(m_pass).run(m_cumulativeFailure, m_rebootAllowed);
    // "ResetBmc", "HardPowerCycle" and unknown commands end here. kComponentFailed then makes the
    // caller stop the walk after the Exception has been written.
    default: {
      CItemOutcome outcome;
      outcome.body =
          CQueuedItem::body(QStringLiteral("Exception"), kMarker, QStringLiteral("UpdateNotApplicable"));
      m_pass.showError(QStringLiteral("Command is %1 : command execution is not implemented").arg(command),
                       7);
      outcome.result = ResultCode::kComponentFailed;
      return outcome;
    }
  }
}

// The counterpart of runOwnedCommand for items taken by an earlier pass: the same classes, but
// with their calls for resuming or recovering.
CItemOutcome CQueueWalk::finishOwnedInProgressCommand(const HSharedPtr& item) {
  const QString command = Text(item, QStringLiteral("command"));
  switch (CMIRAUpdateTask::taskCommandFromString(command)) {
    case CMIRAUpdateTask::kApplyUpdate: {
      bool selfUpdate = false;
      try {
        selfUpdate = m_pass.names.getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
      } catch (const std::exception&) {
        selfUpdate = false;
      }
      CApplyUpdateItem apply(m_pass);
      return selfUpdate ? apply.finishSelfUpdateItem(item) : apply.recoverInterruptedItem(item);
    }
    case CMIRAUpdateTask::kResetServer:
      return CResetServerItem(m_pass).resume();
    case CMIRAUpdateTask::kWait:
      return CWaitItem(m_pass).resume(item);
    default: {
      CItemOutcome outcome;
      outcome.body =
          CQueuedItem::body(QStringLiteral("Exception"), kMarker, QStringLiteral("UpdateNotApplicable"));
      LogInfo(QStringLiteral("Command is %1 : command execution is not implemented").arg(command), 7);
      outcome.result = ResultCode::kComponentFailed;
      return outcome;
    }
  }
}

CQueueWalk::Walk CQueueWalk::handleForeignPending(const QString& uri, const HSharedPtr& item) {
  const ScheduleWindow window = checkSchedule(item);
  // Another owner's expired item is left unwritten and does not block those behind it, unlike an
  // expired item of the agent.
  if (window == ScheduleWindow::kExpired) return Walk::Next;
  if (window == ScheduleWindow::kNotStarted) {
    m_cumulativeReboot = false;
    return Walk::Stop;
  }
  // The boot time is stored before the walk stops, so that a later pass can recognise the other
  // owner's reboot by a newer boot time.
  if (CMIRAUpdateTask::taskCommandFromString(Text(item, QStringLiteral("command"))) ==
      CMIRAUpdateTask::kResetServer) {
    bool known = false;
    // An unreadable boot time is stored as an empty text, which BootedSinceResetRequest takes as
    // no proof of a reboot.
    m_pass.names.setString(NS_ROOT, QStringLiteral("LastBootUptime"), BootTimeText(known));
    m_cumulativeReboot = false;
    m_pass.showInfo(QStringLiteral("There is a Reboot action to be performed but not owned by QUILL"));
    m_pass.showInfo(
        QStringLiteral("QUILL is not performing the reboot, user needs to wait till the system is rebooted"));
    return Walk::Stop;
  }
  // Such an item cannot progress while the host keeps running, so the walk does not wait for it.
  // m_uefiPending makes finalStep ask for the reboot unless items were left unfinished.
  if (CQueuedItem::isUpdatableByUefiOnly(item)) {
    m_pass.showInfo(QStringLiteral("Updating the component %1 requires reboot")
                        .arg(Text(item, QStringLiteral("Filename"))));
    m_cumulativeReboot = true;
    m_uefiPending = true;
    return Walk::Stop;
  }
  return waitForForeignItem(item, uri);
}

// Waits until another updater has dealt with the item, then judges it by the same rules as a
// completed one. The walk depends on this order, since later items may build on the component.
CQueueWalk::Walk CQueueWalk::waitForForeignItem(const HSharedPtr& item, const QString& uri) {
  m_handledAny = true;
  m_pass.showInfo(
      QStringLiteral("Wait for the component %1 to be updated").arg(Text(item, QStringLiteral("Filename"))));
  const CWaitItem::Waited waited = CWaitItem(m_pass).waitForTaskItem(uri);
  m_itemResult = waited.result;
  // Noted for finalStep; whether the walk ends here depends on the result alone.
  if (waited.stopped) m_stopped = true;
  if (waited.result == 0) {
    // Judges the record that the wait brought back, because the one passed in was read before the
    // update.
    if (!m_cumulativeFailure) m_cumulativeFailure = CQueuedItem::isFailedResult(waited.item);
    if (m_cumulativeFailure)
      m_cumulativeReboot = false;
    else if (!m_cumulativeReboot)
      m_cumulativeReboot = CQueuedItem::isRebootRequiredResult(waited.item);
  }
  // Result 1 ends the walk; 0 and the other codes let it go on to the next item.
  return m_itemResult == 1 ? Walk::Stop : Walk::Next;
}

// Expiry is tested first, so an item past its end is expired even if its start lies ahead. At
// 12:00, a window from 11:00 to 13:00 is inside, and an end at 11:30 is expired. A time equal to
// now is inside, and an empty or unreadable limit does not restrict.
ScheduleWindow CQueueWalk::checkSchedule(const HSharedPtr& item) {
  QDateTime now = m_pass.controllerTime();
  if (!now.isValid()) now = CGlobal::currentDateTime();
  const QString startText = Text(item, QStringLiteral("StartAfter"));
  const QString expireText = Text(item, QStringLiteral("Expire"));
  const QDateTime start = QDateTime::fromString(startText, Qt::ISODate);
  const QDateTime expire = QDateTime::fromString(expireText, Qt::ISODate);
  if (!expireText.isEmpty() && expire.isValid() && expire < now) return ScheduleWindow::kExpired;
  if (!startText.isEmpty() && start.isValid() && now < start) return ScheduleWindow::kNotStarted;
  return ScheduleWindow::kInside;
}

// Decides whether the host has booted since lastUpdate or, without one, since the stored reset
// request. An invalid boot time makes both tests false, so the reboot remains owed.
bool CQueueWalk::isRebootPerformed(const QDateTime& lastUpdate) {
  QDateTime boot;
  (void)CGlobal::getLastBootTime(boot);
  if (lastUpdate.isNull()) {
    // Without a completion time the boot time stored when the reset was asked for tells:
    // a later boot is that reboot. Without either the reset stays owed, but a reboot the
    // host already made is never asked for again and again.
    QString stored;
    // A value that cannot be read is treated like an empty one: it proves no reboot.
    try {
      stored = m_pass.names.getString(NS_ROOT, QStringLiteral("LastBootUptime"));
    } catch (const std::exception&) {
      stored.clear();
    }
    // The 5 second margin keeps the same boot, rounded differently, from passing as a new one:
    // stored 12:00:00, a boot at 12:00:05 does not count, but one at 12:00:06 does.
    if (BootedSinceResetRequest(stored, boot)) {
      LogInfo(QStringLiteral("Requested reboot is already performed"));
      LogInfo(QStringLiteral("Boot time at the reset request : %1").arg(stored));
      LogInfo(QStringLiteral("Actual last boot time   : %1").arg(boot.toString(kBootFormat)));
      return true;
    }
    LogInfo(QStringLiteral("Last compoent update time is not set, reboot is not yet performed"));
    return false;
  }
  // The boot must lie after the completion: finished at 11:50:30 and booted at 11:55:00 gives 270
  // seconds, so the reboot is done. A difference of 0 leaves it owed.
  if (boot.isValid() && lastUpdate.secsTo(boot) > 0) {
    LogInfo(QStringLiteral("Requested reboot is already performed"));
    LogInfo(QStringLiteral("Last Component Update Time : %1").arg(lastUpdate.toString(kBootFormat)));
    LogInfo(QStringLiteral("Actual last boot time   : %1").arg(boot.toString(kBootFormat)));
    return true;
  }
  return false;
}
