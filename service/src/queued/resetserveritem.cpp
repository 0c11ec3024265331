// The queued-update pass's reset, wait and other commands, and the items of others
// that the pass waits for.
#include <QDateTime>

#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "messagename.h"
#include "miraqueuedupdateexecutor.h"
#include "miraupdatetask.h"
#include "queueditem.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "stoprequest.h"

namespace {

using namespace queuedpass;

constexpr int kRebootRequired = 84;
constexpr int kRebootNotHonored = 110;
constexpr int kPollPauseMs = 30000;
constexpr qint64 kWaitLimitMs = 3600000;
constexpr qint64 kNotFoundGraceMs = 300000;
constexpr int kConsoleStateGraceMs = 30000;
// A Wait item asks for seconds; a day at most, so a wrong value cannot hold the
// service for ever.
constexpr qint64 kLongestWaitSeconds = 86400;

bool Same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

bool IsConsoleRequestor(const QString& requestor) {
  return Same(requestor, "Tarnex Helm") || Same(requestor, "TarnHelm") || Same(requestor, "Mira Lantern");
}

qint64 WaitSeconds(const HSharedPtr& item) {
  bool ok = false;
  const qint64 seconds = Text(item, QStringLiteral("waittimeseconds")).trimmed().toLongLong(&ok, 10);
  if (!ok || seconds <= 0) return 0;
  return qMin(seconds, kLongestWaitSeconds);
}

// Sleeps in steps an int can hold.
void SleepFor(qint64 milliseconds) {
  while (milliseconds > 0) {
    const int step = static_cast<int>(qMin<qint64>(milliseconds, 3600000));
    CGlobal::sleepMilliseconds(step);
    milliseconds -= step;
  }
}

QString BootTimeText(bool& known) {
  QDateTime boot;
  known = CGlobal::getLastBootTime(boot) && boot.isValid();
  return known ? boot.toString(kBootFormat) : QString();
}

}  // namespace

int CMIRAQueuedUpdateExecutor::runOwnedCommand(const HSharedPtr& item, bool& resetRequested) {
  const QString command = Text(item, QStringLiteral("command"));
  switch (CMIRAUpdateTask::taskCommandFromString(command)) {
    case CMIRAUpdateTask::kApplyUpdate:
      return deployComponent(item);
    case CMIRAUpdateTask::kWait: {
      showInfo(QStringLiteral("Processing wait request, waiting for %1 number of seconds")
                   .arg(Text(item, QStringLiteral("waittimeseconds"))),
               7);
      SleepFor(WaitSeconds(item) * 1000);
      setBody(QStringLiteral("Complete"), kMarker, QStringLiteral("Success"));
      return 0;
    }
    case CMIRAUpdateTask::kResetServer:
      if (m_cumulativeFailure) {
        showError(QStringLiteral("Skipping Reset server request as there are component failures"), 7);
        setBody(QStringLiteral("Canceled"), kMarker, QStringLiteral("UpdateCancelled"));
        return ResultCode::kComponentFailed;
      }
      processResetServerRequest();
      setBody(QStringLiteral("InProgress"), kMarker, QString());
      resetRequested = true;
      m_resetRequested = true;
      m_resetOwed = true;
      return -1;
    default:
      setBody(QStringLiteral("Exception"), kMarker, QStringLiteral("UpdateNotApplicable"));
      showError(QStringLiteral("Command is %1 : command execution is not implemented").arg(command), 7);
      return ResultCode::kComponentFailed;
  }
}

int CMIRAQueuedUpdateExecutor::finishOwnedInProgressCommand(const HSharedPtr& item, bool& resetPending) {
  m_body->clear();
  const QString command = Text(item, QStringLiteral("command"));
  switch (CMIRAUpdateTask::taskCommandFromString(command)) {
    case CMIRAUpdateTask::kApplyUpdate: {
      bool selfUpdate = false;
      try {
        selfUpdate = m_interface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
      } catch (const std::exception&) {
        selfUpdate = false;
      }
      return selfUpdate ? finishSelfUpdateItem(item) : recoverInterruptedItem(item);
    }
    case CMIRAUpdateTask::kResetServer: {
      const QString stored = m_interface->getString(NS_ROOT, QStringLiteral("LastBootUptime"));
      QDateTime boot;
      if (CGlobal::getLastBootTime(boot) && BootedSinceResetRequest(stored, boot)) {
        setBody(QStringLiteral("Complete"), kMarker, QStringLiteral("Success"));
      } else {
        // The reset is still to come: nothing after it may run before it, and the
        // pass still owes the reboot.
        resetPending = true;
        m_resetOwed = true;
      }
      return m_itemResult;
    }
    case CMIRAUpdateTask::kWait: {
      // Only this agent finishes its own wait: an earlier run stopped during it, so the
      // rest of the wait is served and the item completed.
      const qint64 asked = WaitSeconds(item);
      const QDateTime started = QDateTime::fromString(Text(item, QStringLiteral("modified")), Qt::ISODate);
      QDateTime now = controllerTime();
      if (!now.isValid()) now = CGlobal::currentDateTime();
      const qint64 done = started.isValid() ? qMax<qint64>(0, started.secsTo(now)) : asked;
      const qint64 remaining = qMax<qint64>(0, asked - done);
      showInfo(QStringLiteral("Wait for the Wait task to be completed"));
      SleepFor(remaining * 1000);
      setBody(QStringLiteral("Complete"), kMarker, QStringLiteral("Success"));
      return 0;
    }
    default:
      setBody(QStringLiteral("Exception"), kMarker, QStringLiteral("UpdateNotApplicable"));
      LogInfo(QStringLiteral("Command is %1 : command execution is not implemented").arg(command), 7);
      return ResultCode::kComponentFailed;
  }
}

CMIRAQueuedUpdateExecutor::Walk CMIRAQueuedUpdateExecutor::handleForeignPending(const QString& uri,
                                                                                const HSharedPtr& item) {
  const int window = checkSchedule(item);
  if (window == 90) return Walk::Next;
  if (window == 92) {
    m_cumulativeReboot = false;
    return Walk::Stop;
  }
  if (CMIRAUpdateTask::taskCommandFromString(Text(item, QStringLiteral("command"))) ==
      CMIRAUpdateTask::kResetServer) {
    bool known = false;
    m_interface->setString(NS_ROOT, QStringLiteral("LastBootUptime"), BootTimeText(known));
    m_cumulativeReboot = false;
    showInfo(QStringLiteral("There is a Reboot action to be performed but not owned by QUILL"));
    showInfo(
        QStringLiteral("QUILL is not performing the reboot, user needs to wait till the system is rebooted"));
    return Walk::Stop;
  }
  if (isUpdatableByUefiOnly(item)) {
    showInfo(QStringLiteral("Updating the component %1 requires reboot")
                 .arg(Text(item, QStringLiteral("Filename"))));
    m_cumulativeReboot = true;
    m_uefiPending = true;
    return Walk::Stop;
  }
  return waitForForeignItem(item, uri);
}

CMIRAQueuedUpdateExecutor::Walk CMIRAQueuedUpdateExecutor::waitForForeignItem(const HSharedPtr& item,
                                                                              const QString& uri) {
  showInfo(
      QStringLiteral("Wait for the component %1 to be updated").arg(Text(item, QStringLiteral("Filename"))));
  m_itemResult = waitForTaskItem(uri);
  return m_itemResult == 1 ? Walk::Stop : Walk::Next;
}

void CMIRAQueuedUpdateExecutor::processResetServerRequest() {
  bool known = false;
  m_interface->setString(NS_ROOT, QStringLiteral("LastBootUptime"), BootTimeText(known));
  if (!known) {
    showInfo(QStringLiteral(
        "Reset server request is not processed by QUILL as server uptime is empty or cannot be read"));
    return;
  }
  // A stopping service reboots nothing; the boot time kept above leaves the reset owed.
  if (CStopRequest::isSet()) {
    showInfo(QStringLiteral("The service is stopping: the reset of the server is left for the next pass"));
    return;
  }
  if (!m_rebootAllowed) {
    m_interface->setString(NS_SETTINGS, QStringLiteral("MessageID"), messageName(kRebootRequired));
    showInfo(QStringLiteral("Reset server request is not processed by QUILL"));
    showInfo(
        QStringLiteral("Set the quill service mode to autodeployreboot using command quill -set "
                       "mode=autodeployreboot or issue quill -deployreboot ondemand command"));
    return;
  }
  const QString requestor = m_interface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  if (!IsConsoleRequestor(requestor)) {
    showInfo(QStringLiteral("Processing reset server request"));
    m_interface->setString(NS_SETTINGS, QStringLiteral("MessageID"), messageName(kRebootRequired));
    if (m_reboot) (void)m_reboot->execute();
    return;
  }
  QString state = m_interface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (!Same(state, "InstalledPendingReboot")) {
    showError(
        QStringLiteral("Current state is %1, QUILL will Wait for 30 seconds for the state to be moved to "
                       "InstalledPendingReboot by Helm.")
            .arg(state));
    CGlobal::sleepMilliseconds(kConsoleStateGraceMs);
    m_interface->refreshNameSpaces(true, true, true, true);
    m_interface->syncSettingsFromHelm(true);
    state = m_interface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  }
  if (!Same(state, "InstalledPendingReboot")) {
    showInfo(
        QStringLiteral("Operation requestor is %1 and state is %2, could not honor the reset server request")
            .arg(requestor, state));
    showInfo(
        QStringLiteral("Manually reboot the server or set the quill service mode to autodeployreboot using "
                       "command quill -set mode=autodeployreboot or issue quill -deployreboot ondemand "
                       "command once the state is changed to InstalledPendingReboot by Helm"));
    updateRequestStatus(state, kRebootNotHonored, QList<int>(), false, QList<QStringList>(), QString());
    return;
  }
  showInfo(
      QStringLiteral("Operation requestor is %1 and state is %2 continue processing reset server request")
          .arg(requestor, state));
  if (m_reboot) (void)m_reboot->execute();
}

int CMIRAQueuedUpdateExecutor::waitForTaskItem(const QString& itemUri) {
  const qint64 start = CGlobal::monotonicMilliseconds();
  qint64 limit = kWaitLimitMs;
  bool graceUsed = false;
  int polls = 1;
  HSharedPtr item;
  int read = 0;
  for (;;) {
    HSharedPtr fresh;
    read = m_taskClient->readTaskItem(itemUri, fresh);
    const qint64 elapsed = CGlobal::monotonicMilliseconds() - start;
    if (read == ResultCode::kNotFound && !graceUsed) {
      limit = elapsed + kNotFoundGraceMs;
      graceUsed = true;
    } else if (read == 0) {
      item = fresh;
      limit = kWaitLimitMs;
      bool ok = false;
      const qint64 state = item ? item->getLongLong(QStringLiteral("state"), ok) : 0;
      if (ok && (state == CMIRAUpdateTask::kComplete || state == CMIRAUpdateTask::kExpired ||
                 state == CMIRAUpdateTask::kException))
        break;
    }
    if (read != 0) item.reset();
    CGlobal::sleepMilliseconds(kPollPauseMs);
    if (CStopRequest::isSet()) {
      showInfo(QStringLiteral("The service is stopping: the wait for %1 ends").arg(itemUri));
      m_stopped = true;
      return 1;
    }
    ++polls;
    if (polls % 20 == 0)
      showInfo(QStringLiteral("Waited for the Mira task queue for %1 minutes").arg(polls * 30 / 60));
    if (CGlobal::monotonicMilliseconds() - start > limit) {
      if (read == ResultCode::kNotFound)
        showError(
            QStringLiteral("GET command for %1 failed with return code 404, Task queue URI might have "
                           "deleted. Please retry the operation to update other pending task queue items.")
                .arg(itemUri));
      else
        showError(QStringLiteral("Component %1 not completed within one hour timeout period")
                      .arg(Text(item, QStringLiteral("Filename"))));
      return 1;
    }
  }
  showError(
      QStringLiteral("Component [%1] deployment completed").arg(Text(item, QStringLiteral("Filename"))));
  if (!m_cumulativeFailure) m_cumulativeFailure = isFailedResult(item);
  if (m_cumulativeFailure)
    m_cumulativeReboot = false;
  else if (!m_cumulativeReboot)
    m_cumulativeReboot = isRebootRequiredResult(item);
  return 0;
}
