// The stage command: its gate, the entry checks, the preparation of the controller's name
// spaces and of the host, the bundle source (virtual media or the KESTREL boot bank) and
// the wrap-up every path runs.
#include "stagecommandexecutor.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "clearstagingdirectorycommandexecutor.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "constants/stageconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "isomounter.h"
#include "logger.h"
#include "messagecode.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "securityutility.h"
#include "stagedcontentproof.h"
#include "support/fixedhostpath.h"
#include "tarnorreryadapter.h"
#include "updategate.h"

namespace {

constexpr int kBlackbox = 7;
// The bundle already lies on the boot bank in KESTREL mode.
constexpr quill::FixedHostPath kKestrelMountPoint("/mnt/boot");

int Code(MessageCode code) { return static_cast<int>(code); }

// Prefix and suffix are compared without case. The text must end in ".iso", so an address with a
// query after the file name is refused.
bool IsAcceptedBaselineUri(const QString& uri) {
  return (uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
          uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) &&
         uri.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
}

// A retry setting the controller does not hold means no retries: the stage has written
// "Staging" already and must reach an outcome rather than end on the missing value.
int readRetrySetting(CRISInterface& ris, const QString& name) {
  // Only std::runtime_error and types derived from it stand for a missing value; another exception
  // would still leave the stage.
  try {
    return ris.getInt(NS_SETTINGS, name);
  } catch (const std::runtime_error&) {
    LogInfo(QStringLiteral("Settings hold no %1; no retries are made").arg(name));
    return 0;
  }
}

}  // namespace

CStageCommandExecutor::CStageCommandExecutor(
    bool runByService, bool silent, CRISAdapter* risAdapter, CRISInterface* risInterface,
    QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep,
    QSharedPointer<CSecurityUtility> securityUtility, bool kestrelMode, bool queuedMode)
    : CCommandExecutor(runByService, silent, risInterface),
      m_risAdapter(risAdapter),
      m_risInterface(risInterface),
      m_kestrelMode(kestrelMode),
      m_queuedMode(queuedMode),
      m_clearStagingExecutor(std::move(clearStagingStep)),
      m_securityUtility(std::move(securityUtility)) {}

CStageCommandExecutor::~CStageCommandExecutor() = default;

bool CStageCommandExecutor::isCommandAllowed() {
  CUpdateGate gate(*this, m_risInterface, CUpdateGate::Command::kStage, m_kestrelMode);
  // The request state is looked at only when the mode agrees.
  return gate.modeAgrees() &&
         gate.stateAllows({DeployState::kPending, DeployState::kStaged, DeployState::kScheduled});
}

// Once set, m_stagingText takes precedence over the path passed in.
QString CStageCommandExecutor::shownStaging(const QString& staging) const {
  return m_stagingText.isEmpty() ? staging : m_stagingText;
}

// Records "StageFailed" and passes on the code of that report, so a step can end the stage with a
// single return statement.
int CStageCommandExecutor::fail(int code, const QString& text, int detail, const QStringList& args,
                                const QString& errorText) {
  QString status = DeployStateName(DeployState::kStageFailed);
  return reportStageResult(status, text, code, false, detail, args, errorText);
}

// Runs the gate, then prepare(), then attachAndStage(), and gathers logs last. The run object
// collects what the later steps need to know about the earlier ones, such as whether the tool kit
// was staged.
int CStageCommandExecutor::execute() {
  // Called before each return, so the blackbox lines of a refused stage are written out too. There
  // may be no logger.
  const auto flush = []() {
    if (g_pLogger) g_pLogger->flushBlackbox();
  };
  // Queued mode: the controller downloads the components itself; only the old content goes.
  if (m_queuedMode) {
    // A failed clearing is only shown here, since nothing new is about to be staged beside the old
    // content.
    if (m_clearStagingExecutor->execute() != ResultCode::kSuccess)
      show(QStringLiteral("Failed to clear staging directory"));
    show(QStringLiteral("Mira queued updates mode is enabled, staging operation is not required"));
    flush();
    // Answered even when the clearing worked, because no stage took place.
    return ResultCode::kFailure;
  }
  if (!isCommandAllowed()) {
    flush();
    // isCommandAllowed() keeps no gate, so a second one is built to turn the refusal into a result
    // code.
    return CUpdateGate(*this, m_risInterface, CUpdateGate::Command::kStage, m_kestrelMode).refusalResult();
  }
  // Only a notice: an active schedule does not hold back a stage started by hand.
  if (!isRunByService() && m_risInterface->isScheduleActive())
    show(QStringLiteral(
        "There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand stage will start"));

  Run run;
  int result = prepare();
  // When prepare() fails, the run keeps its initial values, and the log gathering below still
  // takes place.
  if (result == ResultCode::kSuccess) result = attachAndStage(run);

  // Logs of a stage that went wrong, gathered when the controller asks for them.
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  if (m_risInterface->getBool(NS_SETTINGS, QStringLiteral("SaveLogs"))) {
    QString archive;
    // run.newer counts only once the tool kit has been staged; before that, true is passed in its
    // place.
    CTarnOrreryAdapter::gatherlogs(stage::LOG_PREFIX, run.toolKitStaged, true,
                                   CStagedContentProof::stagingPath(stagingText), archive, false,
                                   run.toolKitStaged ? run.newer : true);
  }
  flush();
  return result;
}

// The name spaces and the host made ready: 0, or the stage's result when it ends here.
int CStageCommandExecutor::prepare() {
  LogInfo(QStringLiteral("Clearing existing system inventory and deploy results in Quill namespace\n"));
  // Earlier results and messages go before anything can fail, so they are not mistaken for those
  // of this stage.
  m_risInterface->resetSystemInventory();
  LogInfo(QStringLiteral("Clearing previous Additional Message ID's from Quill Settings \n"));
  m_risInterface->clearAdditionalMessageIds(false);

  // A reboot option the deploy does not know becomes the default one.
  const HSharedPtr reboot = m_risInterface->getObject(NS_SETTINGS, QStringLiteral("RebootOptions"));
  if (reboot) {
    bool ok = false;
    const QString action = reboot->getString(QStringLiteral("Action"), ok);
    // Compared with case, so a known action in other letter case is replaced too. Delay and
    // message are replaced along with it, so the default action does not inherit values meant for
    // another. A missing RebootOptions object stays missing.
    if (action != stage::REBOOT_IF_NEEDED && action != stage::REBOOT_NO) {
      reboot->setString(QStringLiteral("Action"), stage::REBOOT_IF_NEEDED);
      reboot->setLongLong(QStringLiteral("DelaySeconds"), stage::kRebootDelaySeconds);
      reboot->setString(QStringLiteral("RebootMessage"), stage::REBOOT_MESSAGE);
      m_risInterface->setObject(NS_SETTINGS, QStringLiteral("RebootOptions"), reboot);
    }
  }

  // Only a request from the console has its server settings validated; for other requestors the
  // call is skipped.
  if (SameText(m_risInterface->getString(NS_ROOT, QStringLiteral("OperationRequestor")),
               stage::CONSOLE_REQUESTOR) &&
      m_risInterface->validateServerSettings() != ResultCode::kSuccess)
    return fail(Code(MessageCode::kUnknownDataInTarnServerSettings),
                QStringLiteral("Quill could not understand request received from Tarn Helm. Staging failed"));
  // Fatal here, unlike in queued mode: new content must not be mixed with leftovers of an earlier
  // stage.
  if (m_clearStagingExecutor->execute() != ResultCode::kSuccess)
    return fail(Code(MessageCode::kClearStagingFailed),
                QStringLiteral("Could not clear the staging directory. Staging failed"));

  removeLeftovers();
  // Restarted last, so the time spent on the cleanup is not counted.
  CGlobal::stageTimer.restart();
  return ResultCode::kSuccess;
}

void CStageCommandExecutor::removeLeftovers() {
  // The tool's debug logs of an earlier run, by the absolute path the tool is given: never
  // a path relative to the process's working directory, which another step may have moved.
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QString staging = CStagedContentProof::stagingPath(stagingText);
  const QString debugLogDir =
      QDir(CTarnOrreryAdapter::debugLogDirectory(staging)).filePath(umtool::ORRERY_DEBUG_LOG_SUBDIR);
  LogInfo(QStringLiteral("Orrery debugLogDir is %1").arg(debugLogDir), kBlackbox);
  // An empty staging path or a relative log path removes nothing, and a directory that does not
  // exist is no failure.
  if (!staging.isEmpty() && QFileInfo(debugLogDir).isAbsolute() && QFileInfo::exists(debugLogDir)) {
    LogInfo(QStringLiteral("Removing Orrery debugLogDir before the update"));
    // A failed removal is logged and the stage goes on, as old logs do not affect what is staged.
    if (CGlobal::removeDirectoryTree(debugLogDir))
      LogInfo(QStringLiteral("Successfully removed Orrery debug log dir folder"));
    else
      LogWarn(QStringLiteral("Failed to remove Orrery debug log dir folder"));
  }
  if (!CGlobal::removeOrreryTempDirectory(isRunByService()))
    LogInfo(QStringLiteral("Failed to remove TARNORRERY directory."));
}

// The first directory found wins: mount points in their order, and below each the PACKAGES
// directory before the SWPACKAGES one. With only SWPACKAGES on the first and PACKAGES on the
// second, the first is chosen. The answer is empty when none matches.
QString CStageCommandExecutor::bundleRootOf(const QStringList& mountPoints) const {
  for (const QString& mountPoint : mountPoints)
    for (const QString& below : {umtool::ORRERY_BUNDLE_PACKAGES_DIR, umtool::ORRERY_BUNDLE_SWPACKAGES_DIR}) {
      const QString candidate = QDir(mountPoint).filePath(below);
      if (QFileInfo(candidate).isDir()) return candidate;
    }
  return QString();
}

// From the "Staging" write to the outcome, the image attached for the length of it.
int CStageCommandExecutor::attachAndStage(Run& run) {
  run.startTime = CGlobal::currentDateTime();
  const int written = updateRequestStatus(DeployStateName(DeployState::kStaging), Code(MessageCode::kSuccess),
                                          {Code(MessageCode::kSuccess)}, false, {}, QString());
  // Returned without fail(): writing "StageFailed" would overwrite the request that has just
  // replaced this one.
  if (written == ResultCode::kPreconditionFailed) {
    show(QStringLiteral(
        "Operation request was changed unexpectedly while processing previous request. stage failed"));
    return written;
  }
  if (written != ResultCode::kSuccess) {
    LogError(QStringLiteral("Failed to update OS Settings name space"));
    return written;
  }
  show(QStringLiteral("Staging in progress..."));

  const QString uri = m_risInterface->getString(NS_SETTINGS, QStringLiteral("UriBaseline"));
  // A masked copy for messages and logs; the mount below needs the unmasked address.
  run.maskedUri = uri;
  CGlobal::maskUriCredentials(run.maskedUri);
  // Checked after the "Staging" write, so a refusal ends in "StageFailed" with its detail. KESTREL
  // mode needs an accepted address too, although it mounts nothing.
  if (!IsAcceptedBaselineUri(uri))
    return fail(Code(MessageCode::kInvalidBaselineUri),
                QStringLiteral("Invalid baselineuri provided. Staging failed"),
                Code(MessageCode::kInvalidBaselineUriDetail), {run.maskedUri});

  CIsoMounter mounter(m_risAdapter);
  // The set command keeps these within 0 to 10; a stored value below 0 counts as 0, so that
  // the attach always ends.
  const int retryCount = qMax(0, readRetrySetting(*m_risInterface, QStringLiteral("StageRetryCount")));
  const int retryDelaySeconds = qMax(0, readRetrySetting(*m_risInterface, QStringLiteral("StageRetryDelay")));
  QStringList mountPoints;
  if (m_kestrelMode) {
    LogInfo(
        QStringLiteral("Staging operation being performed in Offline Mode. Mounting of ISO will be skipped"));
    mountPoints << QString::fromStdString(kKestrelMountPoint.path());
  } else {
    int attach = ResultCode::kFailure;
    // The first attempt is not a retry. With a retry count of 2 the attempts run with 2, 1 and 0
    // left, so there are at most three mounts with two pauses between them.
    for (int attempt = 1, left = retryCount;; ++attempt, --left) {
      show(QStringLiteral("Mounting Baseline URI %1...").arg(run.maskedUri));
      LogInfo(QStringLiteral("Baseline URI [%1] mount attempt %2 retry count %3\n")
                  .arg(CGlobal::lastPathComponent(run.maskedUri))
                  .arg(attempt)
                  .arg(left),
              kBlackbox);
      attach = mounter.mountImage(uri, mountPoints, stage::MEDIA_TYPE);
      if (attach == ResultCode::kSuccess) break;
      if (attach == ResultCode::kVirtualMediaBusy) show(QStringLiteral("Mira Virtual Media is busy"));
      // Tested before the pause, so the last failure is reported without another wait.
      if (left <= 0) break;
      setGranularStatus(Code(MessageCode::kVirtualMediaMountRetry), QString(), true);
      show(QStringLiteral(
               "Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
               .arg(retryDelaySeconds)
               .arg(attempt)
               .arg(retryCount));
      CGlobal::sleepMilliseconds(retryDelaySeconds * 1000);
    }
    // The last attempt decides the message: busy at first but failing otherwise at the end is
    // reported as a mounting failure. No mount succeeded, so leaving ahead of the dismount below
    // is correct.
    if (attach != ResultCode::kSuccess)
      return fail(Code(attach == ResultCode::kVirtualMediaBusy ? MessageCode::kVirtualMediaBusy
                                                               : MessageCode::kVirtualMediaMountingFailed),
                  QStringLiteral("ISO Mounting failed; Staging Failed"));
  }
  setGranularStatus(Code(MessageCode::kVirtualMediaMountSuccesfull), QString(), true);
  if (m_kestrelMode)
    LogInfo(QStringLiteral("ISO already mounted in Offline Mode."), kBlackbox);
  else
    LogInfo(QStringLiteral("Mounting ISO successful; mounted at %1\n").arg(mountPoints.value(0)), kBlackbox);
  // May be empty when no bundle directory was found; the stage is not ended here for that.
  run.bundleRoot = bundleRootOf(mountPoints);

  int result = stageToolKit(run);
  // Components are staged only after the tool kit. A failure of either still passes through the
  // log gathering and dismount below.
  if (result == ResultCode::kSuccess) result = stageComponents(run);

  // kSuccessMessage counts as a good outcome as well. Whether the logs could be gathered does not
  // change the stage's result.
  if (result != ResultCode::kSuccess && result != ResultCode::kSuccessMessage && m_kestrelMode) {
    if (m_risInterface->gatherOfflineLogs(run.staging, stage::LOG_PREFIX) == ResultCode::kSuccess)
      show(QStringLiteral("Successful collection of gatherlogs during offline mode"));
    else
      showError(QStringLiteral("Collection of gatherlogs during offline mode failed"));
  }
  if (!m_kestrelMode) {
    LogInfo(QStringLiteral("Dismounting ISO\n"));
    // Done after success and failure alike. A failed dismount is only logged, so it cannot turn a
    // finished stage into a failed one.
    if (mounter.unmountImage(stage::MEDIA_TYPE) != ResultCode::kSuccess)
      LogInfo(QStringLiteral("Dismounting ISO failed\n"));
  }
  // Released here because the run belongs to execute() and outlives this method; its other fields
  // are still read for the log gathering.
  run.adapter.reset();
  return result;
}
