// The product's deploy state pushed back into the console's InstallState, the
// additional message ids kept in step on both sides, and the task settings copied back
// to the console. Also run on the update manager's progress watcher thread.
#include <QString>
#include <QStringList>
#include <mutex>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

const QString kServerSettings = QStringLiteral("TarnServerSettings");
const QString kHelmTaskSettings = QStringLiteral("helmtasksettings");
const QString kRequestor = QStringLiteral("OperationRequestor");
const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kMessageId = QStringLiteral("MessageID");
const QString kAdditional = QStringLiteral("AdditionalMessageIDs");
const QString kViaMode = QStringLiteral("InstallOrStageOccurredViaMode");
const QString kInstallState = QStringLiteral("InstallState");
const QString kState = QStringLiteral("State");
const QString kConsolePath =
    QStringLiteral("/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/");
const QString kSkipping =
    QStringLiteral("State in Helm name space is pending/uninitialized; skipping update to Helm\n");

// The State of a record's InstallState; false when either is missing.
bool ReadInstallState(const CHIntent& record, QString& state) {
  bool ok = false;
  const HSharedPtr installState = record.getHIntent(kInstallState, ok);
  // Returning here leaves the caller's string untouched. consoleStateMayBeOverwritten relies on
  // that when it ignores the result for the cached record.
  if (!ok || !installState) return false;
  state = installState->getString(kState, ok);
  return ok;
}

// The failure state an interrupted step turns into; "NONE" when the step was not running.
QString FailureStateOf(const QString& requestStatus) {
  // The finished forms count as interrupted too: kStaged gives kStageFailed just as kStaging does,
  // and the same pairing holds for installing and activating below.
  if (IsDeployState(requestStatus, DeployState::kStaging) ||
      IsDeployState(requestStatus, DeployState::kStaged))
    return DeployStateName(DeployState::kStageFailed);
  if (IsDeployState(requestStatus, DeployState::kInstalling) ||
      IsDeployState(requestStatus, DeployState::kInstalledPendingReboot))
    return DeployStateName(DeployState::kInstallFailed);
  if (IsDeployState(requestStatus, DeployState::kActivating) ||
      IsDeployState(requestStatus, DeployState::kActivated))
    return DeployStateName(DeployState::kActivateFailed);
  return QStringLiteral("NONE");
}

}  // namespace

// Compares the console's state as just read with the cached one. Fresh "Uninitialized" or
// unreadable: no write. Fresh "Pending": a write only if the cache also says "Pending", so that
// the product has already seen the request. Any other state may be overwritten. Both comparisons
// are case-sensitive.
bool CRISInterface::consoleStateMayBeOverwritten(const COperatingSystemSettingsNS& fresh) const {
  QString state;
  if (!ReadInstallState(fresh, state)) return false;
  LogInfo(QStringLiteral("stateStr=%1\n").arg(state));
  if (state != QLatin1String("Pending")) return state != QLatin1String("Uninitialized");
  // A request that has just become pending is the console's until the product takes it over.
  QString oldState;
  // A cached record without a state leaves oldState empty, which is not "Pending", so the write is
  // refused.
  ReadInstallState(m_serverSettings, oldState);
  LogInfo(QStringLiteral("oldStateStr=%1\n").arg(oldState));
  return oldState == QLatin1String("Pending");
}

bool CRISInterface::installStateWriteAllowed(const COperatingSystemSettingsNS& fresh, int skipLevel,
                                             HSharedPtr& cachedState) const {
  if (!consoleStateMayBeOverwritten(fresh)) {
    QUILL_LOG(skipLevel, kSkipping, 0);
    return false;
  }
  bool ok = false;
  // The write stays allowed when the cache holds no InstallState, so callers must test cachedState
  // for null before using it.
  cachedState = m_serverSettings.getHIntent(kInstallState, ok);
  if (!ok || !cachedState) LogInfo(QStringLiteral("InstallState is NUll\n"));
  return true;
}

// Detects whether the console changed its state since it was cached. Example: cached "Pending",
// fresh "Uninitialized", RequestStatus kStaging. The states differ, RequestStatus becomes
// kStageFailed, the console write is refused because the fresh state is "Uninitialized", and the
// caller gets kPreconditionFailed.
int CRISInterface::syncStateToHelm(bool forcePush, bool viaPut) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // The code below and the two push methods read the cached members directly, not through the
  // loading getters, so the three name spaces must be loaded first.
  ensureNameSpaceLoaded(NS_SETTINGS);
  ensureNameSpaceLoaded(NS_ROOT);
  ensureNameSpaceLoaded(kServerSettings);
  bool ok = false;
  const QString requestStatus = m_settings.getString(kRequestStatus, ok);
  const QString requestor = m_root.getString(kRequestor, ok);
  if (!ok || !SameText(requestor, "TarnHelm")) {
    LogInfo(QStringLiteral("Operation requestor is not Helm; skipping update to Helm namespace"));
    return ResultCode::kSuccess;
  }
  // Read through the adapter into a separate record: going through the cache would compare the
  // cached state with itself.
  COperatingSystemSettingsNS fresh;
  if (m_adapter->readBaselineSettings(fresh) != ResultCode::kSuccess) {
    LogInfo(QStringLiteral("Failed to read OS Settings name space"));
    return ResultCode::kFailure;
  }
  // In Vellum mode the comparison is skipped and the states count as equal. Otherwise a state
  // missing on either side counts as a mismatch.
  bool equal = true;
  if (!isVellumMode()) {
    QString freshState, cachedState;
    equal = ReadInstallState(fresh, freshState) && ReadInstallState(m_serverSettings, cachedState) &&
            SameText(freshState, cachedState);
  }
  if (equal) {
    LogInfo(QStringLiteral("No state mismatch in Helm"));
    // The result of either push is dropped, so success here means that no mismatch was found, not
    // that the console was written.
    if (isVellumMode() || forcePush)
      pushStateToHelm(fresh);
    else
      putInstallStateToHelm(fresh, viaPut);
    return ResultCode::kSuccess;
  }
  LogInfo(QStringLiteral("State mismatch in Helm detected"));
  const QString failed = FailureStateOf(requestStatus);
  if (failed != QLatin1String("NONE")) {
    // This must come before the push below: putInstallStateToHelm takes State from the cached
    // RequestStatus, so the console is given the failure state rather than the interrupted step.
    const int r = setString(NS_SETTINGS, kRequestStatus, failed);
    if (r != ResultCode::kSuccess) return r;
    QUILL_LOG(CLogger::Info,
              QStringLiteral("Successfully set the requestStatus in Quill settings to %1").arg(failed), 7);
  }
  putInstallStateToHelm(fresh, viaPut);
  // Returned even when the push succeeded, since it tells the caller that the console's state
  // moved.
  return ResultCode::kPreconditionFailed;
}

int CRISInterface::putInstallStateToHelm(const COperatingSystemSettingsNS& fresh, bool viaPut) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  HSharedPtr cachedState;
  if (!installStateWriteAllowed(fresh, CLogger::Info, cachedState)) return ResultCode::kFailure;
  bool ok = false;
  const HIntentList additional = m_settings.getHIntentList(kAdditional, ok);
  const QString viaMode = m_settings.getString(kViaMode, ok);
  const QString requestStatus = m_settings.getString(kRequestStatus, ok);
  const QString messageId = m_settings.getString(kMessageId, ok);
  if (!ok) return ResultCode::kFailure;

  HSharedPtr installState(new CHIntent);
  installState->setString(kState, requestStatus);
  installState->setString(kMessageId, messageId);
  // The additional ids and the via mode are sent only if the console's cached InstallState already
  // has those properties. Null messages are skipped, and the others are copied into new records
  // instead of sharing the Settings objects.
  if (cachedState && cachedState->hasAttribute(kAdditional)) {
    HIntentList copies;
    for (const HSharedPtr& m : additional)
      if (m) copies.append(HSharedPtr(new CHIntent(*m)));
    installState->setHIntentList(kAdditional, copies, true);
  }
  if (cachedState && cachedState->hasAttribute(kViaMode)) installState->setString(kViaMode, viaMode);
  installState->setString(QStringLiteral("InstalledStateTimestamp"), getMiraDateTime());

  // Without viaPut the one property is sent through the cache's setter. With it, the console's
  // whole page is read afresh, its InstallState replaced and the page put back, which keeps the
  // other properties as just read.
  if (!viaPut) return setObject(kServerSettings, kInstallState, installState);
  HSharedPtr console;
  const int r = m_adapter->readResource(kConsolePath, console);
  // A failed read passes on its own code; a successful one without a record becomes kFailure.
  if (r != ResultCode::kSuccess || !console) return r != ResultCode::kSuccess ? r : ResultCode::kFailure;
  console->setHIntent(kInstallState, installState, true);
  return m_adapter->putResource(*console, kConsolePath);
}

// The lighter push: the object holds the message id and a timestamp but no State, unlike the one
// putInstallStateToHelm builds.
int CRISInterface::pushStateToHelm(const COperatingSystemSettingsNS& fresh) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  HSharedPtr cachedState;
  if (!installStateWriteAllowed(fresh, CLogger::Warn, cachedState)) return ResultCode::kFailure;
  bool ok = false;
  const QString messageId = m_settings.getString(kMessageId, ok);
  if (!ok) return ResultCode::kFailure;
  HSharedPtr installState(new CHIntent);
  installState->setString(kMessageId, messageId);
  installState->setString(QStringLiteral("InstalledStateTimestamp"), getMiraDateTime());
  return setObject(kServerSettings, kInstallState, installState);
}

int CRISInterface::clearAdditionalMessageIds(bool alsoConsole) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // Only a Settings page just read is put back: the cached one may be stale, and
  // writing it whole would undo what the controller or console changed since.
  CTarnToolsSettingsNS fresh;
  int result = m_adapter->readSettings(fresh);
  if (result != ResultCode::kSuccess) {
    LogError(QStringLiteral("Unable to read Quill settings; additional message ids left as they are"));
  } else {
    m_settings = fresh;
    m_settingsLoaded = true;
    m_settings.removeAttribute(kAdditional);
    result = m_adapter->putSettings(m_settings);
  }
  // Past this point the return value concerns the console's page, except when the requestor is not
  // the console; then the Settings result is returned.
  if (!alsoConsole) return result;
  bool ok = false;
  // The root is read from the cache as it stands; this method does not load it.
  const QString requestor = m_root.getString(kRequestor, ok);
  if (!ok || !(SameText(requestor, "TarnHelm") || SameText(requestor, "Tarnex Helm"))) return result;
  HSharedPtr console;
  const int read = m_adapter->readResource(kConsolePath, console);
  if (read != ResultCode::kSuccess || !console)
    return read != ResultCode::kSuccess ? read : ResultCode::kFailure;
  const HSharedPtr installState = console->getHIntent(kInstallState, ok);
  if (ok && installState) {
    installState->removeAttribute(kAdditional);
    console->setHIntent(kInstallState, installState, true);
  }
  return m_adapter->putResource(*console, kConsolePath);
}

int CRISInterface::setAdditionalMessage(const QString& messageId, const QString& arguments, bool split) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  HSharedPtr message(new CHIntent);
  message->setString(kMessageId, messageId);
  // With split, "a,,b" gives three arguments, the middle one empty, so later arguments keep their
  // positions. Without it the whole text is one argument. Empty text adds no MessageArgs.
  if (!arguments.isEmpty())
    message->setStringList(
        QStringLiteral("MessageArgs"),
        split ? arguments.split(QLatin1Char(','), Qt::KeepEmptyParts) : QStringList{arguments});
  HIntentList list{message};
  // The list is filled up to ten entries: the message first, then nine with an empty MessageID.
  while (list.size() < 10) {
    HSharedPtr empty(new CHIntent);
    empty->setString(kMessageId, QString());
    list.append(empty);
  }
  // Clearing first also refreshes the cached Settings when the read succeeds, so the new list is
  // stored into a current page. A failed clear does not stop the write.
  clearAdditionalMessageIds(false);
  LogInfo(QStringLiteral("Additional Messsage id is = %1").arg(messageId));
  if (setList(NS_SETTINGS, kAdditional, list) != ResultCode::kSuccess) {
    LogInfo(QStringLiteral("Failed to set additional message\n"));
    return ResultCode::kFailure;
  }
  // Runs after the list is stored because the push copies the ids from the cached Settings. A
  // non-success result here does not undo that list.
  const int r = syncStateToHelm(false, true);
  if (r != ResultCode::kSuccess)
    LogInfo(QStringLiteral("Failed to sync data from Quill namespace to Helm namespace\n"));
  return r;
}

// The index serves as a range check and the whole list is sent. With three tasks, index 2 sends
// all three, while 3 or -1 sends nothing and fails, as does an empty list with any index.
int CRISInterface::syncTaskSettingsToHelm(int index) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const CTaskSettingsNS tasks = getTaskSettings();
  if (!tasks.validate()) {
    LogError(QStringLiteral("Invalid data found in tarnquill/tasksettings"));
    return ResultCode::kFailure;
  }
  bool ok = false;
  const HIntentList list = tasks.getHIntentList(QStringLiteral("TaskSettings"), ok);
  if (!ok || index < 0 || index >= list.size()) {
    LogError(QStringLiteral("Nothing to sync"));
    return ResultCode::kFailure;
  }
  return setList(kHelmTaskSettings, QStringLiteral("TaskSettings"), list);
}
