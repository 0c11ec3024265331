// The queued-update pass installing components: items taken, downloaded from the
// repository, installed over the fake host tools and their results written back in
// queue order; a reset after an install that needs one, over two passes and the fake
// reboot; failures that stop the walk and evaluated ones that do not; the product's own
// update against its installed version; and component configuration files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <vector>

#include "hungesxcli.h"
#include "queuedcase.h"
#include "queuedupdatecase.h"
#include "stoprequest.h"

namespace {

using quilltest::FakeHost;
using quilltest::Item;
using quilltest::QueuedUpdate;
using quilltest::ZipBytes;

using Lines = std::vector<std::string>;

const char kApply[] = "software component apply";
constexpr const char* kFinishedReboot = quilltest::kEsxcliFinishedReboot;
constexpr const char* kDependency = quilltest::kEsxcliDependency;
constexpr const char* kUntrusted = quilltest::kEsxcliUntrusted;
const QString kBanner = QStringLiteral("\n=============== Quill Installation Log ===============\n");

std::string SoftwareBundle() {
  return ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()}});
}

class QueuedInstall : public QueuedUpdate {
 protected:
  void SetUp() override {
    QueuedUpdate::SetUp();
    audit_.reset(new quilltest::AuditRecorder);
  }
  void TearDown() override {
    audit_.reset();
    QueuedUpdate::TearDown();
  }
  // The fake host tools as new: no answers, counts or recorded calls of an earlier case.
  void freshHost() const {
    ::unlink((host_->stateDir() + "/calls.log").c_str());
    quilltest::RemoveTree(host_->stateDir() + "/counts");
    quilltest::RemoveTree(host_->stateDir() + "/answers");
    quilltest::MakeDirs(host_->stateDir() + "/answers");
    host_->setUptimeMicroseconds(3600ull * 1000000);
  }
  bool rootFlag(const char* name) const { return rest_->read(quilltest::kRootPath)[name].asBool(); }
  QStringList stagingEntries() const {
    return QDir(QString::fromStdString(staging_)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  void setAction(const char* action) const {
    Json::Value settings = rest_->read(quilltest::kSettingsPath);
    settings["RebootOptions"]["Action"] = action;
    rest_->seed(quilltest::kSettingsPath, settings.toStyledString());
  }

  std::unique_ptr<quilltest::AuditRecorder> audit_;
};

// Three owned components of the three kinds, each taken, installed and completed in
// queue order; the pass ends completed.
TEST_F(QueuedInstall, OwnedComponentsAreInstalledInQueueOrder) {
  seedQueue({component(1, "esx-driver.zip", ZipBytes({{"wrapper.zip", SoftwareBundle()}})),
             component(2, "tools.zip", SoftwareBundle()),
             component(3, "nic.zip", ZipBytes({{"NIC_FW_3.0.vmexe64", FakeHost::firmwareProgram()}}))});
  EXPECT_EQ(pass(), 0);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results(i), (Lines{"InProgress", "Complete Success"}));
    const QString log = QString::fromStdString(patchBodies(i).back()["ResultLog"].asString());
    EXPECT_TRUE(log.startsWith(kBanner)) << log.toStdString();
  }
  EXPECT_EQ(installs(), 2u);
  EXPECT_EQ(host_->callsOf("NIC_FW_3.0.vmexe64").size(), 1u);
  EXPECT_EQ(settingsLog(),
            (Lines{"InstallOrStageOccurredViaMode=DeployedInAutoMiraQueuedMode",
                   "MessageID=MiraQueuedUpdateInProgress", "MessageID=MiraQueuedUpdateCompleted"}));
  EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(',').toStdString();
  EXPECT_EQ(reboot_->runs, 0);
}

// A long log: the item gets its last 2,048 bytes, cut between characters; the
// component's own log file keeps all of it.
TEST_F(QueuedInstall, ALongLogIsCutAtACharacter) {
  std::string text = "start\n";
  for (int i = 0; i < 1500; ++i) text += "\xc3\xa9";  // two bytes each
  text += "\nend\n";
  quilltest::WriteWholeFile(host_->stateDir() + "/answers/NIC_FW_3.0.vmexe64.log", text);
  seedQueue({component(1, "nic.zip", ZipBytes({{"NIC_FW_3.0.vmexe64", FakeHost::firmwareProgram()}}))});
  EXPECT_EQ(pass(), 0);
  ASSERT_EQ(results(0), (Lines{"InProgress", "Complete Success"}));
  const std::string log = patchBodies(0).back()["ResultLog"].asString();
  EXPECT_LE(log.size(), 2048u);
  EXPECT_GE(log.size(), 2040u);
  EXPECT_EQ(log.substr(log.size() - 5), "\nend\n");
  EXPECT_EQ(static_cast<unsigned char>(log[0]), 0xc3u) << "begins with a whole character";
  EXPECT_FALSE(QString::fromStdString(log).contains(QChar(0xfffd)));
  const std::string kept = hostRoot().readFile("/opt/quill/tmp/localhost/nic.log");
  EXPECT_NE(kept.find("start\n"), std::string::npos);
  EXPECT_NE(kept.find(text.substr(6, 3000)), std::string::npos);
}

// An install that needs a reboot, then the queue's own reset: DEPLOY asks the
// administrator to reboot, DEPLOYREBOOT reboots; the pass after the reboot completes
// the reset and the queue.
TEST_F(QueuedInstall, AResetAfterAnInstallTakesTwoPasses) {
  struct Case {
    const char* name;
    bool rebootAllowed;  // DEPLOYREBOOT
    size_t reboots;
    Lines settings;
    Lines resetAfterReboot;  // the reset item's PATCHes in the next pass
    const char* finalMessage;
  };
  const Case cases[] = {
      {"deploy",
       false,
       0,
       {"InstallOrStageOccurredViaMode=DeployedInOnDemandMiraQueuedMode",
        "MessageID=MiraQueuedUpdateInProgress", "MessageID=MiraQueuedUpdateRebootRequired"},
       {""},
       "MiraQueuedUpdateRebootRequired"},
      {"deploy and reboot",
       true,
       1,
       {"InstallOrStageOccurredViaMode=DeployedInOnDemandMiraQueuedMode",
        "MessageID=MiraQueuedUpdateInProgress", "MessageID=MiraQueuedUpdateRebootRequired",
        "AdditionalMessageIDs=quill.2.5.6.RebootingSystem"},
       {"Complete Success"},
       "MiraQueuedUpdateCompleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    setAction("IfNeeded");
    Json::Value settings = rest_->read(quilltest::kSettingsPath);
    settings["MessageID"] = "Idle";
    settings["InstallOrStageOccurredViaMode"] = "";
    rest_->seed(quilltest::kSettingsPath, settings.toStyledString());
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:05:07+00:00"})");
    host_->answer("esxcli", kApply, kFinishedReboot);
    Item reset;
    reset.command = "ResetServer";
    seedQueue({component(1, "bios.zip", SoftwareBundle()), reset});
    PassOptions deploy;
    deploy.rebootAllowed = c.rebootAllowed;
    deploy.byService = false;
    deploy.realReboot = true;
    pass(deploy);
    EXPECT_EQ(results(0), (Lines{"InProgress", "Complete SystemResetRequired"}));
    EXPECT_EQ(results(1), (Lines{"InProgress", "InProgress"}));
    EXPECT_EQ(settingsLog(), c.settings);
    EXPECT_EQ(reboots(), c.reboots);

    // The controller stamps the completion; ten minutes pass on both clocks. Without
    // a reboot the host's uptime grows with them; the fake reboot started it again.
    Json::Value done = rest_->read(itemPath(0));
    done["Modified"] = "2026-12-16T14:05:07+00:00";
    rest_->seed(itemPath(0), done.toStyledString());
    pollClock_->advance(600000);
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:15:07+00:00"})");
    if (c.reboots == 0) host_->setUptimeMicroseconds(4200ull * 1000000);
    pass(deploy);
    EXPECT_TRUE(results(0).empty());
    EXPECT_EQ(results(1), c.resetAfterReboot);
    EXPECT_EQ(settingsValue("MessageID"), c.finalMessage);
    EXPECT_EQ(installs(), 1u) << "nothing installed twice";
  }
}

// A component that needs a reset and no reset item: the pass asks for the reboot once;
// the controller stamps its completion, so the pass after the reboot sees it done.
TEST_F(QueuedInstall, AResetAskedForByAComponentIsNotAskedForAgainAfterTheReboot) {
  freshHost();
  setAction("IfNeeded");
  rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:05:07+00:00"})");
  host_->answer("esxcli", kApply, kFinishedReboot);
  seedQueue({component(1, "bios.zip", SoftwareBundle())});
  PassOptions deployReboot;
  deployReboot.rebootAllowed = true;
  deployReboot.byService = true;
  deployReboot.realReboot = true;
  pass(deployReboot);
  EXPECT_EQ(results(0), (Lines{"InProgress", "Complete SystemResetRequired"}));
  EXPECT_FALSE(rest_->read(itemPath(0))["Modified"].asString().empty());
  EXPECT_EQ(reboots(), 1u);
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateRebootRequired");

  // The host came back (the fake reboot started its uptime again); time went on.
  pollClock_->advance(600000);
  rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:15:07+00:00"})");
  pass(deployReboot);
  EXPECT_EQ(reboots(), 1u) << "no second reboot";
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
  EXPECT_EQ(installs(), 1u);
}

// A component that fails stops the walk: its item is an exception with the reason,
// later items are left to a later pass, and nothing reboots.
TEST_F(QueuedInstall, AFailedComponentStopsTheWalk) {
  struct Case {
    const char* name;
    const char* fileName;
    const char* esxcliAnswer;  // or ""
    bool missing;              // not in the repository
    const char* updatableBy;
    const char* messageId;
    const char* resultLogStart;  // the installer's log, or the marker when it never ran
    bool noEsxcli = false;       // the host's esxcli cannot be started
  };
  const std::string banner = kBanner.toStdString();
  const Case cases[] = {
      {"an untrusted signer", "driver.zip", kUntrusted, false, "RuntimeAgent", "UpdateInvalidFile",
       banner.c_str()},
      {"an install esxcli broke off", "driver.zip", quilltest::kEsxcliBrokenOff, false, "RuntimeAgent",
       "UpdateFailed", banner.c_str()},
      {"a download that fails", "driver.zip", "", true, "RuntimeAgent", "UpdateRepositoryUnavailable",
       "!QUILL!"},
      {"not a bundle", "driver.ZIP", "", false, "RuntimeAgent", "UpdateInvalidOS", "!QUILL!"},
      {"a component only the controller applies", "driver.zip", "", false, "Bmc", "UpdateBadParameter",
       "!QUILL!"},
      {"esxcli cannot be started", "driver.zip", "", false, "RuntimeAgent", "UpdateFailed", "!QUILL!", true},
  };
  const std::string path = std::getenv("PATH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    if (*c.esxcliAnswer) host_->answer("esxcli", kApply, c.esxcliAnswer);
    Json::Value change;
    change["UpdatableBy"] = Json::Value(Json::arrayValue);
    change["UpdatableBy"].append(c.updatableBy);
    Item failing = component(1, c.fileName, SoftwareBundle(), change);
    if (c.missing) ::unlink(state().repositoryPath(c.fileName).c_str());
    Item reset;
    reset.command = "ResetServer";
    seedQueue({failing, component(2, "later.zip", SoftwareBundle()), reset});
    if (c.noEsxcli) ::setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_EQ(pass(true), 93);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(results(0), (Lines{"InProgress", std::string("Exception ") + c.messageId}));
    EXPECT_EQ(patchBodies(0).back()["ResultLog"].asString().rfind(c.resultLogStart, 0), 0u);
    EXPECT_TRUE(results(1).empty());
    EXPECT_TRUE(results(2).empty());
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
    EXPECT_EQ(reboot_->runs, 0);
  }
}

// A download that breaks off after its first pieces fails the item as a download that
// never started does, and the part that arrived does not stay in the staging directory.
TEST_F(QueuedInstall, ADownloadThatBreaksOffLeavesNothingBehind) {
  const std::string bytes = ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()},
                                      {"notes.txt", std::string(20000, 'n'), false, true}});
  ASSERT_GT(bytes.size(), 8192u);
  seedQueue({component(1, "driver.zip", bytes)});
  state().setKnobs("repo.cut=4096\n");
  EXPECT_EQ(pass(true), 93);
  state().setKnobs("");
  EXPECT_EQ(results(0), (Lines{"InProgress", "Exception UpdateRepositoryUnavailable"}));
  EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(',').toStdString();
  EXPECT_EQ(installs(), 0u);
}

// An install that ran and failed completes its item with the failure; the walk goes on,
// but the pass is a failure: a later reset is cancelled and nothing reboots.
TEST_F(QueuedInstall, AnEvaluatedFailureCancelsTheLaterReset) {
  struct Case {
    const char* name;
    std::vector<const char*> answers;  // esxcli's output per install run
    const char* messageId;
  };
  const Case cases[] = {
      {"dependency failure twice", {kDependency, kDependency}, "UpdateDependencyFailure"},
      {"unknown output twice", {"Something odd\n", "Something odd\n"}, "UpdateFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    for (size_t i = 0; i < c.answers.size(); ++i)
      host_->answerCall("esxcli", kApply, static_cast<int>(i) + 1, c.answers[i]);
    Item reset;
    reset.command = "ResetServer";
    seedQueue(
        {component(1, "driver.zip", SoftwareBundle()), component(2, "later.zip", SoftwareBundle()), reset});
    pass(true);
    EXPECT_EQ(results(0), (Lines{"InProgress", std::string("Complete ") + c.messageId}));
    EXPECT_EQ(results(1), (Lines{"InProgress", "Complete Success"}));
    EXPECT_EQ(results(2), (Lines{"InProgress", "Canceled UpdateCancelled"}));
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
    EXPECT_EQ(reboot_->runs, 0);
  }
}

// A result whose write fails three times (past the adapter's retries) stays kept on the
// host: the walk stops there, nothing is rebooted for it yet, and the next pass writes
// the item's true outcome, goes on as the first pass would have and asks for the reboot
// it needs, once.
TEST_F(QueuedInstall, AResultTheControllerDidNotTakeIsWrittenByTheNextPass) {
  struct Case {
    const char* name;
    const char* answer;  // esxcli's to the first install
    Lines written;       // the first item's PATCHes in the next pass
    Lines later;         // the second item's in the next pass
    size_t reboots;      // over both passes
    const char* finalMessage;
  };
  const Case cases[] = {
      {"an install that asked for a reset",
       kFinishedReboot,
       {"Complete SystemResetRequired"},
       {"InProgress", "Complete Success"},
       1,
       "MiraQueuedUpdateRebootRequired"},
      {"an install that succeeded",
       "",
       {"Complete Success"},
       {"InProgress", "Complete Success"},
       0,
       "MiraQueuedUpdateCompleted"},
      {"an install esxcli broke off",
       quilltest::kEsxcliBrokenOff,
       {"Exception UpdateFailed"},
       {},
       0,
       "MiraQueuedUpdateCompleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    setAction("IfNeeded");
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:05:07+00:00"})");
    if (*c.answer) host_->answerCall("esxcli", kApply, 1, c.answer);
    seedQueue({component(1, "bios.zip", SoftwareBundle()), component(2, "later.zip", SoftwareBundle())});
    afterNextInstall("redfish.fault=PATCH */updatetaskqueue/1 500 3");
    PassOptions deployReboot;
    deployReboot.rebootAllowed = true;
    deployReboot.realReboot = true;
    pass(deployReboot);
    ASSERT_EQ(results(0).size(), 4u) << "taken, then the result three times";
    EXPECT_EQ(rest_->read(itemPath(0))["State"].asString(), "InProgress");
    EXPECT_TRUE(results(1).empty());
    EXPECT_EQ(reboots(), 0u) << "no reboot before the result is written";
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateInProgress");

    rest_->clear();
    pollClock_->advance(600000);
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:15:07+00:00"})");
    pass(deployReboot);
    EXPECT_EQ(results(0), c.written);
    EXPECT_EQ(patchBodies(0).back()["ResultLog"].asString().rfind(kBanner.toStdString(), 0), 0u)
        << "the installer's log, not the marker";
    EXPECT_EQ(results(1), c.later);
    EXPECT_EQ(reboots(), c.reboots) << "at most one reboot for the item";
    EXPECT_EQ(settingsValue("MessageID"), c.finalMessage);
    EXPECT_EQ(installs(), c.later.empty() ? 1u : 2u) << "nothing installed twice";
    // Written once, nothing of it is left to write; after the reboot (the fake one started
    // the host's uptime again) none is asked for again.
    pollClock_->advance(600000);
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:25:07+00:00"})");
    pass(deployReboot);
    EXPECT_TRUE(results(0).empty());
    EXPECT_EQ(reboots(), c.reboots);
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
  }
}

// One item's result write fails (all three tries): the pass ends there as a stop ends
// it. That item stays InProgress and the later ones Pending and not installed; the
// update's message says it is in progress, and no reboot is asked for. The next pass
// writes the kept outcome before anything else (a pass whose write of it fails again
// ends the same way), installs the rest and then asks for the one reboot the first item
// needs; after the reboot nothing is asked for again.
TEST_F(QueuedInstall, AFailedResultWriteEndsThePassAsAStopDoes) {
  struct Case {
    const char* name;
    int failedItem;    // whose result write fails, from 1
    bool failsAgain;   // in the next pass too
    Lines states;      // the items' states after the first pass
    Lines nextWrites;  // what the next pass wrote, in order
  };
  const Case cases[] = {
      {"the first item's result",
       1,
       false,
       {"InProgress", "Pending", "Pending"},
       {"item 1 Complete SystemResetRequired", "item 2 InProgress", "item 2 Complete Success",
        "item 3 InProgress", "item 3 Complete Success", "MessageID=MiraQueuedUpdateRebootRequired",
        "AdditionalMessageIDs=quill.2.5.6.RebootingSystem"}},
      {"the first item's result, in the next pass too",
       1,
       true,
       {"InProgress", "Pending", "Pending"},
       {"item 1 Complete SystemResetRequired", "item 2 InProgress", "item 2 Complete Success",
        "item 3 InProgress", "item 3 Complete Success", "MessageID=MiraQueuedUpdateRebootRequired",
        "AdditionalMessageIDs=quill.2.5.6.RebootingSystem"}},
      {"the second item's result",
       2,
       false,
       {"Complete", "InProgress", "Pending"},
       {"item 2 Complete Success", "item 3 InProgress", "item 3 Complete Success",
        "MessageID=MiraQueuedUpdateRebootRequired", "AdditionalMessageIDs=quill.2.5.6.RebootingSystem"}},
      {"the last item's result",
       3,
       false,
       {"Complete", "Complete", "InProgress"},
       {"item 3 Complete Success", "MessageID=MiraQueuedUpdateRebootRequired",
        "AdditionalMessageIDs=quill.2.5.6.RebootingSystem"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    setAction("IfNeeded");
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:05:07+00:00"})");
    host_->answerCall("esxcli", kApply, 1, kFinishedReboot);
    seedQueue({component(1, "bios.zip", SoftwareBundle()), component(2, "nic.zip", SoftwareBundle()),
               component(3, "raid.zip", SoftwareBundle())});
    afterNextInstall("redfish.fault=PATCH */updatetaskqueue/" + std::to_string(c.failedItem) + " 500 3",
                     c.failedItem);
    PassOptions deployReboot;
    deployReboot.rebootAllowed = true;
    deployReboot.realReboot = true;
    pass(deployReboot);
    Lines states;
    for (size_t i = 0; i < 3; ++i) states.push_back(rest_->read(itemPath(i))["State"].asString());
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(installs(), static_cast<size_t>(c.failedItem));
    EXPECT_EQ(reboots(), 0u);
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateInProgress");

    rest_->clear();
    if (c.failsAgain) {
      rest_->queueFault("PATCH", "*/updatetaskqueue/" + std::to_string(c.failedItem), 500, 3);
      pass(deployReboot);
      EXPECT_EQ(writeLog(), Lines(3, c.nextWrites.front())) << "its three tries, nothing after them";
      EXPECT_EQ(installs(), static_cast<size_t>(c.failedItem));
      EXPECT_EQ(reboots(), 0u);
      EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateInProgress");
      rest_->clear();
    }
    pollClock_->advance(600000);
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:15:07+00:00"})");
    pass(deployReboot);
    EXPECT_EQ(writeLog(), c.nextWrites);
    EXPECT_EQ(installs(), 3u) << "each installed once";
    EXPECT_EQ(reboots(), 1u);

    pollClock_->advance(600000);
    rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:25:07+00:00"})");
    pass(deployReboot);
    EXPECT_EQ(reboots(), 1u) << "one reboot for the one need";
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
  }
}

// An install the stop cuts (asked for again while esxcli runs) has no outcome: the item
// stays taken and says so, the product's own update is not left to be finished as a
// self-update, and the next pass closes the item as one a killed service left.
TEST_F(QueuedInstall, AnInstallTheStopCutsHasNoOutcome) {
  struct Case {
    const char* name;
    const char* componentName;
  };
  const Case cases[] = {{"a driver", "driver"}, {"the product's own update", "Quill agent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    Json::Value root = rest_->read(quilltest::kRootPath);
    root["IsSelfUpdate"] = false;
    rest_->seed(quilltest::kRootPath, root.toStyledString());
    Json::Value change;
    change["Name"] = c.componentName;
    change["Version"] = "2.6.0";
    seedQueue({component(1, "update.zip", SoftwareBundle(), change)});
    {
      ::unlink(hostRoot().path("/hungesxcli/pids").c_str());
      // The stop comes during the bundle's validation, and again from the hung install.
      quilltest::HungEsxcli esxcli(hostRoot(), "apply", quilltest::HungEsxcli::Hang::kUntilKilled, "list");
      pass();
      ASSERT_EQ(esxcli.pids().size(), 1u);
      EXPECT_NE(::kill(esxcli.pids()[0], 0), 0);
    }
    EXPECT_EQ(results(0), (Lines{"InProgress", "InProgress"}));
    const std::string resultLog = patchBodies(0).back()["ResultLog"].asString();
    EXPECT_EQ(
        resultLog,
        "!QUILL!\nThe installation of update.zip was cut by the stop of the service; its outcome is not "
        "known");
    EXPECT_FALSE(rootFlag("IsSelfUpdate"));
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateInProgress");

    pass();
    EXPECT_EQ(results(0), (Lines{"Exception UpdateFailed"}));
  }
}

// The product's own component is installed only when newer than the product as
// installed (2.5.6.0); equal versions leave it to the bundle's build, and a build that
// cannot be read is a failure, not "up to date".
TEST_F(QueuedInstall, TheProductsOwnUpdateComparesWithTheInstalledVersion) {
  struct Case {
    const char* name;
    const char* version;
    const char* buildAnswer;  // esxcli software sources vib get, or "" for the default
    int buildExit;
    const char* installAnswer;  // or "" for success
    Lines results;
    size_t installs;
    bool selfUpdateAfter;
  };
  const Case cases[] = {
      {"older", "2.5.5", "", 0, "", {"InProgress", "Complete AlreadyUpToDate"}, 0, false},
      {"newer", "2.6.0", "", 0, "", {"InProgress", "Complete Success"}, 1, true},
      {"the same, a later build",
       "2.5.6",
       "   Version: 2.5.6-7\n",
       0,
       "",
       {"InProgress", "Complete Success"},
       1,
       true},
      {"the same, the same build",
       "2.5.6",
       "   Version: 2.5.6-0\n",
       0,
       "",
       {"InProgress", "Complete AlreadyUpToDate"},
       0,
       false},
      {"the build query fails", "2.5.6", "", 1, "", {"InProgress", "Exception UpdateFailed"}, 0, false},
      {"a newer one that fails to install",
       "2.6.0",
       "",
       0,
       "Something odd\n",
       {"InProgress", "Complete UpdateFailed"},
       2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    if (*c.buildAnswer || c.buildExit)
      host_->answer("esxcli", "software sources vib get", c.buildAnswer, c.buildExit);
    if (*c.installAnswer) host_->answer("esxcli", kApply, c.installAnswer);
    Json::Value root = rest_->read(quilltest::kRootPath);
    root["IsSelfUpdate"] = false;
    rest_->seed(quilltest::kRootPath, root.toStyledString());
    Json::Value change;
    change["Name"] = "  Quill   agent ";
    change["Version"] = c.version;
    seedQueue({component(1, "quill-2.zip", SoftwareBundle(), change)});
    pass();
    EXPECT_EQ(results(0), c.results);
    EXPECT_EQ(installs(), c.installs);
    EXPECT_EQ(rootFlag("IsSelfUpdate"), c.selfUpdateAfter);
    if (c.results.back() == "Complete AlreadyUpToDate") {
      EXPECT_EQ(patchBodies(0).back()["ResultLog"].asString(),
                "Component (quill-2.zip) is already up to date. skipping the update");
    }
    // The look at the bundle's build leaves no unpacked folder behind.
    EXPECT_FALSE(QFileInfo(QString::fromStdString(staging_ + "/quill-2")).exists());
  }
}

// The product's own bundle is unpacked once: its build is read from the bundle that is
// then installed, and the bundle is validated once.
TEST_F(QueuedInstall, TheProductsOwnBundleIsUnpackedOnce) {
  struct Case {
    const char* name;
    const char* build;  // esxcli software sources vib get
    Lines results;
    size_t installs;
  };
  const Case cases[] = {
      {"a later build", "   Version: 2.5.6-7\n", {"InProgress", "Complete Success"}, 1},
      {"the same build", "   Version: 2.5.6-0\n", {"InProgress", "Complete AlreadyUpToDate"}, 0},
  };
  // The -d argument of each call of the sub-command.
  auto bundles = [&](const std::vector<std::string>& words) {
    std::vector<std::string> found;
    for (const FakeHost::Call& call : host_->callsOf("esxcli")) {
      if (call.size() < words.size() + 1 || !std::equal(words.begin(), words.end(), call.begin() + 1))
        continue;
      for (size_t i = 1; i + 1 < call.size(); ++i)
        if (call[i] == "-d") found.push_back(call[i + 1]);
    }
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    host_->answer("esxcli", "software sources vib get", c.build);
    Json::Value change;
    change["Name"] = "Quill";
    change["Version"] = "2.5.6";
    seedQueue({component(1, "quill-2.zip", SoftwareBundle(), change)});
    pass();
    EXPECT_EQ(results(0), c.results);
    EXPECT_EQ(installs(), c.installs);
    const std::vector<std::string> validated = bundles({"software", "sources", "component", "list"});
    ASSERT_EQ(validated.size(), 1u);
    EXPECT_EQ(bundles({"software", "sources", "vib", "get"}), validated);
    if (c.installs > 0) {
      EXPECT_EQ(bundles({"software", "component", "apply"}), validated);
    }
    EXPECT_FALSE(QFileInfo(QString::fromStdString(staging_ + "/quill-2")).exists());
  }
}

// A component's configuration file is written only into the configuration directory or
// the staging directory, through no link; a refused or unreadable one never stops the
// install.
TEST_F(QueuedInstall, ComponentConfigurationGoesOnlyWhereAllowed) {
  // The targets as the controller names them, on the host; the test finds them under its root.
  const std::string configDir = "/opt/quill/config/components";
  const std::string outside = "/etc/quill-test";
  const std::string staging = quilltest::kStagingOnHost;
  quilltest::MakeDirs(hostRoot().path(outside));
  quilltest::MakeDirs(hostRoot().path("/opt/quill/config"));
  ::symlink(hostRoot().path(outside).c_str(), (staging_ + "/link").c_str());
  struct Case {
    const char* name;
    std::string target;  // the configuration's FileName; empty: not Base64 JSON
    const char* type;
    bool written;
  };
  const Case cases[] = {
      {"the configuration directory, type in any case", configDir + "/nic/settings.cfg", "file", true},
      {"the staging directory", staging + "/settings.cfg", "File", true},
      {"elsewhere", outside + "/settings.cfg", "File", false},
      {"out by dot-dot", configDir + "/../allow_no_sig_check", "File", false},
      {"through a link", staging + "/link/settings.cfg", "File", false},
      {"a relative name", "settings.cfg", "File", false},
      {"another type", configDir + "/other.cfg", "Registry", false},
      {"not Base64 JSON", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string configuration = "%%% not base64 %%%";
    if (!c.target.empty()) {
      Json::Value content;
      content["Type"] = c.type;
      content["FileName"] = c.target;
      content["Content"] = "speed=auto\n";
      configuration = QByteArray::fromStdString(content.toStyledString()).toBase64().toStdString();
    }
    Json::Value change;
    change["Configuration"] = configuration;
    seedQueue({component(1, "nic.zip", SoftwareBundle(), change)});
    pass();
    EXPECT_EQ(results(0), (Lines{"InProgress", "Complete Success"})) << "the install goes on";
    const std::string onHost = c.target.empty() || c.target[0] != '/' ? c.target : hostRoot().path(c.target);
    const bool exists = !onHost.empty() && QFileInfo::exists(QString::fromStdString(onHost));
    EXPECT_EQ(exists, c.written);
    if (c.written) {
      EXPECT_EQ(quilltest::ReadWholeFile(onHost), "speed=auto\n");
    }
    EXPECT_FALSE(log_->contains("speed=auto")) << "the configuration is never logged";
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(hostRoot().path(outside + "/settings.cfg"))));
  EXPECT_FALSE(
      QFileInfo::exists(QString::fromStdString(hostRoot().path("/opt/quill/config/allow_no_sig_check"))));
}

}  // namespace
