// The adapter's readers of a dry run's combined report: the components still to be
// installed with the rules that shape that list, the failed dependencies, the presence
// check of the staged components, and the inventory records written from them.
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include "constants/updatemanagertoolconstants.h"
#include "messagecode.h"
#include "tarnorreryadapter.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

// Matched as a substring of a component's name, ignoring case, and never against the file name.
// readCombinedReport uses it to report the product's own component and blockOwnComponentDowngrade
// to filter it, so both must keep the same test.
const QString kOwnComponentWord = QStringLiteral("Quill");

// Translates one component of the failed dependency report into the field names of the inventory.
// The reason is not on the component itself but one level down, in its failed_dependencies_list
// record. readCombinedReport reads ReasonForFailedDependency back from the result to spot
// signature failures.
HSharedPtr FailedDependencyRecord(const HSharedPtr& component) {
  HSharedPtr record(new CHIntent(QStringLiteral("CHIntent")));
  record->setString("ComponentFileName", TextAt(component, QStringLiteral("filename")));
  record->setString("ComponentName", TextAt(component, QStringLiteral("name")));
  record->setString("VersionInBaseline", TextAt(component, QStringLiteral("version")));
  const HSharedPtr reasons = RecordAt(component, QStringLiteral("failed_dependencies_list"));
  record->setString("ReasonForFailedDependency", TextAt(reasons, QStringLiteral("failed_dependency")));
  return record;
}

// Compares the whole text with each word, ignoring case, so a longer text that merely contains a
// word does not match. The words come as pointers, which lets the caller pass a braced list
// without copying strings.
bool IsOneOf(const QString& text, std::initializer_list<const QString*> words) {
  for (const QString* word : words)
    if (text.compare(*word, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

// Returns 0 once a report was read, even if it lists failed dependencies, and 1 if no single
// readable report was found; stage and verify turn that 1 into a general failure. Besides the
// arguments it fills the members that getInventoryResults later writes out, so it has to run
// before that method. With storageDriverRule set, as in verify, the two own-component arguments
// stay untouched.
int CTarnOrreryAdapter::readCombinedReport(HIntentList& needsInstall, bool& ownComponentFound,
                                           QString& ownComponentFile, bool& nothingToInstall,
                                           bool storageDriverRule) {
  // Find exactly one report: in the staging directory, in KESTREL mode also in the
  // tool's own report place.
  const QString pattern = m_debrandedTool ? umtool::ORRERY_COMBINED_REPORT_PATTERN
                                          : umtool::ORRERY_COMBINED_REPORT_PATTERN_LEGACY;
  // Cleared before the first early return, so a caller never sees entries of its own beside a
  // failure code.
  needsInstall.clear();
  QDir directory(m_stagingDirectory);
  // The Files filter leaves out a directory whose name fits the pattern. The sort order has no
  // effect on the choice, because more than one match is refused below.
  QStringList found = directory.entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  if (m_kestrelMode && found.isEmpty()) {
    // One literal: the message only names the fixed place.
    // clang-format off
    LogInfo(QStringLiteral("The combined report xml file was not found in default path checking in /tmp/TARNORRERY/localhost path as well"));
    // clang-format on
    directory = QDir(KestrelReportDirectory());
    // The directory variable is replaced along with the list, since the full path is later built
    // from both. This second place is tried only if the first held nothing: two reports in staging
    // end in the error below without a look here.
    found = directory.entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  }
  // Nothing here tells which of several reports belongs to the current run, so none is chosen.
  if (found.size() > 1) {
    LogError(QStringLiteral("There are multiple reports found, Staging will fail."));
    return 1;
  }
  if (found.isEmpty()) {
    LogInfo(QStringLiteral("The combined report xml file does not exists in %1\n").arg(m_stagingDirectory));
    return 1;
  }
  const QString path = directory.absolutePath() + QLatin1Char('/') + found.first();
  if (!QFileInfo::exists(path)) {
    LogInfo(QStringLiteral("The combined report xml file does not exist"));
    return 1;
  }
  LogInfo(QStringLiteral("Reading the report xml file %1").arg(path));
  const HSharedPtr report = CHIntent::fromXmlFile(path);
  if (!report) {
    LogInfo(QStringLiteral("Error in reading the mapping file %1").arg(path));
    return 1;
  }

  // The components still to install, after the own-component rule.
  const HSharedPtr update = RecordAt(report, QStringLiteral("updatetobeappliedreport"));
  const HSharedPtr system = RecordAt(update, QStringLiteral("system"));
  const HSharedPtr pending = RecordAt(system, QStringLiteral("needs_install"));
  // A report without a needs_install part is a valid answer, not a read error: the method goes on
  // to the flags and still returns 0.
  if (!pending) {
    nothingToInstall = true;
    LogInfo(QStringLiteral("needs to install components is empty in the combined report"));
  } else {
    nothingToInstall = false;
    m_needsInstallComponents = RecordsAt(pending, QStringLiteral("component"));
    // Filters the member list in place and before it is copied, so the caller's list and the
    // inventory written later both lack a blocked component. If it was the sole entry, the list is
    // now empty and counts as nothing to install.
    blockOwnComponentDowngrade(m_needsInstallComponents);
    if (m_needsInstallComponents.isEmpty()) {
      LogInfo(QStringLiteral("There are no needs install components in the combined report"));
    } else {
      // The list is copied, but its entries are shared pointers. The kinds set on the components
      // below therefore show up in the caller's list as well.
      needsInstall = m_needsInstallComponents;
      if (!storageDriverRule) {
        // Kinds from the inventory part, and the product's own component.
        QMap<QString, QString> kinds;
        const HSharedPtr inventory = RecordAt(report, QStringLiteral("inventoryreport"));
        if (!inventory) LogInfo(QStringLiteral("There are no components in inventory report"));
        // The kind of a component stands in the inventory part of the report, so it is gathered
        // here by file name and joined to the pending components in the next loop. If two entries
        // share a file name, the later one replaces the earlier.
        for (const HSharedPtr& entry : RecordsAt(inventory, QStringLiteral("component"))) {
          if (entry->hasAttribute(QStringLiteral("filename")) &&
              entry->hasAttribute(QStringLiteral("typeofcomponent")))
            kinds.insert(TextAt(entry, QStringLiteral("filename")),
                         TextAt(entry, QStringLiteral("typeofcomponent")));
        }
        for (const HSharedPtr& component : m_needsInstallComponents) {
          const QString file = TextAt(component, QStringLiteral("filename"));
          // The file name must match exactly, including case. A component without a match keeps
          // whatever kind it already had, and convertToInventoryComponents counts by that field.
          if (component->hasAttribute(QStringLiteral("filename")) && kinds.contains(file))
            component->setString("typeofcomponent", kinds.value(file));
          // The first match wins. A caller that passes the flag in as true switches the search
          // off, and its file name is then left as it was.
          if (!ownComponentFound &&
              TextAt(component, QStringLiteral("name")).contains(kOwnComponentWord, Qt::CaseInsensitive)) {
            ownComponentFound = true;
            ownComponentFile = file;
          }
        }
      } else {
        // Works on the member list, not on needsInstall: the caller still receives the single
        // driver entry even if the rule reports nothing to install.
        applySataDriverRule(nothingToInstall);
      }
    }
  }
  // Nothing to install whenever the list handed back is empty; the storage-driver rule
  // may say so for a list of one.
  if (needsInstall.isEmpty()) nothingToInstall = true;

  // The flags and failed dependencies are read also when nothing is left to install:
  // a signature failure must never pass as an up-to-date host.
  if (!system) {
    LogInfo(QStringLiteral("The content inside %1 tag is empty").arg(QStringLiteral("system")));
  } else {
    bool ok = false;
    m_hasFailedDependencies = system->getBool(QStringLiteral("has_failed_dependencies"), ok);
    m_hasOmittedComponents = system->getBool(QStringLiteral("has_omitted_components"), ok);
  }
  if (m_hasFailedDependencies) {
    // This system record belongs to the failed dependency section and is a different one from the
    // system record that carried the flags.
    const HSharedPtr failed =
        RecordAt(RecordAt(report, QStringLiteral("faileddependencyreport")), QStringLiteral("system"));
    if (!failed) {
      LogInfo(
          QStringLiteral("Failed to read failed dependency components from report xml file %1").arg(path));
    } else {
      const HIntentList components = RecordsAt(failed, QStringLiteral("component"));
      LogInfo(QStringLiteral("Reading %1 number of failed dependency components").arg(components.size()));
      const QString signatureFailure = umtool::signatureFailureReason();
      for (const HSharedPtr& component : components) {
        const HSharedPtr record = FailedDependencyRecord(component);
        // The same record may enter both lists. The second holds just the signature failures, and
        // it alone decides whether getInventoryResults returns an error code.
        m_failedDependencyComponents << record;
        bool ok = false;
        if (record->getString(QStringLiteral("ReasonForFailedDependency"), ok)
                .compare(signatureFailure, Qt::CaseInsensitive) == 0)
          m_signatureFailedComponents << record;
      }
    }
  }
  return 0;
}

// Treats a list of exactly one component as done if that component is a known SATA driver package.
// For longer lists the flag is left alone, and the names of the components that are not such
// drivers are collected for updateActivationResults, which leaves those components unactivated.
int CTarnOrreryAdapter::applySataDriverRule(bool& nothingToInstall) {
  const QStringList drivers = umtool::sataDriverPackages();
  if (m_needsInstallComponents.size() == 1) {
    // An exact comparison of file names, case included, as in the loop below.
    if (drivers.contains(TextAt(m_needsInstallComponents.first(), QStringLiteral("filename")))) {
      LogInfo(QStringLiteral("SATA drivers are present "));
      nothingToInstall = true;
    }
    return 1;
  }
  for (const HSharedPtr& component : m_needsInstallComponents) {
    const QString file = TextAt(component, QStringLiteral("filename"));
    if (drivers.contains(file)) continue;
    m_needsInstallFileNames << file;
    LogInfo(QStringLiteral("names of needs_install field components %1").arg(file));
  }
  return 1;
}

// Looks at the first component that carries the product's word and decides on that one alone;
// later matches are not examined. With the product at 2.5, a component at 2.6 stays, one at 2.4 is
// removed, and one at 2.5 stays only if the build check on its file accepts it.
void CTarnOrreryAdapter::blockOwnComponentDowngrade(HIntentList& components) {
  for (const HSharedPtr& component : components) {
    if (!TextAt(component, QStringLiteral("name")).contains(kOwnComponentWord, Qt::CaseInsensitive)) continue;
    // Only a newer version, or a newer build of this version, may replace the product.
    const QString version = TextAt(component, QStringLiteral("version"));
    const QString file = TextAt(component, QStringLiteral("filename"));
    if (CGlobal::isNewerThanProductVersion(version)) return;
    // Equal versions cannot be told apart by number, so the package file itself is checked, taken
    // from the source path rather than from the staging directory.
    if (CGlobal::isSameAsProductVersion(version) &&
        CGlobal::isSelfUpdateAvailable(m_sourcePath + QLatin1Char('/') + file))
      return;
    components.removeOne(component);
    LogInfo(QStringLiteral("Skipping Quill component[%1] to block rewrite to lower build number").arg(file),
            kBlackbox);
    // The removal invalidates the iterators of the running loop and the component reference, so
    // the method must leave here. The log line above uses the file name copied beforehand.
    return;
  }
}

// Returns 0 if each inventory component outside the exclusions has an entry of its name in the
// staging directory, and 1 at the first one missing. An unreadable or empty inventory also gives
// 1, whereas a list made up wholly of excluded names gives 0.
int CTarnOrreryAdapter::compareComponents(const CHIntent& inventory, const QStringList& exclusions) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::compareComponents():%1\n").arg(logTimeText()));
  bool ok = false;
  const HIntentList components = inventory.getHIntentList(QStringLiteral("ComponentInventory"), ok);
  if (!ok || components.isEmpty()) {
    LogInfo(QStringLiteral("Failed to read ComponentInventory from systeminventory"));
    return 1;
  }
  LogInfo(QStringLiteral("Getting component names from the system inventory"));
  // Read once for the whole loop and at the top level only. Directories and hidden entries count
  // as present too; the contents of an entry are not examined.
  const QStringList staged =
      QDir(m_stagingDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const HSharedPtr& component : components) {
    const QString name = TextAt(component, QStringLiteral("ComponentFileName"));
    LogInfo(QStringLiteral("component names :%1\n").arg(name));
    // Exclusion is tested before presence, so an excluded component may be absent from staging.
    // Both tests ignore case.
    if (exclusions.contains(name, Qt::CaseInsensitive)) {
      LogInfo(QStringLiteral("Skipping component since it is present in exclusion list\n"));
      continue;
    }
    if (!staged.contains(name, Qt::CaseInsensitive)) {
      LogInfo(QStringLiteral("one or more components are missing in staging directory\n"));
      return 1;
    }
  }
  LogInfo(QStringLiteral("all the components are present in staging directory\n"));
  return 0;
}

int CTarnOrreryAdapter::getInventoryResults(CHIntent& inventory) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::getInventoryResults():%1\n").arg(logTimeText()));
  // With nothing pending only the count is written. Node status, reboot flag and kind counters
  // keep the values the inventory already had.
  if (m_needsInstallComponents.isEmpty()) {
    inventory.setLongLong("ComponentCount", qlonglong(0));
  } else {
    // The conversion never fails on a missing field: a component without one is
    // recorded with an empty text, so the inventory is always written whole.
    HIntentList records;
    int softwareAndDriver = 0;
    int firmware = 0;
    // Has to start as false, because the conversion only ever raises this flag and does not reset
    // it as it does the two counters.
    bool rebootRequired = false;
    convertToInventoryComponents(m_needsInstallComponents, records, softwareAndDriver, firmware,
                                 rebootRequired);
    inventory.setBool("HasFailedDependencies", m_hasFailedDependencies);
    inventory.setBool("HasOmittedComponents", m_hasOmittedComponents);
    inventory.setString("NodeStatus", umtool::ORRERY_READY_TO_DEPLOY);
    inventory.setBool("RebootRequiredAfterDeploy", rebootRequired);
    // Counts all records, including those of neither kind, so it can exceed the sum of the next
    // two. Five components with three drivers, one firmware and one of unknown kind give 5, 3 and
    // 1.
    inventory.setLongLong("ComponentCount", qlonglong(records.size()));
    inventory.setLongLong("SoftwareAndDriverComponentCount", qlonglong(softwareAndDriver));
    inventory.setLongLong("FirmwareComponentCount", qlonglong(firmware));
    inventory.setHIntentList("ComponentInventory", records, true);
  }
  // The failed dependencies are written also when nothing is left to install.
  if (m_hasFailedDependencies)
    inventory.setHIntentList("FailedDependencyComponents", m_failedDependencyComponents, true);
  if (m_signatureFailedComponents.isEmpty()) return 0;
  inventory.setHIntentList("FailedDependencyVerificationFailedComponents", m_signatureFailedComponents, true);
  // Returned only after the inventory is complete, so a caller that gets this code still has the
  // full lists to show.
  return static_cast<int>(MessageCode::kCompSecurityVerficationFailed);
}

// Appends one record per component to the caller's list and returns true in every case. The kinds
// it counts are those readCombinedReport joined in from the inventory part.
bool CTarnOrreryAdapter::convertToInventoryComponents(HIntentList components, HIntentList& records,
                                                      int& softwareAndDriverCount, int& firmwareCount,
                                                      bool& rebootRequired) {
  softwareAndDriverCount = 0;
  firmwareCount = 0;
  for (const HSharedPtr& component : components) {
    HSharedPtr record(new CHIntent(QStringLiteral("CHIntent")));
    record->setString("ComponentFileName", TextAt(component, QStringLiteral("filename")));
    record->setString("ComponentName", TextAt(component, QStringLiteral("name")));
    const QString kind = TextAt(component, QStringLiteral("typeofcomponent"));
    if (IsOneOf(kind, {&umtool::ORRERY_KIND_SOFTWARE, &umtool::ORRERY_KIND_DRIVER}))
      ++softwareAndDriverCount;
    else if (IsOneOf(kind, {&umtool::ORRERY_KIND_FIRMWARE}))
      ++firmwareCount;
    record->setString("ComponentType", kind);
    record->setString("VersionInBaseline", TextAt(component, QStringLiteral("version")));
    const QString installed = TextAt(component, QStringLiteral("installedversion"));
    // An empty installed version is replaced by a fixed text, so a first installation can be told
    // from an update.
    record->setString("InstalledVersion", installed.isEmpty() ? umtool::ORRERY_NOT_INSTALLED : installed);
    const QString reboot = TextAt(component, QStringLiteral("reboot_required"));
    // Either word asks for a reboot, in any case, and one such component is enough for the whole
    // node. The component's own record keeps the reported text unchanged.
    if (!rebootRequired && (reboot.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 ||
                            reboot.compare(QLatin1String("Required"), Qt::CaseInsensitive) == 0))
      rebootRequired = true;
    record->setString("RebootRequired", reboot);
    records << record;
  }
  return true;
}
