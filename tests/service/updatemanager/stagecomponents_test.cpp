// The stage's components: what the first copy takes (the install set, the self-discovery
// list), what the dry run's list stages or prunes, the product's own package by its
// version, and the stage's outcomes after the dry run through the fake tool.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "constants/updatemanagertoolconstants.h"
#include "fakehost.h"
#include "fakeupdatehost.h"
#include "logcapture.h"
#include "stagecase.h"

namespace {

using quilltest::MakeDirs;
using quilltest::TestBundle;
using quilltest::WriteWholeFile;

HIntentList Records(const std::vector<std::string>& files) {
  HIntentList list;
  for (const std::string& f : files) {
    HSharedPtr record(new CHIntent());
    record->setString(QStringLiteral("filename"), QString::fromStdString(f));
    record->setString(QStringLiteral("name"), QString());
    list << record;
  }
  return list;
}
std::vector<std::string> FileNames(const HIntentList& list) {
  std::vector<std::string> out;
  for (const HSharedPtr& r : list) {
    bool ok = false;
    out.push_back(r->getString(QStringLiteral("filename"), ok).toStdString());
  }
  return out;
}
std::vector<std::string> Std(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

class StageComponents : public quilltest::StageCase {
 protected:
  // An executor for the members' own rows, over a fresh name-space cache.
  std::unique_ptr<CStageCommandExecutor> executor(bool kestrel = false) {
    CRISInterface& ris = freshCache();
    const QSharedPointer<CClearStagingDirectoryCommandExecutor> clear(
        new CClearStagingDirectoryCommandExecutor(false, false, &ris, true, false));
    return std::unique_ptr<CStageCommandExecutor>(
        new CStageCommandExecutor(false, false, adapter_.get(), &ris, clear, security_, kestrel, false));
  }
  // The first copy from the bundle, as the stage makes it before the dry run.
  int copyFirst(bool directDeploy, HIntentList& needed, bool& none) {
    auto stage = executor();
    int result = -1;
    printedBy([&] {
      result = stage->copyComponents(QString::fromStdString(bundle_->root()), staging(), needed, {},
                                     directDeploy, false, none);
    });
    return result;
  }
  void installSet(const std::vector<std::string>& names) const {
    Json::Value set(Json::arrayValue);
    for (const std::string& n : names) {
      Json::Value item;
      item["InstallComponent"] = n;
      set.append(item);
    }
    Json::Value members;
    members["InstallSet"] = set;
    merge(kSettingsPath, members);
  }
};

// Exactly the needed packages stay, with their companions and configuration directories,
// also when the staging directory itself lies under a "_conf" directory.
TEST_F(StageComponents, InapplicableEntriesAreRemovedByTheirOwnNames) {
  const std::vector<std::string> entries = {"a.rpm",      "a-1.0.compsig", "a_conf/", "ab.rpm",
                                            "ab.compsig", "ab_conf/",      "b.scexe", "b.scexe_conf/",
                                            "c.scexe",    "notes.txt"};
  struct Case {
    const char* name;
    std::string directory;
    std::vector<std::string> needed;
    std::vector<std::string> left;
  };
  // "ab.compsig" has the companion form of "a.rpm": its name, anything, ".compsig".
  const Case cases[] = {
      {"one rpm package",
       "/tmp/s1",
       {"a.rpm"},
       {"a-1.0.compsig", "a.rpm", "a_conf", "ab.compsig", "notes.txt"}},
      {"under a _conf directory",
       "/tmp/my_conf/s2",
       {"a.rpm"},
       {"a-1.0.compsig", "a.rpm", "a_conf", "ab.compsig", "notes.txt"}},
      {"a self-extracting package", "/tmp/s3", {"b.scexe"}, {"b.scexe", "b.scexe_conf", "notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = hostRoot().path(c.directory);
    for (const std::string& e : entries) {
      if (e.back() == '/')
        WriteWholeFile(dir + "/" + e + "settings.cfg", "x");
      else
        WriteWholeFile(dir + "/" + e, "x");
    }
    auto stage = executor();
    EXPECT_EQ(stage->deleteInapplicableComponents(QString::fromStdString(dir), Records(c.needed)), 0);
    EXPECT_EQ(
        Std(QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)),
        c.left);
  }
}

TEST_F(StageComponents, OwnPackageStaysOnlyWhenNewer) {
  struct Case {
    const char* name;
    std::string package;  // the product package name given ("" none)
    std::vector<std::string> records;
    bool kept;
    bool keep;  // the keep flag afterwards
    bool fileLeft;
  };
  const std::string newer = TestBundle::productPackageName(TestBundle::kNewerProductVersion);
  const std::string same = TestBundle::productPackageName(TestBundle::kSameProductVersion);
  const std::string sameHigherBuild = TestBundle::productPackageName("2.5.6-12");
  const std::string older = TestBundle::productPackageName(TestBundle::kOlderProductVersion);
  const Case cases[] = {
      {"a newer version", newer, {"a.rpm", newer}, true, true, true},
      {"the same version and build", same, {same}, false, true, false},
      {"the same version, a higher build", sameHigherBuild, {sameHigherBuild}, true, true, true},
      {"an older version", older, {"a.rpm", older}, false, true, false},
      {"found among the records", "", {"a.rpm", newer}, true, true, true},
      {"an older one found among the records", "", {older, "a.rpm"}, false, false, false},
      {"no product package at all", "", {"a.rpm"}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGlobal::resetSelfUpdateCheck();
    quilltest::RemoveTree(staging_);
    MakeDirs(staging_);
    for (const std::string& r : c.records) {
      quilltest::FakeUpdateHost::RpmPackage package;
      if (r.rfind("quill-", 0) == 0) {
        package.name = "quill";
        package.version = r.substr(6, r.find('-', 6) - 6);
        package.release = r.substr(r.find('-', 6) + 1, r.find(".linux") - r.find('-', 6) - 1);
      }
      WriteWholeFile(staging_ + "/" + r, quilltest::FakeUpdateHost::rpmPackage(package));
    }
    auto stage = executor();
    bool selfUpdate = true;
    bool keep = true;
    QString name = QString::fromStdString(c.package);
    HIntentList records = Records(c.records);
    const size_t before = records.size();
    EXPECT_EQ(stage->keepNewestQuillPackage(selfUpdate, name, records, staging(), keep), c.kept);
    EXPECT_EQ(selfUpdate, c.kept);
    EXPECT_EQ(keep, c.keep);
    std::string product = c.package;
    for (const std::string& r : c.records)
      if (product.empty() && r.find("quill") != std::string::npos) product = r;
    const bool left =
        !product.empty() && QFileInfo::exists(staging() + "/" + QString::fromStdString(product));
    EXPECT_EQ(left, c.fileLeft && !product.empty());
    EXPECT_EQ(records.size(), c.kept || product.empty() ? before : before - 1);
    if (!c.kept) {
      EXPECT_EQ(root("IsSelfUpdate"), "false");
    }
  }
}

// A name from the controller or a report removes nothing outside the staging directory.
TEST_F(StageComponents, OwnPackageNameIsOnlyABareNameInTheStagingDirectory) {
  const std::string outside = hostRoot().path("/opt/quill/vital/quill.pdb");
  WriteWholeFile(outside, "the product's store");
  const std::string beside = hostRoot().path("/tmp/quill-2.5.5-1.linux.x86_64.rpm");
  WriteWholeFile(beside, "package");
  WriteWholeFile(staging_ + "/quill-2.5.5-2.linux.x86_64.rpm", "package");
  const char* names[] = {"/opt/quill/vital/quill.pdb", "../quill-2.5.5-1.linux.x86_64.rpm", "quill-*.rpm",
                         "quill-2.5.5-?.linux.x86_64.rpm"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    auto stage = executor();
    bool selfUpdate = true, keep = true;
    QString name = QString::fromLatin1(n);
    HIntentList records = Records({n});
    EXPECT_FALSE(stage->keepNewestQuillPackage(selfUpdate, name, records, staging(), keep));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(outside)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(beside)));
    EXPECT_TRUE(QFileInfo::exists(staging() + "/quill-2.5.5-2.linux.x86_64.rpm"));
  }
}

TEST_F(StageComponents, SelfDiscoveryListFromTheBundleDatabase) {
  using Row = TestBundle::DatabaseRow;
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> bundleFiles;
    int result;
    std::vector<std::string> list;
  };
  const char* sd = TestBundle::kDiscoveryKey;
  const char* other = TestBundle::kOtherKey;
  const Case cases[] = {
      {"discovery packages, all present and known",
       {{"a.rpm", sd}, {"b.scexe", "HKLM:firmware:NIC"}, {"c.rpm", other}},
       {"a.rpm", "b.scexe", "c.rpm"},
       0,
       {"a.rpm", "b.scexe"}},
      {"names the bundle does not hold are dropped",
       {{"gone1.rpm", sd}, {"gone2.rpm", sd}, {"a.rpm", sd}},
       {"a.rpm"},
       0,
       {"a.rpm"}},
      {"a package the database does not know is added", {{"c.rpm", other}}, {"c.rpm", "u.rpm"}, 0, {"u.rpm"}},
      {"names compare with their letter case", {{"A.RPM", sd}}, {"a.rpm"}, 0, {"a.rpm"}},
      {"a firmware key without a known tag", {{"f.rpm", "HKLM:firmware:other"}}, {"f.rpm"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    TestBundle& bundle = kestrelBundle(Naming::kOlder);
    bundle.writeDatabase(c.rows);
    for (const std::string& f : c.bundleFiles) bundle.addComponent(f);
    auto stage = executor();
    QStringList list;
    EXPECT_EQ(
        stage->readSelfDiscoveryComponents(list, QString::fromStdString(bundle.path("db/BaselineDB.pdb")),
                                           QString::fromStdString(bundle.root())),
        c.result);
    list.sort();
    EXPECT_EQ(Std(list), c.list);
  }
  // a file that is no database
  WriteWholeFile(bundle_->path("db/BaselineDB.pdb"), "not a database");
  auto stage = executor();
  QStringList list;
  EXPECT_EQ(
      stage->readSelfDiscoveryComponents(list, QString::fromStdString(bundle_->path("db/BaselineDB.pdb")),
                                         QString::fromStdString(bundle_->root())),
      1);
}

// The install set names files of the bundle: exactly, once, and never as a path or filter.
TEST_F(StageComponents, InstallSetRows) {
  struct Case {
    const char* name;
    std::vector<std::string> set;
    int result;
    std::vector<std::string> records;
    std::vector<std::string> copied;
  };
  const Case cases[] = {
      {"one component named twice in two cases",
       {"a.rpm", "A.RPM"},
       33,
       {"a.rpm"},
       {"a.rpm", "bp000123.xml"}},
      {"a component the bundle does not hold", {"a.rpm", "missing.rpm"}, 44, {"a.rpm", "missing.rpm"}, {}},
      {"a wildcard", {"*"}, 44, {}, {}},
      {"a parent step", {"../outside.rpm"}, 44, {}, {}},
      {"a path", {"sub/a.rpm"}, 44, {}, {}},
      {"a question mark", {"a?rpm"}, 44, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    quilltest::RemoveTree(staging_);
    MakeDirs(staging_);
    TestBundle& bundle = kestrelBundle(Naming::kOlder);
    bundle.addComponent("a.rpm");
    bundle.addComponent("b.rpm");
    WriteWholeFile(hostRoot().path("/mnt/boot/outside.rpm"), "outside");
    installSet(c.set);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Staging"})"));
    HIntentList needed;
    bool none = false;
    const int result = copyFirst(true, needed, none);
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(none);
    EXPECT_EQ(FileNames(needed), c.records);
    std::vector<std::string> copied;
    for (const std::string& e : stagingEntries())
      if (e.find("_conf") == std::string::npos) copied.push_back(e);
    EXPECT_EQ(copied, c.copied);
    if (c.result == 44) {
      EXPECT_EQ(settings("RequestStatus"), "StageFailed");
      EXPECT_EQ(settings("MessageID"), "FileCopyError");
    }
  }
}

// "Up to date" only for a bundle without any component.
TEST_F(StageComponents, EmptyBundles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int result;
    bool none;
    const char* state;
  };
  const Case cases[] = {
      {"no components at all", {}, 33, true, "Activated"},
      {"only self-extracting packages the first copy does not take",
       {"CP999999.scexe"},
       44,
       false,
       "StageFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    TestBundle& bundle = kestrelBundle(Naming::kOlder);
    for (const std::string& f : c.files) bundle.addComponent(f);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Staging"})"));
    HIntentList needed;
    bool none = false;
    const int result = copyFirst(false, needed, none);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(none, c.none);
    EXPECT_EQ(settings("RequestStatus"), c.state);
  }
}

TEST_F(StageComponents, ApplicableCopyStopsAtAFailedComponent) {
  TestBundle& bundle = kestrelBundle(Naming::kNewer);
  bundle.addComponent(TestBundle::Component{"a.rpm", "", true, true});
  bundle.addComponent(TestBundle::Component{"s.scexe", "x", false, true});
  struct Case {
    const char* name;
    std::vector<std::string> needed;
    int result;
    std::vector<std::string> staged;
  };
  const Case cases[] = {
      {"both present",
       {"a.rpm", "s.scexe"},
       0,
       {"a.compsig", "a.rpm", "a_conf", "bp000123.xml", "s.scexe", "s.scexe_conf"}},
      {"the second one missing",
       {"a.rpm", "missing.rpm"},
       44,
       {"a.compsig", "a.rpm", "a_conf", "bp000123.xml"}},
      {"a report name that is a path", {"../outside.rpm"}, 44, {"bp000123.xml"}},
  };
  WriteWholeFile(hostRoot().path("/mnt/boot/outside.rpm"), "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(staging_);
    MakeDirs(staging_);
    auto stage = executor(true);
    HIntentList needed = Records(c.needed);
    QString product;
    bool selfUpdate = false, keep = true;
    int result = -1;
    const qint64 slept = clock_->sleptInLongWaits();
    rest_->clearRequests();
    printedBy([&] {
      result = stage->copyApplicableComponents(needed, staging(), QString::fromStdString(bundle.root()),
                                               product, selfUpdate, keep);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(stagingEntries(), c.staged);
    EXPECT_GE(clock_->sleptInLongWaits() - slept, 10000);
    // the staged names reach the controller only when every one was staged
    bool granular = false;
    for (const auto& r : rest_->requests())
      granular = granular || Json::writeString(Json::StreamWriterBuilder(), r.body).find("StageComponent") !=
                                 std::string::npos;
    EXPECT_EQ(granular, c.result == 0);
  }
}

// Through the fake tool's dry run in KESTREL mode.
TEST_F(StageComponents, OutcomesAfterTheDryRun) {
  const std::string newer = TestBundle::productPackageName(TestBundle::kNewerProductVersion);
  const std::string older = TestBundle::productPackageName(TestBundle::kOlderProductVersion);
  const std::vector<std::pair<std::string, std::string>> signatureFailure = {
      {"d.rpm", umtool::signatureFailureReason().toStdString()}};
  struct Case {
    const char* name;
    std::vector<std::string> needs;
    std::vector<std::pair<std::string, std::string>> failed;
    int result;
    std::vector<std::string> states;
    std::vector<std::string> staged;
    std::vector<std::string> absent;
    const char* compName;
    const char* selfUpdateStatus;
  };
  const Case cases[] = {
      {"the product's newer package",
       {"a.rpm", newer},
       {},
       33,
       {"Staging", "Staged"},
       {"a.rpm", newer},
       {},
       newer.c_str(),
       "Pending"},
      {"the product's older package",
       {"a.rpm", older},
       {},
       33,
       {"Staging", "Staged"},
       {"a.rpm"},
       {older},
       "",
       ""},
      {"only the product's older package", {older}, {}, 33, {"Staging", "Activated"}, {}, {older}, "", ""},
      {"a signature failure after Staged",
       {"a.rpm"},
       signatureFailure,
       79,
       {"Staging", "Staged", "StageFailed"},
       {},
       {"a.rpm", "x64"},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFastClock();
    CGlobal::resetSelfUpdateCheck();
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    TestBundle& bundle = kestrelBundle(Naming::kNewer);
    bundle.addComponent("a.rpm");
    bundle.addProductPackage(TestBundle::kNewerProductVersion);
    bundle.addProductPackage(TestBundle::kOlderProductVersion);
    needs(c.needs, c.failed);
    merge(kRootPath, parse(R"({"IsSelfUpdate":false,"QUILLCompName":"","SelfUpdateStatus":""})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    const Result r = run(true);
    EXPECT_EQ(r.result, c.result) << r.printed;
    EXPECT_EQ(writtenStates(), c.states);
    for (const std::string& s : c.staged) EXPECT_TRUE(staged(s)) << s;
    for (const std::string& s : c.absent) EXPECT_FALSE(staged(s)) << s;
    EXPECT_EQ(root("QUILLCompName"), c.compName);
    EXPECT_EQ(root("SelfUpdateStatus"), c.selfUpdateStatus);
    const Json::Value inventory = rest_->read(kInventoryPath);
    if (c.result == 33) {
      EXPECT_TRUE(inventory.isMember("TotalStageTimeInSecs"));
      EXPECT_EQ(inventory["BundleVersion"].asString(), "5.2.0 7");
      EXPECT_EQ(settings("UriBaselineVersion"), "5.2.0 7");
    }
  }
}

// The failed run's error is the one it left, never an earlier run's report.
TEST_F(StageComponents, FailedDryRunAttachesOnlyItsOwnError) {
  const auto details = [](const std::string& code) {
    return "<executiondetails><noderesults><node><name>localhost</name><error><code>" + code +
           "</code></error></node></noderesults></executiondetails>";
  };
  struct Case {
    const char* name;
    bool runWritesDetails;
    const char* id;  // the first additional message, or ""
  };
  const Case cases[] = {
      {"only an earlier run's report", false, ""},
      {"the run's own report", true, "ORRERY.1.0.FreshError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFastClock();
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    kestrelBundle(Naming::kNewer);
    WriteWholeFile(hostRoot().path("/var/log/orrery/ORRERY_Execution_Details_old.xml"),
                   details("ORRERY.1.0.StaleError"));
    orrery_->clearScenario();
    orrery_->set("stage.exit", "5");
    if (c.runWritesDetails) {
      orrery_->putFile("fresh.xml", details("ORRERY.1.0.FreshError"));
      orrery_->set("stage.exec", "fresh.xml");
    }
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    const Result r = run(true);
    EXPECT_EQ(r.result, 99);
    EXPECT_EQ(settings("MessageID"), "ORRERYInventoryFailed");
    const std::vector<std::string> ids = additionalIds();
    for (const std::string& id : ids) EXPECT_EQ(id.find("StaleError"), std::string::npos) << id;
    if (*c.id) {
      ASSERT_FALSE(ids.empty());
      EXPECT_NE(ids[0].find(c.id), std::string::npos) << ids[0];
    }
    EXPECT_FALSE(rest_->read(kInventoryPath).isMember("TotalStageTimeInSecs"));
  }
}

// A "Staged" that cannot be written is no staged bundle.
TEST_F(StageComponents, FailedStagedWriteIsNotSuccess) {
  useFastClock();
  kestrelBundle(Naming::kNewer).addComponent("a.rpm");
  needs({"a.rpm"});
  security_->onToolKitProof = [this] { rest_->queueFault("PATCH", "*/tarnquill/settings", 500, -1); };
  const Result r = run(true);
  EXPECT_NE(r.result, 33);
  EXPECT_NE(r.result, 0);
  EXPECT_EQ(r.printed.find("Staged 1 components"), std::string::npos);
}

// The older naming outside KESTREL, through the virtual media: the bundle database's
// self-discovery packages are copied and proven first, the dry run runs them from the
// bundle, and only what applies is staged and proven.
TEST_F(StageComponents, OlderNamingWithSelfDiscoveryThroughTheVirtualMedia) {
  quilltest::SteppedClock& clock = useFastClock();
  TestBundle& bundle = imageBundle(Naming::kOlder);
  bundle.writeDatabase({{"a.rpm", TestBundle::kDiscoveryKey}, {"b.rpm", TestBundle::kOtherKey}});
  bundle.addComponent(TestBundle::Component{"a.rpm", "", true, true});
  bundle.addComponent(TestBundle::Component{"b.rpm", "", true, true});
  bundle.addComponent("c.rpm");  // unknown to the database: run for discovery too
  clock.onDetectionWait = imageAppears();
  needs({"b.rpm"});
  std::vector<std::string> atFirstProof;
  security_->onComponentProof = [&] {
    if (atFirstProof.empty()) atFirstProof = stagingEntries();
  };
  merge(kSettingsPath, parse(R"({"OperationMode":"Online"})"));
  const Result r = run(false);
  EXPECT_EQ(r.result, 33) << r.printed;
  EXPECT_EQ(writtenStates(), (std::vector<std::string>{"Staging", "Staged"}));
  EXPECT_EQ(security_->calls, (std::vector<std::string>{"tool kit", "components", "components"}));
  for (const char* f : {"a.rpm", "c.rpm", "bp000123.xml", "db"})
    EXPECT_NE(std::find(atFirstProof.begin(), atFirstProof.end(), f), atFirstProof.end()) << f;
  for (const char* f : {"b.rpm", "b.compsig", "b_conf", "bp000123.xml"}) EXPECT_TRUE(staged(f)) << f;
  for (const char* f : {"a.rpm", "c.rpm", "a_conf", "db"}) EXPECT_FALSE(staged(f)) << f;
  // the tool inventoried the bundle itself, and the image went again
  const auto runs = orrery_->runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_NE(runs.back().input.find("SOURCEPATH=" + bundle.root()), std::string::npos) << runs.back().input;
  EXPECT_TRUE(rest_->read("/redfish/v1/Managers/1/VirtualMedia/2")["Image"].isNull());
  EXPECT_NE(r.printed.find("Staged 1 components to [/tmp/stagingdirectory]"), std::string::npos);
}

// DirectDeploy: the install set is staged and proven, with no dry run.
TEST_F(StageComponents, DirectDeployStagesTheInstallSetWithoutADryRun) {
  quilltest::DetectingClock& clock = useDetectingClock();
  TestBundle& bundle = imageBundle(Naming::kOlder);
  bundle.addComponent("a.rpm");
  bundle.addComponent("b.rpm");
  clock.onDetectionWait = imageAppears();
  installSet({"a.rpm"});
  merge(kSettingsPath, parse(R"({"OperationMode":"Online","DirectDeploy":true})"));
  merge(kRootPath, parse(R"({"IsSelfUpdate":true,"QUILLCompName":""})"));
  const Result r = run(false);
  EXPECT_EQ(r.result, 33) << r.printed;
  EXPECT_EQ(settings("RequestStatus"), "Staged") << r.printed;
  EXPECT_TRUE(staged("a.rpm"));
  EXPECT_FALSE(staged("b.rpm"));
  EXPECT_EQ(toolRuns("stage"), 0);
  // the bundle database lists no discovery package: every package it does not know is
  // proven before the stage ends, the install set's included
  EXPECT_EQ(security_->calls, (std::vector<std::string>{"tool kit", "components", "components"}));
  // no product package among the install set: the self-update flag goes
  EXPECT_EQ(root("IsSelfUpdate"), "false");
}

}  // namespace
