// The update mode: which update path is in force, from the queued-update switch and
// the controller's update task queue.
#include <QString>
#include <mutex>

#include "constants/deploystates.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

// The expand query brings the tasks inline with the collection, so one read is enough to see the
// state of each.
const char kExpandedQueuePath[] = "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.";

}  // namespace

// Answers from the mode the last detectUpdateMode left behind; it starts no detection of its own.
bool CRISInterface::isVellumMode() const {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  return IsVellumMode(m_updateMode);
}

// Reads the console settings already held in memory, and gives empty text when they have no
// InstallState.
QString CRISInterface::consoleInstallStateText() const {
  bool ok = false;
  const HSharedPtr installState = m_serverSettings.getHIntent(QStringLiteral("InstallState"), ok);
  if (!ok || !installState) return QString();
  return installState->getString(QStringLiteral("State"), ok);
}

bool CRISInterface::consoleDrivesSwitch() const {
  // No new read: the console drives only when its last read succeeded and it has left
  // its uninitialised state.
  if (!m_serverSettingsReadSucceeded) return false;
  bool ok = false;
  const HSharedPtr installState = m_serverSettings.getHIntent(QStringLiteral("InstallState"), ok);
  if (!ok || !installState) return false;
  return !SameText(installState->getString(QStringLiteral("State"), ok), "Uninitialized");
}

// Works out the mode afresh and keeps it in m_updateMode for isVellumMode. Systems before Wave10
// are legacy at once, without a look at the queue.
UpdateMode CRISInterface::detectUpdateMode() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  if (!m_adapter->isWave10()) {
    m_updateMode = UpdateMode::kLegacy;
    return m_updateMode;
  }
  LogInfo(QStringLiteral("This system generation is Wave10 or Higher."));

  // Decided once, so that the switch and the baseline come from the same side: both from the
  // console's settings or both from the product's own.
  const bool console = consoleDrivesSwitch();
  const bool queuedUpdates =
      console ? getBool(QStringLiteral("TarnServerSettings"), QStringLiteral("EnableMiraQueuedUpdates"))
              : getBool(QStringLiteral("Settings"), QStringLiteral("EnableMiraQueuedUpdates"));
  const QString baseline =
      console ? getString(QStringLiteral("TarnServerSettings"), QStringLiteral("BaselineUri"))
              : getString(QStringLiteral("Settings"), QStringLiteral("UriBaseline"));
  // Goes to the log only; the mode does not depend on it.
  const bool baselineEmpty = baseline.isEmpty() || SameText(baseline, "None");

  // Also refreshes m_taskQueueCount, so it has to run before the count is logged and tested below.
  UpdateMode queue = readTaskQueueState();
  if (queue == UpdateMode::kFinished) {
    // A finished queue whose outcome is not handled yet.
    if (console) {
      // With the console in charge, a pending reboot marks the outcome as open; otherwise the
      // product's own MessageID has to say that the queued update completed.
      if (IsDeployState(consoleInstallStateText(), DeployState::kInstalledPendingReboot))
        queue = UpdateMode::kFinishedUnhandled;
    } else if (!SameText(getString(QStringLiteral("Settings"), QStringLiteral("MessageID")),
                         "MiraQueuedUpdateCompleted")) {
      queue = UpdateMode::kFinishedUnhandled;
    }
  }
  // Tested before the switch, so a failed queue read gives undetermined even when queued updates
  // are off.
  if (queue == UpdateMode::kUndetermined) {
    m_updateMode = UpdateMode::kUndetermined;
    return m_updateMode;
  }

  LogInfo(QStringLiteral("Mira Task Queue contains %1 number of entries.").arg(m_taskQueueCount));
  LogInfo(QStringLiteral("Mira queued update flag is : %1.").arg(queuedUpdates ? 1 : 0));
  LogInfo(QStringLiteral("Baseline URI empty is : %1.")
              .arg(baselineEmpty ? QStringLiteral("true") : QStringLiteral("false")));

  // The switch outranks the queue: with it off, two running tasks still give legacy. With it on,
  // the same queue gives kTaskRunning.
  if (!queuedUpdates)
    m_updateMode = UpdateMode::kLegacy;
  else if (m_taskQueueCount < 1)
    m_updateMode = UpdateMode::kQueueEmpty;
  else
    m_updateMode = queue;
  return m_updateMode;
}

UpdateMode CRISInterface::readTaskQueueState() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  m_taskQueueCount = getInt(QStringLiteral("updatetaskqueue"), QStringLiteral("Members@odata.count"));
  // An empty queue is settled by the count alone, which saves the expanded read.
  if (m_taskQueueCount <= 0) return UpdateMode::kQueueEmpty;

  HSharedPtr expanded;
  // Any failed expanded read leaves the queue undetermined: a queue that could not be
  // read must not pass for a finished one.
  if (m_adapter->readResource(QLatin1String(kExpandedQueuePath), expanded) != ResultCode::kSuccess ||
      !expanded)
    return UpdateMode::kUndetermined;
  bool ok = false;
  const HIntentList members = expanded->getHIntentList(QStringLiteral("Members"), ok);
  // The first waiting or running task in list order decides: Completed, InProgress, Pending gives
  // kTaskRunning. Tasks in other states are passed over, and if nothing else is found the queue is
  // finished.
  for (const HSharedPtr& member : members) {
    if (!member) continue;
    const QString state = member->getString(QStringLiteral("State"), ok);
    if (SameText(state, "Pending")) return UpdateMode::kTaskWaiting;
    if (SameText(state, "InProgress")) return UpdateMode::kTaskRunning;
  }
  return UpdateMode::kFinished;
}
