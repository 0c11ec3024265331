// The adapter's readers of a finished install: the install-details report merged into the
// system inventory, and the activation that turns success-with-reboot into success.
#include <QFileInfo>
#include <QHash>
#include <climits>

#include "constants/restconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "risinterface.h"
#include "tarnorreryadapter.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

const QString kComponentInventory = QStringLiteral("ComponentInventory");
// CopyResultTimes writes this same key as a literal. The two must stay equal, or the activation
// would look for results under a name that was never written.
const QString kDeploymentResult = QStringLiteral("DeploymentResult");
const QString kNotSelected = QStringLiteral("ComponentNotSelectedForDeploy");
const QString kRebootRequiredText = QStringLiteral("Success, reboot required to activate new version");

// A missing record, a missing value and an unreadable one all come out as false. A component
// result without its success flag is therefore counted as failed.
bool BoolAt(const HSharedPtr& record, const QString& name) {
  if (!record) return false;
  bool ok = false;
  const bool value = record->getBool(name, ok);
  return ok && value;
}

// The flag tells a real 0 from an absent number. It is reset first because a null record returns
// without any read that could set it.
qlonglong NumberAt(const HSharedPtr& record, const QString& name, bool& ok) {
  ok = false;
  return record ? record->getLongLong(name, ok) : 0;
}

QString VersionOrNotInstalled(const HSharedPtr& result, const QString& name) {
  const QString version = TextAt(result, name);
  return version.isEmpty() ? umtool::ORRERY_NOT_INSTALLED : version;
}

// The texts of a result every component record takes over as they stand.
void CopyResultTimes(const HSharedPtr& result, CHIntent& record) {
  // The one field that changes its name on the way: the return code of the report becomes the
  // deployment result that WaitsForReboot later examines.
  record.setString("DeploymentResult", TextAt(result, QStringLiteral("ComponentReturnCode")));
  record.setString("ComponentSize", TextAt(result, QStringLiteral("ComponentSize")));
  record.setString("ComponentInstallTimeInSecs",
                   TextAt(result, QStringLiteral("ComponentInstallTimeInSecs")));
  record.setString("ComponentStartTime", TextAt(result, QStringLiteral("ComponentStartTime")));
  record.setString("ComponentEndTime", TextAt(result, QStringLiteral("ComponentEndTime")));
}

// Accepts two spellings of the same state, the tool's status constant and the long text, each as a
// whole and ignoring case.
bool WaitsForReboot(const QString& deploymentResult) {
  return deploymentResult.compare(umtool::ORRERY_STATUS_SUCCESS_REBOOT, Qt::CaseInsensitive) == 0 ||
         deploymentResult.compare(kRebootRequiredText, Qt::CaseInsensitive) == 0;
}

// An absent counter reads as 0, so the sum in updateDeployResults works on an inventory that never
// had one.
qlonglong CounterOf(const CHIntent& inventory, const char* name) {
  bool ok = false;
  const qlonglong value = inventory.getLongLong(QString::fromLatin1(name), ok);
  return ok ? value : 0;
}

}  // namespace

// Tells whether the report can be used yet: the file must exist, parse and hold a readable node
// return code. A file that fails to parse gives a null report, which NumberAt answers with ok
// false.
bool CTarnOrreryAdapter::installDetailsComplete(bool debranded) {
  const QString path = installDetailsFilePath(debranded);
  if (!QFileInfo(path).isFile()) return false;
  const HSharedPtr report = CHIntent::fromXmlFile(path);
  bool ok = false;
  // Only the flag matters; the code itself may have any value, including one that stands for a
  // failed install.
  NumberAt(report, QStringLiteral("NodeReturnCode"), ok);
  return ok;
}

// Returns the mapped result of the node's return code. If the report is absent or cannot be parsed
// it returns kOther and leaves the inventory untouched.
int CTarnOrreryAdapter::updateDeployResults(CHIntent& inventory) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::updateDeployResults():%1\n").arg(logTimeText()));
  const QString path = installDetailsFilePath(m_debrandedTool);
  if (!QFileInfo(path).isFile()) {
    LogInfo(QStringLiteral("The %1 file does not exists.\n").arg(path));
    return OrreryResult::kOther;
  }
  LogInfo(QStringLiteral("Reading the report xml file %1\n").arg(path));
  const HSharedPtr report = CHIntent::fromXmlFile(path);
  if (!report) {
    LogInfo(QStringLiteral("Error in reading the file %1\n").arg(path));
    return OrreryResult::kOther;
  }

  inventory.setBool("IsInstallerSuccess", BoolAt(report, QStringLiteral("IsInstallerSuccess")));
  inventory.setBool("HasOmittedComponents", BoolAt(report, QStringLiteral("HasOmittedComponents")));
  bool ok = false;
  // INT_MIN serves as the mark for no usable code, which is why the accepted range starts one
  // above it. A code of 3000000000 lies beyond INT_MAX, 2147483647, and is replaced by that mark
  // instead of being cut down to some other valid number.
  const qlonglong nodeCode = NumberAt(report, QStringLiteral("NodeReturnCode"), ok);
  // A missing or out-of-range code matches no row of the map: result 1, "Unknown".
  const int exitCode = ok && nodeCode >= INT_MIN + 1 && nodeCode <= INT_MAX ? int(nodeCode) : INT_MIN;
  const int result = validateCommandResponse(exitCode);
  inventory.setBool("RebootRequiredAfterDeploy", result == OrreryResult::kSuccessRebootRequired);
  inventory.setString("NodeStatus", convertToRISNodeStatus(exitCode));
  // A provisional count. It survives only if the report has no ComponentResults section; otherwise
  // the sum at the end replaces it.
  const qlonglong count = NumberAt(report, QStringLiteral("ComponentCount"), ok);
  inventory.setLongLong("ComponentCount", ok ? count : 0);

  const HSharedPtr section = RecordAt(report, QStringLiteral("ComponentResults"));
  if (!section) {
    LogInfo(QStringLiteral("ComponentResults section is empty in file %1").arg(path));
    return result;
  }
  const HIntentList results = RecordsAt(section, QStringLiteral("Component"));
  if (results.isEmpty()) {
    LogInfo(QStringLiteral("No components found in %1\n").arg(path));
  } else {
    mergeComponentResults(results, inventory);
    // Records built in this mode have an empty component type, so there are no kinds to count. In
    // the other mode the failed dependency flag and both counters stay as the inventory already
    // holds them.
    if (m_risInterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"))) {
      inventory.setBool("HasFailedDependencies", BoolAt(report, QStringLiteral("HasFailedDependencies")));
      inventory.setLongLong("FirmwareComponentCount", qlonglong(0));
      inventory.setLongLong("SoftwareAndDriverComponentCount", qlonglong(0));
    }
  }
  // Runs after the merge and also when the section held no components. With 2 firmware and 5
  // software and driver components the count becomes 7, whatever number the report gave.
  inventory.setLongLong("ComponentCount", CounterOf(inventory, "FirmwareComponentCount") +
                                              CounterOf(inventory, "SoftwareAndDriverComponentCount"));
  return result;
}

// With DirectDeploy on, the component list is built afresh from the results and replaces the one
// in the inventory. Otherwise the results are merged into the existing records, which keep their
// type and baseline version.
int CTarnOrreryAdapter::mergeComponentResults(const HIntentList& results, CHIntent& inventory) {
  QStringList failed;
  const auto noteSuccess = [&failed](const HSharedPtr& result, const QString& name) {
    const bool success = BoolAt(result, QStringLiteral("IsComponentSuccess"));
    if (!success) failed << name;
    LogInfo(QStringLiteral("Component %1 IsComponentSuccess flag is %2").arg(name).arg(success ? 1 : 0));
  };

  HIntentList records;
  if (m_risInterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"))) {
    for (const HSharedPtr& result : results) {
      HSharedPtr record(new CHIntent(QStringLiteral("CHIntent")));
      const QString name = TextAt(result, QStringLiteral("ComponentName"));
      // In a result, ComponentName holds the file name and ComponentDescription the readable name.
      // The merge below relies on the same pairing when it looks results up by ComponentFileName.
      record->setString("ComponentFileName", name);
      record->setString("ComponentName", TextAt(result, QStringLiteral("ComponentDescription")));
      record->setString("InstalledVersion",
                        VersionOrNotInstalled(result, QStringLiteral("InstalledVersion")));
      record->setString("PreviousInstalledVersion",
                        VersionOrNotInstalled(result, QStringLiteral("PreviousVersion")));
      bool ok = false;
      const qlonglong resultCode = NumberAt(result, QStringLiteral("ResultCode"), ok);
      // Only a result code of exactly 1 gives Yes. A missing code gives No, as does any other
      // number.
      record->setString("RebootRequired",
                        ok && resultCode == 1 ? QStringLiteral("Yes") : QStringLiteral("No"));
      record->setString("ComponentType", QString());
      record->setString("VersionInBaseline", QString());
      CopyResultTimes(result, *record);
      noteSuccess(result, name);
      records << record;
    }
  } else {
    // The later of two results with one name wins.
    QHash<QString, HSharedPtr> byName;
    for (const HSharedPtr& result : results)
      byName.insert(TextAt(result, QStringLiteral("ComponentName")), result);
    bool ok = false;
    records = inventory.getHIntentList(kComponentInventory, ok);
    // Leaves before anything is written, so the inventory keeps its state if there is nothing to
    // merge into.
    if (!ok || records.isEmpty()) {
      LogError(QStringLiteral("Failed to read ComponentInventory from systeminventory"));
      return 1;
    }
    for (const HSharedPtr& component : records) {
      const QString fileName = TextAt(component, QStringLiteral("ComponentFileName"));
      // An exact lookup, case included; a name without a result yields a null pointer, handled
      // next.
      const HSharedPtr result = byName.value(fileName);
      if (!result) {
        // The product's own component keeps what its own update wrote.
        const QString own = m_risInterface->getString(NS_ROOT, QStringLiteral("QUILLCompName"));
        if (fileName.compare(own, Qt::CaseInsensitive) != 0)
          component->setString(kDeploymentResult, kNotSelected);
        // A component without a result is not passed to noteSuccess and so does not appear among
        // the failed ones.
        continue;
      }
      // Both versions now come from the install report, replacing the installed version that the
      // dry run had recorded.
      component->setString("PreviousInstalledVersion",
                           VersionOrNotInstalled(result, QStringLiteral("PreviousVersion")));
      component->setString("InstalledVersion",
                           VersionOrNotInstalled(result, QStringLiteral("InstalledVersion")));
      CopyResultTimes(result, *component);
      noteSuccess(result, fileName);
    }
  }
  inventory.setHIntentList(kComponentInventory, records, true);
  if (!failed.isEmpty()) inventory.setStringList("FailedComponents", failed);
  return 0;
}

// Turns waiting components into successful ones. The node status is set before the components are
// read, so it stands even if the method returns 1.
int CTarnOrreryAdapter::updateActivationResults(CHIntent& inventory, bool allComponents) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::updateActivationResults():%1\n").arg(logTimeText()));
  inventory.setString("NodeStatus", umtool::ORRERY_STATUS_SUCCESS);
  bool ok = false;
  const HIntentList components = inventory.getHIntentList(kComponentInventory, ok);
  if (!ok || components.isEmpty()) {
    LogInfo(QStringLiteral("Failed to read ComponentInventory from systeminventory"));
    return 1;
  }
  LogInfo(QStringLiteral("Component Inventory is getting updated after activation\n"));
  // A verify run's leftovers were not activated; without such a run every component counts.
  const bool skipLeftovers = !allComponents && !m_kestrelMode;
  bool changed = false;
  for (const HSharedPtr& component : components) {
    // Failed and unselected components keep their result; only those waiting for a reboot are
    // candidates.
    if (!WaitsForReboot(TextAt(component, kDeploymentResult))) continue;
    // The names were collected by applySataDriverRule during verify. If A and B both wait for a
    // reboot and B is on that list, only A becomes a success and B stays waiting.
    if (skipLeftovers &&
        m_needsInstallFileNames.contains(TextAt(component, QStringLiteral("ComponentFileName"))))
      continue;
    component->setString(kDeploymentResult, umtool::ORRERY_STATUS_SUCCESS);
    changed = true;
  }
  const bool stored = inventory.setHIntentList(kComponentInventory, components, true);
  // With leftovers skipped, having nothing to change is acceptable and only the storing counts.
  // Otherwise at least one component must have changed: a list with none waiting gives 0 in the
  // first case and 1 in the second.
  if (skipLeftovers) return stored ? 0 : 1;
  return stored && changed ? 0 : 1;
}
