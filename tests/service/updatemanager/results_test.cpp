// The adapter's readers of a finished install: the install-details report merged into the
// inventory (the product's own component, missing versions, failed components, the
// direct deploy's own list) and the activation that turns success-with-reboot into success.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>
#include <vector>

#include "fakehost.h"
#include "installdetails.h"
#include "tarntoolssysteminventoryns.h"
#include "umcase.h"

namespace {

using quilltest::InstallDetails;
using quilltest::WriteWholeFile;

// Each test writes an install-details report where the adapter looks for it, seeds an inventory as
// the stage would, lets the adapter update it, and compares one member across all records with
// Column. Since the inventory is changed in place, a test that needs a clean start makes a new
// one.
class Results : public quilltest::UpdateManagerCase {
 protected:
  void writeDetails(const std::string& xml, Naming naming = Naming::kNewer) const {
    // The path comes from the adapter itself and depends on the naming, so a report written for
    // one naming is not found under the other. The directory is created first because the tool
    // that would normally make it does not run here.
    const std::string path =
        CTarnOrreryAdapter::installDetailsFilePath(naming == Naming::kNewer).toStdString();
    quilltest::MakeDirs(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString());
    WriteWholeFile(path, xml);
  }
  // An inventory as the stage leaves it: one record per file with the given result.
  static void seedInventory(CHIntent& inventory,
                            const std::vector<std::pair<const char*, const char*>>& files) {
    HIntentList records;
    for (const auto& f : files) {
      HSharedPtr record(new CHIntent(QStringLiteral("CHIntent")));
      record->setString("ComponentFileName", QLatin1String(f.first));
      record->setString("DeploymentResult", QLatin1String(f.second));
      records << record;
    }
    inventory.setHIntentList("ComponentInventory", records, true);
    // The counters are fixed at 2 and 1 whatever the number of files, so a ComponentCount of 3 can
    // only come from adding them, not from counting the records.
    inventory.setLongLong("FirmwareComponentCount", qlonglong(2));
    inventory.setLongLong("SoftwareAndDriverComponentCount", qlonglong(1));
  }
  static std::string Text(const CHIntent& record, const char* name) {
    bool ok = false;
    return record.getString(QLatin1String(name), ok).toStdString();
  }
  // Keeps the order of the inventory, and a record lacking the member is expected to give an empty
  // string, so the position in the result tells which component it belongs to.
  static std::vector<std::string> Column(const CHIntent& inventory, const char* name) {
    bool ok = false;
    std::vector<std::string> out;
    for (const HSharedPtr& c : inventory.getHIntentList("ComponentInventory", ok))
      out.push_back(Text(*c, name));
    return out;
  }
};

// The node's return code decides the result and the inventory's outcome keys.
TEST_F(Results, NodeReturnCodeDecidesTheResult) {
  struct Case {
    const char* name;
    const char* node;
    int result;
    const char* status;
    bool reboot;
  };
  // 4294967297 is 2 to the power of 32 plus 1. Cut down to 32 bits it would be 1 and pass for
  // "reboot required", so a code that does not fit an int must be answered as unknown, just like a
  // missing one.
  const Case cases[] = {
      {"success", "0", 2, "Success", false},
      {"reboot required", "1", 3, "SuccessRebootRequired", true},
      {"missing", "-", 1, "Unknown", false},
      {"beyond an int", "4294967297", 1, "Unknown", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeDetails(InstallDetails(c.node, {{"a.rpm", "1", "2"}}));
    auto a = makeAdapter(Naming::kNewer);
    CTarnToolsSystemInventoryNS inventory;
    seedInventory(inventory, {{"a.rpm", "ReadyToDeploy"}});
    // Even an unknown return code fills in the outcome keys; the answer 1 here does not mean that
    // the inventory was left untouched, as it does when the report cannot be read.
    EXPECT_EQ(a->updateDeployResults(inventory), c.result);
    bool ok = false;
    EXPECT_EQ(Text(inventory, "NodeStatus"), c.status);
    EXPECT_EQ(inventory.getBool("RebootRequiredAfterDeploy", ok), c.reboot);
    EXPECT_TRUE(inventory.getBool("IsInstallerSuccess", ok));
    EXPECT_TRUE(inventory.getBool("HasOmittedComponents", ok));
    // With results the count is the inventory's own counters.
    EXPECT_EQ(inventory.getLongLong("ComponentCount", ok), 3);
  }
}

TEST_F(Results, MissingOrUnreadableDetailsAnswerOne) {
  CTarnToolsSystemInventoryNS inventory;
  EXPECT_EQ(makeAdapter(Naming::kNewer)->updateDeployResults(inventory), 1);
  EXPECT_FALSE(inventory.hasAttribute("NodeStatus"));
  // The text breaks off after a return code of 0. That code must not be used: a report that does
  // not parse leaves the inventory without a NodeStatus.
  writeDetails("<InstallDetails><NodeReturnCode>0</Node");
  EXPECT_EQ(makeAdapter(Naming::kNewer)->updateDeployResults(inventory), 1);
  EXPECT_FALSE(inventory.hasAttribute("NodeStatus"));
  // The older tool's file name is not read for the newer naming, and the other way round.
  writeDetails(InstallDetails("0", {}), Naming::kOlder);
  // The answer stays 1 for the newer naming, so the adapter does not fall back to the other tool's
  // file.
  EXPECT_EQ(makeAdapter(Naming::kNewer)->updateDeployResults(inventory), 1);
  EXPECT_EQ(makeAdapter(Naming::kOlder)->updateDeployResults(inventory), 2);
}

TEST_F(Results, ReportWithoutComponentsKeepsItsCount) {
  // The report gives a count of 7 and no components. 7 differs from both the one record and the
  // counters' sum of 3, so the check shows where the count came from.
  writeDetails(InstallDetails("0", {}, false, 7));
  CTarnToolsSystemInventoryNS inventory;
  seedInventory(inventory, {{"a.rpm", "ReadyToDeploy"}});
  EXPECT_EQ(makeAdapter(Naming::kNewer)->updateDeployResults(inventory), 2);
  bool ok = false;
  EXPECT_EQ(inventory.getLongLong("ComponentCount", ok), 7);
  // With no results in the report the merge is skipped; otherwise a.rpm would have been marked as
  // not selected for deploy.
  EXPECT_EQ(Column(inventory, "DeploymentResult"), std::vector<std::string>{"ReadyToDeploy"});
}

// Each inventory component takes its result; untouched ones are marked, the product's own
// component (any letter case) is left alone, the failed ones listed in inventory order.
TEST_F(Results, ResultsMergeIntoTheInventory) {
  // The recorded name is in lower case while the inventory below has it in upper case, so the
  // component is only left at "Pending" if the names are compared without regard to case.
  merge(kRootPath, parse(R"({"QUILLCompName":"quill-2.5.7-1.linux.x86_64.rpm"})"));
  // The report lists b.rpm before a.rpm and c.rpm twice, so neither its order nor its length
  // matches the inventory. The last value of each entry is the success flag: a.rpm says "Success"
  // but has the flag false, and must be listed as failed.
  writeDetails(InstallDetails("253", {{"b.rpm", "", "", "FailedToRunComponent", false},
                                      {"a.rpm", "1", "2", "Success", false},
                                      {"c.rpm", "1", "2", "SuccessRebootRequired", true},
                                      {"c.rpm", "1", "3", "Success", true}}));
  auto a = makeAdapter(Naming::kNewer);
  CTarnToolsSystemInventoryNS inventory;
  seedInventory(inventory, {{"a.rpm", "ReadyToDeploy"},
                            {"b.rpm", "ReadyToDeploy"},
                            {"c.rpm", "ReadyToDeploy"},
                            {"d.rpm", "ReadyToDeploy"},
                            {"QUILL-2.5.7-1.linux.x86_64.rpm", "Pending"}});
  EXPECT_EQ(a->updateDeployResults(inventory), 7);
  // d.rpm has no result in the report and is marked as not selected, while c.rpm ends as "Success"
  // from its second entry.
  EXPECT_EQ(Column(inventory, "DeploymentResult"),
            (std::vector<std::string>{"Success", "FailedToRunComponent", "Success",
                                      "ComponentNotSelectedForDeploy", "Pending"}));
  // The later of two results for one name wins; empty versions read "NotInstalled".
  EXPECT_EQ(Column(inventory, "InstalledVersion"),
            (std::vector<std::string>{"2", "NotInstalled", "3", "", ""}));
  EXPECT_EQ(Column(inventory, "PreviousInstalledVersion"),
            (std::vector<std::string>{"1", "NotInstalled", "1", "", ""}));
  EXPECT_EQ(Column(inventory, "ComponentSize"), (std::vector<std::string>{"10", "10", "10", "", ""}));
  bool ok = false;
  EXPECT_EQ(inventory.getStringList("FailedComponents", ok), (QStringList{"a.rpm", "b.rpm"}));

  // With none failed an earlier list stays as it was.
  writeDetails(InstallDetails("0", {{"a.rpm", "1", "2"}}));
  // The list is set beforehand because a run without failures does not clear it; a caller that
  // reuses an inventory keeps the names from the earlier run.
  CTarnToolsSystemInventoryNS again;
  seedInventory(again, {{"a.rpm", "ReadyToDeploy"}});
  again.setStringList("FailedComponents", QStringList{"earlier.rpm"});
  EXPECT_EQ(makeAdapter(Naming::kNewer)->updateDeployResults(again), 2);
  EXPECT_EQ(again.getStringList("FailedComponents", ok), QStringList{"earlier.rpm"});

  // No component list to merge into.
  CTarnToolsSystemInventoryNS bare;
  // An inventory without a component list answers 1, even when there are no results to merge.
  EXPECT_EQ(makeAdapter(Naming::kNewer)->mergeComponentResults(HIntentList(), bare), 1);
}

TEST_F(Results, DirectDeployTakesTheToolsList) {
  // This setting makes the adapter replace the inventory's components with those of the report
  // instead of merging into them, so a.rpm disappears.
  merge(kSettingsPath, parse(R"({"DirectDeploy":true})"));
  writeDetails(InstallDetails(
      "1", {{"x.rpm", "", "2", "SuccessRebootRequired", true, 1}, {"y.rpm", "1", "", "Failed", false, 0}}));
  CTarnToolsSystemInventoryNS inventory;
  seedInventory(inventory, {{"a.rpm", "ReadyToDeploy"}});
  EXPECT_EQ(makeAdapter(Naming::kNewer)->updateDeployResults(inventory), 3);
  EXPECT_EQ(Column(inventory, "ComponentFileName"), (std::vector<std::string>{"x.rpm", "y.rpm"}));
  EXPECT_EQ(Column(inventory, "ComponentName"), (std::vector<std::string>{"D x.rpm", "D y.rpm"}));
  // The last number of each entry decides this: 1 reads "Yes" and 0 reads "No".
  EXPECT_EQ(Column(inventory, "RebootRequired"), (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(Column(inventory, "InstalledVersion"), (std::vector<std::string>{"2", "NotInstalled"}));
  EXPECT_EQ(Column(inventory, "PreviousInstalledVersion"), (std::vector<std::string>{"NotInstalled", "1"}));
  EXPECT_EQ(Column(inventory, "ComponentType"), (std::vector<std::string>{"", ""}));
  bool ok = false;
  // The count is 0 although two records are listed: it is the sum of the counters, and the seeded
  // 2 and 1 are reset because the report gives no component type to sort by.
  EXPECT_EQ(inventory.getLongLong("ComponentCount", ok), 0);
  EXPECT_EQ(inventory.getLongLong("FirmwareComponentCount", ok), 0);
  EXPECT_TRUE(inventory.getBool("HasFailedDependencies", ok));
  EXPECT_EQ(inventory.getStringList("FailedComponents", ok), QStringList{"y.rpm"});
}

// Success-with-reboot becomes success in any letter case; a verify run's leftovers wait.
TEST_F(Results, ActivationTurnsRebootResultsIntoSuccess) {
  struct Case {
    const char* name;
    bool kestrel;
    bool all;
    std::vector<std::pair<const char*, const char*>> inventory;
    int result;
    std::vector<std::string> after;
  };
  // Both the short result name and the long sentence count as waiting for a reboot, and a failed
  // component keeps its result. When nothing waits, the answer depends on the second argument: 1
  // when all are asked for, 0 after a verify run.
  const Case cases[] = {
      {"all, letter case",
       false,
       true,
       {{"a.rpm", "successrebootrequired"},
        {"b.rpm", "SUCCESS, REBOOT REQUIRED TO ACTIVATE NEW VERSION"},
        {"c.rpm", "Failed"}},
       0,
       {"Success", "Success", "Failed"}},
      {"all, nothing waits", false, true, {{"a.rpm", "Success"}}, 1, {"Success"}},
      {"after a verify run, nothing waits", false, false, {{"a.rpm", "Success"}}, 0, {"Success"}},
      {"no components", false, true, {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTarnToolsSystemInventoryNS inventory;
    seedInventory(inventory, c.inventory);
    EXPECT_EQ(makeAdapter(Naming::kNewer, c.kestrel)->updateActivationResults(inventory, c.all), c.result);
    // The node is set to "Success" in every case, also where the answer is 1 or a component stays
    // "Failed", so the node's status alone does not tell whether something was activated.
    EXPECT_EQ(Text(inventory, "NodeStatus"), "Success");
    EXPECT_EQ(Column(inventory, "DeploymentResult"), c.after);
  }
}

}  // namespace
