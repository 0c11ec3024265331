// The adapter's readers of a dry run's combined report and the inventory written from
// it: finding exactly one report, the needs-install list with its kinds, the product's
// own component and the rule that keeps a lower build out, the storage-driver rule, the
// failed dependencies (also with nothing left to install), the presence check of the
// staged components, and the inventory's keys and counters.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "constants/updatemanagertoolconstants.h"
#include "fakehost.h"
#include "global.h"
#include "tarntoolssysteminventoryns.h"
#include "umcase.h"

namespace {

using quilltest::WriteWholeFile;

// One needs_install entry. The fields become element text as they stand, so an empty installed
// still writes an empty installedversion element, which the inventory is expected to show as
// "NotInstalled". Initialisers that give four values leave reboot at "Yes".
struct Component {
  std::string file;
  std::string name;
  std::string version;
  std::string installed;
  std::string reboot = "Yes";  // "-": no reboot_required element
};

// A combined report in the tool's element layout.
struct Report {
  // Written in this order, and the reader is expected to hand the components back in the same
  // order.
  std::vector<Component> needs;
  bool needsElement = true;                                // false: no needs_install element at all
  std::vector<std::pair<std::string, std::string>> kinds;  // inventory: file, kind
  bool failedFlag = false;
  std::vector<std::pair<std::string, std::string>> failed;  // file, reason ("-": no list)

  // Builds the XML by plain concatenation without escaping, so a test value holding "<" or "&"
  // would make the report malformed instead of testing the reader.
  std::string xml() const {
    std::string x = "<report><inventoryreport>";
    // Entries are not merged by file name: a name listed twice yields two component elements in
    // the given order, which the test of the later kind winning relies on.
    for (const auto& k : kinds)
      x += "<component><filename>" + k.first + "</filename><typeofcomponent>" + k.second +
           "</typeofcomponent></component>";
    x += "</inventoryreport><updatetobeappliedreport><system>";
    // An empty needs list with needsElement set still writes an empty needs_install element. That
    // is a different input from a report with no such element, and the failed-dependency cases use
    // both.
    if (needsElement) {
      x += "<needs_install>";
      for (const Component& c : needs) {
        x += "<component><filename>" + c.file + "</filename><name>" + c.name + "</name><version>" +
             c.version + "</version><installedversion>" + c.installed + "</installedversion>";
        // "-" leaves the element out, while an empty string writes it with no text. Both must end
        // up as an empty RebootRequired in the inventory.
        if (c.reboot != "-") x += "<reboot_required>" + c.reboot + "</reboot_required>";
        x += "</component>";
      }
      x += "</needs_install>";
    }
    // The flag is written from failedFlag and not derived from the failed list, so a report can
    // list failures while its flag says there are none.
    x += std::string("<has_failed_dependencies>") + (failedFlag ? "true" : "false") +
         "</has_failed_dependencies><has_omitted_components>false</has_omitted_components>";
    x += "</system></updatetobeappliedreport><faileddependencyreport><system>";
    for (const auto& f : failed) {
      x += "<component><filename>" + f.first + "</filename><name>n</name><version>1</version>";
      // A reason of "-" leaves a failed component with no reasons at all; it still has to be
      // counted as failed.
      if (f.second != "-")
        x += "<failed_dependencies_list><failed_dependency>" + f.second +
             "</failed_dependency></failed_dependencies_list>";
      x += "</component>";
    }
    return x + "</system></faileddependencyreport></report>";
  }
};

// The reason text is taken from the product's own function, so the reports built here keep
// matching what the adapter compares with if the wording changes.
std::string SignatureFailure() { return umtool::signatureFailureReason().toStdString(); }

class Reports : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    // The running product is 2.5.6 build 9.
    host_->setInstalledPackage("2.5.6", "9");
    // The self-update check is reached through a static call and so is not tied to one test's
    // objects. It is reset here and again in TearDown so that an answer for one installed build
    // does not reach the next test.
    CGlobal::resetSelfUpdateCheck();
  }
  void TearDown() override {
    CGlobal::resetSelfUpdateCheck();
    UpdateManagerCase::TearDown();
  }
  // The default name carries the prefix the newer naming looks for. Calling this again with the
  // same name replaces the file, so a loop keeps exactly one report in staging; a second name
  // would leave two, which the reader refuses.
  void writeReport(const Report& r, const std::string& name = "ORRERY_Combined_Report_localhost.xml") const {
    WriteWholeFile(staging_ + "/" + name, r.xml());
  }
  struct Read {
    int result = -1;
    HIntentList needs;
    bool own = false;
    QString ownFile;
    bool nothing = false;
  };
  // Passes the fields of Read as the adapter's output arguments. The adapter also remembers what
  // it read: needsInstallFileNames, getFailedDependencyComponents and getInventoryResults are
  // asked of the same adapter afterwards, so the read has to come first.
  Read read(CTarnOrreryAdapter& a, bool storageDriverRule) {
    Read r;
    r.result = a.readCombinedReport(r.needs, r.own, r.ownFile, r.nothing, storageDriverRule);
    return r;
  }
  // Joins one member of each component with single spaces. An empty value after the first still
  // adds its separator, so "Software", "", "Firmware", "" gives "Software  Firmware " with a
  // double and a trailing space. Empty values at the start leave no trace, because the separator
  // depends on the text so far.
  static std::string Files(const HIntentList& list, const char* member = "filename") {
    std::string out;
    bool ok = false;
    for (const HSharedPtr& c : list) out += (out.empty() ? "" : " ") + c->getString(member, ok).toStdString();
    return out;
  }
};

TEST_F(Reports, FindingExactlyOneReport) {
  struct Case {
    const char* name;
    std::vector<std::string> inStaging;
    std::vector<std::string> inKestrelPlace;
    bool kestrel;
    int result;
  };
  // Both places are given for each case, so the same file in the fallback place can be tried with
  // and without KESTREL mode: 0 with it, 1 without.
  const Case cases[] = {
      {"none", {}, {}, false, 1},
      {"one", {"ORRERY_Combined_Report_a.xml"}, {}, false, 0},
      {"two, one of them stale",
       {"ORRERY_Combined_Report_a.xml", "ORRERY_Combined_Report_b.xml"},
       {},
       false,
       1},
      {"older name only, newer kit", {"TARNORRERY_Combined_Report_a.xml"}, {}, false, 1},
      {"KESTREL falls back to the tool's place", {}, {"ORRERY_Combined_Report_a.xml"}, true, 0},
      {"the fallback only in KESTREL mode", {}, {"ORRERY_Combined_Report_a.xml"}, false, 1},
      {"malformed", {"ORRERY_Combined_Report_bad.xml"}, {}, false, 1},
  };
  const std::string kestrelPlace = hostRoot().path("/tmp/TARNORRERY/localhost");
  Report r;
  r.needs = {{"a.rpm", "A", "2", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directories are emptied for each case, since a report left by the case before would
    // change how many are found.
    quilltest::RemoveTree(staging_);
    quilltest::RemoveTree(kestrelPlace);
    quilltest::MakeDirs(staging_);
    quilltest::MakeDirs(kestrelPlace);
    // A name containing "bad" gets an unclosed document; the others get the same well-formed
    // report, so only the number, name and place of the files differ between cases.
    for (const std::string& f : c.inStaging)
      WriteWholeFile(staging_ + "/" + f, f.find("bad") != std::string::npos ? "<report><x>" : r.xml());
    for (const std::string& f : c.inKestrelPlace) WriteWholeFile(kestrelPlace + "/" + f, r.xml());
    auto a = makeAdapter(Naming::kNewer, c.kestrel);
    const Read got = read(*a, false);
    EXPECT_EQ(got.result, c.result);
    // A refused read must leave the list empty, so that a caller cannot go on with components from
    // a report that was not accepted.
    EXPECT_EQ(Files(got.needs), c.result == 0 ? "a.rpm" : "");
  }
  EXPECT_TRUE(log_->contains("There are multiple reports found, Staging will fail."));
}

TEST_F(Reports, NeedsInstallListKindsAndOwnComponent) {
  Report r;
  // The last entry also mentions quill and has the higher version 9.9.9, yet it must not be taken
  // for the product's own component; the 2.5.7 package is.
  r.needs = {{"a.rpm", "Alpha", "2", "1"},
             {"quill-2.5.7-1.linux.x86_64.rpm", "Quill agent", "2.5.7", "2.5.6"},
             {"fw.scexe", "Firmware x", "3", ""},
             {"quill-other.rpm", "another quill", "9.9.9", ""}};
  r.kinds = {{"a.rpm", "Software"}, {"fw.scexe", "Driver"}, {"fw.scexe", "Firmware"}};
  writeReport(r);
  auto a = makeAdapter(Naming::kNewer);
  const Read got = read(*a, false);
  ASSERT_EQ(got.result, 0);
  EXPECT_FALSE(got.nothing);
  EXPECT_EQ(Files(got.needs), "a.rpm quill-2.5.7-1.linux.x86_64.rpm fw.scexe quill-other.rpm");
  // The later inventory entry of a file name wins; a file the inventory lacks keeps none.
  EXPECT_EQ(Files(got.needs, "typeofcomponent"), "Software  Firmware ");
  EXPECT_TRUE(got.own);
  EXPECT_EQ(got.ownFile.toStdString(), "quill-2.5.7-1.linux.x86_64.rpm");
}

TEST_F(Reports, OwnComponentIsNeverRewrittenWithALowerBuild) {
  struct Case {
    const char* version;
    const char* file;
    bool kept;
  };
  // The version is compared before the build, and the build as a number. Against the running
  // 2.5.6-9, build 30 of 2.5.5 is dropped and build 1 of 2.5.7 is kept. 2.5.6-10 is kept because
  // 10 is more than 9, although "10" sorts before "9" as text.
  const Case cases[] = {
      {"2.5.5", "quill-2.5.5-30.linux.x86_64.rpm", false},
      {"2.5.6", "quill-2.5.6-9.linux.x86_64.rpm", false},  // the running build
      {"2.5.6", "quill-2.5.6-8.linux.x86_64.rpm", false},
      {"2.5.6", "quill-2.5.6-10.linux.x86_64.rpm", true},
      {"2.5.7", "quill-2.5.7-1.linux.x86_64.rpm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Every case offers another build, so the self-update check starts afresh for each one.
    CGlobal::resetSelfUpdateCheck();
    Report r;
    r.needs = {{c.file, "Quill", c.version, "2.5.6"}};
    writeReport(r);
    auto a = makeAdapter(Naming::kNewer);
    const Read got = read(*a, false);
    // Dropping the component is not an error: the read still answers 0, and the emptiness is
    // reported through nothing instead.
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(Files(got.needs), c.kept ? c.file : "");
    // Nothing is left to do once the rule removed the only component.
    EXPECT_EQ(got.nothing, !c.kept);
    EXPECT_EQ(got.own, c.kept);
  }
  EXPECT_TRUE(log_->contains("There are no needs install components in the combined report"));
  EXPECT_TRUE(
      log_->contains("Skipping Quill component[quill-2.5.5-30.linux.x86_64.rpm] to block rewrite to lower "
                     "build number"));
}

TEST_F(Reports, StorageDriverRuleOfTheVerify) {
  // Taken from the product's own list, so the case follows that list if its file names change.
  const std::string sata = umtool::sataDriverPackages().first().toStdString();
  struct Case {
    const char* name;
    std::vector<Component> needs;
    bool rule;
    bool nothing;
    const char* stillNeeded;
  };
  // The rule decides only whether a lone storage driver counts as nothing to do. The file names
  // still needed leave the driver out either way: without the rule nothing is false, yet the name
  // list is empty.
  const Case cases[] = {
      {"a lone storage driver is nothing to do", {{sata, "SATA", "1", ""}}, true, true, ""},
      {"not without the rule", {{sata, "SATA", "1", ""}}, false, false, ""},
      {"a driver beside another component",
       {{sata, "SATA", "1", ""}, {"b.rpm", "B", "1", ""}},
       true,
       false,
       "b.rpm"},
      {"nothing listed", {}, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    r.needs = c.needs;
    writeReport(r);
    auto a = makeAdapter(Naming::kNewer);
    const Read got = read(*a, c.rule);
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(got.nothing, c.nothing);
    EXPECT_EQ(a->needsInstallFileNames().join(' ').toStdString(), c.stillNeeded);
  }
}

TEST_F(Reports, FailedDependenciesAndTheInventory) {
  const std::string sig = SignatureFailure();
  struct Case {
    const char* name;
    bool needsElement;
    std::vector<Component> needs;
    bool failedFlag;
    std::vector<std::pair<std::string, std::string>> failed;
    int result;
    int failedCount;
    int signatureCount;
  };
  // A signature failure shows up as 79 from getInventoryResults, and one among several failures is
  // enough: with d.rpm failing its signature and e.rpm failing for another reason, two are counted
  // as failed and one as a signature failure.
  const Case cases[] = {
      {"components and a plain failed dependency",
       true,
       {{"a.rpm", "A", "2", ""}},
       true,
       {{"d.rpm", "needs e"}},
       0,
       1,
       0},
      {"a signature failure",
       true,
       {{"a.rpm", "A", "2", ""}},
       true,
       {{"d.rpm", sig}, {"e.rpm", "x"}},
       79,
       2,
       1},
      // Also with nothing left to install: never an up-to-date host.
      {"empty needs_install and a signature failure", true, {}, true, {{"d.rpm", sig}}, 79, 1, 1},
      {"no needs_install and a signature failure", false, {}, true, {{"d.rpm", sig}}, 79, 1, 1},
      {"a failed dependency without its list", true, {}, true, {{"d.rpm", "-"}}, 0, 1, 0},
      {"flag clear: the section is not read", true, {}, false, {{"d.rpm", sig}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    r.needsElement = c.needsElement;
    r.needs = c.needs;
    r.failedFlag = c.failedFlag;
    r.failed = c.failed;
    writeReport(r);
    auto a = makeAdapter(Naming::kNewer);
    const Read got = read(*a, false);
    // The read itself succeeds in every case; only the later inventory call reports a signature
    // failure. A caller that stops at this result would miss it.
    ASSERT_EQ(got.result, 0);
    // Failed dependencies do not count as work: with no component to install, nothing is true even
    // when a signature failed.
    EXPECT_EQ(got.nothing, c.needs.empty());
    EXPECT_EQ(a->hasFailedDependencies(), c.failedFlag);
    EXPECT_EQ(int(a->getFailedDependencyComponents().size()), c.failedCount);
    CTarnToolsSystemInventoryNS inventory;
    EXPECT_EQ(a->getInventoryResults(inventory), c.result);
    bool ok = false;
    // The count is expected in the cases answering 79 too, so the inventory is filled in before or
    // despite that answer.
    EXPECT_EQ(inventory.getLongLong("ComponentCount", ok), qlonglong(c.needs.size()));
    // A size of -1 stands for a list that is not there. With the flag clear the key must be
    // absent, not present and empty.
    EXPECT_EQ(inventory.listSize("FailedDependencyComponents"), c.failedFlag ? c.failedCount : -1);
    EXPECT_EQ(inventory.listSize("FailedDependencyVerificationFailedComponents"),
              c.signatureCount ? c.signatureCount : -1);
  }
}

TEST_F(Reports, InventoryKeysAndCounters) {
  Report r;
  // Each component has a different reboot value: "No", "required", empty and absent. Only b.rpm
  // can make the whole inventory require a reboot, which shows that "required" counts as well as a
  // plain yes.
  r.needs = {{"a.rpm", "A", "2", "1", "No"},
             {"b.rpm", "B", "3", "", "required"},
             {"c.scexe", "C", "4", "4", ""},
             {"d.bin", "D", "5", "1", "-"}};  // the last one without reboot_required
  r.kinds = {{"a.rpm", "software"}, {"b.rpm", "Driver"}, {"c.scexe", "FIRMWARE"}, {"d.bin", "Other"}};
  r.failedFlag = true;
  r.failed = {{"x.rpm", "needs y"}};
  writeReport(r);
  auto a = makeAdapter(Naming::kNewer);
  ASSERT_EQ(read(*a, false).result, 0);
  CTarnToolsSystemInventoryNS inventory;
  ASSERT_EQ(a->getInventoryResults(inventory), 0);
  bool ok = false;
  // A missing optional field never leaves the inventory unwritten.
  EXPECT_EQ(inventory.getLongLong("ComponentCount", ok), 4);
  // Kinds are matched in any letter case: "software" and "Driver" make 2, "FIRMWARE" makes 1.
  // "Other" is in neither counter, so the two add up to 3 while ComponentCount is 4.
  EXPECT_EQ(inventory.getLongLong("SoftwareAndDriverComponentCount", ok), 2);
  EXPECT_EQ(inventory.getLongLong("FirmwareComponentCount", ok), 1);
  EXPECT_TRUE(inventory.getBool("RebootRequiredAfterDeploy", ok));
  EXPECT_TRUE(inventory.getBool("HasFailedDependencies", ok));
  EXPECT_FALSE(inventory.getBool("HasOmittedComponents", ok));
  // The node is ready to deploy although a dependency failed, because that failure is not about a
  // signature.
  EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), "ReadyToDeploy");
  const HIntentList records = inventory.getHIntentList("ComponentInventory", ok);
  ASSERT_EQ(records.size(), 4);
  struct Row {
    const char* file;
    const char* type;
    const char* installed;
    const char* reboot;
  };
  // The kind is copied with the report's own letter case, though the counters ignore case. An
  // empty installed version becomes "NotInstalled".
  const Row rows[] = {{"a.rpm", "software", "1", "No"},
                      {"b.rpm", "Driver", "NotInstalled", "required"},
                      {"c.scexe", "FIRMWARE", "4", ""},
                      {"d.bin", "Other", "1", ""}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_EQ(records[i]->getString("ComponentFileName", ok).toStdString(), rows[i].file);
    EXPECT_EQ(records[i]->getString("ComponentType", ok).toStdString(), rows[i].type);
    EXPECT_EQ(records[i]->getString("InstalledVersion", ok).toStdString(), rows[i].installed);
    EXPECT_EQ(records[i]->getString("RebootRequired", ok).toStdString(), rows[i].reboot);
  }

  // Nothing to install writes the count alone.
  Report none;
  // Replaces the first report under the same name, so there is still only one to find. A new
  // adapter is used so that nothing read from the first report remains.
  writeReport(none);
  auto b = makeAdapter(Naming::kNewer);
  ASSERT_EQ(read(*b, false).result, 0);
  CTarnToolsSystemInventoryNS empty;
  EXPECT_EQ(b->getInventoryResults(empty), 0);
  EXPECT_EQ(empty.getLongLong("ComponentCount", ok), 0);
  EXPECT_FALSE(empty.hasAttribute("ComponentInventory"));
  EXPECT_FALSE(empty.hasAttribute("NodeStatus"));
}

TEST_F(Reports, StagedComponentsAgainstTheInventory) {
  WriteWholeFile(staging_ + "/A.RPM", "a");
  WriteWholeFile(staging_ + "/b.rpm", "b");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    QStringList exclusions;
    int result;
  };
  // Letter case is ignored both between inventory and disk ("a.rpm" finds A.RPM) and between an
  // exclusion and the inventory. An inventory without components answers 1, so it does not pass as
  // fully staged.
  const Case cases[] = {
      {"all staged, case ignored", {"a.rpm", "b.rpm"}, {}, 0},
      {"one missing", {"a.rpm", "quill-2.5.7-1.linux.x86_64.rpm"}, {}, 1},
      {"the missing one excluded",
       {"a.rpm", "quill-2.5.7-1.linux.x86_64.rpm"},
       {"QUILL-2.5.7-1.linux.x86_64.rpm"},
       0},
      {"no components", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTarnToolsSystemInventoryNS inventory;
    HIntentList list;
    for (const std::string& f : c.files) {
      HSharedPtr record(new CHIntent(QStringLiteral("CHIntent")));
      record->setString("ComponentFileName", QString::fromStdString(f));
      list << record;
    }
    // With no files the attribute is not set at all, so the last case tests an inventory lacking
    // the list, not one holding an empty list.
    if (!list.isEmpty()) inventory.setHIntentList("ComponentInventory", list, true);
    EXPECT_EQ(makeAdapter(Naming::kNewer)->compareComponents(inventory, c.exclusions), c.result);
  }
}

}  // namespace
