// The deploy-finish command: the initialisation after an installation, then by the update
// mode and the deploy state the queued hand-over, the wait for the tool and the deploy's
// completion, or the staged deploy that waited for the product's own update.
#include "installfinishcommandexecutor.h"

#include <QDir>
#include <QFileInfo>

#include "applicationoperations.h"
#include "constants/deployfinishconstants.h"
#include "constants/deploystates.h"
#include "constants/handoverconstants.h"
#include "constants/restconstants.h"
#include "constants/verifyconstants.h"
#include "deploycompletion.h"
#include "global.h"
#include "installcommandexecutor.h"
#include "interruptedupdate.h"
#include "logger.h"
#include "messagecode.h"
#include "postinstallinitialisation.h"
#include "processlisting.h"
#include "productpackage.h"
#include "rebootcommandexecutor.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "sleepwithevents.h"
#include "stagedcontentproof.h"
#include "support/fixedhostpath.h"
#include "tarnorreryadapter.h"
#include "updatemode.h"
#include "verifycommandexecutor.h"

namespace {

// Earlier product versions staged here; the tool may have left it immutable.
constexpr quill::FixedHostPath kOldStagingDirectory("/opt/tarn/tarnquill/stagingdirectory");
// The tool's name is asked of the process list at the start and once in this many polls
// (every 10 minutes): a child process per ask, while a reused id is rare.
constexpr int kNameCheckPolls = 60;

const QString kIsSelfUpdate = QStringLiteral("IsSelfUpdate");
// The same entry that the deploy command resets to 0 around its install. Both files spell the key
// out, so a change here must be made there too.
const QString kToolPid = QStringLiteral("TARNORRERYPID");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kSelfUpdateStatus = QStringLiteral("SelfUpdateStatus");
const QString kProductPackage = QStringLiteral("QUILLCompName");

// The installer's recovery file: an installation of the product waits for its initialisation.
bool InstallationHandedOver() {
  return QFileInfo::exists(CPostInstallInitialisation::handOverFile(handover::RECOVERY_FILE));
}

}  // namespace

// The return code stays text: it is handed on as it is to the queued update, and
// updateSelfUpdateStatus() parses it. applicationOperations must not be null, since the
// initialisation, the completion and the queued update all dereference it.
CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CRebootCommandExecutor> rebootStep, QSharedPointer<CRegisterCommandExecutor> registerStep,
    QSharedPointer<CVerifyCommandExecutor> verifyStep,
    QSharedPointer<CRegisterProviderCommandExecutor> registerProviderStep,
    QSharedPointer<CInstallCommandExecutor> installStep, const QString& returnCodeText, bool initialiseFirst,
    bool rebootAfterDeploy, bool kestrelMode, CApplicationOperations* applicationOperations)
    : CCommandExecutor(runByService, silent, risInterface),
      m_risInterface(risInterface),
      m_risAdapter(risAdapter),
      m_rebootExecutor(rebootStep),
      m_registerProviderExecutor(registerProviderStep),
      m_verifyExecutor(verifyStep),
      m_registerExecutor(registerStep),
      m_deployExecutor(installStep),
      m_returnCode(returnCodeText),
      m_initialiseFirst(initialiseFirst),
      m_rebootAfterDeploy(rebootAfterDeploy),
      m_kestrelMode(kestrelMode),
      m_application(applicationOperations) {}

CInstallFinishCommandExecutor::~CInstallFinishCommandExecutor() = default;

// No state is refused here, since this command exists for deploys in unfinished states; execute()
// picks the action from the mode and state instead.
bool CInstallFinishCommandExecutor::isCommandAllowed() { return true; }

// False covers both a missing recovery file and an initialisation that failed; execute() turns
// either into a failure and does not look at the deploy state.
bool CInstallFinishCommandExecutor::initialiseAfterInstall() {
  // Without the installer's recovery file there is no installation to initialise.
  if (!InstallationHandedOver()) {
    LogInfo(QStringLiteral("No installation to initialise: the recovery file is not present"));
    return false;
  }
  return CPostInstallInitialisation(m_runbyservice, m_risInterface, m_risAdapter, m_kestrelMode,
                                    m_registerProviderExecutor, *m_application)
      .initialiseAfterInstall();
}

// Chooses one of several endings. If initialisation is requested but no recovery file exists, it
// looks for interrupted work; otherwise it initialises when asked and then goes by update mode and
// deploy state. "Installing" means waiting for the tool, while "Staged" or "Scheduled" matters
// only after a self-update.
int CInstallFinishCommandExecutor::execute() {
  isCommandAllowed();
  if (m_initialiseFirst) {
    // No installation to initialise: what is left to finish is a stage or deploy cut short.
    if (!InstallationHandedOver()) return finishInterrupted();
    if (!initialiseAfterInstall()) return ResultCode::kFailure;
  }

  const UpdateMode mode = m_risInterface->detectUpdateMode();
  LogInfo(QStringLiteral("update mode is detected as : %1").arg(static_cast<int>(mode)));
  // In this mode the queued update takes over completely, so the deploy state below is neither
  // read nor changed here.
  if (mode == UpdateMode::kTaskRunning)
    return m_application->runMiraQueuedUpdate(true, m_risInterface, m_risAdapter, m_kestrelMode,
                                              m_returnCode);

  const QString state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  // The deploy command stored this state before starting the tool, so the tool may still be
  // running or may have left reports that nobody has read.
  if (IsDeployState(state, DeployState::kInstalling)) {
    m_risInterface->refreshNameSpaces(true, true, true, true);
    return waitForToolAndFinish();
  }
  if (IsAnyDeployState(state, {DeployState::kStaged, DeployState::kScheduled})) {
    const QString selfUpdate = m_risInterface->getString(NS_ROOT, kSelfUpdateStatus);
    // A staged or scheduled deploy without a self-update in progress is waiting for its own start,
    // so it is left as it is.
    if (SameText(selfUpdate, deployfinish::SELF_UPDATE_IN_PROGRESS)) {
      m_risInterface->refreshNameSpaces(true, true, true, true);
      // Must come before the deploy runs. It clears the self-update flag; with the flag still set,
      // the deploy command would enter its hand-over branch again, find the status no longer
      // pending, and return without installing the staged components.
      updateSelfUpdateStatus();
      // The staged deploy waited for the product's own update; on demand it runs now.
      if (SameText(m_risInterface->getString(NS_ROOT, QStringLiteral("Mode")), deployfinish::MODE_ON_DEMAND))
        m_deployExecutor->execute();
      else
        LogInfo(QStringLiteral("Mode is not ondemand; so exiting"));
    }
    return ResultCode::kFailure;
  }
  return ResultCode::kSuccess;
}

// Maps what the examination found to a message and an action. Findings where a process is still
// active and unrecorded, or where the processes could not be listed, change nothing, as ending the
// deploy could contradict a tool at work.
int CInstallFinishCommandExecutor::finishInterrupted() {
  LogInfo(
      QStringLiteral("No installation to initialise: the recovery file is not present; looking for a "
                     "stage or deploy cut short"));
  const UpdateMode mode = m_risInterface->detectUpdateMode();
  LogInfo(QStringLiteral("update mode is detected as : %1").arg(static_cast<int>(mode)));
  // In the queued modes the deploy state is the queue's, and so is finishing it.
  if (mode != UpdateMode::kUndetermined && mode != UpdateMode::kLegacy) {
    show(QStringLiteral(
             "Mira queued updates are enabled: there is no interrupted stage or deploy of the update "
             "manager to finish"),
         true, 0);
    return ResultCode::kFailure;
  }

  CInterruptedUpdate interrupted(*this, m_risInterface, m_risAdapter, m_kestrelMode);
  switch (interrupted.examine()) {
    case CInterruptedUpdate::Finding::kNone:
      show(QStringLiteral("There is no interrupted stage or deploy to finish; the deploy status is %1")
               .arg(interrupted.state()),
           true, 0);
      return ResultCode::kFailure;
    case CInterruptedUpdate::Finding::kBusy:
      // A positive id means a process was found and can be named. Otherwise the same finding
      // stands for a process list that could not be read, which is treated as busy and not as
      // idle.
      show(interrupted.processId() > 0
               ? QStringLiteral("Quill process %1 (%2) is staging or deploying; nothing was finished")
                     .arg(interrupted.processId())
                     .arg(interrupted.processCommand())
               : QStringLiteral("The host's processes could not be listed; nothing was finished"),
           true, 1);
      return ResultCode::kFailure;
    case CInterruptedUpdate::Finding::kToolRuns:
      // The wait relies on the stored process id, and this process is not the recorded one. Hence
      // the user is asked to run the command again instead of being made to wait.
      show(QStringLiteral("Orrery runs as process %1, which the %2 did not record; nothing was finished. Run "
                          "quill -deployfinish again once it has ended")
               .arg(interrupted.processId())
               .arg(IsDeployState(interrupted.state(), DeployState::kStaging) ? QStringLiteral("stage")
                                                                              : QStringLiteral("deploy")),
           true, 1);
      return ResultCode::kFailure;
    case CInterruptedUpdate::Finding::kRecordedToolRuns:
      show(
          QStringLiteral("The interrupted deploy's Orrery process %1 still runs; the deploy is finished once "
                         "it has ended")
              .arg(interrupted.processId()),
          true, 0);
      m_risInterface->refreshNameSpaces(true, true, true, true);
      // Joins the path of a normal finish: the stored id is polled until the tool ends, then the
      // completion reads its reports.
      return waitForToolAndFinish();
    case CInterruptedUpdate::Finding::kResults:
      show(
          QStringLiteral("The interrupted deploy's Orrery process has ended; the deploy is finished from its "
                         "install details"),
          true, 0);
      m_risInterface->refreshNameSpaces(true, true, true, true);
      // The wait is used although the process has ended: its first poll finds the id gone, or
      // given to another program, and goes straight to the completion. This needs the stored id to
      // be still there, which is why the deploy command clears it only after the completion.
      return waitForToolAndFinish();
    case CInterruptedUpdate::Finding::kStageCut: {
      const int result = interrupted.endStage();
      // The message is shown only for the code that says the stage was ended as intended. Other
      // codes are returned without claiming a new state.
      if (result == static_cast<int>(MessageCode::kRecoveryStageFailed))
        show(QStringLiteral("The interrupted stage was ended; the deploy status is now %1")
                 .arg(interrupted.state()),
             true, 1);
      return result;
    }
    case CInterruptedUpdate::Finding::kDeployCut: {
      const int result = interrupted.failDeploy();
      // As for the stage, "InstallFailed" is announced only when the result confirms it.
      if (result == static_cast<int>(MessageCode::kRecoveryDeployFailed))
        show(QStringLiteral(
                 "The interrupted deploy left no complete results of Orrery; the deploy status is now "
                 "InstallFailed"),
             true, 1);
      return result;
    }
  }
  return ResultCode::kFailure;
}

// Says whether the stored id still belongs to the tool. Liveness is asked at each poll, the name
// only when the poll number is a multiple of 60: polls 0, 60 and 120 take a process listing, polls
// 1 to 59 rely on liveness alone. Doubt counts as running, since ending the wait too early would
// read unfinished reports.
bool CInstallFinishCommandExecutor::toolRuns(qint64 processId, int poll) const {
  if (!CGlobal::isProcessAlive(processId)) return false;
  if (poll % kNameCheckPolls != 0) return true;
  const CProcessListing listing;
  switch (listing.orreryToolIdentity(processId)) {
    case CProcessListing::Identity::kNamed:
      return true;
    case CProcessListing::Identity::kOther:
      // A stored id the host gave to another process since: the tool has ended.
      LogInfo(
          QStringLiteral("Process %1 is not the update manager's tool; it counts as ended").arg(processId));
      return false;
    case CProcessListing::Identity::kUnknown:
      break;
  }
  // Only a listing that shows the id under another name ends the wait: the tool may still
  // be writing its reports.
  LogInfo((listing.taken()
               ? QStringLiteral("Process %1 is not in the process listing; it cannot be confirmed to be the "
                                "update manager's tool, so the wait goes on")
               : QStringLiteral("The process listing could not be taken; process %1 cannot be confirmed to "
                                "be the update manager's tool, so the wait goes on"))
              .arg(processId));
  return true;
}

// Waits for the recorded tool within a time limit, then writes the outcome. An invalid id still
// reaches the clean-up at the end; a tool running past the limit does not, because its id and flag
// are needed for a later finish.
int CInstallFinishCommandExecutor::waitForToolAndFinish() {
  // Read before the wait because the flag is cleared further down, while the log gathering at the
  // end still depends on its earlier value.
  const bool selfUpdate = m_risInterface->getBool(NS_ROOT, kIsSelfUpdate);
  const qint64 processId = m_risInterface->getInt(NS_ROOT, kToolPid);
  // Determined up front from the staging directory, and used after the wait for the timeout report
  // and the logs.
  const bool debranded = CTarnOrreryAdapter::isDebrandedToolStaged(
      CStagedContentProof::stagingPath(m_risInterface->getString(NS_ROOT, kStagingDirectory)));
  const qint64 limitMs =
      m_kestrelMode ? deployfinish::kToolWaitLimitOfflineMs : deployfinish::kToolWaitLimitMs;

  int result = ResultCode::kFailure;
  // An id of 0 means that no tool is recorded, for instance after an outcome was already written.
  // There is nothing to wait for, so the result stays a failure.
  if (processId < 1) {
    show(QStringLiteral("Invalid Orrery pid found"), true, 1);
  } else {
    // A monotonic clock keeps the limit correct when the system time is changed during the wait.
    const qint64 started = CGlobal::monotonicMilliseconds();
    LogInfo(QStringLiteral("Check for Orrery PID %1").arg(processId));
    int poll = 0;
    // Poll 0 includes the name check, so an id that was reused before this command started is
    // noticed at once and not waited for.
    bool running = toolRuns(processId, poll);
    if (running) show(QStringLiteral("Deployment in progress..."), false, 0);
    // The limit is tested between polls, so the wait may overrun it by about one poll interval.
    while (running && CGlobal::monotonicMilliseconds() - started < limitMs) {
      LogInfo(QStringLiteral("Waiting for Orrery to exit"));
      SleepWithEvents(deployfinish::kToolPollMs);
      show(QStringLiteral("."), false, 0);
      running = toolRuns(processId, ++poll);
    }
    // Within the limit the loop can end only because the tool stopped running, so this test alone
    // shows that the reports may be read. The clock never goes back, so a loop ended by the limit
    // cannot get in here.
    if (CGlobal::monotonicMilliseconds() - started < limitMs) {
      LogInfo(QStringLiteral("Orrery process finished"));
      unlockOldStagingDirectory();
      // The arguments match those of the deploy command's runInstall(), so a deploy finished here
      // goes through the same recording, activation, verification and reboot steps.
      result = CDeployCompletion(*this, m_risInterface, m_risAdapter, *m_application)
                   .completeDeploy(m_kestrelMode, m_runbyservice, m_rebootAfterDeploy, m_registerExecutor,
                                   m_rebootExecutor, m_verifyExecutor);
    } else if (running) {
      // The tool may be writing firmware: it is neither stopped nor reported failed. The
      // deploy stays "Installing" with the tool's id and flag, for a later finish.
      show(QStringLiteral("Orrery process %1 is still running after %2 hour; it is left running")
               .arg(processId)
               .arg(limitMs / 3600000),
           true, 1);
      // Returns past the clean-up below on purpose: clearing the id would make the next finish
      // fail with an invalid pid.
      return ResultCode::kFailure;
    } else {
      result = CDeployCompletion(*this, m_risInterface, m_risAdapter, *m_application)
                   .failDeployOnTimeout(debranded);
    }
  }

  // Whatever the outcome, a later pass no longer treats the product as updating itself.
  m_risInterface->setBool(NS_ROOT, kIsSelfUpdate, false);
  // Cleared after the completion, not before, so that a finish cut short in between can still find
  // the recorded tool.
  m_risInterface->setInt(NS_ROOT, kToolPid, 0);
  const bool saveLogs = m_risInterface->getBool(NS_SETTINGS, QStringLiteral("SaveLogs"));
  const QString stagingText = m_risInterface->getString(NS_ROOT, kStagingDirectory);
  // Logs are gathered here for a deploy that carried the self-update flag, the case the deploy
  // command's own gathering leaves out.
  if (selfUpdate && saveLogs) {
    QString archive;
    CTarnOrreryAdapter::gatherlogs(QStringLiteral("Deploy"), true, true,
                                   CStagedContentProof::stagingPath(stagingText), archive, false, debranded);
  }
  return result;
}

// Best effort: a missing directory or a failed command is logged, and the deploy's completion
// follows in either case. It returns nothing, so the caller cannot depend on the lock being gone.
void CInstallFinishCommandExecutor::unlockOldStagingDirectory() {
  const QString directory = QString::fromStdString(kOldStagingDirectory.path());
  if (!QDir(directory).exists()) {
    LogInfo(QStringLiteral("Old staging directory is not present"));
    return;
  }
  // The path is quoted because the command is passed on as one line of text.
  const QString command =
      QStringLiteral("%1 %2").arg(deployfinish::UNLOCK_COMMAND, CGlobal::shellQuote(directory));
  LogInfo(QStringLiteral("Removing the lock created on tarnquill staging directory using %1").arg(command));
  if (CGlobal::runSystemCommand(command, true) == 0)
    LogInfo(QStringLiteral("tarnquill staging directory lock successfully removed"));
  else
    LogInfo(QStringLiteral("Could not remove tarnquill staging directory lock"));
}

// Records how the product's own update ended and closes it. Outside the task-running mode the
// result goes into the inventory first; the steps at the end run in every case, even if the
// inventory could not be read, so the next deploy does not take the product for one still updating
// itself.
void CInstallFinishCommandExecutor::updateSelfUpdateStatus() {
  if (m_risInterface->detectUpdateMode() == UpdateMode::kTaskRunning) {
    LogInfo(QStringLiteral("Quill is in vellum mode, not setting self-update flag to false"));
  } else {
    CHIntent inventory(QStringLiteral("TarnToolsSystemInventoryNS"));
    if (m_risInterface->readSystemInventory(inventory) != ResultCode::kSuccess) {
      LogError(QStringLiteral("Failed to read the System Inventory name space"));
    } else {
      bool number = false;
      // Only text that parses completely as the number 1 counts as installed. "1" gives true; "0",
      // an empty text and "1x" give false, the last two because the conversion fails and yields 0.
      const bool installed = m_returnCode.toInt(&number, 10) == 1 && number;
      if (installed) {
        m_risInterface->setBool(NS_ROOT, kIsSelfUpdate, false);
        m_risInterface->setString(NS_ROOT, kSelfUpdateStatus, verifyvalue::SELF_UPDATE_COMPLETED);
        updateQUILLStatus(inventory, true);
      } else {
        updateQUILLStatus(inventory, false);
        LogInfo(QStringLiteral("Quill installation failed"));
      }
      // Written back for a failed installation too, so that the "Failed" mark reaches the stored
      // inventory.
      if (m_risInterface->putSystemInventory(inventory) != ResultCode::kSuccess) {
        show(QStringLiteral("Failed to update deploy results"), true, 0);
        LogError(
            QStringLiteral("Failed to update the Quill deployment result in System Inventory namespace"));
      }
    }
  }
  m_risInterface->setString(NS_ROOT, kSelfUpdateStatus, verifyvalue::SELF_UPDATE_COMPLETED);
  m_risInterface->setBool(NS_ROOT, kIsSelfUpdate, false);
  // Comes last because updateQUILLStatus() needs the product's package entry and the file is of no
  // use once the update is closed.
  removeProductPackage();
}

void CInstallFinishCommandExecutor::removeProductPackage() {
  const QString name = m_risInterface->getString(NS_ROOT, kProductPackage);
  const QString stagingText = m_risInterface->getString(NS_ROOT, kStagingDirectory);
  if (name.isEmpty()) return;
  // Only a bare package name in the staging directory: a stored path deletes nothing.
  QString path;
  // The stored name goes through the same check as before the hand-over, so a name that does not
  // resolve to a package in the staging directory ends here with a log line and no deletion.
  if (!CProductPackage::pathInStaging(CStagedContentProof::stagingPath(stagingText), name, path)) {
    LogError(
        QStringLiteral("The product package name [%1] names no package in the staging directory; nothing "
                       "is removed")
            .arg(name));
    return;
  }
  CGlobal::removeFile(path);
}

// Changes the inventory object in memory; the caller has to store it. An absent or empty component
// list leaves the object as it was.
void CInstallFinishCommandExecutor::updateQUILLStatus(CHIntent& inventory, bool success) {
  LogInfo(QStringLiteral("In CInstallFinishCommandExecutor::updateQUILLStatus()"));
  bool ok = false;
  const HIntentList components = inventory.getHIntentList(QStringLiteral("ComponentInventory"), ok);
  if (!ok || components.isEmpty()) {
    LogError(QStringLiteral("Component inventory is empty"));
    return;
  }
  // The product's own entry only, by its whole name: an empty name marks none.
  const QString name = m_risInterface->getString(NS_ROOT, kProductPackage);
  // Entries that do not match are added unchanged, since the list is written back as a whole and
  // leaving them out would drop them from it.
  HIntentList rewritten;
  for (const HSharedPtr& component : components) {
    bool read = false;
    const QString file = component->getString(QStringLiteral("ComponentFileName"), read);
    if (!name.isEmpty() && SameText(file, name)) {
      if (success) {
        // The old version must be saved before it is overwritten. With 1.0 installed and 2.0 in
        // the baseline, the entry ends as previous 1.0 and installed 2.0; with no installed
        // version, the previous one becomes "NotInstalled".
        const QString installed = component->getString(QStringLiteral("InstalledVersion"), read);
        component->setString(QStringLiteral("PreviousInstalledVersion"),
                             installed.isEmpty() ? QStringLiteral("NotInstalled") : installed);
        component->setString(QStringLiteral("InstalledVersion"),
                             component->getString(QStringLiteral("VersionInBaseline"), read));
        component->setString(QStringLiteral("DeploymentResult"), QStringLiteral("Success"));
      } else {
        // After a failure the installed version is emptied and not left at its old value, while
        // the previous version stays untouched.
        component->setString(QStringLiteral("InstalledVersion"), QString());
        component->setString(QStringLiteral("DeploymentResult"), QStringLiteral("Failed"));
      }
    }
    rewritten << component;
  }
  inventory.setHIntentList("ComponentInventory", rewritten, true);
}
