// The deploy command of the update-manager path: gate, stage if needed, self-update
// hand-over, the staged content checked and proven again, the tool's install, then the
// deploy's completion.
#include "installcommandexecutor.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "applicationoperations.h"
#include "constants/deployconstants.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "constants/verifyconstants.h"
#include "deploycompletion.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "productpackage.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "securityutility.h"
#include "stagedcontentproof.h"
#include "support/fixedhostpath.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"
#include "updategate.h"

namespace {

constexpr int kBlackbox = 7;
// The stage's answers that count as staged: the tool's success, success with a reboot
// required, up to date, and the message code "Success".
constexpr int kStagedResults[] = {OrreryResult::kSuccess, OrreryResult::kSuccessRebootRequired,
                                  OrreryResult::kUpToDate, ResultCode::kSuccessMessage};
// The self-update's package was not proven.
constexpr int kSelfUpdateSignatureFailed = 32;
// The tool result handed to the failure writer when no tool ran: no additional message.
constexpr int kNoToolResult = 109;
// Read twice during a deploy: once to decide whether staging is needed, and again after the stage,
// which may have changed it.
const QString kRequestStatus = QStringLiteral("RequestStatus");
// The tool's process, recorded while it installs.
const QString kToolProcess = QStringLiteral("TARNORRERYPID");
// Where the tool leaves its execution details.
constexpr quill::FixedHostPath kExecutionDetailsDirectory("/var/log/orrery");

int Code(MessageCode code) { return static_cast<int>(code); }

// Decides whether execute() may go on after stageIfNeeded(). The list mixes tool results with one
// message code because a skipped stage answers with that message code, 33, while a stage that ran
// may answer with a tool result. A value outside the list ends the deploy and is returned
// unchanged.
bool CountsAsStaged(int result) {
  for (const int staged : kStagedResults)
    if (result == staged) return true;
  return false;
}

}  // namespace

// The executors and the security utility are shared, while the interface, adapter and application
// pointers are borrowed. applicationOperations must not be null, since execute() and runInstall()
// dereference it without asking. A null security utility is tolerated by startSelfUpdate(), which
// then treats the package as not proven.
CInstallCommandExecutor::CInstallCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CCommandExecutor> stageStep, QSharedPointer<CCommandExecutor> rebootStep,
    QSharedPointer<CCommandExecutor> registerStep, QSharedPointer<CCommandExecutor> verifyStep,
    QSharedPointer<CSecurityUtility> securityUtility, bool rebootAfterDeploy, bool kestrelMode,
    CApplicationOperations* applicationOperations)
    : CCommandExecutor(runByService, silent, risInterface),
      m_risInterface(risInterface),
      m_risAdapter(risAdapter),
      m_stageExecutor(std::move(stageStep)),
      m_rebootExecutor(std::move(rebootStep)),
      m_registerExecutor(std::move(registerStep)),
      m_verifyExecutor(std::move(verifyStep)),
      m_securityUtility(std::move(securityUtility)),
      m_rebootAfterDeploy(rebootAfterDeploy),
      m_kestrelMode(kestrelMode),
      m_application(applicationOperations) {}

CInstallCommandExecutor::~CInstallCommandExecutor() = default;

// More than a query: in kestrel mode it also writes the Verify field. The mode is compared first,
// so a deploy refused for its mode leaves that field untouched.
bool CInstallCommandExecutor::isCommandAllowed() {
  CUpdateGate gate(*this, m_risInterface, CUpdateGate::Command::kDeploy, m_kestrelMode);
  if (!gate.modeAgrees()) return false;
  // Written before the state is examined, so the value stays even when the state then refuses the
  // deploy. A failed write is not a reason to refuse; it just leaves out the log line.
  if (m_kestrelMode && m_risInterface->setString(NS_ROOT, QStringLiteral("Verify"), verifyvalue::NO_VERIFY) ==
                           ResultCode::kSuccess)
    LogInfo(QStringLiteral("successfully set verify field to noverify\n"));
  // With a reboot requested, a deploy that is installed and waits for its reboot is accepted as
  // well, because execute() then has the reboot left to run. Without the request that state is
  // refused.
  if (m_rebootAfterDeploy)
    return gate.stateAllows({DeployState::kPending, DeployState::kStaged, DeployState::kScheduled,
                             DeployState::kInstalledPendingReboot});
  return gate.stateAllows({DeployState::kPending, DeployState::kStaged, DeployState::kScheduled});
}

// Runs the deploy as a chain of gates, each of which leaves the lambda early with its own result.
// The order matters: stage, self-update hand-over, state "Installing", proof of the staged
// content, removal of old reports, then the tool. A refused command returns before the lambda and
// so gathers no logs.
int CInstallCommandExecutor::execute() {
  if (!isCommandAllowed())
    return CUpdateGate(*this, m_risInterface, CUpdateGate::Command::kDeploy, m_kestrelMode).refusalResult();

  // The state and message ids are taken before the stage runs, as they decide whether it runs at
  // all. They are stale afterwards, which is why the state is read again below.
  const QString state = m_risInterface->getString(NS_SETTINGS, kRequestStatus);
  const QStringList messageIds = CRISInterface::collectMessageIds(
      m_risInterface->getList(NS_SETTINGS, QStringLiteral("AdditionalMessageIDs")));
  // Both forms are kept: the path is what the steps work with, and the stored text is what the
  // failure message quotes when that path turns out empty or is no directory.
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QString staging = CStagedContentProof::stagingPath(stagingText);

  int result = ResultCode::kFailure;
  bool debranded = false;
  // Every way out of the deploy below goes through the log gathering.
  [&]() {
    // An earlier deploy that only waits for its reboot.
    if (IsDeployState(state, DeployState::kInstalledPendingReboot)) {
      // The gate refuses this state when no reboot was requested, so the failure value is reached
      // only if the state changed between the gate's check and the read above.
      result = m_rebootAfterDeploy ? m_rebootExecutor->execute() : ResultCode::kFailure;
      return;
    }

    // The stage's answer becomes the command's result if the deploy stops here or at the state
    // check below; later steps overwrite it.
    result = stageIfNeeded(state, messageIds);
    if (!CountsAsStaged(result)) {
      showError(QStringLiteral("Staging failed; could not proceed to deploy"));
      return;
    }

    // The deploy's start, recorded before anything of the install happens.
    CTarnToolsSystemInventoryNS inventory;
    // The start time is informative: when the inventory cannot be read or written back, the deploy
    // still goes on.
    if (m_risInterface->readSystemInventory(inventory) == ResultCode::kSuccess) {
      const QString now = CGlobal::currentDateTime().toString(verifyvalue::BOOT_TIME_FORMAT);
      LogInfo(QStringLiteral("Deploy Start time - %1").arg(now));
      inventory.setString(QStringLiteral("DeployStartTime"), now);
      if (m_risInterface->putSystemInventory(inventory) != ResultCode::kSuccess)
        LogError(QStringLiteral("Updating inventory results to systeminventory failed"));
    }

    // The stage decided the state (for instance "Activated" when nothing applies).
    const QString afterStage = m_risInterface->getString(NS_SETTINGS, kRequestStatus);
    // Leaving here is no failure in itself. If the stage found nothing to apply, its own accepted
    // answer, such as up to date, is returned and the tool never starts.
    if (!IsAnyDeployState(afterStage, {DeployState::kStaged, DeployState::kScheduled})) return;

    if (!m_runbyservice && m_risInterface->isScheduleActive())
      showInfo(
          QStringLiteral("There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand "
                         "deploy will start."));

    // A self-update ends this run whether the hand-over succeeds or not, so the tool is not
    // started for the other components. The deploy-finish command takes the staged deploy up again
    // after the product's update.
    if (m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"))) {
      result = handleSelfUpdate(staging);
      // The internal 32 is replaced by the message code of the failed verification, or by the
      // write's code if the state could not be stored. Callers of execute() therefore do not see
      // 32 from this branch.
      if (result == kSelfUpdateSignatureFailed)
        result = failWith(Code(MessageCode::kCompSecurityVerficationFailed),
                          QStringLiteral("Signature verification of components failed; Staging Failed"));
      return;
    }

    // An id left from an earlier run would make the reports of that run this one's.
    if (m_risInterface->getInt(NS_ROOT, kToolProcess) != 0) m_risInterface->setInt(NS_ROOT, kToolProcess, 0);
    // "Installing" is stored before the tool can start, because the deploy-finish command
    // recognises a deploy to wait for by this state. If it cannot be stored, nothing is installed
    // and the write's code is returned.
    result = updateRequestStatus(DeployStateName(DeployState::kInstalling), Code(MessageCode::kSuccess), {},
                                 false, {}, QString());
    if (result != ResultCode::kSuccess) return;

    showInfo(QStringLiteral("Deploying using baseline %1")
                 .arg(m_risInterface->getString(NS_SETTINGS, QStringLiteral("UriBaselineVersion"))));

    // Set as soon as the staging path is known to be needed, because the log gathering after the
    // lambda uses it too. Exits above this line gather logs with false.
    debranded = !staging.isEmpty() && CTarnOrreryAdapter::isDebrandedToolStaged(staging);
    if (staging.isEmpty() || !QFileInfo(staging).isDir()) {
      // The detail code is passed with one argument list holding the stored directory text, so the
      // report names the value that was configured and not the converted path.
      result =
          failWith(Code(MessageCode::kStagingDirectoryValidationFailed),
                   QStringLiteral("Staging directory does not exists; deploy failed"),
                   {Code(MessageCode::kStagingDirectoryValidationFailedDetail)}, {QStringList{stagingText}});
      return;
    }

    CTarnOrreryAdapter adapter(staging, staging, m_risInterface, m_risAdapter, m_kestrelMode, debranded);
    if (!verifyStagedContent(adapter, staging, debranded)) {
      result =
          failWith(Code(MessageCode::kInstallFailedDueToMissingFiles),
                   QStringLiteral(
                       "Deployment failed due to missing Orrery files/components in the staging directory"));
      return;
    }

    // Zero means the version is acceptable; other values are message codes for
    // reportToolVersionFailure(). The tool is asked only after its files were proven, since
    // finding the version may mean executing it.
    const int version = adapter.getToolVersion();
    if (version != 0) {
      result = reportToolVersionFailure(version);
      return;
    }

    // Left-over execution details are tolerated with a log line, unlike the install details below,
    // whose removal is a condition for going on.
    if (CTarnOrreryAdapter::removeExecutionDetailsFiles() == 1)
      LogInfo(QStringLiteral("Failed to remove ORRERY_Execution_Details.xml from path %1\n")
                  .arg(QString::fromStdString(kExecutionDetailsDirectory.path())));

    // A report of an earlier run would be read as this install's outcome.
    if (CTarnOrreryAdapter::removeInstallDetailsFile(debranded)) {
      LogError(
          QStringLiteral("Failed to remove %1\n").arg(CTarnOrreryAdapter::installDetailsFilePath(debranded)));
      // No tool ran, so the failure is written with the placeholder result and an empty component
      // list.
      CDeployCompletion completion(*this, m_risInterface, m_risAdapter, *m_application);
      result = completion.failDeploy(debranded, kNoToolResult, {});
      return;
    }

    // Done after the last check that can end the deploy and directly before the install, so a
    // rejected deploy leaves the tool's database journals alone.
    cleanToolDatabase(staging, adapter);
    // The completion restores this backup when the product's name spaces were lost meanwhile.
    m_application->exportInstallingSettingsBackup(m_runbyservice, m_risInterface);
    result = runInstall(adapter);
  }();

  // Reached from every exit of the lambda, including a reboot or a self-update; the method decides
  // for itself whether logs are wanted.
  gatherLogsIfRequested(debranded);
  return result;
}

// A pending request needs its stage. A scheduled one needs it only if its message ids contain the
// retry-at-schedule-time id, meaning an earlier stage was put off to the schedule. For a request
// that is already staged the answer is 33 and the stage executor is not touched.
int CInstallCommandExecutor::stageIfNeeded(const QString& requestStatus, const QStringList& messageIds) {
  QString retryStage;
  CGlobal::buildMessageId(MessageCode::kRetryStageAtScheduleTime, retryStage);
  const bool needed = IsDeployState(requestStatus, DeployState::kPending) ||
                      (IsDeployState(requestStatus, DeployState::kScheduled) &&
                       messageIds.contains(retryStage, Qt::CaseInsensitive));
  if (!needed) return ResultCode::kSuccessMessage;
  setGranularStatus(Code(MessageCode::kPendingRequestAccepted), QString(), true);
  const int result = m_stageExecutor->execute();
  LogInfo(QStringLiteral("In CInstallCommandExecutor::execute(); After stage retCode=%1").arg(result));
  return result;
}

int CInstallCommandExecutor::handleSelfUpdate(const QString& stagingDirectory) {
  return startSelfUpdate(stagingDirectory);
}

// Hands the product's own package over by moving the status from pending to in progress. A status
// other than pending returns 0 with nothing changed, so a repeated deploy does not start a second
// hand-over. The package is checked before the status moves.
int CInstallCommandExecutor::startSelfUpdate(const QString& stagingDirectory) {
  if (!SameText(m_risInterface->getString(NS_ROOT, QStringLiteral("SelfUpdateStatus")),
                deployvalue::SELF_UPDATE_PENDING)) {
    LogInfo(QStringLiteral("Self-update is in progress; doing nothing"));
    return 0;
  }
  // The name comes from the controller: only a bare name of the product's package form,
  // a plain file of the staging directory, is checked; rpm's check alone passes an
  // unsigned package or one signed by any key of the ring, so the signer must be a maker's.
  const QString name = m_risInterface->getString(NS_ROOT, QStringLiteral("QUILLCompName"));
  QString path;
  if (!CProductPackage::pathInStaging(stagingDirectory, name, path)) {
    LogError(QStringLiteral("The product's own package [%1] is not a package file of the staging directory")
                 .arg(name));
    return kSelfUpdateSignatureFailed;
  }
  // Both checks answer 0 for a pass and run in this order, so the signer is looked up only for a
  // package whose signature holds. A null security utility counts as not proven.
  if (!m_securityUtility || m_securityUtility->checksigRpm(path) != 0 ||
      m_securityUtility->isSignedByKnownKey(path) != 0) {
    LogError(QStringLiteral("The signature of the product's own package [%1] is not proven").arg(name));
    return kSelfUpdateSignatureFailed;
  }
  // From here the package is proven, and the in-progress status may be stored; a return above
  // leaves it pending, so a later deploy tries again.
  CGlobal::resetSelfUpdateCheck();
  m_risInterface->setString(NS_ROOT, QStringLiteral("SelfUpdateStatus"),
                            deployvalue::SELF_UPDATE_IN_PROGRESS);
  showInfo(QStringLiteral(
      "Another version of Quill is about to get deployed. Quill will now exit for self-update. Use status "
      "command after sometime to know the deployment status"));
  return 0;
}

// Runs the cheaper presence checks first and the proof last, so an incomplete staging directory is
// rejected without the proof. False makes execute() write the deploy as failed.
bool CInstallCommandExecutor::verifyStagedContent(CTarnOrreryAdapter& adapter,
                                                  const QString& stagingDirectory, bool debranded) {
  setGranularStatus(Code(MessageCode::kVerifyStagedFiles), QString(), true);
  // The answer is inverted compared with the component check: true means that a file of the kit is
  // missing.
  const bool kitFileMissing = adapter.compareTARNORRERYFiles();
  // A direct deploy skips the component presence check, but not the kit check nor the proof below.
  const bool componentsPresent = m_risInterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy")) ||
                                 CStagedContentProof::componentsPresent(adapter, m_risInterface);
  if (kitFileMissing || !componentsPresent) return false;
  // What the stage proved may have been replaced since: prove it again before the tool runs.
  return CStagedContentProof(m_securityUtility)
             .proveBeforeToolRun(stagingDirectory, debranded, m_kestrelMode,
                                 CStagedContentProof::Components::kInstalled) == 0;
}

// The code serves three purposes: it selects the text, is written as the message code with
// "InstallFailed", and is returned. A version mismatch, for example, shows the 7.4 text and
// returns the mismatch code, provided the state write succeeds.
int CInstallCommandExecutor::reportToolVersionFailure(int code) {
  QString text;
  switch (code) {
    case static_cast<int>(MessageCode::kTARNORRERYExecutionError):
    case static_cast<int>(MessageCode::kORRERYExecutionError):
      text = QStringLiteral("Unable to execute Orrery to verify Orrery version; Deploy Failed");
      break;
    case static_cast<int>(MessageCode::kTARNORRERYVersionMismatch):
      text = QStringLiteral("Version of Orrery in the baseline ISO is lower than 7.4; Deploy Failed");
      break;
    case static_cast<int>(MessageCode::kORRERYVersionMismatchInHighSecurityMode):
      text = QStringLiteral(
          "Version of Orrery in the baseline ISO is lower than 8.1.0; in higher security modes, the minimum "
          "required version of Orrery is 8.1.0; Deploy Failed");
      break;
    default:
      return ResultCode::kFailure;
  }
  return failWith(code, text);
}

void CInstallCommandExecutor::cleanToolDatabase(const QString& stagingDirectory,
                                                CTarnOrreryAdapter& adapter) {
  // Without a bundle database in the staging directory there is nothing to clean, and the adapter
  // is not asked for its directory.
  const QString database =
      QDir(QDir(stagingDirectory).filePath(umtool::ORRERY_BUNDLE_DB_DIR)).filePath(umtool::ORRERY_BUNDLE_DB);
  if (!QFileInfo::exists(database)) return;
  QString directory;
  // The removal runs only once the adapter has filled in the directory. Either failure is logged
  // and the install still goes ahead.
  if (!adapter.getToolDatabaseDirectory(directory) || !CTarnOrreryAdapter::removeToolDbJournals(directory))
    LogInfo(QStringLiteral("Unable to remove .db and .shm files\n"));
}

int CInstallCommandExecutor::runInstall(CTarnOrreryAdapter& adapter) {
  LogInfo(QStringLiteral("Calling install() in tarnorrery adapter\n"));
  setGranularStatus(Code(MessageCode::kLaunchORRERYInstall), QString(), true);
  // The tool's reports, not its exit, decide the outcome: the completion reads them.
  const int installed = adapter.install();
  LogInfo(QStringLiteral("install() returned retCode=%1\n").arg(installed), kBlackbox);
  CDeployCompletion completion(*this, m_risInterface, m_risAdapter, *m_application);
  // Kestrel mode is passed as offline and a run by the service as quiet. The exit code above is
  // logged and not handed on.
  const int result = completion.completeDeploy(m_kestrelMode, m_runbyservice, m_rebootAfterDeploy,
                                               m_registerExecutor, m_rebootExecutor, m_verifyExecutor);
  // Recorded by the install: kept until the outcome is written, so that a deploy cut short
  // in between is finished from the tool's reports.
  m_risInterface->setInt(NS_ROOT, kToolProcess, 0);
  return result;
}

// The settings are read afresh instead of being passed in, because the stage or install may have
// changed them. Nothing is gathered in kestrel mode or while the self-update flag is set; for the
// latter the deploy-finish command gathers the logs later.
void CInstallCommandExecutor::gatherLogsIfRequested(bool debranded) {
  const bool saveLogs = m_risInterface->getBool(NS_SETTINGS, QStringLiteral("SaveLogs"));
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const bool selfUpdate = m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  if (m_kestrelMode || selfUpdate || !saveLogs) return;
  QString archive;
  CTarnOrreryAdapter::gatherlogs(deployvalue::DEPLOY_LOGS_PREFIX, true, true,
                                 CStagedContentProof::stagingPath(stagingText), archive, false, debranded);
}

// The state is written before the text is shown. If the write fails, its code is returned and the
// text is not shown, so the user is not told of a state that was never stored.
int CInstallCommandExecutor::failWith(int messageCode, const QString& text, QList<int> codes,
                                      QList<QStringList> args) {
  const int written = updateRequestStatus(DeployStateName(DeployState::kInstallFailed), messageCode,
                                          std::move(codes), false, std::move(args), QString());
  if (written != ResultCode::kSuccess) return written;
  showError(text);
  return messageCode;
}
