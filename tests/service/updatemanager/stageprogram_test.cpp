// The stage command through the quill program itself: a KESTREL bundle on the boot bank
// staged with the simulated controller while the update mode stays undetermined, the
// system inventory it leaves, and the status command showing the staged state.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "constants/packagetoolconstants.h"
#include "fakehost.h"
#include "fakeorrery.h"
#include "fakeupdatehost.h"
#include "installdetails.h"
#include "mirarest.h"
#include "programcase.h"
#include "programrun.h"
#include "simulatorsession.h"
#include "testbundle.h"
#include "testhostroot.h"
#include "toolkitlayout.h"

namespace {

using Outcome = quilltest::ProgramOutcome;

// The cases run the installed quill programs on a host root with a simulated controller, then
// judge them from outside: by exit status and output, the controller's pages, the staging
// directory and the runs the fake tool recorded. SetUp leaves a bundle with a.rpm and b.rpm on the
// boot bank and a dry-run answer that names a.rpm alone. Cases that need another bundle or answer
// replace these before their first run.
class StageProgram : public quilltest::ProgramCase {
 protected:
  void SetUp() override {
    ProgramCase::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so control still comes
    // back here. Without this check the lines below would work on a half-built fixture.
    if (HasFatalFailure()) return;
    seedPendingStage();
    bundle_.reset(new quilltest::TestBundle(root_.path("/mnt/boot"), quilltest::FakeOrrery::Naming::kNewer));
    bundle_->addComponent(quilltest::TestBundle::Component{"a.rpm", "", true, true});
    bundle_->addComponent("b.rpm");
    // The tool's dry-run answer: a.rpm goes from version 1 to 2 and b.rpm is not named. A bundle
    // of two packages must therefore end as one staged component, which is what the first case
    // counts.
    orrery_.putFile("needs.xml",
                    "<report><updatetobeappliedreport><system><needs_install><component><filename>a.rpm"
                    "</filename><name>A</name><version>2</version><installedversion>1</installedversion>"
                    "<reboot_required>Yes</reboot_required></component></needs_install></system>"
                    "</updatetobeappliedreport></report>");
    orrery_.set("stage.combined", "needs.xml");
  }
  // The scale goes on to the program runner. The stage and deploy runs pass 1000 with the
  // test-clock program, while the status run keeps the default 0 with the ordinary one.
  Outcome run(const char* program, const QStringList& arguments, bool kestrel, int scale = 0) const {
    return quilltest::RunInstalledProgram(root_, program, arguments, scale, kestrel);
  }
  // The name is relative to the staging directory and may hold subdirectories, as in
  // "x64/orrery_bin_x64".
  bool staged(const std::string& name) const {
    return QFile::exists(QString::fromStdString(root_.path(kStaging) + "/" + name));
  }
  // Counts over the whole record of the fake tool, so a case that runs the tool repeatedly takes
  // the count before a step and compares the difference afterwards.
  int toolRuns(const char* mode) const {
    int n = 0;
    for (const auto& r : orrery_.runs()) n += r.mode == mode ? 1 : 0;
    return n;
  }

  // Held by pointer because the bundle's path comes from the host root, which is ready for use
  // after the base SetUp.
  std::unique_ptr<quilltest::TestBundle> bundle_;
};

TEST_F(StageProgram, KestrelBundleOnTheBootBankIsStaged) {
  // Drops the requests made while the fixture was set up, so that the first state found below is
  // one the program wrote.
  rest_->clearRequests();
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-stage"}, true, 1000);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Staging in progress..."), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Staged 1 components to [/tmp/stagingdirectory]"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("s3cret"), std::string::npos);
  // "Staging" first, then "Staged" with the message "Success"
  std::vector<std::string> states;
  // Writes to the settings page without a RequestStatus are passed over. The list keeps the order
  // of the requests, so its front is the first state written; the final state is read from the
  // page itself.
  for (const auto& r : rest_->requests())
    if (r.method == "PATCH" && r.body.isMember("RequestStatus") &&
        r.path.find("tarnquill/settings") != std::string::npos)
      states.push_back(r.body["RequestStatus"].asString());
  // Fatal, because front() on an empty vector is undefined behaviour.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), "Staging");
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Staged");
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "Success");
  EXPECT_EQ(read(kSettingsPath, "UriBaselineVersion"), "5.2.0 7");
  // One sample of each kind: the package, its two companion files, a tool file, and a file two
  // directories deep that shows the kit's tree is kept.
  for (const char* f : {"a.rpm", "a.compsig", "a_conf", "x64/orrery_bin_x64", "x64/hchandriver/hchan.ko"})
    EXPECT_TRUE(staged(f)) << f;
  // In the bundle but not in the dry-run answer, so it must not remain staged.
  EXPECT_FALSE(staged("b.rpm"));
  const Json::Value inventory = rest_->read(kInventoryPath);
  EXPECT_EQ(inventory["ComponentCount"].asInt(), 1) << inventory.toStyledString();
  EXPECT_TRUE(inventory.isMember("TotalStageTimeInSecs"));
  EXPECT_EQ(inventory["StageStartTime"].asString().size(), 14u);
  EXPECT_EQ(inventory["StageEndTime"].asString().size(), 14u);
  EXPECT_EQ(inventory["BundleVersion"].asString(), "5.2.0 7");
  EXPECT_EQ(inventory["MiraVersion"].asString(), "Mira4 2.30");
  // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
  // test that leaves the version open.
  EXPECT_EQ(inventory["OSVersion"].asString().rfind("VMware ESXi ", 0), 0u);

  // the status command shows the staged state
  const Outcome status = run(QUILL_PROGRAM, {"-status"}, true);
  // This is a second program run, so the state it shows has to come from what the stage left
  // behind, not from memory.
  EXPECT_NE(status.output.find("Staged"), std::string::npos) << status.output;
}

// Outside KESTREL the bundle comes through the controller's virtual media: the image is
// inserted, the host shows the controller's drive, it is mounted, and in the older naming
// the bundle database's self-discovery packages go to the dry run; only what applies stays.
TEST_F(StageProgram, OlderBundleThroughTheVirtualMediaUsesItsSelfDiscoveryList) {
  quilltest::MergeResource(*rest_, kSettingsPath, R"({"OperationMode":"Online"})");
  quilltest::FakeUpdateHost update(host_);
  // The ring is given the last eight characters of each long key id: 0123456789ABCDEF would be
  // added as 89ABCDEF. The bundle below is signed under the full id of the first of these keys.
  for (const MakerKey& k : MakerKeys()) update.addRingKey(k.longId.right(8).toStdString());
  root_.writeFile("/opt/quill/.GPGimportkeys", "");
  // Outside "/mnt/boot", where SetUp put the other bundle, so the program gets this one through
  // the mount.
  const std::string image = root_.path("/images/bundle");
  quilltest::TestBundle bundle(image, quilltest::FakeOrrery::Naming::kOlder);
  bundle.setSignerKeyId(MakerKeys().at(0).longId.toStdString());
  // The database marks a.rpm as self-discovery and b.rpm as something else, while the dry-run
  // answer below asks for b.rpm. The opposite choice lets the case tell the two lists apart: a.rpm
  // may serve the dry run but must not stay, and b.rpm must stay.
  bundle.writeDatabase(
      {{"a.rpm", quilltest::TestBundle::kDiscoveryKey}, {"b.rpm", quilltest::TestBundle::kOtherKey}});
  bundle.addComponent(quilltest::TestBundle::Component{"a.rpm", "", true, true});
  bundle.addComponent(quilltest::TestBundle::Component{"b.rpm", "", true, true});
  orrery_.putFile("needs_b.xml",
                  "<report><updatetobeappliedreport><system><needs_install><component><filename>b.rpm"
                  "</filename><name>B</name><version>2</version><installedversion>1</installedversion>"
                  "<reboot_required>Yes</reboot_required></component></needs_install></system>"
                  "</updatetobeappliedreport></report>");
  // Replaces the answer SetUp chose, which would have kept a.rpm.
  orrery_.set("stage.combined", "needs_b.xml");
  update.setMountBundle(image);
  // No drive at the start, so the program can find one only after it has had the image inserted.
  host_.setCdromDrives({});
  // The host's side of the virtual media: while the controller shows the image inserted,
  // the host shows the controller's drive.
  std::atomic<bool> done{false};
  // Has to run beside the program, because run() below does not return until the stage is over and
  // the drive must appear in the middle of it. The thread reads through a controller client of its
  // own and does not share rest_ with the test.
  std::thread media([&] {
    quilltest::MiraRest controller(session_->state());
    bool shown = false;
    while (!done) {
      const bool inserted = controller.read("/redfish/v1/Managers/1/VirtualMedia/2")["Inserted"].asBool();
      // The drive list is rewritten on a change alone, in both directions: the drive appears after
      // the insert and goes after the eject.
      if (inserted != shown) {
        host_.setCdromDrives(
            inserted ? std::vector<quilltest::FakeHost::CdromDrive>{{"sr0", "Mira", "Virtual DVD-ROM"}}
                     : std::vector<quilltest::FakeHost::CdromDrive>{});
        shown = inserted;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-stage"}, false, 1000);
  // Must come before the join, which would otherwise wait forever. No ASSERT may stand between the
  // thread's start and the join: it would return early and destroy a joinable thread, which ends
  // the whole test process.
  done = true;
  media.join();
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Staged") << o.output;
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "Success");
  EXPECT_NE(o.output.find("Staged 1 components to [/tmp/stagingdirectory]"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("s3cret"), std::string::npos);
  for (const char* f : {"b.rpm", "b.compsig", "b_conf"}) EXPECT_TRUE(staged(f)) << f;
  // a.rpm was copied for the dry run and the database was read, yet neither may be left
  // afterwards.
  for (const char* f : {"a.rpm", "a_conf", "db"}) EXPECT_FALSE(staged(f)) << f;
  // the dry run saw the self-discovery package beside the bundle, and the image went again
  const auto runs = orrery_.runs();
  ASSERT_FALSE(runs.empty());
  const std::string mounted = root_.path("/media/tarnquillvmediaiso/packages");
  // The newline closes the match, so a longer path that merely begins with the packages directory
  // does not pass.
  EXPECT_NE(runs.back().input.find("SOURCEPATH=" + mounted + "\n"), std::string::npos) << runs.back().input;
  std::string logged;
  const QDir logs(QString::fromStdString(root_.path("/opt/quill/tmp")));
  for (const QString& name : logs.entryList({QStringLiteral("quill*.log")}, QDir::Files))
    logged += quilltest::ReadWholeFile(logs.filePath(name).toStdString());
  // The copy is gone from the staging directory by now, so the log is where it can still be seen.
  EXPECT_NE(logged.find("copying file: " + mounted + "/a.rpm"), std::string::npos)
      << "the self-discovery copy";
  bool mount = false, unmount = false;
  for (const quilltest::FakeHost::Call& c : host_.calls()) {
    // The size test comes first because a call without arguments has no c[1].
    mount = mount || (c.size() > 1 && c[0] == "mount" && c[1].find("sr0") != std::string::npos);
    unmount = unmount || (!c.empty() && c[0] == "umount");
  }
  EXPECT_TRUE(mount);
  EXPECT_TRUE(unmount);
  EXPECT_TRUE(rest_->read("/redfish/v1/Managers/1/VirtualMedia/2")["Image"].isNull());
}

// Each naming with each way of proof, staged and then deployed by the program: the deploy
// proves the staged kit again and runs the tool's install on it, in KESTREL straight to
// "Activated". What the proof does not cover never reaches the staging directory.
TEST_F(StageProgram, EachBundleFormStagesAndDeploys) {
  using Naming = quilltest::FakeOrrery::Naming;
  using Proof = quilltest::TestBundle::Proof;
  orrery_.set("deploy.install_details",
              orrery_.putFile("details.xml", quilltest::InstallDetails("1", {{"a.rpm", "1", "2"}})));
  // Writing a file is the means to have the config directory exist.
  root_.writeFile("/opt/quill/config/.keep", "");
  struct Case {
    const char* name;
    Naming naming;
    Proof proof;
    // Paths relative to the staging directory, in the form stagedPath gives; an empty list means
    // the whole kit must arrive.
    std::vector<std::string> leftOut;
  };
  const Case cases[] = {
      {"newer naming, aggregate list", Naming::kNewer, Proof::kAggregateList, {}},
      {"newer naming, carried list", Naming::kNewer, Proof::kCarriedList, {}},
      {"older naming, hash of hashes", Naming::kOlder, Proof::kHashOfHashes,
       quilltest::ToolKitLayout::leftOutByTheHashOfHashes(Naming::kOlder)},
      {"older naming, aggregate list", Naming::kOlder, Proof::kAggregateList, {}},
      {"older naming, carried list", Naming::kOlder, Proof::kCarriedList, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The forms share one boot bank. Without this, files of the previous form would lie beside the
    // new ones and could be staged or proven with them.
    quilltest::RemoveTree(root_.path("/mnt/boot"));
    quilltest::TestBundle bundle(root_.path("/mnt/boot"), c.naming, c.proof);
    bundle.addComponent(quilltest::TestBundle::Component{"a.rpm", "", true, true});
    if (c.proof == Proof::kCarriedList)
      quilltest::FakeOrrery::installForCarriedKit(host_.stateDir(), c.naming);
    // The previous form ended in "Activated", so the page is put back to a pending stage before
    // the next one.
    quilltest::MergeResource(*rest_, kSettingsPath,
                             R"({"RequestStatus":"Pending","DirectDeploy":false,"InstallSet":[],)"
                             R"("WaitTimeInSeconds":0})");
    const int deploysBefore = toolRuns("deploy");

    const Outcome stage = run(QUILL_TESTCLOCK_PROGRAM, {"-stage"}, true, 1000);
    EXPECT_EQ(stage.status, 0) << stage.output;
    EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Staged") << stage.output;
    // Compares in both directions: a covered file that is missing fails, and so does an uncovered
    // file that was staged.
    for (const std::string& f : quilltest::ToolKitLayout::wholeLayout(c.naming, c.proof)) {
      const std::string at = quilltest::ToolKitLayout::stagedPath(f);
      const bool leftOut = std::find(c.leftOut.begin(), c.leftOut.end(), at) != c.leftOut.end();
      EXPECT_EQ(staged(at), !leftOut) << at;
    }

    const Outcome deploy = run(QUILL_TESTCLOCK_PROGRAM, {"-deploy"}, true, 1000);
    EXPECT_EQ(deploy.status, 0) << deploy.output;
    EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Activated") << deploy.output;
    EXPECT_EQ(read(kSettingsPath, "MessageID"), "Success");
    // Exactly one more install: a second run of the tool fails here as well as none.
    EXPECT_EQ(toolRuns("deploy"), deploysBefore + 1);
  }
}

// A staged kit file changed after the stage, at the top level or among the extra files, is
// proven again before the install like everything else: the deploy fails with 78 and the
// tool does not run.
TEST_F(StageProgram, KitFileChangedAfterTheStageIsNotDeployed) {
  struct Case {
    const char* name;
    // The staging path is passed in, so the table can be written without knowing the case's host
    // root.
    std::function<void(const std::string& staging)> change;
  };
  // The inner lambda must capture the pointer by value because it outlives this call. The pointer
  // stays valid since the names are string literals.
  const auto append = [](const char* file) {
    return [file](const std::string& staging) {
      const std::string at = staging + "/" + file;
      quilltest::WriteWholeFile(at, quilltest::ReadWholeFile(at) + "changed\n");
    };
  };
  const Case cases[] = {
      {"the top-level tarnoncfg", append("tarnoncfg")},
      {"the top-level tool program", append("orrery_bin_x64")},
      {"an extra file the tool reads", append("masterdependency.xml")},
      {"the message catalogue", append("ORRERYRegistryEN.json")},
      {"an extra file added",
       [](const std::string& staging) {
         // The result is ignored, as the file need not exist; the write that follows then creates
         // a new one.
         std::remove((staging + "/tarnapi_ja.qm").c_str());
         quilltest::WriteWholeFile(staging + "/tarnapi_ja.qm", "unlisted\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::MergeResource(*rest_, kSettingsPath,
                             R"({"RequestStatus":"Pending","DirectDeploy":false,"InstallSet":[],)"
                             R"("WaitTimeInSeconds":0})");
    const Outcome stage = run(QUILL_TESTCLOCK_PROGRAM, {"-stage"}, true, 1000);
    // Fatal, since a deploy after a failed stage would fail too and prove nothing about the
    // change. It also relies on the stage replacing the file the previous case altered.
    ASSERT_EQ(read(kSettingsPath, "RequestStatus"), "Staged") << stage.output;
    c.change(root_.path(kStaging));
    const int deploysBefore = toolRuns("deploy");
    const Outcome deploy = run(QUILL_TESTCLOCK_PROGRAM, {"-deploy"}, true, 1000);
    EXPECT_NE(deploy.status, 0) << deploy.output;
    EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "InstallFailed");
    EXPECT_EQ(read(kSettingsPath, "MessageID"), "InstallFailedDueToMissingFiles");
    // An unchanged count shows that the refusal came before the install, not out of it.
    EXPECT_EQ(toolRuns("deploy"), deploysBefore);
  }
}

}  // namespace
