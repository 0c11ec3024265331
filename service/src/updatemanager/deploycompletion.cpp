// The deploy's completion after the tool's install and the deploy's failure writers.
#include "deploycompletion.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "applicationoperations.h"
#include "commandexecutor.h"
#include "constants/deploystates.h"
#include "constants/handoverconstants.h"
#include "constants/restconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "constants/verifyconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "report.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagedcontentproof.h"
#include "support/fixedhostpath.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"

namespace {

// Finishes a deploy after the tool has ended. completeDeploy() has recordDeployResults() store the
// outcome in the inventory and reduce it to one code, then takes one of four endings: reboot
// required, offline success, online success with a verify, or failure. Apart from the Activating
// write, a state write that fails becomes the answer. Texts travel in one message that the helpers
// fill and show() displays and empties. failDeployOnTimeout() is a separate entry for a tool that
// is still running.
constexpr int kBlackbox = 7;
constexpr quill::FixedHostPath kResultsDirectory("/opt/quill/tmp/logs");
const QString kOfflineActivated =
    QStringLiteral("Deploy finished, putting the F/W deployment status to ACTIVATED since Mode is Offline");

int Code(MessageCode code) { return static_cast<int>(code); }

// Up to date counts as a success although it is a code of its own. The reboot-required code is
// included too, so code that treats it specially must test for it first.
bool IsSuccess(int toolResult) {
  return toolResult == OrreryResult::kSuccess || toolResult == OrreryResult::kSuccessRebootRequired ||
         toolResult == OrreryResult::kUpToDate;
}

}  // namespace

CDeployCompletion::CDeployCompletion(CCommandExecutor& caller, CRISInterface* risInterface,
                                     CRISAdapter* risAdapter, CApplicationOperations& application)
    : m_caller(caller), m_risInterface(risInterface), m_risAdapter(risAdapter), m_application(application) {}

// Emptying the text matters because the helpers may leave it untouched: without this,
// registerAutoVerifyService() returning early would make the previous text appear again.
void CDeployCompletion::show(QString& message) {
  m_caller.displayMessage(message, true, true, 0, 0);
  message.clear();
}

int CDeployCompletion::writeState(const QString& state, int messageCode) {
  return m_caller.updateRequestStatus(state, messageCode, {}, false, {}, QString());
}

// Each executor may be null, with different effects: without a register executor nothing is
// registered, without a reboot executor the reboot is skipped and the answer is success, and
// without a verify executor the verify counts as failed.
int CDeployCompletion::completeDeploy(bool offline, bool quiet, bool rebootAfterDeploy,
                                      const QSharedPointer<CCommandExecutor>& registerExecutor,
                                      const QSharedPointer<CCommandExecutor>& rebootExecutor,
                                      const QSharedPointer<CCommandExecutor>& verifyExecutor) {
  // Comes before the first settings read in this method, so the staging directory and the later
  // values are read after the restore.
  m_application.restoreInstallingSettingsBackup(quiet, m_risInterface, m_risAdapter, offline);
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QString staging = CStagedContentProof::stagingPath(stagingText);

  QString message;
  QStringList failed;
  // This may differ from the tool's own code, since a claimed success with a failed component
  // comes back as a component failure. The endings below must use this value.
  const int result = recordDeployResults(staging, offline, message, failed);
  show(message);
  const bool succeeded = IsSuccess(result);

  const QString activated = DeployStateName(DeployState::kActivated);
  // Tested before the general success cases, because IsSuccess() is true for this code as well.
  // Offline the state goes straight to Activated; otherwise it stays pending until the reboot.
  if (result == OrreryResult::kSuccessRebootRequired) {
    if (offline) {
      LogInfo(kOfflineActivated);
      recordActivationResults(staging, message);
      show(message);
      saveLastBootUptime();
      const int written = writeState(activated, Code(MessageCode::kSuccess));
      if (written != ResultCode::kSuccess) {
        waitForInventoryReader();
        return written;
      }
    } else {
      // Stored ahead of the state write and of any reboot below: once the host has restarted, the
      // boot time of this run can no longer be asked for.
      saveLastBootUptime();
      const int written =
          writeState(DeployStateName(DeployState::kInstalledPendingReboot), Code(MessageCode::kSuccess));
      if (written != ResultCode::kSuccess) return written;
    }
    // The reboot-required ending.
    message = QStringLiteral("Deployment successful");
    show(message);
    message = QStringLiteral("Reboot required");
    show(message);
    writeDeployResultsFile(message);
    show(message);
    // The registration looks at the stored RequestStatus, so it has to follow the state writes
    // above.
    registerAutoVerifyService(message, registerExecutor);
    show(message);
    const int answer =
        rebootAfterDeploy && rebootExecutor ? rebootExecutor->execute() : Code(MessageCode::kSuccess);
    if (offline) waitForInventoryReader();
    return answer;
  }

  // No verify takes place offline. The success text is shown only if the Activated state was
  // written, but the wait for the client happens either way.
  if (succeeded && offline) {
    LogInfo(kOfflineActivated);
    recordActivationResults(staging, message);
    show(message);
    const int written = writeState(activated, Code(MessageCode::kSuccess));
    if (written == ResultCode::kSuccess) {
      message = QStringLiteral("Deployment successful");
      show(message);
    }
    waitForInventoryReader();
    return written;
  }

  if (succeeded) {
    // Activating is an intermediate state: the verify below decides whether it becomes Activated,
    // ActivateFailed or stays as it is.
    writeState(DeployStateName(DeployState::kActivating), Code(MessageCode::kSuccess));
    LogInfo(QStringLiteral("reboot not required"));
    LogInfo(QStringLiteral("verifying before moving the state to activated"));
    message = QStringLiteral("Deployment successful");
    show(message);
    writeDeployResultsFile(message);
    show(message);
    // A missing verify executor counts as a failure, so Activated is not written without a verify
    // that succeeded.
    const int verified = verifyExecutor ? verifyExecutor->execute() : ResultCode::kFailure;
    if (verified == Code(MessageCode::kSuccess)) {
      const int written = writeState(activated, Code(MessageCode::kSuccess));
      return written == ResultCode::kSuccess ? Code(MessageCode::kSuccess) : written;
    }
    // A verify its gate refused proved nothing either way: the state stays for a later one.
    if (verified == ResultCode::kNotAllowedInDeployState) {
      m_caller.displayMessage(
          QStringLiteral("Verification could not be started; the deploy state stays Activating"), true, true,
          1, 0);
      return verified;
    }
    // The state records the verify's own code, while the caller gets the general activation
    // failure.
    const int written = writeState(DeployStateName(DeployState::kActivateFailed), verified);
    return written == ResultCode::kSuccess ? Code(MessageCode::kActivationFailed) : written;
  }

  const bool debranded = CTarnOrreryAdapter::isDebrandedToolStaged(staging);
  LogInfo(QStringLiteral("Failed Components are ") + failed.join(QLatin1Char(',')));
  const int answer = failDeploy(debranded, result, failed);
  if (offline) waitForInventoryReader();
  return answer;
}

// Returns the deploy's effective result. `message` is set only when the inventory could not be
// updated, and that problem does not change the returned result.
int CDeployCompletion::recordDeployResults(const QString& stagingDirectory, bool offline, QString& message,
                                           QStringList& failedComponents) {
  CTarnOrreryAdapter adapter(stagingDirectory, stagingDirectory, m_risInterface, m_risAdapter, offline,
                             CTarnOrreryAdapter::isDebrandedToolStaged(stagingDirectory));
  CTarnToolsSystemInventoryNS inventory;
  // A failed read does not end the method: the tool's results are still evaluated so that the
  // deploy gets its outcome. The inventory is then not written back, which keeps an incomplete one
  // from replacing the stored one.
  const bool read = m_risInterface->readSystemInventory(inventory) == ResultCode::kSuccess;

  bool ok = false;
  const QDateTime start = QDateTime::fromString(inventory.getString(QStringLiteral("DeployStartTime"), ok),
                                                verifyvalue::BOOT_TIME_FORMAT);
  const QDateTime now = CGlobal::currentDateTime();
  // Whole seconds, with the rest cut off: a difference of 150900 ms gives 150. A start time that
  // is missing or does not parse gives 0.
  const qlonglong seconds = ok && start.isValid() ? start.msecsTo(now) / 1000 : 0;
  const QString end = now.toString(verifyvalue::BOOT_TIME_FORMAT);
  inventory.setLongLong("TotalDeployTimeInSecs", seconds);
  inventory.setString("DeployEndTime", end);
  LogInfo(QStringLiteral("Deploy End time - %1").arg(end));
  LogInfo(QStringLiteral("Total Deploy time - %1").arg(seconds), kBlackbox);

  int result = adapter.updateDeployResults(inventory);
  LogInfo(QStringLiteral("Return code from Orrery %1\n").arg(result));
  // A missing flag counts as false, so a success code without it is turned into a component
  // failure below.
  const bool installerSuccess = inventory.getBool(QStringLiteral("IsInstallerSuccess"), ok) && ok;
  const QStringList failed = inventory.getStringList(QStringLiteral("FailedComponents"), ok);
  if (ok) {
    failedComponents = failed;
    // The list only carries the names from the adapter to this method; it is taken out so that it
    // is not stored with the inventory.
    inventory.removeAttribute(QStringLiteral("FailedComponents"));
  }
  // A run the tool calls a success while a component or the installer failed is a failed
  // deploy: nothing is reported activated or pending that did not install, and the page's
  // node result says so too.
  if (IsSuccess(result) && (!installerSuccess || !failedComponents.isEmpty())) {
    LogError(QStringLiteral("The update manager answered success, but the installer or a component failed"));
    // For example, a reboot-required success with one failed component becomes kComponentFailed,
    // so completeDeploy() takes the failure ending and neither a pending state nor a reboot
    // follows.
    result = OrreryResult::kComponentFailed;
    inventory.setString("NodeStatus", umtool::ORRERY_STATUS_COMPONENT_FAILED);
    inventory.setBool("RebootRequiredAfterDeploy", false);
  }

  if (read) {
    // With this result nothing is stored, and the inventory keeps what it held before.
    if (result == OrreryResult::kOther) {
      message = QStringLiteral("Failed to update deploy results");
      LogError(QStringLiteral("Failed to update the System Inventory name space after deploy\n"));
    } else if (m_risInterface->putSystemInventory(inventory) != ResultCode::kSuccess) {
      message = QStringLiteral("Failed to update deploy results");
      LogError(QStringLiteral("Failed to update the deployment result in System Inventory namespace\n"));
    }
  }
  if (g_pLogger) g_pLogger->flushBlackbox();
  return result;
}

// Reads the inventory afresh, so recordDeployResults() must have stored its part first. `message`
// is set only for a failed read; the other failures show in the return value.
int CDeployCompletion::recordActivationResults(const QString& stagingDirectory, QString& message) {
  CTarnOrreryAdapter adapter(stagingDirectory, stagingDirectory, m_risInterface, m_risAdapter, false, false);
  CTarnToolsSystemInventoryNS inventory;
  const int read = m_risInterface->readSystemInventory(inventory);
  if (read != ResultCode::kSuccess) {
    message = QStringLiteral("Failed to update activation results");
    LogError(QStringLiteral("Failed to read the System Inventory name space\n"));
    return read;
  }
  const int answer = adapter.updateActivationResults(inventory, false);
  // Leaves before the write, so the stored inventory stays unchanged when the adapter reports a
  // failure.
  if (answer != 0) return answer;
  const int written = m_risInterface->putSystemInventory(inventory);
  if (written != ResultCode::kSuccess)
    LogError(QStringLiteral("Failed to update the System Inventory name space after activation\n"));
  return written;
}

void CDeployCompletion::writeDeployResultsFile(QString& message) {
  const QString directory = QString::fromStdString(kResultsDirectory.path());
  QDir().mkpath(directory);
  const QString path = QDir(directory).filePath(handover::DEPLOY_RESULTS_FILE);
  {
    // The inner scope ends the report object before the file is looked for, so whatever its
    // destructor still does is finished by then.
    CReport report(m_risInterface, m_risAdapter, path, true);
    report.generate(false);
  }
  // The path is mentioned only if the file exists, so the user is not sent to one that could not
  // be made.
  message = QFileInfo::exists(path)
                ? QStringLiteral("For more details use quill -status command or review %1").arg(path)
                : QStringLiteral("For more details use quill -status command");
}

void CDeployCompletion::saveLastBootUptime() {
  QDateTime boot;
  CGlobal::getLastBootTime(boot);
  // An unknown boot time is stored as an empty text, which replaces the value of an earlier run
  // instead of leaving it to be taken for this one.
  const QString text = boot.isValid() ? boot.toString(verifyvalue::BOOT_TIME_FORMAT) : QString();
  LogInfo(QStringLiteral("Last boot uptime detected as %1. Saving it in RIS\n").arg(text));
  m_risInterface->setString(NS_ROOT, QStringLiteral("LastBootUptime"), text);
}

void CDeployCompletion::registerAutoVerifyService(QString& message,
                                                  const QSharedPointer<CCommandExecutor>& registerExecutor) {
  const QString verify = m_risInterface->getString(NS_ROOT, QStringLiteral("Verify"));
  const QString mode = m_risInterface->getString(NS_ROOT, QStringLiteral("Mode"));
  const QString state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  LogInfo(QStringLiteral("auto verify is :%1 \n").arg(verify));
  LogInfo(QStringLiteral("status is :%1 \n").arg(state));
  // All three conditions must hold: an on-demand mode, automatic verify, and a state that still
  // waits for a verify. After the offline ending has stored Activated, the last one fails and
  // nothing is registered.
  if (!mode.contains(QLatin1String("ondemand"), Qt::CaseInsensitive) ||
      !SameText(verify, verifyvalue::AUTO_VERIFY) ||
      !IsAnyDeployState(state, {DeployState::kInstalledPendingReboot, DeployState::kActivating}))
    return;
  message = QStringLiteral("Registering Quill service for autoVerification");
  // A registration that fails does not change the deploy's answer; only the success line is absent
  // from the log.
  if (registerExecutor && registerExecutor->execute() == ResultCode::kSuccess)
    LogInfo(QStringLiteral("Successfully installed the service"));
}

void CDeployCompletion::waitForInventoryReader() {
  const int seconds = m_risInterface->getInt(NS_SETTINGS, QStringLiteral("WaitTimeInSeconds"));
  LogInfo(
      QStringLiteral("Waiting for %1 seconds for the client to read system inventory results").arg(seconds));
  // Blocks the calling thread: a setting of 5 sleeps 5000 ms, and zero or a negative value does
  // not wait.
  if (seconds > 0) CGlobal::sleepMilliseconds(seconds * 1000);
}

// Writes InstallFailed with a code chosen by the kind of staged tool. That code is also the
// answer, unless the write itself failed; then the write's result is returned and the final
// message is not shown.
int CDeployCompletion::failDeploy(bool debranded, int toolResult, const QStringList& failedComponents) {
  const int code =
      Code(debranded ? MessageCode::kORRERYDeploymentFailed : MessageCode::kTARNORRERYDeploymentFailed);
  const QString failedState = DeployStateName(DeployState::kInstallFailed);
  int written;
  if (toolResult == OrreryResult::kComponentFailed) {
    // The names are joined into a single argument: components a and b are passed as "a,b".
    const QStringList args =
        failedComponents.isEmpty() ? QStringList() : QStringList{failedComponents.join(QLatin1Char(','))};
    written = m_caller.updateRequestStatus(failedState, code, {Code(MessageCode::kComponentFailedToDeploy)},
                                           false, {args}, QString());
  } else {
    // Without a component failure there are no names to give, so the tool's execution error goes
    // with the state instead.
    written = m_caller.updateRequestStatus(failedState, code, {}, false, {},
                                           CTarnOrreryAdapter::readExecutionError());
  }
  if (written != ResultCode::kSuccess) return written;
  m_caller.displayMessage(QStringLiteral("Deployment Failed"), true, true, 1, 0);
  return code;
}

// Measures no time itself; the caller must already have found that the limit passed. The tool's
// results are not read here, and the inventory is left alone.
int CDeployCompletion::failDeployOnTimeout(bool debranded) {
  m_caller.displayMessage(QStringLiteral("Orrery process is still running after 6 hour; timeout happened"),
                          true, true, 1, 0);
  const int code =
      Code(debranded ? MessageCode::kORRERYDeploymentFailed : MessageCode::kTARNORRERYDeploymentFailed);
  const int written = writeState(DeployStateName(DeployState::kInstallFailed), code);
  if (written != ResultCode::kSuccess) return written;
  m_caller.displayMessage(QStringLiteral("Deployment Failed"), true, true, 1, 0);
  return code;
}
