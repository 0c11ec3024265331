// The stage's last stretch: the components proven before the tool runs, the tool's dry
// run within what is left of the budget, what applies staged, the outcome and the system
// inventory with the stage's times.
#include <QDir>
#include <QFileInfo>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "constants/stageconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "constants/verifyconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "securityutility.h"
#include "stagecommandexecutor.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"

namespace {

constexpr int kBlackbox = 7;
// The starting value of runInventory's result. It survives only when too little time is left to
// start the tool, and it leads to the time-out outcome; a tool run that itself returns 54 is
// treated the same way.
constexpr int kRunNotStarted = 54;

int Code(MessageCode code) { return static_cast<int>(code); }

}  // namespace

// Reports a failed signature proof, then clears the staging directory. If the status cannot be
// written, that error is returned in place of the proof's code. stageComponents passes true, which
// marks the tool kit as no longer staged; finishDryRun passes false and leaves the mark.
int CStageCommandExecutor::failComponentProof(bool clearKitFlag, Run& run) {
  if (clearKitFlag) run.toolKitStaged = false;
  const int written =
      updateRequestStatus(DeployStateName(DeployState::kStageFailed),
                          Code(MessageCode::kCompSecurityVerficationFailed), {}, false, {}, QString());
  if (written != ResultCode::kSuccess) return written;
  show(QStringLiteral("Signature verification of components failed; Staging Failed"));
  clearAfterFailure(
      QStringLiteral("Successfully cleared staging directory after component signature verify failure"));
  return Code(MessageCode::kCompSecurityVerficationFailed);
}

// Takes back the description, the database directory and the self-discovery packages once the
// proof is over. Failures are only logged. The names in `keep` are compared in any case; in an
// ordinary stage that list is still empty here, so it matters only for an install set.
void CStageCommandExecutor::removeSelfDiscoveryCopies(const Run& run, const HIntentList& keep) {
  const QDir staging(run.staging);
  const QStringList descriptions = staging.entryList({umtool::ORRERY_BUNDLE_XML_PATTERN}, QDir::Files);
  if (!descriptions.isEmpty() && !CGlobal::removeFile(staging.filePath(descriptions.first())))
    LogError(QStringLiteral("Failed to delete %1.").arg(umtool::ORRERY_BUNDLE_XML_PATTERN));
  const QString db = staging.filePath(umtool::ORRERY_BUNDLE_DB_DIR);
  if (QFileInfo::exists(db) && !CGlobal::removeDirectoryTree(db))
    LogError(QStringLiteral("Failed to delete %1.").arg(db));
  QStringList kept;
  for (const HSharedPtr& record : keep) kept << fileNameOf(record);
  for (const QString& name : run.selfDiscoveryList) {
    // The list came from the bundle's database: only plain names inside the staging directory.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String("..")) continue;
    // An install set's component stays: no dry run stages it again.
    if (kept.contains(name, Qt::CaseInsensitive)) continue;
    if (!CGlobal::removeFile(staging.filePath(name)))
      LogError(QStringLiteral("Failed to delete %1.").arg(name));
    const QString conf = staging.filePath(name.section(QLatin1Char('.'), 0, 0) + stage::CONF_SUFFIX);
    if (QFileInfo(conf).isDir() && !CGlobal::removeDirectoryTree(conf))
      LogError(QStringLiteral("Failed to delete %1.").arg(conf));
  }
}

// Decides whether components are copied and proven ahead of the dry run. A direct deploy copies in
// every mode. Otherwise the copy is made only outside KESTREL mode for a bundle that is not
// `newer`, and a self-discovery bundle must also have a non-empty list. When the copy is skipped,
// finishDryRun brings the applicable components in after the tool's report.
int CStageCommandExecutor::stageComponents(Run& run) {
  const bool directDeploy = m_risInterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"));
  HIntentList needed;
  // Components that must be proven before the tool runs them are copied first.
  if (((!m_kestrelMode && !run.newer) || directDeploy) &&
      (!run.selfDiscovery || !run.selfDiscoveryList.isEmpty() || directDeploy)) {
    bool noComponents = false;
    const int copied = copyComponents(run.bundleRoot, run.staging, needed, run.selfDiscoveryList,
                                      directDeploy, run.newer, noComponents);
    // Stays true when no proof is due, which includes a failed copy, an empty bundle, a `newer`
    // bundle and KESTREL mode.
    bool proven = true;
    if (copied == Code(MessageCode::kSuccess) && !noComponents && !run.newer && !m_kestrelMode)
      proven = m_securityUtility->verifyComponents(run.staging) == 0;
    // Runs before the results are judged, so the temporary copies are removed after a failed copy
    // or proof as well. The proof above must come first, because it reads these same files.
    if (!run.selfDiscoveryList.isEmpty()) removeSelfDiscoveryCopies(run, needed);
    if (copied != Code(MessageCode::kSuccess) || noComponents) return copied;
    if (!proven) return failComponentProof(true, run);
  }
  return runInventory(run, needed, directDeploy);
}

// Gets the list of needed components and passes it to finishDryRun. An ordinary stage runs the
// tool with the time left. A direct deploy skips the tool, keeps the list copyComponents built and
// takes the self-update values from the stored settings, where finishDryRun puts them for an
// ordinary stage.
int CStageCommandExecutor::runInventory(Run& run, HIntentList& needed, bool directDeploy) {
  CTarnOrreryAdapter& adapter = *run.adapter;
  show(QStringLiteral("Analyzing applicable components..."));
  QString bundleVersion;
  const bool versionRead = adapter.getBundleVersion(bundleVersion) == 0;
  // Cleared because a failed read may have left text behind. The settings then show "Unknown",
  // while the system inventory gets an empty version.
  if (!versionRead) bundleVersion.clear();
  run.bundleVersion = bundleVersion;
  m_risInterface->setString(NS_SETTINGS, QStringLiteral("UriBaselineVersion"),
                            versionRead ? bundleVersion : QStringLiteral("Unknown"));

  if (QFileInfo::exists(
          QDir(run.staging)
              .filePath(umtool::ORRERY_BUNDLE_DB_DIR + QLatin1Char('/') + umtool::ORRERY_BUNDLE_DB))) {
    QString directory;
    // The directory must be known before its journals can be removed, so a failed lookup skips the
    // removal. Either failure is logged and the dry run goes on.
    if (!adapter.getToolDatabaseDirectory(directory) || !CTarnOrreryAdapter::removeToolDbJournals(directory))
      LogInfo(QStringLiteral("Unable to remove .pdb-wal and .pdb-shm files\n"));
  }

  // One timer covers the whole stage, so time spent on copying and proving shortens the tool's
  // run. If 10 seconds of the budget remain, the tool is given 10000 ms; the value can be negative
  // once the budget is overrun.
  const qint64 left = stage::kBudgetMs - CGlobal::stageTimer.elapsed();
  LogInfo(QStringLiteral("Remaining time = %1").arg(left));
  int result = kRunNotStarted;
  bool selfUpdate = false;
  QString productPackage;
  if (left <= stage::kMinimumRunMs) {
    // Too little of the budget is left for the tool to finish its inventory.
  } else if (!directDeploy) {
    setGranularStatus(Code(MessageCode::kLaunchORRERYStaging), QString(), true);
    result = adapter.stage(&needed, &selfUpdate, &productPackage, static_cast<int>(left));
    LogInfo(QStringLiteral("selfupdateflag=%1 quillcomponentname=%2")
                .arg(selfUpdate ? 1 : 0)
                .arg(productPackage));
    // Overwritten on each dry run, but the component list is replaced only when there are
    // failures. Read the list only while the flag is set.
    m_hasFailedDependencies = adapter.hasFailedDependencies();
    if (m_hasFailedDependencies) m_failedDependencyComponents = adapter.getFailedDependencyComponents();
  } else {
    selfUpdate = m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
    productPackage = m_risInterface->getString(NS_ROOT, QStringLiteral("QUILLCompName"));
    LogInfo(QStringLiteral("ISSELFUPDATE=%1 QUILLCOMPNAME=%2").arg(selfUpdate ? 1 : 0).arg(productPackage));
    result = OrreryResult::kSuccess;
  }
  LogInfo(QStringLiteral("stage() returned retCode=%1").arg(result), kBlackbox);

  // These results all mean that the report can be used. Even kUpToDate does not settle the
  // outcome: finishDryRun decides from whether `needed` is empty.
  if (result == OrreryResult::kSuccess || result == OrreryResult::kSuccessRebootRequired ||
      result == OrreryResult::kUpToDate)
    return finishDryRun(run, needed, directDeploy, selfUpdate, productPackage);

  const qint64 elapsed = CGlobal::stageTimer.elapsed();
  // An ordinary tool error needs both conditions: the budget still holds and the tool was really
  // started. A tool that fails after the budget has run out is reported as a time-out, not as an
  // inventory error.
  if (elapsed <= stage::kBudgetMs && result != kRunNotStarted) {
    // Only a report the failed run wrote tells its error, not one an earlier run left.
    const QString error = CTarnOrreryAdapter::readExecutionError(adapter.preRunExecutionDetails());
    return fail(
        Code(run.newer ? MessageCode::kORRERYInventoryFailed : MessageCode::kTARNORRERYInventoryFailed),
        QStringLiteral("Orrery Inventory could not be completed successfully; Staging Failed"), 109, {},
        error);
  }
  return failTimedOut(elapsed,
                      QStringLiteral("Orrery Inventory could not be completed successfully because of "
                                     "time out occured; Staging Failed"));
}

// Turns the dry run's list into the final directory and outcome. Each branch may empty `needed`
// through keepNewestQuillPackage, so each tests it again and reports up to date if nothing is
// left. `decided` marks that an outcome is already reported, so the later proof and the staged
// report are skipped. The system inventory is written whatever the outcome, and it may still
// replace the result.
int CStageCommandExecutor::finishDryRun(Run& run, HIntentList& needed, bool directDeploy, bool selfUpdate,
                                        QString productPackage) {
  bool keep = true;
  const auto upToDate = [&]() {
    LogInfo(
        QStringLiteral("Components are not applicable/up to date; moving the deploy status to activated\n"));
    show(QStringLiteral("No applicable components found"));
    return reportUpToDate();
  };
  int result = 0;
  bool decided = false;
  if (needed.isEmpty()) {
    result = upToDate();
    decided = true;
  } else if (directDeploy) {
    if (selfUpdate) keepNewestQuillPackage(selfUpdate, productPackage, needed, run.staging, keep);
    if (needed.isEmpty()) {
      result = upToDate();
      decided = true;
    }
  } else if (run.selfDiscovery || run.newer || m_kestrelMode) {
    // In these modes the applicable packages are fetched from the tool's source after the dry run,
    // since the ordinary copy was skipped or its self-discovery files were removed again.
    const int copied =
        copyApplicableComponents(needed, run.staging, run.toolSource, productPackage, selfUpdate, keep);
    // Tested before the copy's result: once the product's package was the last entry and has been
    // dropped, the server is up to date even if the copy returned an error.
    if (needed.isEmpty()) {
      result = upToDate();
      decided = true;
    } else if (copied != 0) {
      result = fail(
          Code(MessageCode::kFileCopyError),
          QStringLiteral("Components could not be copied to staging directory/swpackages; Staging Failed"));
      decided = true;
    }
  } else {
    // Here the whole bundle was copied beforehand, so the unneeded packages are removed instead of
    // the needed ones being fetched.
    if (deleteInapplicableComponents(run.staging, needed) != 0)
      LogInfo(QStringLiteral("Failed to delete inapplicable components"));
    if (selfUpdate) keepNewestQuillPackage(selfUpdate, productPackage, needed, run.staging, keep);
    if (needed.isEmpty()) {
      result = upToDate();
      decided = true;
    }
  }

  // A self-discovery bundle's applicable components arrive only after the dry run, so they are
  // proven here, before the stage is reported as successful. Other bundles that need the proof had
  // it in stageComponents.
  if (!decided && !run.newer && run.selfDiscovery && m_securityUtility->verifyComponents(run.staging) != 0) {
    result = failComponentProof(false, run);
    decided = true;
  }
  if (!decided) {
    const QString text =
        QStringLiteral("Staged %1 components to [%2]").arg(needed.size()).arg(run.stagingText);
    LogInfo(text, kBlackbox);
    // A direct deploy read this value from the settings and does not write it back; only a dry run
    // of the tool stores a new one.
    if (!directDeploy) m_risInterface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), selfUpdate);
    if (selfUpdate && keep) {
      m_risInterface->setString(NS_ROOT, QStringLiteral("QUILLCompName"), productPackage);
      m_risInterface->setString(NS_ROOT, QStringLiteral("SelfUpdateStatus"), QStringLiteral("Pending"));
    }
    QString status = DeployStateName(DeployState::kStaged);
    result = reportStageResult(status, text, Code(MessageCode::kSuccess), false, 109, {}, QString());
  }
  writeSystemInventory(run, result);
  return result;
}

// Stores the tool's inventory results with the stage's times and versions. `result` is passed by
// reference because a non-zero answer from getInventoryResults overrides an outcome already
// reported, even a successful one. A failure to store the inventory is only logged and leaves
// `result` as it was.
void CStageCommandExecutor::writeSystemInventory(Run& run, int& result) {
  CTarnToolsSystemInventoryNS inventory;
  const int inventoryResult = run.adapter->getInventoryResults(inventory);
  const QDateTime end = CGlobal::currentDateTime();
  // The stage's length on the monotonic stage timer: a step of the wall clock during the
  // stage does not change it. The start and end stay wall-clock texts.
  const qlonglong seconds = CGlobal::stageTimer.elapsed() / 1000;
  inventory.setLongLong("TotalStageTimeInSecs", seconds);
  inventory.setString("StageStartTime", run.startTime.toString(verifyvalue::BOOT_TIME_FORMAT));
  inventory.setString("StageEndTime", end.toString(verifyvalue::BOOT_TIME_FORMAT));
  inventory.setString("BundleVersion", run.bundleVersion);
  int generation = 0;
  float firmware = 0;
  // The adapter given to the constructor comes first, then the interface's own. With neither, or
  // with a failed read, "MiraVersion" is stored empty.
  CRISAdapter* adapter = m_risAdapter ? m_risAdapter : m_risInterface->adapter();
  const bool versionRead = adapter && adapter->getMiraFirmwareVersion(generation, firmware) == 0;
  // Two decimals are always written: generation 5 with firmware 2.5 gives "Mira5 2.50".
  inventory.setString(
      "MiraVersion",
      versionRead ? QStringLiteral("Mira%1 %2").arg(generation).arg(static_cast<double>(firmware), 0, 'f', 2)
                  : QString());
  QString osName, osVersion;
  CGlobal::isVMwareESXi(osName, osVersion);
  inventory.setString("OSVersion", osName + QLatin1Char(' ') + osVersion);
  LogInfo(QStringLiteral("Total stage time - %1").arg(seconds), kBlackbox);

  if (inventoryResult == 0) {
    LogInfo(QStringLiteral("Updating inventory results to systeminventory"));
    if (m_risInterface->putSystemInventory(inventory) != ResultCode::kSuccess)
      LogError(QStringLiteral("Updating inventory results to systeminventory failed"));
    return;
  }
  LogError(QStringLiteral("Inventory Results reported signature verification failures, Staging will fail"));
  // Replaces the status finishDryRun has already reported. The staging directory is then cleared,
  // so components that failed the signature check are not left there for a deployment.
  updateRequestStatus(DeployStateName(DeployState::kStageFailed),
                      Code(MessageCode::kCompSecurityVerficationFailed), {}, false, {}, QString());
  show(QStringLiteral("Signature verification of components failed; Staging Failed"));
  clearAfterFailure(
      QStringLiteral("Successfully cleared staging directory after component signature verify failure"));
  result = Code(MessageCode::kCompSecurityVerficationFailed);
}
