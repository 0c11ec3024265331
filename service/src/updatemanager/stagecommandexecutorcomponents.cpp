// The stage's components: which packages of the bundle reach the staging directory, with
// their signature companions and configuration directories, around the tool's dry run.
#include <QDir>
#include <QFileInfo>

#include "constants/restconstants.h"
#include "constants/stageconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "productpackage.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagecommandexecutor.h"
#include "stagingdirectory.h"

namespace {

int Code(MessageCode code) { return static_cast<int>(code); }

// QDir::filePath returns an absolute name unchanged instead of placing it under the directory, so
// copyApplicableComponents tests a report's name with isBareFileName before it joins it for a
// copy.
QString Join(const QString& directory, const QString& name) { return QDir(directory).filePath(name); }

// The configuration directory of a component: an rpm package's name without ".rpm", any
// other's whole name, followed by "_conf".
QString ConfNameOf(const QString& fileName) {
  QString base = fileName;
  // The suffix is matched in any case: both "tool-2.rpm" and "tool-2.RPM" give "tool-2" plus
  // CONF_SUFFIX, while a name without the suffix keeps its full length.
  base.remove(stage::RPM_SUFFIX, Qt::CaseInsensitive);
  return base + stage::CONF_SUFFIX;
}

// The companion pattern of an rpm package, empty for any other component.
QString CompsigPatternOf(const QString& fileName) {
  if (!fileName.contains(stage::RPM_SUFFIX)) return QString();
  // For "tool-2.rpm" the pattern is "tool-2*" followed by COMPSIG_SUFFIX, so a companion may carry
  // further text between the package's name and the suffix.
  QString pattern = fileName;
  return pattern.replace(stage::RPM_SUFFIX, QStringLiteral("*") + stage::COMPSIG_SUFFIX);
}

// Copies one configuration directory with no filter on its contents. A failure is only logged and
// nothing is returned, so a component stays staged even when its configuration could not be
// copied.
void CopyConfDirectory(const QString& source, const QString& staging, const QString& name, bool withNewline) {
  const QString end = withNewline ? QStringLiteral("\n") : QString();
  if (CGlobal::copyDirectory(Join(source, name), Join(staging, name), {}, true, false, false, {}, 0))
    LogInfo(QStringLiteral("Copied config directory %1").arg(name) + end);
  else
    LogWarn(QStringLiteral("Unable to copy config directory %1").arg(name) + end);
}

// Adds up the sizes of the names that are regular files in the source. A missing file, a directory
// or the empty name of a record without "filename" adds nothing, so the sum can be smaller than
// the list suggests.
quint64 SizeOfFiles(const QString& source, const QStringList& names) {
  quint64 total = 0;
  for (const QString& name : names) {
    const QFileInfo info(Join(source, name));
    if (info.isFile()) total += static_cast<quint64>(info.size());
  }
  return total;
}

// Both public space checks end here. The files' total is multiplied by kSpaceFactor, and a need
// exactly equal to the free space still passes. The needed size is handed out only on refusal and
// only when the caller passed a pointer, so `required` keeps its old value on success.
bool HasSpaceFor(const QString& source, const QStringList& names, const QString& staging, quint64* required) {
  quint64 available = 0;
  // When the free space cannot be read the check passes, and a disk that is really full shows up
  // later as a failed copy.
  if (!CGlobal::getFreeDiskSpace(staging, available)) return true;
  const quint64 needed = stage::kSpaceFactor * SizeOfFiles(source, names);
  if (needed <= available) return true;
  if (required) *required = needed;
  LogInfo(QStringLiteral("Insufficient available disk space to copy the components; Staging Failed"));
  return false;
}

}  // namespace

QString CStageCommandExecutor::fileNameOf(const HSharedPtr& record) {
  bool ok = false;
  // A null record leaves `ok` false, so it yields the empty name just as a record without the
  // field does.
  const QString name = record ? record->getString(QStringLiteral("filename"), ok) : QString();
  return ok ? name : QString();
}

bool CStageCommandExecutor::hasSpaceForComponents(const QString& source, const QStringList& names,
                                                  const QString& staging, quint64& required) {
  return HasSpaceFor(source, names, staging, &required);
}

// The same check for the records of a dry run. It reports no needed size; copyApplicableComponents
// turns a refusal into its return value 1, which finishDryRun reports as a copy failure.
bool CStageCommandExecutor::hasSpaceForComponentRecords(const QString& source, const HIntentList& records,
                                                        const QString& staging) {
  QStringList names;
  for (const HSharedPtr& record : records) names << fileNameOf(record);
  return HasSpaceFor(source, names, staging, nullptr);
}

// Copies the signature companions of the named packages by pattern. Having nothing to copy counts
// as success: names that are not rpm packages give no pattern, and a source without a matching
// file ends the method before any copy. False therefore means that a copy was tried and failed.
bool CStageCommandExecutor::copyCompsigFiles(const QString& source, const QString& target,
                                             const QStringList& names) {
  QStringList patterns;
  for (const QString& name : names) {
    const QString pattern = CompsigPatternOf(name);
    if (!pattern.isEmpty()) patterns << pattern;
  }
  if (patterns.isEmpty() || QDir(source).entryList(patterns, QDir::Files).isEmpty()) {
    LogInfo(QStringLiteral("No components have compsig files"));
    return true;
  }
  return CGlobal::copyDirectory(source, target, patterns, false, false, false, {}, 0);
}

// Fills the staging directory before the dry run. The filters come from one of three places: the
// install set for a direct deploy, the self-discovery list when there is one, or else the rpm
// pattern with the discovery packages. With an install set it also appends the records to
// `needed`, because runInventory does not run the tool for a direct deploy and nothing else would
// fill the list.
int CStageCommandExecutor::copyComponents(const QString& bundleRoot, const QString& staging,
                                          HIntentList& needed, const QStringList& selfDiscovery,
                                          bool directDeploy, bool newer, bool& noComponents) {
  const QString failedCopy =
      QStringLiteral("Components could not be copied to staging directory/swpackages; Staging Failed");
  QStringList filters;
  QStringList componentFiles;
  const QDir root(bundleRoot);
  if (!directDeploy) {
    if (selfDiscovery.isEmpty()) {
      filters << stage::RPM_PATTERN;
      if (!newer) filters << stage::makerDiscoveryPackages();
    } else {
      filters = selfDiscovery;
    }
  } else {
    // The install set names files of the bundle exactly; every one must be there.
    QStringList refused, missing;
    for (const HSharedPtr& item : m_risInterface->getList(NS_SETTINGS, QStringLiteral("InstallSet"))) {
      bool ok = false;
      const QString name = item ? item->getString(QStringLiteral("InstallComponent"), ok) : QString();
      // Entries without a readable name are skipped, and so are repeats in any case: "A.rpm"
      // followed by "a.rpm" gives one filter and one record.
      if (!ok || filters.contains(name, Qt::CaseInsensitive)) continue;
      if (!CProductPackage::isBareFileName(name)) {
        refused << name;
        continue;
      }
      if (!QFileInfo(root.filePath(name)).isFile()) missing << name;
      filters << name;
      HSharedPtr record(new CHIntent());
      record->setString(QStringLiteral("name"), QString());
      record->setString(QStringLiteral("filename"), name);
      needed.append(record);
    }
    // The whole set is checked before anything is copied, so the log names all refused and missing
    // components at once and a failed install set leaves no packages behind.
    if (!refused.isEmpty() || !missing.isEmpty()) {
      if (!refused.isEmpty())
        LogError(QStringLiteral("The install set names components that are not plain file names: %1")
                     .arg(refused.join(QStringLiteral(", "))));
      if (!missing.isEmpty())
        LogError(QStringLiteral("The install set names components the bundle does not hold: %1")
                     .arg(missing.join(QStringLiteral(", "))));
      return fail(
          Code(MessageCode::kFileCopyError),
          QStringLiteral("Components named in the install set are missing from the bundle; Staging Failed"));
    }
  }
  LogInfo(QStringLiteral("dir = :%1").arg(root.absolutePath()));
  // QDir lists every file when it is given no name filter. Without this guard an empty install set
  // would select the whole bundle instead of nothing.
  if (!filters.isEmpty()) componentFiles = root.entryList(filters, QDir::Files, QDir::Unsorted);
  // Added only after the listing, so the bundle's description is copied with the components but
  // not counted as one. A bundle holding nothing but its description thus still has an empty
  // component list.
  filters << umtool::ORRERY_BUNDLE_XML_PATTERN;

  if (componentFiles.isEmpty()) {
    // "Up to date" only for a bundle without any component: one whose components this copy
    // does not take is not a server that needs nothing.
    if (!root.entryList({stage::RPM_PATTERN, stage::SCEXE_PATTERN}, QDir::Files).isEmpty()) {
      LogError(QStringLiteral("The bundle holds components, but none that is staged before the inventory"));
      return fail(Code(MessageCode::kFileCopyError), failedCopy);
    }
    LogInfo(
        QStringLiteral("There are no components in the provided Sheaf. Thus moving the state to activated"));
    // stageComponents stops on this flag even if reportUpToDate returns success; without it the
    // stage would go on to the dry run.
    noComponents = true;
    return reportUpToDate();
  }

  // Logs the stage timer on the way out; the returns from here on pass through it, and the result
  // is unchanged.
  const auto answer = [](int result) {
    LogInfo(QStringLiteral("Elapsed time = %1").arg(CGlobal::stageTimer.elapsed()));
    return result;
  };
  if (!QFileInfo(staging).isDir()) {
    LogInfo(QStringLiteral("swpackages directory not present in staging directory...creating it"));
    QString reason;
    if (CStagingDirectory::prepare(m_stagingText.isEmpty() ? staging : m_stagingText, reason))
      LogInfo(QStringLiteral("swpackages directory successfully created"));
  }
  quint64 required = 0;
  if (!hasSpaceForComponents(bundleRoot, componentFiles, staging, required))
    return answer(fail(
        Code(MessageCode::kInsufficientDiskSpace),
        QStringLiteral("Insufficient available disk space to copy the components; Staging Failed"),
        Code(MessageCode::kInsufficientDiskSpaceDetail), {shownStaging(staging), QString::number(required)}));
  if (!CGlobal::copyDirectory(bundleRoot, staging, filters, false, false, false, {}, stage::kBudgetMs)) {
    LogError(QStringLiteral("Copying failed"));
    // copyDirectory gives the same false for a broken copy and for a spent budget. The stage timer
    // tells them apart: up to and including kBudgetMs it is a copy error, beyond that a time-out.
    if (CGlobal::stageTimer.elapsed() <= stage::kBudgetMs)
      return answer(fail(Code(MessageCode::kFileCopyError), failedCopy));
    return answer(fail(Code(MessageCode::kStagingTimeOutOccurred),
                       QStringLiteral("Components could not be copied in the alloted time for staging")));
  }
  if (directDeploy && newer) {
    if (!copyCompsigFiles(bundleRoot, staging, componentFiles)) {
      LogError(QStringLiteral("compsig files copying failed"));
      return answer(fail(Code(MessageCode::kFileCopyError), failedCopy));
    }
    LogInfo(QStringLiteral("copied the compsig files"));
  }
  // All configuration directories of the bundle are taken, whichever components were selected.
  // After an ordinary dry run deleteInapplicableComponents removes those that belong to no needed
  // package.
  for (const QString& conf :
       root.entryList({stage::CONF_PATTERN}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
    CopyConfDirectory(bundleRoot, staging, conf, false);
  return answer(Code(MessageCode::kSuccess));
}

// Stages what the dry run found applicable, one record at a time, and then the bundle's
// description. The first component that cannot be copied ends the loop. The product's own package
// goes through keepNewestQuillPackage, which may change `needed`, `selfUpdate`, `productPackage`
// and `keep`; the caller must look at `needed` again afterwards, as finishDryRun does.
int CStageCommandExecutor::copyApplicableComponents(HIntentList& needed, const QString& staging,
                                                    const QString& source, QString& productPackage,
                                                    bool& selfUpdate, bool& keep) {
  if (!hasSpaceForComponentRecords(source, needed, staging)) return 1;
  QStringList staged;
  bool failed = false;
  // The loop walks a copy because keepNewestQuillPackage receives `needed` by reference and can
  // change it in the middle of the loop.
  const HIntentList records = needed;
  for (const HSharedPtr& record : records) {
    bool ok = false;
    const QString fileName = fileNameOf(record);
    const QString name = record ? record->getString(QStringLiteral("name"), ok) : QString();
    LogInfo(QStringLiteral("\tCopying %1 from %2 to %3 ").arg(fileName, source, shownStaging(staging)));
    // A report's name is only ever a file of the bundle, never a path or a filter.
    const bool plain = CProductPackage::isBareFileName(fileName);
    if (!plain)
      LogError(
          QStringLiteral("The component name %1 is not a plain file name; it is not staged").arg(fileName));
    if (!plain || !CGlobal::copyFile(Join(source, fileName), Join(staging, fileName), false)) {
      if (name.isEmpty()) {
        showError(QStringLiteral("Staging failed %1\n").arg(fileName));
      } else {
        showError(QStringLiteral("Staging failed %1 : %2").arg(fileName, name));
      }
      staged.clear();
      failed = true;
      break;
    }
    // Settled before keepNewestQuillPackage runs, since that call may alter `productPackage` and a
    // later comparison could then give another answer for the same file.
    const bool isProduct = SameText(fileName, productPackage);
    bool keepProduct = false;
    if (selfUpdate && isProduct)
      keepProduct = keepNewestQuillPackage(selfUpdate, productPackage, needed, staging, keep);
    if (!isProduct || keepProduct) {
      show(name.isEmpty() ? QStringLiteral("Staging %1").arg(fileName)
                          : QStringLiteral("Staging %1 : %2").arg(fileName, name));
      staged << fileName;
      if (copyCompsigFiles(source, staging, {fileName}))
        LogInfo(QStringLiteral("Compsig file is copied successfully"));
      else
        LogWarn(QStringLiteral("Copy of compsig file failed"));
      // The directory is optional: "tool-2.rpm" looks for "tool-2" plus CONF_SUFFIX in the source
      // and goes on quietly when there is none.
      const QString conf = ConfNameOf(fileName);
      if (QFileInfo(Join(source, conf)).isDir()) CopyConfDirectory(source, staging, conf, true);
    }
  }
  if (!staged.isEmpty())
    setGranularStatus(Code(MessageCode::kStageComponent), staged.join(QLatin1Char(',')), false);
  CGlobal::sleepMilliseconds(stage::kApplicableCopyWaitMs);

  const QStringList descriptions =
      QDir(source).entryList({umtool::ORRERY_BUNDLE_XML_PATTERN}, QDir::Files, QDir::Unsorted);
  // value(0) gives an empty string for an empty list, so a source without a description takes the
  // error path below instead of reading past the end.
  const QString description = descriptions.value(0);
  if (description.isEmpty() ||
      !CGlobal::copyFile(Join(source, description), Join(staging, description), true)) {
    LogError(QStringLiteral("Could not copy the %1 file from swpackages to staging directory")
                 .arg(description.isEmpty() ? umtool::ORRERY_BUNDLE_XML_PATTERN : description));
    return Code(MessageCode::kFileCopyError);
  }
  LogInfo(
      QStringLiteral("Successfully copied %1 file from swpackages to staging directory").arg(description));
  // The loop's failure is returned only here, so the description is copied even after a component
  // failed. A missing description is an error in its own right, even when all components were
  // copied.
  return failed ? Code(MessageCode::kFileCopyError) : 0;
}

// Used when the whole bundle was copied before the dry run, to narrow the directory down to the
// result. It looks only at packages, companions and configuration directories, so the tool kit's
// other files are left alone. A deletion that fails does not stop the rest; it only makes the
// result 1, which finishDryRun logs without failing the stage.
int CStageCommandExecutor::deleteInapplicableComponents(const QString& staging, const HIntentList& needed) {
  // Exactly the needed packages stay, with their companions and configuration directories.
  QStringList keep;
  QStringList companionPatterns;
  for (const HSharedPtr& record : needed) {
    const QString fileName = fileNameOf(record);
    // A name that is not a plain file name protects nothing, so it cannot act as a wildcard that
    // keeps unrelated files.
    if (!CProductPackage::isBareFileName(fileName)) continue;
    keep << fileName << ConfNameOf(fileName);
    const QString pattern = CompsigPatternOf(fileName);
    if (!pattern.isEmpty()) companionPatterns << pattern;
  }
  const QDir dir(staging);
  const QStringList companions =
      companionPatterns.isEmpty() ? QStringList() : dir.entryList(companionPatterns, QDir::Files);
  bool failed = false;
  // QDir::System makes the listing include links whose target is gone, which QDir::Files alone
  // would pass over.
  for (const QFileInfo& entry :
       dir.entryInfoList({stage::RPM_PATTERN, stage::SCEXE_PATTERN,
                          QStringLiteral("*") + stage::COMPSIG_SUFFIX, stage::CONF_PATTERN},
                         QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    const QString name = entry.fileName();
    if (keep.contains(name, Qt::CaseInsensitive) || companions.contains(name, Qt::CaseInsensitive)) continue;
    // The entry decides, not the path it lies under: a staging directory may itself sit in
    // a directory whose name ends in "_conf".
    if (entry.isDir() && !entry.isSymLink()) {
      // Only a real directory is removed as a tree. A link to a directory goes to removeFile
      // below, so the tree removal is not started on the link's target.
      if (!CGlobal::removeDirectoryTree(entry.absoluteFilePath())) {
        LogInfo(QStringLiteral("Unable to delete folder %1").arg(entry.absoluteFilePath()));
        failed = true;
      }
    } else if (!CGlobal::removeFile(entry.absoluteFilePath())) {
      LogInfo(QStringLiteral("Unable to delete component %1").arg(entry.absoluteFilePath()));
      failed = true;
    }
  }
  return failed ? 1 : 0;
}
