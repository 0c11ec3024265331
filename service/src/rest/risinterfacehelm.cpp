// The console requests the name-space cache's load rules rely on: the copy of the
// console's task settings into the product's, who requested the operation, and the
// reset of the request properties.
#include <QString>
#include <mutex>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

const QString kRequestor = QStringLiteral("OperationRequestor");
const QString kConsole = QStringLiteral("TarnHelm");
const QString kHost = QStringLiteral("OS Administrator");

}  // namespace

// The record sent to the product is a new one holding just TaskSettings, so no other property of
// the console's page travels along. Validation comes first: a page that fails it, or whose list
// cannot be read, leaves the product's task settings untouched.
int CRISInterface::syncTaskSettingsFromHelm() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const CHelmTaskSettingsNS console = getHelmTaskSettings();
  if (!console.validateTaskSettings()) {
    LogWarn(QStringLiteral("Invalid data found in tarnserversetting/tasksettings"));
    return ResultCode::kFailure;
  }
  bool ok = false;
  const HIntentList tasks = console.getHIntentList(QStringLiteral("TaskSettings"), ok);
  if (!ok) {
    LogWarn(QStringLiteral("Unable to read TaskSettings from tarnserversetting/tasksettings"));
    return ResultCode::kFailure;
  }
  CTaskSettingsNS copy;
  copy.setHIntentList(QStringLiteral("TaskSettings"), tasks, true);
  return putTaskSettings(copy);
}

int CRISInterface::decideOperationRequestor() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const QString current = getString(NS_ROOT, kRequestor);
  const bool consoleRequested = SameText(current, kConsole);
  // A requestor naming the console cannot stand once the console's settings are unavailable, so
  // the host takes over. With another requestor the code goes on, and a missing InstallState below
  // then ends in success with nothing written.
  if (consoleRequested && !isServerSettingsAvailable()) return setString(NS_ROOT, kRequestor, kHost);

  const COperatingSystemSettingsNS server = getServerSettings();
  bool ok = false;
  const HSharedPtr installState = server.getHIntent(QStringLiteral("InstallState"), ok);
  if (!ok || !installState) {
    LogInfo(QStringLiteral("Unable to read from tarnserversettings"));
    return ResultCode::kSuccess;
  }
  // The trailing test of ok makes a switch that cannot be read count as off.
  const bool queued = server.getBool(QStringLiteral("EnableMiraQueuedUpdates"), ok) && ok;
  const QString state = installState->getString(QStringLiteral("State"), ok);
  LogInfo(QStringLiteral("state is  %1").arg(state));

  if (SameText(state, "Pending")) return setString(NS_ROOT, kRequestor, kConsole);
  if (SameText(state, "Uninitialized")) {
    // An uninitialized console state withdraws a console request: a root naming the host stays as
    // it is, one naming the console goes back to the host and the request properties are cleared.
    // The caller learns the result of the requestor write, not of the reset.
    if (!consoleRequested) return ResultCode::kSuccess;
    const int result = setString(NS_ROOT, kRequestor, kHost);
    resetRequestSettings();
    return result;
  }
  // For the remaining states the switch decides: on, the console becomes the requestor; off, the
  // stored one stays.
  if (!queued) return ResultCode::kSuccess;
  LogInfo(QStringLiteral("In l_bMiraQueuedUpdatesEnabled condition"));
  return setString(NS_ROOT, kRequestor, kConsole);
}

// decideOperationRequestor calls this with the adapter's mutex already held, which works because
// that mutex is recursive. The return value is that of the last write alone.
int CRISInterface::resetRequestSettings() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // Every write is made even when an earlier one fails.
  setString(NS_SETTINGS, QStringLiteral("RequestStatus"), DeployStateName(DeployState::kIdle));
  setString(NS_SETTINGS, QStringLiteral("MessageID"), QString());
  setList(NS_SETTINGS, QStringLiteral("AdditionalMessageIDs"), HIntentList());
  setString(NS_SETTINGS, QStringLiteral("UriBaseline"), QStringLiteral("None"));
  return setString(NS_SETTINGS, QStringLiteral("UriBaselineVersion"), QString());
}
