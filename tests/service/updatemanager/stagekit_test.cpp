// The stage's tool kit from a KESTREL bundle: what is copied where, the proof after the
// last tool-kit copy, a bundle that lacks its parts or was tampered with, the free-space
// test at its edges, the version gate, and the stage budget at its edges.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "constants/verifyconstants.h"
#include "logcapture.h"
#include "stagecase.h"
#include "testpki.h"

namespace {

using quilltest::FakeOrrery;
using quilltest::TestBundle;

class StageKit : public quilltest::StageCase {
 protected:
  // The bytes the tool-kit space test counts: the kit and extra-file names, every level.
  std::string kitBytes() const {
    std::string names;
    for (const char* n : {"gatherlogs.sh", "tarnoncfg", "orrery_bin_x64", "tarnorrery_bin_x64",
                          "libtarnoncfg64.so", "orrery_drop_table_x64", "tarnorrery_drop_table_x64",
                          "orrery_migration_x64", "tarnorrery_migration_x64", "orrery_service_x64",
                          "tarnorrery_service_x64", "*orrery*_b*.txt", "tarnapi_cn.qm", "tarnapi_en.qm",
                          "tarnapi_ja.qm", "masterdependency.xml", "platformdependency.xml"})
      names += std::string(names.empty() ? "" : " -o") + " -iname '" + n + "'";
    return quilltest::TestPki::Run("find '" + bundle_->root() + "' -type f \\(" + names +
                                   " \\) -printf '%s\\n' | awk '{s+=$1} END {print s+0}'");
  }
};

// Each naming with each way of proof: the whole layout staged, save what the proof does not
// cover and the tool and the product can do without.
TEST_F(StageKit, KitIsStagedThenProvenInEachNamingAndProof) {
  useFastClock();
  using Proof = TestBundle::Proof;
  struct Case {
    const char* name;
    Naming naming;
    Proof proof;
    std::vector<std::string> lists;  // the lists staged beside the kit
    std::vector<std::string> absent;
  };
  const std::vector<std::string> aggregate = {"orrery_aggr_linux64.hash", "orrery_aggr_linux64.compsig"};
  const std::vector<std::string> hashOfHashes = {"orrery_linux64.hash", "orrery_linux64.compsig"};
  // the hash of hashes proves the seven tool files, and so their copies, and no more
  std::vector<std::string> olderHashOfHashesAbsent =
      quilltest::ToolKitLayout::leftOutByTheHashOfHashes(Naming::kOlder);
  olderHashOfHashesAbsent.insert(olderHashOfHashesAbsent.end(), {"x64/rest", "x64/hchandriver", "db"});
  const Case cases[] = {
      {"newer naming, aggregate list", Naming::kNewer, Proof::kAggregateList, aggregate, {"db"}},
      {"newer naming, carried list",
       Naming::kNewer,
       Proof::kCarriedList,
       {"orrery835.sha512"},
       {"db", "orrery_aggr_linux64.hash", "orrery_linux64.hash"}},
      // KESTREL mode stages no bundle database
      {"older naming, hash of hashes", Naming::kOlder, Proof::kHashOfHashes, hashOfHashes,
       olderHashOfHashesAbsent},
      {"older naming, aggregate list",
       Naming::kOlder,
       Proof::kAggregateList,
       aggregate,
       {"x64/rest", "x64/hchandriver", "db"}},
      {"older naming, carried list",
       Naming::kOlder,
       Proof::kCarriedList,
       {"orrery760.sha512"},
       {"x64/rest", "x64/hchandriver", "db", "orrery_aggr_linux64.hash", "orrery_linux64.hash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    TestBundle& bundle = kestrelBundle(c.naming, c.proof);
    bundle.addComponent("a.rpm");
    needs({"a.rpm"});
    security_->calls.clear();
    bool driverStagedAtProof = false;
    int toolRunsAtProof = -1;
    security_->onToolKitProof = [&] {
      driverStagedAtProof = c.naming == Naming::kOlder || staged("x64/hchandriver/hchan.ko");
      toolRunsAtProof = static_cast<int>(orrery_->runs().size());
    };
    const size_t runsBefore = orrery_->runs().size();
    const Result r = run(true);
    EXPECT_EQ(r.result, 33) << r.printed;
    EXPECT_EQ(settings("RequestStatus"), "Staged");
    std::vector<std::string> present = c.lists;
    present.push_back("bp000123.xml");
    for (const std::string& f : quilltest::ToolKitLayout::wholeLayout(c.naming, c.proof))
      if (std::find(c.absent.begin(), c.absent.end(), quilltest::ToolKitLayout::stagedPath(f)) ==
          c.absent.end())
        present.push_back(quilltest::ToolKitLayout::stagedPath(f));
    for (const std::string& p : present) EXPECT_TRUE(staged(p)) << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(staged(p)) << p;
    // the proof comes after the last tool-kit copy and before the tool first runs
    EXPECT_TRUE(driverStagedAtProof);
    EXPECT_EQ(toolRunsAtProof, static_cast<int>(runsBefore));
    ASSERT_FALSE(security_->calls.empty());
    EXPECT_EQ(security_->calls.front(), "tool kit");
    EXPECT_TRUE(QFileInfo(staging() + "/x64/" + QString::fromStdString(FakeOrrery::programName(c.naming)))
                    .permission(QFile::ExeOwner));
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
  }
}

TEST_F(StageKit, BundleThatLacksPartsOrWasTamperedWith) {
  struct Case {
    const char* name;
    Naming naming;
    std::function<void(TestBundle&)> change;  // nullptr: no bundle at all
    int result;
    std::vector<std::string> states;
    bool stagingEmptied;
    const char* logged = "";  // the file the failure names
  };
  const std::vector<std::string> failed = {"Staging", "StageFailed"};
  const Case cases[] = {
      {"no bundle under the mount point", Naming::kNewer, nullptr, 42, failed, false},
      {"no bundle description", Naming::kNewer, [](TestBundle& b) { b.removeBundleDescription(); }, 42,
       failed, false},
      {"no tool program", Naming::kNewer, [](TestBundle& b) { b.remove("x64/orrery_bin_x64"); }, 45, failed,
       false},
      {"older naming without its tool program", Naming::kOlder,
       [](TestBundle& b) { b.remove("x64/tarnorrery_bin_x64"); }, 45, failed, false},
      // the copy reports its own failure, then the stage its copy failure
      {"no REST tool", Naming::kNewer, [](TestBundle& b) { b.remove("x64/rest"); }, 44, failed, false},
      {"no channel driver", Naming::kNewer, [](TestBundle& b) { b.remove("x64/hchandriver"); }, 44, failed,
       false},
      {"a REST tool file altered after signing", Naming::kNewer,
       [](TestBundle& b) { b.tamper("x64/rest/mirarest"); }, 72, failed, true},
      {"a channel driver file nobody signed", Naming::kNewer,
       [](TestBundle& b) { b.addKitFile("x64/hchandriver/extra.ko", "x\n", false); }, 72, failed, true},
      {"the older tool altered", Naming::kOlder, [](TestBundle& b) { b.tamper("x64/tarnorrery_bin_x64"); },
       72, failed, true},
      {"no signature files", Naming::kNewer, [](TestBundle& b) { b.remove("assets/signature"); }, 72, failed,
       true},
      // the hash of hashes covers the seven tool files: the REST tool the newer tool needs
      // cannot be proven by it
      {"the newer naming proven by the hash of hashes alone", Naming::kNewer,
       [](TestBundle& b) {
         b.remove("assets/signature/orrery_aggr_linux64.hash");
         quilltest::ToolKitLayout::sign(b.root(), false, b.naming(), TestBundle::Proof::kHashOfHashes,
                                        b.path("assets/signature"));
       },
       72, failed, true, "The tool file x64/rest/mirarest is not covered by orrery_linux64.hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    quilltest::MakeDirs(hostRoot().path("/mnt/boot"));
    if (c.change) c.change(kestrelBundle(c.naming));
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    quilltest::LogCapture log;
    const Result r = run(true);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(writtenStates(), c.states);
    if (*c.logged) {
      EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
    }
    if (c.result == 42) {
      ASSERT_EQ(additionalIds().size(), 1u);
      EXPECT_EQ(additionalIds()[0].find("s3cret"), std::string::npos);
      EXPECT_EQ(additionalIds()[0].rfind("quill.2.5.6.BaselineUriIsNotAnSHEAFDetail ", 0), 0u);
    }
    if (c.result == 44) {
      size_t reports = 0;
      for (size_t at = r.printed.find("could not be copied to staging directory; Staging Failed\n");
           at != std::string::npos;
           at = r.printed.find("could not be copied to staging directory; Staging Failed\n", at + 1))
        ++reports;
      EXPECT_EQ(reports, 2u) << r.printed;
    }
    if (c.stagingEmptied) {
      EXPECT_EQ(stagingEntries(), std::vector<std::string>{});
    }
    // no tool of an unproven kit ever runs
    if (c.result == 72) {
      EXPECT_EQ(toolRuns("version"), 0);
    }
  }
}

TEST_F(StageKit, FreeSpaceForTheKitAtItsEdges) {
  useFastClock();
  TestBundle& bundle = kestrelBundle(Naming::kNewer);
  // Padding so that twice the kit and the margin is a whole number of df's blocks: one
  // extra file is made of it.
  bundle.remove("tarnapi_ja.qm");
  long long size = std::stoll(kitBytes());
  const long long pad = ((256 - size % 512) + 512) % 512 + 512;
  bundle.addKitFile("tarnapi_ja.qm", std::string(static_cast<size_t>(pad), 'q'), true);
  size = std::stoll(kitBytes());
  const unsigned long long limit = 2ULL * static_cast<unsigned long long>(size) + 1000000000ULL;
  ASSERT_EQ(limit % 1024, 0u);
  struct Case {
    const char* name;
    std::string blocks;
    int result;
  };
  const Case cases[] = {
      {"exactly the limit", std::to_string(limit / 1024), 33},
      {"one block less", std::to_string(limit / 1024 - 1), 37},
      {"free space unreadable", "error", 33},
      {"beyond 4 TiB", std::to_string(5ULL << 30), 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((host_->stateDir() + "/df.space").c_str());
    update_->setFreeSpace("*", c.blocks);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    const Result r = run(true);
    EXPECT_EQ(r.result, c.result) << r.printed;
    if (c.result == 37) {
      EXPECT_EQ(additionalIds(),
                std::vector<std::string>{"quill.2.5.6.InsufficientDiskSpaceDetail /tmp/stagingdirectory," +
                                         std::to_string(limit)});
      EXPECT_FALSE(staged("x64/orrery_bin_x64"));
      // the catalogue the status report reads does not outlast a stage that ended before
      // the kit's proof
      EXPECT_FALSE(staged("ORRERYRegistryEN.json"));
    } else {
      EXPECT_EQ(settings("RequestStatus"), "Activated");
    }
  }
}

TEST_F(StageKit, ToolOlderThanTheGateIsRefused) {
  struct Case {
    const char* name;
    Naming naming;
    const char* version;
    int result;
  };
  const Case cases[] = {
      {"newer naming below 7.4", Naming::kNewer, "Orrery 7.3.0.1", 48},
      {"older naming below 7.4", Naming::kOlder, "TarnOrrery 7.2.0.5", 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    kestrelBundle(c.naming);
    orrery_->set("version", c.version);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    const Result r = run(true);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(settings("RequestStatus"), "StageFailed");
    EXPECT_NE(r.printed.find("Version of Orrery in the baseline ISO is lower than 7.4; Staging Failed"),
              std::string::npos);
    EXPECT_EQ(toolRuns("stage"), 0);
  }
}

// The budget before the dry run, on the fake clock: the proof stands for work that took
// the time given.
TEST_F(StageKit, NoDryRunWithFiveMinutesOrLessLeft) {
  kestrelBundle(Naming::kNewer);
  struct Case {
    const char* name;
    qint64 elapsed;
    const char* minutes;
  };
  const Case cases[] = {
      {"299,999 ms left", 6900001, "115"},
      {"exactly 300,000 ms left", 6900000, "115"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::LogCapture log;
    security_->onToolKitProof = [&] { clock_->advance(c.elapsed - CGlobal::stageTimer.elapsed()); };
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    const Result r = run(true);
    EXPECT_EQ(r.result, 54);
    EXPECT_EQ(toolRuns("stage"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("stage() returned retCode=54")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("TimeOut occured; total time elapsed = %1 minutes").arg(c.minutes)));
    EXPECT_NE(
        r.printed.find("Orrery Inventory could not be completed successfully because of time out occured"),
        std::string::npos);
    // no system inventory after a failed run
    EXPECT_FALSE(rest_->read(kInventoryPath).isMember("TotalStageTimeInSecs"));
  }
}

TEST_F(StageKit, ToolKitCopyFailureWithinOrAfterTheBudget) {
  struct Case {
    const char* name;
    qint64 copyTook;
    int result;
    const char* logged;
  };
  const Case cases[] = {
      {"fails at 119 minutes", 119 * 60000LL, 44, ""},
      {"fails at 121 minutes", 121 * 60000LL, 54, "TimeOut occured; total time elapsed = 121 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Through the virtual media: the wait for the host to see the image stands for a
    // bundle that took that long to reach.
    quilltest::DetectingClock& clock = useDetectingClock();
    quilltest::RemoveTree(hostRoot().path("/images"));
    std::remove(hostRoot().path("/fakehost/mounts").c_str());
    imageBundle(Naming::kNewer).remove("x64/hchandriver");
    const auto appear = imageAppears();
    clock.onDetectionWait = [&clock, appear, &c] {
      appear();
      clock.advance(c.copyTook);
    };
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending","OperationMode":"Online"})"));
    quilltest::LogCapture log;
    const Result r = run(false);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(settings("MessageID"), c.result == 44 ? "FileCopyError" : "StagingTimeOutOccurred");
    if (*c.logged) {
      EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
    }
  }
}

// The stage's length is the monotonic timer's: a step of the wall clock while the stage
// runs changes its start and end texts only.
TEST_F(StageKit, WallClockStepDuringTheStage) {
  quilltest::SteppedClock& clock = useFastClock();
  kestrelBundle(Naming::kNewer).addComponent("a.rpm");
  needs({"a.rpm"});
  security_->onToolKitProof = [&] { clock.shiftWall(3 * 3600 * 1000LL); };
  const Result r = run(true);
  EXPECT_EQ(r.result, 33) << r.printed;
  const Json::Value inventory = rest_->read(kInventoryPath);
  const QDateTime start = QDateTime::fromString(
      QString::fromStdString(inventory["StageStartTime"].asString()), verifyvalue::BOOT_TIME_FORMAT);
  const QDateTime end = QDateTime::fromString(QString::fromStdString(inventory["StageEndTime"].asString()),
                                              verifyvalue::BOOT_TIME_FORMAT);
  ASSERT_TRUE(start.isValid() && end.isValid());
  const qint64 total = inventory["TotalStageTimeInSecs"].asInt64();
  EXPECT_LE(std::llabs(start.secsTo(end) - 3 * 3600 - total), 2) << total;
  EXPECT_EQ(inventory["BundleVersion"].asString(), "5.2.0 7");
}

}  // namespace

namespace {

// A kit file no list names: a byte-for-byte copy of a proven file of its name is proven
// with it; anything else is left out where the tool and the product can do without it
// (a file under x64/ fails the stage: BundleThatLacksPartsOrWasTamperedWith).
TEST_F(StageKit, KitFilesNoListNames) {
  struct Case {
    const char* name;
    Naming naming;
    std::vector<std::string> unlisted;                         // below the bundle root
    std::vector<std::pair<std::string, std::string>> changed;  // before signing: file, content
    std::vector<std::string> staged;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"top-level copies equal to their x64 files",
       Naming::kNewer,
       {"tarnoncfg", "orrery_bin_x64", "x64/gatherlogs.sh"},
       {},
       {"tarnoncfg", "orrery_bin_x64", "x64/gatherlogs.sh"},
       {}},
      {"a top-level copy that differs from its x64 file",
       Naming::kNewer,
       {"libtarnoncfg64.so"},
       {{"libtarnoncfg64.so", "another library\n"}},
       {"x64/libtarnoncfg64.so"},
       {"libtarnoncfg64.so"}},
      {"extra files and the message catalogue",
       Naming::kNewer,
       {"masterdependency.xml", "tarnapi_en.qm", "assets/ORRERYRegistryEN.json"},
       {},
       {"platformdependency.xml", "tarnapi_cn.qm"},
       {"masterdependency.xml", "tarnapi_en.qm", "ORRERYRegistryEN.json"}},
      // its name tells the naming and the proof; nothing reads what it holds
      {"the build-information files",
       Naming::kNewer,
       {"orrery810_b1.txt", "x64/orrery810_b1.txt"},
       {},
       {"orrery810_b1.txt"},
       {"x64/orrery810_b1.txt"}},
      {"a copy of the log collector that differs from it",
       Naming::kOlder,
       {"x64/gatherlogs.sh"},
       {{"x64/gatherlogs.sh", "#!/bin/sh\necho another\n"}},
       {"gatherlogs.sh"},
       {"x64/gatherlogs.sh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFastClock();
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    TestBundle& bundle = kestrelBundle(c.naming, TestBundle::Proof::kAggregateList);
    for (const auto& f : c.changed) bundle.addKitFile(f.first, f.second, false);
    bundle.unlist(c.unlisted);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    quilltest::LogCapture log;
    const Result r = run(true);
    EXPECT_EQ(r.result, 33) << r.printed;
    for (const std::string& f : c.staged) EXPECT_TRUE(staged(f)) << f;
    for (const std::string& f : c.left) {
      EXPECT_FALSE(staged(f)) << f;
      EXPECT_TRUE(log.contains(
          QStringLiteral("The tool-kit file %1 is not covered by the signed lists; it is not staged")
              .arg(QString::fromStdString(f))));
    }
  }
}

// A kit file the signed list names but that changed after signing, at the top level or
// under x64/, is never staged: the bundle is refused before any tool runs.
TEST_F(StageKit, KitFileChangedAfterSigningIsRefused) {
  struct Case {
    Naming naming;
    const char* file;    // below the bundle root
    const char* staged;  // where the stage would put it
  };
  const Case cases[] = {
      {Naming::kNewer, "tarnoncfg", "tarnoncfg"},
      {Naming::kNewer, "orrery_bin_x64", "orrery_bin_x64"},
      {Naming::kNewer, "masterdependency.xml", "masterdependency.xml"},
      {Naming::kNewer, "assets/ORRERYRegistryEN.json", "ORRERYRegistryEN.json"},
      {Naming::kNewer, "x64/gatherlogs.sh", "x64/gatherlogs.sh"},
      {Naming::kOlder, "tarnorrery_bin_x64", "tarnorrery_bin_x64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    quilltest::RemoveTree(hostRoot().path("/mnt/boot"));
    kestrelBundle(c.naming, TestBundle::Proof::kAggregateList).tamper(c.file);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Pending"})"));
    quilltest::LogCapture log;
    const Result r = run(true);
    EXPECT_EQ(r.result, 72) << r.printed;
    EXPECT_TRUE(
        log.contains(QStringLiteral("Verification failed for %1").arg(QString::fromLatin1(c.staged))));
    EXPECT_EQ(stagingEntries(), std::vector<std::string>{});
    EXPECT_EQ(toolRuns("version"), 0);
  }
}

}  // namespace
