// The queued-update pass's ResetServer items and the reset of the server.
#include "resetserveritem.h"

#include <QDateTime>

#include "commandexecutor.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "messagename.h"
#include "queueditem.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stoprequest.h"

namespace {

using namespace queuedpass;

// Asks for the server reset and later tells whether it took place. run() cancels the item after
// earlier failures, else calls processResetServerRequest(), which stores the host's boot time
// under LastBootUptime before deciding whether the reboot may be asked for now. After a restart,
// resume() compares that stored text with the current boot time, so the store must come before
// each path that leads to a reboot. A request that is put off still leaves the item InProgress and
// the reset owed.
constexpr int kConsoleStateGraceMs = 30000;

bool IsConsoleRequestor(const QString& requestor) {
  return SameText(requestor, "Tarnex Helm") || SameText(requestor, "TarnHelm") ||
         SameText(requestor, "Mira Lantern");
}

}  // namespace

CItemOutcome CResetServerItem::run(bool cumulativeFailure, bool rebootAllowed) {
  CItemOutcome outcome;
  if (cumulativeFailure) {
    m_pass.showError(QStringLiteral("Skipping Reset server request as there are component failures"), 7);
    outcome.body = CQueuedItem::body(QStringLiteral("Canceled"), kMarker, QStringLiteral("UpdateCancelled"));
    outcome.result = ResultCode::kComponentFailed;
    return outcome;
  }
  // Returns nothing on purpose for the outcome: whether the reboot was asked for, refused or left
  // for later, the item stays InProgress until resume() sees a newer boot.
  processResetServerRequest(rebootAllowed);
  outcome.body = CQueuedItem::body(QStringLiteral("InProgress"), kMarker, QString());
  outcome.result = -1;
  outcome.resetRequested = true;
  outcome.resetOwed = true;
  return outcome;
}

CItemOutcome CResetServerItem::resume() {
  CItemOutcome outcome;
  outcome.result = -1;
  const QString stored = m_pass.names.getString(NS_ROOT, QStringLiteral("LastBootUptime"));
  QDateTime boot;
  // The time is compared only when it could be read; an unreadable boot time counts as not yet
  // rebooted, so the item is not completed by mistake.
  if (CGlobal::getLastBootTime(boot) && BootedSinceResetRequest(stored, boot)) {
    outcome.body = CQueuedItem::body(QStringLiteral("Complete"), kMarker, QStringLiteral("Success"));
  } else {
    // The reset is still to come: nothing after it may run before it, and the pass
    // still owes the reboot.
    outcome.resetOwed = true;
  }
  return outcome;
}

void CResetServerItem::processResetServerRequest(bool rebootAllowed) {
  bool known = false;
  m_pass.names.setString(NS_ROOT, QStringLiteral("LastBootUptime"), BootTimeText(known));
  // Without a known boot time a later resume() could not tell that the host had restarted, so no
  // reboot is asked for.
  if (!known) {
    m_pass.showInfo(QStringLiteral(
        "Reset server request is not processed by QUILL as server uptime is empty or cannot be read"));
    return;
  }
  // A stopping service reboots nothing; the boot time kept above leaves the reset owed.
  if (CStopRequest::isSet()) {
    m_pass.showInfo(
        QStringLiteral("The service is stopping: the reset of the server is left for the next pass"));
    return;
  }
  if (!rebootAllowed) {
    m_pass.names.setString(NS_SETTINGS, QStringLiteral("MessageID"),
                           messageName(MessageCode::kMiraQueuedUpdateRebootRequired));
    m_pass.showInfo(QStringLiteral("Reset server request is not processed by QUILL"));
    m_pass.showInfo(
        QStringLiteral("Set the quill service mode to autodeployreboot using command quill -set "
                       "mode=autodeployreboot or issue quill -deployreboot ondemand command"));
    return;
  }
  const QString requestor = m_pass.names.getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  if (!IsConsoleRequestor(requestor)) {
    m_pass.showInfo(QStringLiteral("Processing reset server request"));
    // Stored before execute(), since a reboot that starts there may leave no time to store it
    // afterwards.
    m_pass.names.setString(NS_SETTINGS, QStringLiteral("MessageID"),
                           messageName(MessageCode::kMiraQueuedUpdateRebootRequired));
    if (m_pass.reboot) (void)m_pass.reboot->execute();
    return;
  }
  QString state = m_pass.names.getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  // A console requestor drives the state itself, so the reboot waits for InstalledPendingReboot.
  // The state gets one grace period of 30000 ms, not a loop, and is then judged for good.
  if (!IsDeployState(state, DeployState::kInstalledPendingReboot)) {
    m_pass.showError(
        QStringLiteral("Current state is %1, QUILL will Wait for 30 seconds for the state to be moved to "
                       "InstalledPendingReboot by Helm.")
            .arg(state));
    CGlobal::sleepMilliseconds(kConsoleStateGraceMs);
    // The refresh and the sync come before the second read, so that it can see a state changed
    // during the sleep.
    m_pass.names.refreshNameSpaces(true, true, true, true);
    m_pass.names.syncSettingsFromHelm(true);
    state = m_pass.names.getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  }
  if (!IsDeployState(state, DeployState::kInstalledPendingReboot)) {
    m_pass.showInfo(
        QStringLiteral("Operation requestor is %1 and state is %2, could not honor the reset server request")
            .arg(requestor, state));
    m_pass.showInfo(
        QStringLiteral("Manually reboot the server or set the quill service mode to autodeployreboot using "
                       "command quill -set mode=autodeployreboot or issue quill -deployreboot ondemand "
                       "command once the state is changed to InstalledPendingReboot by Helm"));
    // Reports the state just read unchanged and adds only the message code that the reboot was not
    // honored.
    m_pass.executor.updateRequestStatus(state, static_cast<int>(MessageCode::kRebootCouldNotBeHonored),
                                        QList<int>(), false, QList<QStringList>(), QString());
    return;
  }
  m_pass.showInfo(
      QStringLiteral("Operation requestor is %1 and state is %2 continue processing reset server request")
          .arg(requestor, state));
  if (m_pass.reboot) (void)m_pass.reboot->execute();
}
