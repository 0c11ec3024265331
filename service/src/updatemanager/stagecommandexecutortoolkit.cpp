// The stage's tool kit: the staging directory, the bundle database, the adapter, the
// bundle and tool checks, the tool-kit copies, their proof and the tool's version gate.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "clearstagingdirectorycommandexecutor.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "constants/stageconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "securityutility.h"
#include "stagecommandexecutor.h"
#include "stagedcontentproof.h"
#include "stagingdirectory.h"
#include "tarnorreryadapter.h"

namespace {

// Brings the tool kit of a mounted bundle into the staging directory and lets the stage go on only
// once the kit is copied, proven and of an accepted version. stageToolKit leads: it fills the
// shared Run with paths, flags and the adapter, checks bundle and directory, then calls the space
// check and the two copy steps. The proof must come after the last copy and before the adapter
// first runs the tool. The copy steps share the clock in CGlobal::stageTimer, which also decides
// whether a failed copy is reported as a timeout.
int Code(MessageCode code) { return static_cast<int>(code); }

// The name must be relative: filePath returns an absolute name unchanged and drops the directory.
QString Join(const QString& directory, const QString& name) { return QDir(directory).filePath(name); }

}  // namespace

// Compares the free space with the size of the listed files times a factor plus a fixed margin. If
// the free space cannot be read, the answer is true, so an unknown figure does not stop the stage.
// required is written only when the answer is false, for the caller's message.
bool CStageCommandExecutor::hasSpaceForOrreryFiles(const QString& bundleRoot, const QStringList& names,
                                                   const QString& staging, quint64& required) {
  quint64 available = 0;
  if (!CGlobal::getFreeDiskSpace(staging, available)) return true;
  qint64 size = 0;
  CGlobal::listFilesRecursively(bundleRoot, names, size);
  // The size is signed, so it is raised to at least 0 before the cast; a negative value would turn
  // into a huge unsigned one and fail the check.
  const quint64 needed =
      stage::kSpaceFactor * static_cast<quint64>(qMax<qint64>(0, size)) + stage::kToolKitSpaceMargin;
  if (available < needed) {
    required = needed;
    LogInfo(QStringLiteral("Available disk space is less than required space to copy Orrery\n"));
    return false;
  }
  return true;
}

// Returns 0 when the needed files are copied. A plain 1 means that nothing has been reported yet,
// and the caller then reports through reportCopyFailure, which tells a timeout from a copy error.
// Signature files and catalogue do not change the result; their absence shows later or is only
// logged.
int CStageCommandExecutor::copyOrreryFiles(const QString& bundleRoot, const QString& staging, bool newer,
                                           const QStringList& listA, const QStringList& listB) {
  show(QStringLiteral("Copying Orrery files to %1...").arg(shownStaging(staging)));
  setGranularStatus(Code(MessageCode::kCopyingRequiredFiles), QString(), true);
  if (!CGlobal::copyDirectory(bundleRoot, staging, listA, false, true, false, {}, stage::kBudgetMs)) return 1;
  const QString x64 = umtool::ORRERY_X64_DIR;
  if (!CGlobal::copyDirectory(Join(bundleRoot, x64), Join(staging, x64), listA, false, true, false, {},
                              stage::kBudgetMs))
    return 1;
  LogInfo(QStringLiteral("Elapsed time = %1").arg(CGlobal::stageTimer.elapsed()));
  // The signature files lie in a subdirectory of the bundle's assets but are copied to the top of
  // the staging directory.
  const QString signature = Join(umtool::ORRERY_ASSETS_DIR, umtool::ORRERY_SIGNATURE_DIR);
  // A missing signature directory is the tool-kit proof's to find.
  (void)CGlobal::copyDirectory(Join(bundleRoot, signature), staging, umtool::signatureFilesList(), false,
                               false, false, {}, 0);
  // The REST files are copied for the newer tool naming only, and there a failure ends the copy.
  if (newer) {
    const QString rest = Join(x64, umtool::ORRERY_REST_DIR);
    if (!CGlobal::copyDirectory(Join(bundleRoot, rest), Join(staging, rest), listB, true, true, false, {},
                                stage::kBudgetMs)) {
      LogError(QStringLiteral("Copying mirarest files to staging directory failed"));
      return fail(Code(MessageCode::kFileCopyError),
                  QStringLiteral("mirarest files could not be copied to staging directory; Staging Failed"));
    }
  }
  // The stage has copied the catalogue just before: a copy over it would only fail after
  // its retry waits, so a present target fails at once.
  const QString catalogue = Join(umtool::ORRERY_ASSETS_DIR, umtool::ORRERY_REGISTRY_FILE);
  const QString catalogueTarget = Join(staging, umtool::ORRERY_REGISTRY_FILE);
  if (QFileInfo::exists(catalogueTarget) ||
      !CGlobal::copyFile(Join(bundleRoot, catalogue), catalogueTarget, false))
    LogError(QStringLiteral("Copying Orrery message catalogue to staging directory failed"));
  return 0;
}

// Runs only after copyOrreryFiles returned 0 and follows the same rule for its result. The older
// tool naming is done after the extra files; the newer one needs the channel driver as well.
int CStageCommandExecutor::copyRemainingOrreryFiles(const QString& bundleRoot, const QString& staging,
                                                    bool newer, const QStringList& listC) {
  LogInfo(QStringLiteral("Copying remaining Orrery files to %1\n").arg(shownStaging(staging)));
  if (!CGlobal::copyDirectory(bundleRoot, staging, listC, false, true, false, {}, stage::kBudgetMs)) return 1;
  if (!newer) return 0;
  const QString driver = Join(umtool::ORRERY_X64_DIR, umtool::ORRERY_HCHAN_DIR);
  if (!CGlobal::copyDirectory(Join(bundleRoot, driver), Join(staging, driver), {}, true, true, false, {},
                              stage::kBudgetMs)) {
    LogError(QStringLiteral("Copying hchan driver files to staging directory failed"));
    return fail(Code(MessageCode::kFileCopyError),
                QStringLiteral("hchan drivers could not be copied to staging directory; Staging Failed"));
  }
  return 0;
}

// The timer counts milliseconds and the division drops the rest: 7290000 gives 121 minutes. The
// 120 in the log line is fixed text and does not follow the budget constant, so a change of the
// budget must be made here too.
int CStageCommandExecutor::failTimedOut(qint64 elapsed, const QString& text) {
  LogError(
      QStringLiteral("TimeOut occured; total time elapsed = %1 minutes, staging allowed time = 120 minutes")
          .arg(elapsed / 60000));
  return fail(Code(MessageCode::kStagingTimeOutOccurred), text);
}

// The clock is read once, so that the choice and the logged time agree. A copy that failed exactly
// at the budget still counts as a copy error; only a later one is a timeout.
int CStageCommandExecutor::reportCopyFailure() {
  const qint64 elapsed = CGlobal::stageTimer.elapsed();
  if (elapsed <= stage::kBudgetMs)
    return fail(Code(MessageCode::kFileCopyError),
                QStringLiteral("Orrery could not be copied to staging directory; Staging Failed"));
  return failTimedOut(elapsed,
                      QStringLiteral("Orrery could not be copied to staging directory in the alloted "
                                     "time for Staging; Staging Failed"));
}

// A failed clearing is logged and nothing more, so the result of the stage stays the one already
// reported.
void CStageCommandExecutor::clearAfterFailure(const QString& success) {
  if (m_clearStagingExecutor->execute() == ResultCode::kSuccess)
    LogInfo(success + QLatin1Char('\n'));
  else
    LogInfo(QStringLiteral("Could not clear the staging directory after stage failure\n"));
}

// 0 once the kit is staged, proven and its version accepted; else the stage's result.
int CStageCommandExecutor::stageToolKit(Run& run) {
  run.stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  m_stagingText = run.stagingText;
  // Two forms are kept: the text as configured, which goes into messages, and the real path, which
  // the file operations use. An empty text gives an empty path, which is tested before the
  // directory is used.
  run.staging = CStagedContentProof::stagingPath(run.stagingText);
  const QString& root = run.bundleRoot;
  const QString& staging = run.staging;
  run.newer = !root.isEmpty() && CTarnOrreryAdapter::isDebrandedToolStaged(root);

  // The bundle database names the components the tool runs to discover the host.
  if (!root.isEmpty() && QFileInfo(Join(root, umtool::ORRERY_BUNDLE_DB_DIR)).isDir() && !run.newer &&
      !m_kestrelMode && !staging.isEmpty()) {
    const QString db = umtool::ORRERY_BUNDLE_DB_DIR;
    // Self-discovery is optional: when the copy or the reading fails, the stage logs it and goes
    // on with selfDiscovery unset.
    if (!CGlobal::copyDirectory(Join(root, db), Join(staging, db), {umtool::ORRERY_BUNDLE_DB}, false, true,
                                false, {}, stage::kBudgetMs)) {
      LogError(QStringLiteral("Copying BaselineDB.pdb file to staging directory failed."));
    } else {
      const QString file = Join(Join(staging, db), umtool::ORRERY_BUNDLE_DB);
      if (QFileInfo::exists(file)) {
        // The queries read the staged copy of the database, while the package files are looked up
        // in the bundle root.
        if (readSelfDiscoveryComponents(run.selfDiscoveryList, file, root) == 0)
          run.selfDiscovery = true;
        else
          LogInfo(QStringLiteral(
              "Unable to read self discovery components from BaselineDB.pdb, all components will "
              "be downloaded."));
      }
    }
  }
  // The list counts only together with its flag, so a list without a successful reading is
  // emptied.
  if (!run.selfDiscovery) run.selfDiscoveryList.clear();
  // The conditional binds weaker than the ors: any one of the three flags selects the bundle root,
  // and only when none is set is the staging directory the source.
  run.toolSource = run.selfDiscovery || run.newer || m_kestrelMode ? root : staging;
  run.adapter.reset(new CTarnOrreryAdapter(staging, run.toolSource, m_risInterface, m_risAdapter,
                                           m_kestrelMode, run.newer));
  LogInfo(QStringLiteral("tarnorreryPath=%1").arg(root));

  // An empty root ends the stage here. The steps below join names to root without asking again,
  // and an empty one would make those paths relative to the working directory.
  if (root.isEmpty() || CTarnOrreryAdapter::findBundleXml(root))
    return fail(Code(MessageCode::kBaselineUriIsNotAnSHEAF),
                QStringLiteral("Mounted ISO is not an Sheaf image\nStaging Failed"),
                Code(MessageCode::kBaselineUriIsNotAnSHEAFDetail), {run.maskedUri});
  if (!QFileInfo(umtool::programPath(root, run.newer)).isFile())
    return fail(Code(MessageCode::kTARNORRERYExecutionError),
                QStringLiteral("Mounted Sheaf does not contain Orrery; Staging Failed"));
  QString reason;
  // An existing directory is used as it is; prepare is called only for a path that is not yet a
  // directory. With an empty path it is not called, so reason stays empty and only the failure is
  // reported.
  if (staging.isEmpty() ||
      (!QFileInfo(staging).isDir() && !CStagingDirectory::prepare(run.stagingText, reason))) {
    if (!reason.isEmpty()) LogError(reason);
    return fail(Code(MessageCode::kStagingDirectoryCreationFailed),
                QStringLiteral("Staging directory creation failed; stage failed"),
                Code(MessageCode::kStagingDirectoryCreationFailedDetail), {run.stagingText});
  }

  const QStringList listA = umtool::toolKitList(run.newer);
  const QStringList listB = umtool::restToolList(run.newer);
  const QStringList listC = umtool::extraFilesList();
  const QString catalogue = Join(Join(root, umtool::ORRERY_ASSETS_DIR), umtool::ORRERY_REGISTRY_FILE);
  if (QFileInfo::exists(catalogue) &&
      !CGlobal::copyFile(catalogue, Join(staging, umtool::ORRERY_REGISTRY_FILE), false))
    LogInfo(QStringLiteral("Failed to copy ORRERYRegistryEN.json to staging directory"));

  quint64 required = 0;
  // The catalogue is already in the staging directory at this point, so this early exit has to
  // remove it itself.
  if (!hasSpaceForOrreryFiles(root, listA + listC, staging, required)) {
    CGlobal::removeFile(Join(staging, umtool::ORRERY_REGISTRY_FILE));
    return fail(Code(MessageCode::kInsufficientDiskSpace),
                QStringLiteral("Insufficient available disk space to copy Orrery files; Staging Failed"),
                Code(MessageCode::kInsufficientDiskSpaceDetail),
                {run.stagingText, QString::number(required)});
  }

  // Every tool-kit file is copied before the proof, so that the proof covers the channel
  // driver and the extra files too; nothing of the kit runs before it is proven. The
  // catalogue, which the status report reads, does not outlast a stage that ends before it.
  int copied = copyOrreryFiles(root, staging, run.newer, listA, listB);
  if (copied == 0) copied = copyRemainingOrreryFiles(root, staging, run.newer, listC);
  if (copied != 0) {
    CGlobal::removeFile(Join(staging, umtool::ORRERY_REGISTRY_FILE));
    return reportCopyFailure();
  }

  if (CStagedContentProof(m_securityUtility).proveAtStage(staging) != 0) {
    const int reported =
        fail(Code(MessageCode::kORRERYSecurityVerficationFailed),
             QStringLiteral("Signature verification of Orrery files failed; Staging Failed"));
    // The directory is cleared only when fail hands back the code it was given; with any other
    // result the staged files stay where they are.
    if (reported == Code(MessageCode::kORRERYSecurityVerficationFailed))
      clearAfterFailure(
          QStringLiteral("Successfully cleared staging directory after Orrery signature verify failure"));
    return reported;
  }

  // This runs the tool from the kit, hence its place after the proof. Two codes have texts of
  // their own for a version that is too low, any other value but 0 is reported as a failed run,
  // and 0 lets the stage go on.
  const int version = run.adapter->getToolVersion();
  if (version == Code(MessageCode::kTARNORRERYVersionMismatch))
    return fail(version,
                QStringLiteral("Version of Orrery in the baseline ISO is lower than 7.4; Staging Failed"));
  if (version == Code(MessageCode::kORRERYVersionMismatchInHighSecurityMode))
    return fail(version,
                QStringLiteral("Version of Orrery in the baseline ISO is lower than 8.1.0; in higher "
                               "security modes, the minimum required version of Orrery is 8.1.0; Staging "
                               "Failed"));
  if (version != 0)
    return fail(version, QStringLiteral("Unable to execute Orrery to verify Orrery version; Staging Failed"));
  // Set at this one point, so a stage that ended earlier does not mark the kit as staged.
  run.toolKitStaged = true;
  return ResultCode::kSuccess;
}
