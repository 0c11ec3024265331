// The schedule pass: the window on the controller's clock, the tests that the schedule is
// still the console's request, and the stage and deploy runs at their times.
#include "schedulecommandexecutor.h"

#include <QDateTime>

#include "constants/deployfinishconstants.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "constants/verifyconstants.h"
#include "global.h"
#include "installcommandexecutor.h"
#include "logger.h"
#include "messagecode.h"
#include "messagename.h"
#include "operatingsystemsettingsns.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagecommandexecutor.h"

namespace {

// The schedule status numbers the name-space layer keeps.
enum Status : int {
  // One pass stores these numbers and a later pass reads them back, so renumbering them would make
  // a stored schedule resume at the wrong step.
  kIdle = 1,
  kPending = 2,
  kCouldNotHonor = 3,
  kWaitingForStageAndDeploy = 4,
  kWaitingForRetryStageAndDeploy = 5,
  kWaitingForDeploy = 6,
  // Stored before a deploy run starts. A later pass that finds it deploys again only when a
  // self-update has completed and the request is "Staged".
  kDeployInProgress = 7,
  kCompleted = 8,
};

int Code(MessageCode code) { return static_cast<int>(code); }

// The stage and deploy gates' refusals: not now, but the schedule stands.
bool NotPermittedNow(int result) {
  // The held executors answer result codes and message codes through the same int, so both kinds
  // are tested here. On such an answer the callers keep or put back a waiting status, and the next
  // pass tries again.
  return result == ResultCode::kNotAllowedInDeployState ||
         result == Code(MessageCode::kOrreryRunningInstanceFound);
}

// Logged both by execute() in an unsupported mode and by waitOrGiveUp(), once the scheduled time
// has passed.
const char kGiveUpUnattended[] =
    "Unable to honor the schedule request, it can happen if service is not running or the mode is not "
    "AutoDeploy/AutoDeployReboot at the schedule time.";

}  // namespace

// The controller's time stays empty until execute() reads it. An empty text does not parse as a
// date, so until then the window tests answer false.
CScheduleCommandExecutor::CScheduleCommandExecutor(bool runByService, bool silent,
                                                   CRISInterface* risInterface,
                                                   QSharedPointer<CStageCommandExecutor> stageStep,
                                                   QSharedPointer<CInstallCommandExecutor> installStep,
                                                   bool kestrelMode)
    : CCommandExecutor(runByService, silent, risInterface),
      m_risInterface(risInterface),
      m_stageExecutor(stageStep),
      m_deployExecutor(installStep),
      m_kestrelMode(kestrelMode) {}

CScheduleCommandExecutor::~CScheduleCommandExecutor() = default;

bool CScheduleCommandExecutor::isCommandAllowed() {
  // Read from the settings on each call, so a state changed since the start of the pass is seen.
  const QString state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (IsAnyDeployState(state, {DeployState::kPending, DeployState::kScheduled, DeployState::kStaged}))
    return true;
  LogInfo(QStringLiteral("Command is not allowed when the request status is %1.").arg(state));
  return false;
}

// ---- the window on the controller's clock ----

bool CScheduleCommandExecutor::minutesToSchedule(int& minutes) {
  const QDateTime scheduled = QDateTime::fromString(m_risInterface->getScheduleDateTime(), Qt::ISODate);
  // "Now" is the controller's time as read by execute(), not the host's clock, so the tests of one
  // pass agree with each other.
  const QDateTime now = QDateTime::fromString(m_miraDateTime, Qt::ISODate);
  if (!now.isValid()) {
    LogInfo(QStringLiteral("Mira DateTime [%1] is not valid at this moment.").arg(m_miraDateTime));
    return false;
  }
  // An unparsable schedule time counts as now; the pending handler tests it first.
  const qint64 seconds = scheduled.isValid() ? now.msecsTo(scheduled) / 1000 : 0;
  // Integer division drops the part minute toward zero: 150 seconds left give 2, 90 seconds past
  // give -1, and 59 seconds on either side give 0.
  minutes = static_cast<int>(seconds / 60);
  return true;
}

bool CScheduleCommandExecutor::isScheduleTimeArrived() {
  int minutes = 0;
  if (!minutesToSchedule(minutes)) return false;
  // Both ends of the window are inclusive: a difference equal to either bound counts as arrived.
  if (minutes > deployfinish::kArrivedToMinutes) {
    LogInfo(QStringLiteral("Waiting .... %1 minutes left for schedule time.").arg(minutes));
    return false;
  }
  // Too late is answered like too early, with false. Callers that must tell the two apart ask
  // isSchedulePassed() next.
  if (minutes < deployfinish::kArrivedFromMinutes) return false;
  LogInfo(QStringLiteral("Schedule time arrived with %1 minutes difference in scheduled time.").arg(minutes));
  return true;
}

bool CScheduleCommandExecutor::isSchedulePassed() {
  int minutes = 0;
  // Without a valid controller time the schedule does not count as passed, so a bad clock reading
  // alone does not give it up.
  if (!minutesToSchedule(minutes) || minutes > deployfinish::kPassedAtMinutes) return false;
  LogInfo(QStringLiteral("Scheduled time passed by %1 minutes.").arg(-minutes));
  return true;
}

// ---- the tests that the schedule is still the console's request ----

bool CScheduleCommandExecutor::isBaselineUriChanged() {
  QString ours = m_risInterface->getString(NS_SETTINGS, QStringLiteral("UriBaseline"));
  QString console = m_risInterface->getString(NS_SERVER_SETTINGS, QStringLiteral("BaselineUri"));
  // Compared before the masking below, which changes both copies in place for the log. Masked
  // first, two addresses that differ only in their credentials could look the same.
  if (SameText(ours, console)) return false;
  CGlobal::maskUriCredentials(ours);
  CGlobal::maskUriCredentials(console);
  LogInfo(QStringLiteral("Baseline URI has been changed from %1 to %2 in onDemand command/mode.")
              .arg(console, ours));
  return true;
}

bool CScheduleCommandExecutor::isOnDemandRequestDetected() {
  const COperatingSystemSettingsNS server = m_risInterface->getServerSettings();
  bool ok = false;
  const HSharedPtr installState = server.getHIntent(QStringLiteral("InstallState"), ok);
  // Without an InstallState nothing shows that the console still wants this schedule, so it counts
  // as replaced and waitOrGiveUp() abandons it.
  if (!ok || !installState) return true;
  const QString state = installState->getString(QStringLiteral("State"), ok);
  // The console's own texts, compared with case.
  if (state == QLatin1String("Pending")) return false;
  // Tested after "Pending", so a pending request is accepted even when its baseline differs. For
  // the other states a changed baseline decides before the state does.
  if (isBaselineUriChanged()) return true;
  // With an unchanged baseline, "Staged" answers false and the schedule goes on waiting, while a
  // state outside these four, such as "Installing", answers true.
  return !(state == QLatin1String("Scheduled") || state == QLatin1String("Staged") ||
           state == QLatin1String("Staging") || state == QLatin1String("StageFailed"));
}

bool CScheduleCommandExecutor::isAutoDeployMode() {
  const QString mode = m_risInterface->getString(NS_ROOT, QStringLiteral("Mode"));
  return SameText(mode, deployfinish::MODE_AUTO_DEPLOY) ||
         SameText(mode, deployfinish::MODE_AUTO_DEPLOY_REBOOT);
}

// ---- the held runs and the combined write ----

int CScheduleCommandExecutor::runScheduleStage() {
  LogInfo(QStringLiteral("Performing schedule stage."));
  const int result = m_stageExecutor->execute();
  LogInfo(QStringLiteral("Schedule stage completed with return code : %1.").arg(messageName(result)));
  return result;
}

// Leaves the schedule status alone: callers store kDeployInProgress before the run where it is not
// stored yet, and settle the status from the result afterwards.
int CScheduleCommandExecutor::runScheduleDeploy() {
  LogInfo(QStringLiteral("Performing schedule deploy."));
  const int result = m_deployExecutor->execute();
  LogInfo(QStringLiteral("Schedule deploy completed with return code %1.").arg(messageName(result)));
  return result;
}

int CScheduleCommandExecutor::setScheduleAndRequestStatus(const QString& state, int scheduleStatus,
                                                          int messageCode, QList<int> codes,
                                                          QList<QStringList> args) {
  // The schedule status is stored first and stays stored even if the request status cannot be
  // written. The returned code is that of the second write alone.
  m_risInterface->setScheduleStatus(scheduleStatus);
  return updateRequestStatus(state, messageCode, codes, false, args, QString());
}

// Unlike abandon(), this overwrites the request status, so it is for cases where that status still
// belongs to the schedule.
void CScheduleCommandExecutor::giveUp() {
  const int missed = Code(MessageCode::kScheduleMissed);
  setScheduleAndRequestStatus(DeployStateName(DeployState::kScheduleFailed), kCouldNotHonor, missed, {missed},
                              {});
}

int CScheduleCommandExecutor::abandon() {
  m_risInterface->setScheduleStatus(kCouldNotHonor);
  setAdditionalMessages({Code(MessageCode::kScheduleMissed)});
  return ResultCode::kFailure;
}

int CScheduleCommandExecutor::finishDeployRun(int result) {
  // A self-update replaces the product mid-deploy: a later pass runs the rest.
  if (m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"))) {
    LogInfo(QStringLiteral("This is self update case, deploy is in progress."));
    m_risInterface->setScheduleStatus(kDeployInProgress);
  } else {
    // A failed deploy completes the schedule too: its failure travels in the returned result, and
    // later passes find nothing to do.
    m_risInterface->setScheduleStatus(kCompleted);
  }
  return result;
}

// ---- one pass ----

int CScheduleCommandExecutor::execute() {
  // Must come before the window tests, which all measure against this one reading. Only the
  // pending handler takes a newer one, after its stage run.
  m_miraDateTime = m_risInterface->getMiraDateTime();
  const int status = m_risInterface->getScheduleStatus();
  LogInfo(QStringLiteral("Schedule current State = %1.").arg(CRISInterface::scheduleStatusToString(status)));
  LogInfo(QStringLiteral("Schedule Option = %1.").arg(m_risInterface->getScheduleOption()));
  const QString state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  const QString selfUpdate = m_risInterface->getString(NS_ROOT, QStringLiteral("SelfUpdateStatus"));

  // Tested before the status, so outside the two automatic modes no stage or deploy starts,
  // whatever step the schedule has reached.
  if (!isAutoDeployMode()) {
    if (isSchedulePassed()) {
      giveUp();
      LogError(QLatin1String(kGiveUpUnattended));
      return ResultCode::kSuccess;
    }
    // The schedule status is not touched, so a later pass can still honor the schedule if the mode
    // has changed by then.
    setAdditionalMessages({Code(MessageCode::kUnsupportedModeForSchedule)});
    LogInfo(QStringLiteral(
        "Cannot process schedule request at this moment as the current mode is not supported for schedule."));
    return ResultCode::kSuccess;
  }

  switch (status) {
    case kPending:
      return handlePendingSchedule();
    case kWaitingForStageAndDeploy:
    case kWaitingForRetryStageAndDeploy:
      return handleWaitingForStageAndDeploy();
    case kWaitingForDeploy:
      return handleWaitingForDeploy();
    case kDeployInProgress:
      // Both are needed: the self-update must have ended, and the request must be back at "Staged"
      // for the rest to be deployed. Otherwise the pass only reports.
      if (SameText(selfUpdate, verifyvalue::SELF_UPDATE_COMPLETED) &&
          IsDeployState(state, DeployState::kStaged)) {
        LogInfo(QStringLiteral("Self update completed."));
        const int result = runScheduleDeploy();
        // Stored without asking IsSelfUpdate again, unlike in finishDeployRun(), so this second
        // deploy run ends the schedule whatever its result.
        m_risInterface->setScheduleStatus(kCompleted);
        return result;
      }
      LogInfo(QStringLiteral("Scheduled deploy in progress."));
      return ResultCode::kSuccess;
    // Takes kIdle, kCouldNotHonor and kCompleted, and also a stored number outside the enum.
    default:
      LogInfo(QStringLiteral("Nothing to do... Schedule request completed or discarded."));
      return ResultCode::kSuccess;
  }
}

int CScheduleCommandExecutor::handlePendingSchedule() {
  const QString dateTime = m_risInterface->getScheduleDateTime();
  if (!QDateTime::fromString(dateTime, Qt::ISODate).isValid()) {
    LogInfo(QStringLiteral("Schedule time is not valid, can not accept the request."));
    m_risInterface->setScheduleStatus(kIdle);
    const int invalid = Code(MessageCode::kInvalidScheduleTime);
    setScheduleAndRequestStatus(DeployStateName(DeployState::kScheduleFailed), kCouldNotHonor, invalid,
                                {invalid}, {QStringList{dateTime}});
    return ResultCode::kFailure;
  }
  // Tested before the option is read, so a schedule that is already too late stages nothing.
  if (isSchedulePassed()) {
    giveUp();
    LogError(QStringLiteral(
        "Unable to honor the schedule request, it can happen if schedule time selected is already passed."));
    return ResultCode::kFailure;
  }

  const QString option = m_risInterface->getScheduleOption();
  const bool retry = SameText(option, deployfinish::STAGE_IMMEDIATELY_AND_RETRY);
  // Only the two immediate options stage in this pass. An unknown or empty option falls in here
  // and waits for the scheduled time.
  if (!retry && !SameText(option, deployfinish::STAGE_IMMEDIATELY)) {
    // Stored before the time is tested, so that when this pass returns early the next one goes to
    // handleWaitingForStageAndDeploy() instead of starting over.
    m_risInterface->setScheduleStatus(kWaitingForStageAndDeploy);
    if (!isScheduleTimeArrived()) return ResultCode::kFailure;
    m_risInterface->setScheduleStatus(kDeployInProgress);
    return finishDeployRun(runScheduleDeploy());
  }

  const int staged = runScheduleStage();
  if (staged == Code(MessageCode::kSuccess)) {
    // The stage found nothing to apply: the schedule is done.
    if (IsDeployState(m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus")),
                      DeployState::kActivated)) {
      m_risInterface->setScheduleStatus(kCompleted);
      return staged;
    }
    // However long the stage took, a time that has come deploys now.
    m_miraDateTime = m_risInterface->getMiraDateTime();
    int minutes = 0;
    // Only the upper bound is tested. isScheduleTimeArrived() would also refuse a time below the
    // lower bound, and a stage that outlasted the window would then never deploy. An invalid clock
    // reading waits.
    if (!minutesToSchedule(minutes) || minutes > deployfinish::kArrivedToMinutes) {
      m_risInterface->setScheduleStatus(kWaitingForDeploy);
      return staged;
    }
    m_risInterface->setScheduleStatus(kDeployInProgress);
    return finishDeployRun(runScheduleDeploy());
  }
  // The status is still kPending here, so the next pass stages again.
  if (NotPermittedNow(staged)) {
    LogInfo(QStringLiteral("Deploy not permitted at this moment."));
    return staged;
  }
  if (retry) {
    // No failure is written. This status shares its handler with kWaitingForStageAndDeploy: later
    // passes wait for the scheduled time and then call the deploy executor.
    m_risInterface->setScheduleStatus(kWaitingForRetryStageAndDeploy);
    return staged;
  }
  // The stage's own result serves as the message code, so the console is shown why staging failed
  // rather than a missed schedule.
  setScheduleAndRequestStatus(DeployStateName(DeployState::kScheduleFailed), kCouldNotHonor, staged, {staged},
                              {});
  LogInfo(QStringLiteral("Could not honor the schedule as schedule stage failed."));
  return staged;
}

// Reached whenever the time test says no, which includes an invalid clock. The on-demand test must
// come first: giveUp() would overwrite a request status that now belongs to the on-demand command.
int CScheduleCommandExecutor::waitOrGiveUp() {
  if (isOnDemandRequestDetected()) {
    LogError(QStringLiteral("Unable to honor the schedule request as onDemand stage/deploy was executed."));
    // The deploy state is the on-demand command's.
    return abandon();
  }
  if (isSchedulePassed()) {
    LogError(QLatin1String(kGiveUpUnattended));
    giveUp();
    return ResultCode::kFailure;
  }
  // Still waiting: the schedule status is unchanged, so the next pass tests again.
  return ResultCode::kFailure;
}

int CScheduleCommandExecutor::handleWaitingForStageAndDeploy() {
  if (!isScheduleTimeArrived()) return waitOrGiveUp();
  // A request state that forbids deploying ends the schedule here, whereas a refusal by the deploy
  // executor itself, below, only postpones it.
  if (!isCommandAllowed()) {
    LogError(QStringLiteral("Unable to honor the schedule request as deploy not allowed in the state %1")
                 .arg(m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"))));
    return abandon();
  }
  m_risInterface->setScheduleStatus(kDeployInProgress);
  const int result = runScheduleDeploy();
  if (NotPermittedNow(result)) {
    LogInfo(QStringLiteral("Stage/Deploy not permitted at this moment."));
    // Put back because kDeployInProgress would keep later passes from trying again. They retry
    // while the window is open, and waitOrGiveUp() ends the schedule after it. A retry schedule
    // also continues under this status, with the same handling.
    m_risInterface->setScheduleStatus(kWaitingForStageAndDeploy);
    return result;
  }
  return finishDeployRun(result);
}

int CScheduleCommandExecutor::handleWaitingForDeploy() {
  if (!isScheduleTimeArrived()) return waitOrGiveUp();
  if (!isCommandAllowed()) return abandon();
  const QString requestor = m_risInterface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  // The content was staged earlier from the stored baseline. If the console has since named
  // another, deploying would apply the wrong one, so the schedule is given up; requests from
  // REQUESTOR_HELM are exempt from this test.
  if (!SameText(requestor, deployfinish::REQUESTOR_HELM) && isBaselineUriChanged()) {
    LogError(QStringLiteral("Unable to honor the schedule request, baseline URI has been changed."));
    giveUp();
    return ResultCode::kFailure;
  }
  m_risInterface->setScheduleStatus(kDeployInProgress);
  const int result = runScheduleDeploy();
  if (NotPermittedNow(result)) {
    LogInfo(QStringLiteral("Deploy not permitted at this moment."));
    // Goes back to waiting for the deploy alone, as the content is already staged.
    m_risInterface->setScheduleStatus(kWaitingForDeploy);
    return result;
  }
  return finishDeployRun(result);
}
