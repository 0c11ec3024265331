// The automatic pass: brings the product's name spaces into shape, publishes the service
// state, lets the name-space layer decide the update mode and acts on it; and the
// service's hand-overs to the deploy, deploy-finish and queued-update executors.
#include <QFile>

#include "commandexecutor.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"
#include "serviceexecutorsource.h"
#include "support/fixedhostpath.h"
#include "tarntoolsapplication.h"

namespace {

// runAutoMode tests only that this file exists. While it does, every pass runs the recovery first.
constexpr quill::FixedHostPath kRecoveryFile("/usr/local/quill/quill_recovery.dat");

// Builds one named value in the form the executors take as parameters; the field names match those
// CCommand::addParameter writes.
HSharedPtr Parameter(const QString& name, const QString& value) {
  HSharedPtr record(new CHIntent(QStringLiteral("parameter")));
  record->setString(QStringLiteral("parameter_name"), name);
  record->setString(QStringLiteral("parameter_value"), value);
  return record;
}

}  // namespace

// One full pass, called by the polling tick. The order matters: recovery, initialisation, service
// state, name-space refresh, mode detection, then the action for that mode. Each step reads what
// the earlier ones left in the interface.
void CTARNTOOLSApplication::runAutoMode() {
  // The global logger is replaced at each pass, so read g_pLogger afresh and do not keep the
  // pointer across this call.
  CGlobal::destroyGlobalLogger();
  CGlobal::createGlobalLogger(QStringLiteral("quillservice"));
  m_adapter.refreshMiraCredentials();

  // A failing recovery ends the pass here, so no deploy starts while it keeps failing.
  const bool recovered =
      !QFile::exists(QString::fromStdString(kRecoveryFile.path())) || recoverInitialisation() == 0;
  // Without a recovery file the test is true at once and recoverInitialisation is not called. With
  // one, only a result of 0 lets the pass go on; any other value jumps to the flush at the end.
  if (recovered) {
    initialiseService(true);

    const QString mode = m_interface.getString(NS_ROOT, QStringLiteral("Mode"));
    // Only "ondemand" shows as Disabled. Any other mode, an empty one included, is published as
    // Running.
    setServiceState(SameText(mode, "ondemand") ? QStringLiteral("Disabled") : QStringLiteral("Running"));

    // Refreshed before detection, so that the update mode is judged on renewed name spaces.
    m_interface.refreshNameSpaces(true, true, true, true);
    const UpdateMode updateMode = m_interface.detectUpdateMode();
    LogInfo(QStringLiteral("Mode of update is detected as %1.").arg(static_cast<int>(updateMode)));
    if (m_kestrel) m_interface.syncTaskSettingsFromHelm();
    // Once after the service started, and only on the update manager's road: in the queued
    // modes the deploy state may be the console's copy for the queue.
    if (m_recoveryDue) {
      // Cleared before the mode is looked at, so a first pass in a queued mode uses the chance up
      // as well, and a failed recovery is not repeated on the next pass.
      m_recoveryDue = false;
      if (updateMode == UpdateMode::kLegacy || updateMode == UpdateMode::kUndetermined)
        recoverInterruptedUpdate();
    }

    switch (updateMode) {
      case UpdateMode::kLegacy:
        LogInfo(QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"));
        break;
      // These three modes share one path: take over the settings, then let autoDeploy decide by
      // Mode, requestor and request status whether a deploy starts.
      case UpdateMode::kTaskWaiting:
      case UpdateMode::kFinishedUnhandled:
      case UpdateMode::kTaskRunning: {
        m_interface.syncSettingsFromHelm(true);
        const QString requestor = m_interface.getString(NS_ROOT, QStringLiteral("OperationRequestor"));
        // The request settings are reset only for a task still waiting. For a running or finished
        // one autoDeploy must see the request status as it stands.
        if (updateMode == UpdateMode::kTaskWaiting && SameText(requestor, "OS Administrator"))
          m_interface.resetRequestSettings();
        autoDeploy();
        break;
      }
      // Nothing is deployed here; the branch only brings the stored reboot options to a fixed
      // form.
      case UpdateMode::kFinished: {
        m_interface.syncSettingsFromHelm(true);
        LogInfo(QStringLiteral("No action needed, Mira queued firmware/software update is completed."));
        const HSharedPtr reboot = m_interface.getObject(NS_SETTINGS, QStringLiteral("RebootOptions"));
        bool ok = false;
        const QString action = reboot ? reboot->getString(QStringLiteral("Action"), ok) : QString();
        // Compared with case: "ifneeded" is not the controller's value and is written again.
        if (reboot && action != QLatin1String("IfNeeded") && action != QLatin1String("No")) {
          // For example, an action of "Always" becomes "IfNeeded" with a 60 second delay and the
          // standard message. The next pass then finds "IfNeeded" and writes nothing.
          reboot->setString(QStringLiteral("Action"), QStringLiteral("IfNeeded"));
          reboot->setLongLong(QStringLiteral("DelaySeconds"), 60);
          reboot->setString(QStringLiteral("RebootMessage"), QStringLiteral("Rebooting this server"));
          m_interface.setObject(NS_SETTINGS, QStringLiteral("RebootOptions"), reboot);
        }
        break;
      }
      case UpdateMode::kQueueEmpty:
        m_interface.syncSettingsFromHelm(true);
        LogInfo(QStringLiteral(
            "No action needed, firmware deployment request is empty and Mira queue is empty."));
        break;
      case UpdateMode::kUndetermined:
        LogError(QStringLiteral("Not able to determine the update mode"));
        break;
    }
  }
  // Placed after the recovery test so that a pass ended by a failed recovery is flushed too.
  if (g_pLogger) g_pLogger->flushBlackbox();
}

// Answers 0 when staging only is wanted, 1 when the mode or request forbids a deploy or no
// executor is made, and otherwise the executor's result.
int CTARNTOOLSApplication::autoDeploy() {
  const QString mode = m_interface.getString(NS_ROOT, QStringLiteral("Mode"));
  // A first coarse filter: "OnDemand" or an empty mode stops here. A text that merely contains
  // "auto" gets past it and is refused by the exact comparisons below.
  if (!mode.contains(QLatin1String("auto"), Qt::CaseInsensitive)) {
    LogError(QStringLiteral("Mode is not auto mode, exiting"));
    return 1;
  }
  if (SameText(mode, "autostage")) {
    LogInfo(QStringLiteral("auto mode is %1 : nothing to be done").arg(mode));
    LogInfo(
        QStringLiteral("Execute deploy or deployreboot command to deploy the components in the task queue or "
                       "change the auto mode to autodeploy or autodeployreboot."));
    return 0;
  }
  const bool withReboot = SameText(mode, "autodeployreboot");
  if (!withReboot && !SameText(mode, "autodeploy")) {
    LogError(QStringLiteral("Unknown Auto mode : %1").arg(mode));
    return 1;
  }
  const QString status = m_interface.getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  const QString requestor = m_interface.getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  // A request that is installed and awaits its reboot counts only when this mode may reboot. With
  // "autodeploy" and that status, a requestor other than "OS Administrator" gets 1; with
  // "autodeployreboot" the deploy goes on.
  const bool deployable = IsDeployState(status, DeployState::kStaged) ||
                          IsDeployState(status, DeployState::kInstalling) ||
                          IsDeployState(status, DeployState::kScheduled) ||
                          (withReboot && IsDeployState(status, DeployState::kInstalledPendingReboot));
  // For the requestor "OS Administrator" the request status is not considered at all.
  if (!SameText(requestor, "OS Administrator") && !deployable) {
    LogInfo(QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment")
                .arg(requestor, status));
    return 1;
  }
  // The fourth flag is true here and false in the two recovery calls below; runMiraQueuedUpdate
  // passes its queuedMode in the same place.
  const QSharedPointer<CCommandExecutor> executor = CServiceExecutorSource::current().createExecutor(
      &m_adapter, &m_interface, {true, m_kestrel, false, true},
      withReboot ? CommandId::kDeployReboot : CommandId::kDeploy, {});
  if (!executor) return 1;
  LogInfo(QStringLiteral("Performing deployment\n"));
  return executor->execute();
}

// Acts only on a status of Staging or Installing, which at service start means the work was cut
// short. Any other status answers kRefusedInUpdateMode. runAutoMode ignores the result and goes on
// with the detected mode.
int CTARNTOOLSApplication::recoverInterruptedUpdate() {
  const QString status = m_interface.getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (!IsAnyDeployState(status, {DeployState::kStaging, DeployState::kInstalling}))
    return ResultCode::kRefusedInUpdateMode;
  LogInfo(QStringLiteral(
              "The deploy status is %1 as the service starts: recovering the stage or deploy cut short")
              .arg(status));
  const QSharedPointer<CCommandExecutor> executor = CServiceExecutorSource::current().createExecutor(
      &m_adapter, &m_interface, {true, m_kestrel, false, false}, CommandId::kRecover, {});
  if (!executor) return ResultCode::kRefusedInUpdateMode;
  const int result = executor->execute();
  LogInfo(QStringLiteral("Recovery of the interrupted stage or deploy answered %1").arg(result));
  return result;
}

// Runs the deploy-finish command. Its result gates the pass in runAutoMode, so a missing executor
// must answer non-zero; the recovery is then tried again on the next pass if the file is still
// there.
int CTARNTOOLSApplication::recoverInitialisation() {
  LogInfo(QStringLiteral("In CTARNTOOLSApplication::recoverInitialisation()"));
  const QSharedPointer<CCommandExecutor> executor = CServiceExecutorSource::current().createExecutor(
      &m_adapter, &m_interface, {true, m_kestrel, false, false}, CommandId::kDeployFinish, {});
  if (!executor) return 1;
  LogInfo(QStringLiteral("Performing recovery of initialisation"));
  return executor->execute();
}

// Works only on the interface and adapter it is given, not on the application object's members, so
// it can be called without an instance.
int CTARNTOOLSApplication::runMiraQueuedUpdate(bool queuedMode, CRISInterface* risInterface,
                                               CRISAdapter* risAdapter, bool kestrel,
                                               const QString& returnCodeText) {
  // The return code travels as text, in a list of one parameter.
  const QList<HSharedPtr> parameters{Parameter(QStringLiteral("quillreturncode"), returnCodeText)};
  const QSharedPointer<CCommandExecutor> executor = CServiceExecutorSource::current().createExecutor(
      risAdapter, risInterface, {false, kestrel, false, queuedMode}, CommandId::kMiraQueuedUpdate,
      parameters);
  if (!executor) {
    LogInfo(QStringLiteral("miraqueuedupdate command executor object creation failed"));
    return 1;
  }
  LogInfo(QStringLiteral("miraqueuedupdate object creation successful"));
  return executor->execute();
}
