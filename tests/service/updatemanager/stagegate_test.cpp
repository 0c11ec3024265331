// The stage command's entry: the queued mode's short cut, the gate, the baseline URI, the
// attach and its retries through the simulated controller's virtual media, and the one
// writer of the stage's outcome with a waiting schedule and failed dependencies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <string>
#include <vector>

#include "fakehost.h"
#include "stagecase.h"

namespace {

using quilltest::FakeOrrery;

constexpr char kBusy[] = R"({"error":{"message":"Maximum number of connections are already established"}})";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StageGate : public quilltest::StageCase {};

TEST_F(StageGate, QueuedModeOnlyClearsTheStagingDirectory) {
  struct Case {
    const char* name;
    bool stagingPresent;
    std::string printed;
  };
  const std::string done = "Mira queued updates mode is enabled, staging operation is not required\n";
  const Case cases[] = {
      {"cleared", true, "Cleared Staging directory\n" + done},
      {"clearing fails", false, "Failed to clear staging directory\n" + done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(staging_);
    if (c.stagingPresent) quilltest::WriteWholeFile(staging_ + "/old.rpm", "old");
    const Result r = run(false, true);
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
    EXPECT_FALSE(staged("old.rpm"));
    EXPECT_TRUE(writtenStates().empty());
    EXPECT_EQ(settings("RequestStatus"), "Pending");
  }
}

TEST_F(StageGate, GateByModeStateAndRunningTool) {
  struct Case {
    const char* name;
    bool kestrel;
    const char* mode;
    const char* state;
    const char* tool;  // the update manager's program running, or none
    bool allowed;
    std::string printed;
    std::string listing = std::string();  // what ps shows, when not the fake host's own
  };
  const char* const none = nullptr;
  const char* const service = "orrery_service_x64";
  const Case cases[] = {
      {"KESTREL, offline in lower case", true, "offline", "Pending", none, true, ""},
      {"KESTREL, online", true, "Online", "Pending", none, false,
       "Mode is recognised as Online but Environment is Offline. Command will not proceed\n"},
      {"outside KESTREL, OFFLINE in capitals", false, "OFFLINE", "Pending", none, false,
       "Mode is recognised as Offline, but the Environment is Online. Command will not proceed\n"},
      {"outside KESTREL, any other mode", false, "Online", "staged", none, true, ""},
      {"scheduled", false, "Online", "Scheduled", none, true, ""},
      // A stage or deploy cut short: the refusal names the way out, or the process still at it.
      {"staging", false, "Online", "Staging", none, false,
       "Current deploy status is Staging. Staging not allowed\nThe stage was interrupted; quill "
       "-deployfinish "
       "ends it\n"},
      {"installing", false, "Online", "Installing", none, false,
       "Current deploy status is Installing. Staging not allowed\nThe deploy was interrupted; quill "
       "-deployfinish finishes it\n"},
      {"staging while another command stages", false, "Online", "Staging", none, false,
       "Current deploy status is Staging. Staging not allowed\nQuill process 4321 (/opt/quill/bin/quill "
       "-stage) is staging or deploying; retry once it has ended\n",
       "WID     CID     World Name                      Command\n"
       "4321    4321    quill                           /opt/quill/bin/quill -stage\n"},
      {"stage failed", false, "Online", "StageFailed", none, false,
       "Current deploy status is StageFailed. Staging not allowed\n"},
      {"idle", false, "Online", "Idle", none, false, "Current deploy status is Idle. Staging not allowed\n"},
      {"the tool's service runs", false, "Online", "Pending", service, false,
       "An instance of Orrery is already running. Staging not allowed\n"},
      {"the tool runs", false, "Online", "Pending", "orrery_bin_x64", false,
       "An instance of Orrery is already running. Staging not allowed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value members;
    members["OperationMode"] = c.mode;
    members["RequestStatus"] = c.state;
    merge(kSettingsPath, members);
    std::unique_ptr<FakeOrrery::Process> lingering;
    if (c.tool)
      lingering = orrery_->startLingering(FakeOrrery::install(hostRoot().path("/opt/tool"), c.tool));
    if (!c.listing.empty()) host_->answer("ps", "", c.listing);
    CRISInterface& ris = freshCache();
    CStageCommandExecutor stage(false, false, adapter_.get(), &ris, nullptr, security_, c.kestrel, false);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(stage.isCommandAllowed(), c.allowed); }), c.printed);
    // Refused by the gate: nothing written, the tool's refusal with its message code.
    if (!c.allowed) {
      const Result r = run(c.kestrel);
      EXPECT_EQ(r.result, c.tool ? 49 : 14);
      EXPECT_TRUE(writtenStates().empty());
      if (c.tool) {
        EXPECT_EQ(additionalIds(), std::vector<std::string>{"quill.2.5.6.OrreryRunningInstanceFound"});
      }
    }
    host_->clearAnswer("ps", "");
  }
  // run by the service: a refusal prints nothing
  merge(kSettingsPath, parse(R"({"RequestStatus":"Staging"})"));
  CRISInterface& ris = freshCache();
  CStageCommandExecutor stage(true, false, adapter_.get(), &ris, nullptr, security_, false, false);
  EXPECT_EQ(printedBy([&] { EXPECT_FALSE(stage.isCommandAllowed()); }), "");
}

TEST_F(StageGate, BaselineUriIsCheckedBeforeAnyAttachAndShownMasked) {
  struct Case {
    const char* name;
    const char* uri;
    bool kestrel;
    int result;
  };
  const Case cases[] = {
      {"scheme and extension in capitals", "HTTPS://admin:s3cret@images.example/Y.ISO", true, 42},
      {"plain http", "http://images.example/y.iso", true, 42},
      // The settings page refuses other schemes and extensions before any command reads
      // it; "None" passes the page and is no image.
      {"no baseline", "None", false, 35},
      {"no baseline in KESTREL mode either", "None", true, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value members;
    members["UriBaseline"] = c.uri;
    members["RequestStatus"] = "Pending";
    members["OperationMode"] = c.kestrel ? "Offline" : "Online";
    merge(kSettingsPath, members);
    const Result r = run(c.kestrel);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(writtenStates(), (std::vector<std::string>{"Staging", "StageFailed"}));
    EXPECT_EQ(r.printed.find("s3cret"), std::string::npos);
    for (const auto& request : rest_->requests())
      EXPECT_EQ(
          Json::writeString(Json::StreamWriterBuilder(), request.body["AdditionalMessageIDs"]).find("s3cret"),
          std::string::npos);
    EXPECT_TRUE(host_->callsOf("mount").size() <= 1u);  // no local mount of an image
    const std::vector<std::string> ids = additionalIds();
    if (c.result == 35) {
      EXPECT_EQ(settings("MessageID"), "InvalidBaselineUri");
      ASSERT_EQ(ids.size(), 1u);
      EXPECT_EQ(ids[0], "quill.2.5.6.InvalidBaselineUriDetail None");
    } else {
      // accepted: the stage goes on to look for the bundle, which is not there
      EXPECT_EQ(settings("MessageID"), "BaselineUriIsNotAnSHEAF");
    }
    EXPECT_NE(r.printed.find(c.result == 35 ? "Invalid baselineuri provided. Staging failed"
                                            : "Mounted ISO is not an Sheaf image"),
              std::string::npos);
  }
}

TEST_F(StageGate, AttachRetriesEndAndNameTheLastFailure) {
  struct Case {
    const char* name;
    int retries;
    int delay;
    int status;  // of every virtual-media PATCH
    int attempts;
    int result;
    std::vector<std::string> retryLines;
  };
  const auto line = [](int delay, int n, int of) {
    return "Mount attempt failed sleeping for " + std::to_string(delay) + " seconds before retry " +
           std::to_string(n) + " out of total " + std::to_string(of) + " retries.";
  };
  const Case cases[] = {
      {"always busy, three retries", 3, 10, 400, 4, 40, {line(10, 1, 3), line(10, 2, 3), line(10, 3, 3)}},
      {"no retries", 0, 10, 400, 1, 40, {}},
      {"a negative retry count ends after one attempt", -1, 10, 400, 1, 40, {}},
      {"refused otherwise", 1, 5, 500, 2, 39, {line(5, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->queueFault("PATCH", "*/VirtualMedia/*", c.status, -1, c.status == 400 ? kBusy : "");
    Json::Value members;
    members["OperationMode"] = "Online";
    members["RequestStatus"] = "Pending";
    members["StageRetryCount"] = c.retries;
    members["StageRetryDelay"] = c.delay;
    merge(kSettingsPath, members);
    const qint64 slept = clock_->sleptInLongWaits();
    const Result r = run(false);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(Count(r.printed, "Mounting Baseline URI "), size_t(c.attempts));
    EXPECT_EQ(Count(r.printed, "Mira Virtual Media is busy\n"), size_t(c.status == 400 ? c.attempts : 0));
    EXPECT_EQ(Count(r.printed, "Mount attempt failed"), c.retryLines.size());
    for (const std::string& l : c.retryLines) EXPECT_NE(r.printed.find(l), std::string::npos) << l;
    EXPECT_EQ(r.printed.find("s3cret"), std::string::npos);
    EXPECT_GE(clock_->sleptInLongWaits() - slept, qint64(c.retryLines.size()) * c.delay * 1000);
    EXPECT_EQ(settings("RequestStatus"), "StageFailed");
    EXPECT_EQ(settings("MessageID"), c.result == 40 ? "VirtualMediaBusy" : "VirtualMediaMountingFailed");
    EXPECT_NE(r.printed.find("ISO Mounting failed; Staging Failed"), std::string::npos);
  }
}

// Settings without a retry delay (as the shipped defaults are) still reach an outcome.
TEST_F(StageGate, MissingRetryDelayCountsAsNone) {
  rest_->queueFault("PATCH", "*/VirtualMedia/*", 400, -1, kBusy);
  Json::Value page = rest_->read(kSettingsPath);
  page.removeMember("StageRetryDelay");
  page["OperationMode"] = "Online";
  page["StageRetryCount"] = 1;
  rest_->seed(kSettingsPath, Json::writeString(Json::StreamWriterBuilder(), page));
  const Result r = run(false);
  EXPECT_EQ(r.result, 40);
  EXPECT_NE(
      r.printed.find("Mount attempt failed sleeping for 0 seconds before retry 1 out of total 1 retries."),
      std::string::npos)
      << r.printed;
  EXPECT_EQ(settings("RequestStatus"), "StageFailed");
}

// The outcome writer: a waiting schedule, failed dependencies, the detail's arguments.
TEST_F(StageGate, OutcomeWriterRows) {
  struct Case {
    const char* name;
    int schedule;  // schedule status number, 0 for none
    const char* option;
    const char* status;
    int detail;
    bool failedDependencies;
    const char* written;
    std::vector<std::string> ids;
  };
  const std::string dir = "quill.2.5.6.InsufficientDiskSpaceDetail /tmp/stagingdirectory,42";
  const Case cases[] = {
      {"waiting, retry at deploy time, a failure with a detail",
       2,
       "StageImmediatelyAndRetryAtDeployTime",
       "StageFailed",
       38,
       false,
       "Scheduled",
       {"quill.2.5.6.RetryStageAtScheduleTime", dir}},
      {"waiting, retry at deploy time, no detail",
       4,
       "stageimmediatelyandretryatdeploytime",
       "StageFailed",
       109,
       false,
       "Scheduled",
       {"quill.2.5.6.RetryStageAtScheduleTime"}},
      {"waiting, stage immediately", 6, "StageImmediately", "StageFailed", 38, false, "Scheduled", {dir}},
      {"waiting never changes Activated",
       2,
       "StageImmediatelyAndRetryAtDeployTime",
       "Activated",
       109,
       false,
       "Activated",
       {}},
      {"a deploy in progress",
       7,
       "StageImmediatelyAndRetryAtDeployTime",
       "StageFailed",
       109,
       false,
       "StageFailed",
       {}},
      {"a missed schedule is not active",
       3,
       "StageImmediatelyAndRetryAtDeployTime",
       "StageFailed",
       109,
       false,
       "StageFailed",
       {}},
      {"failed dependencies on a failure",
       0,
       "",
       "StageFailed",
       109,
       true,
       "StageFailed",
       {"quill.2.5.6.FailedDependencyComponent ,a.rpm,b.rpm"}},
      {"failed dependencies on Staged", 0, "", "Staged", 109, true, "Staged", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value schedule;
    schedule["Schedule"]["ScheduleOptions"] = c.option;
    merge(kSettingsPath, schedule);
    CRISInterface& ris = freshCache();
    if (c.schedule) ris.setScheduleStatus(c.schedule);
    CStageCommandExecutor stage(false, false, adapter_.get(), &ris, nullptr, security_, false, false);
    HIntentList failed;
    for (const char* name : {"a.rpm", "b.rpm"}) {
      HSharedPtr record(new CHIntent());
      record->setString(QStringLiteral("ComponentFileName"), QString::fromLatin1(name));
      failed << record;
    }
    stage.setFailedDependencies(c.failedDependencies, failed);
    QString status = QString::fromLatin1(c.status);
    int answer = -1;
    EXPECT_EQ(printedBy([&] {
                answer = stage.reportStageResult(
                    status, QStringLiteral("the outcome"), 37, false, c.detail,
                    {QStringLiteral("/tmp/stagingdirectory"), QStringLiteral("42")}, QString());
              }),
              "the outcome\n");
    EXPECT_EQ(answer, 37);
    EXPECT_EQ(status.toStdString(), c.written);
    EXPECT_EQ(settings("RequestStatus"), c.written);
    EXPECT_EQ(additionalIds(), c.ids);
  }
}

// A refused state write is the writer's answer: no text, and never the message code.
TEST_F(StageGate, FailedWriteIsTheAnswer) {
  rest_->queueFault("PATCH", "*/tarnquill/settings", 500, -1);
  CRISInterface& ris = freshCache();
  CStageCommandExecutor stage(false, false, adapter_.get(), &ris, nullptr, security_, false, false);
  QString status = QStringLiteral("Staged");
  int answer = -1;
  EXPECT_EQ(printedBy([&] {
              answer = stage.reportStageResult(status, QStringLiteral("Staged 1 components to [x]"), 33,
                                               false, 109, {}, QString());
            }),
            "");
  EXPECT_NE(answer, 33);
  EXPECT_NE(answer, 0);
}

}  // namespace

namespace {

class StageWrapUp : public quilltest::StageCase {
 protected:
  void SetUp() override {
    StageCase::SetUp();
    earlierProgramDirectory_ = CGlobal::applicationDirectory().path();
    earlierWorkingDirectory_ = QDir::currentPath();
    merge(kSettingsPath, parse(R"({"UriBaseline":"None","OperationMode":"Online"})"));
  }
  void TearDown() override {
    CGlobal::applicationDirectory().setPath(earlierProgramDirectory_);
    QDir::setCurrent(earlierWorkingDirectory_);
    StageCase::TearDown();
  }
  QString earlierProgramDirectory_;
  QString earlierWorkingDirectory_;
};

// The tool's earlier debug logs go by the absolute path the tool is given, whatever the
// process's working directory holds.
TEST_F(StageWrapUp, EarlierDebugLogsGoByTheirAbsolutePath) {
  quilltest::WriteWholeFile(hostRoot().path("/opt/quill/tmp/orrery/orrery_debug.log"), "old run");
  const std::string elsewhere = hostRoot().path("/work");
  quilltest::WriteWholeFile(elsewhere + "/orrery/keep.txt", "not the tool's");
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(elsewhere)));
  const Result r = run(false);
  EXPECT_EQ(r.result, 35);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(hostRoot().path("/opt/quill/tmp/orrery"))));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(elsewhere + "/orrery/keep.txt")));
}

// SaveLogs gathers the logs on every path, with the program's collector while no tool kit
// was staged.
TEST_F(StageWrapUp, SaveLogsAfterAnEarlyFailure) {
  const std::string program = hostRoot().path("/opt/quill/bin");
  quilltest::WriteWholeFile(program + "/gatherlogs.sh",
                            quilltest::ReadWholeFile(QUILL_FAKEHOST_DIR "/gatherlogs.sh"));
  ::chmod((program + "/gatherlogs.sh").c_str(), 0755);
  CGlobal::applicationDirectory().setPath(QString::fromStdString(program));
  struct Case {
    const char* name;
    bool saveLogs;
    size_t gathered;
  };
  const Case cases[] = {{"SaveLogs set", true, 1}, {"SaveLogs clear", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value members;
    members["SaveLogs"] = c.saveLogs;
    members["RequestStatus"] = "Pending";
    merge(kSettingsPath, members);
    const size_t before = update_->gatherlogsDirectories().size();
    const Result r = run(false);
    EXPECT_EQ(r.result, 35);
    const std::vector<std::string> dirs = update_->gatherlogsDirectories();
    ASSERT_EQ(dirs.size() - before, c.gathered);
    if (c.gathered) {
      EXPECT_EQ(QFileInfo(QString::fromStdString(dirs.back())).canonicalFilePath(),
                QFileInfo(QString::fromStdString(program)).canonicalFilePath());
    }
  }
}

// The reboot options the deploy will follow, before anything is staged; a staging
// directory that cannot be emptied ends the stage before "Staging".
TEST_F(StageWrapUp, RebootOptionsAndTheClearing) {
  struct Case {
    const char* name;
    const char* action;
    bool stagingPresent;
    const char* writtenAction;
    int result;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      {"IfNeeded is kept", "IfNeeded", true, "IfNeeded", 35, {"Staging", "StageFailed"}},
      {"No is kept", "No", true, "No", 35, {"Staging", "StageFailed"}},
      {"Always becomes IfNeeded", "Always", true, "IfNeeded", 35, {"Staging", "StageFailed"}},
      {"the comparison regards case", "ifneeded", true, "IfNeeded", 35, {"Staging", "StageFailed"}},
      {"no staging directory to empty", "IfNeeded", false, "IfNeeded", 34, {"StageFailed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(staging_);
    if (c.stagingPresent) quilltest::MakeDirs(staging_);
    Json::Value members;
    members["RequestStatus"] = "Pending";
    members["RebootOptions"]["Action"] = c.action;
    members["RebootOptions"]["DelaySeconds"] = 120;
    members["RebootOptions"]["RebootMessage"] = "later";
    merge(kSettingsPath, members);
    const Result r = run(false);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(writtenStates(), c.states);
    const Json::Value options = rest_->read(kSettingsPath)["RebootOptions"];
    EXPECT_EQ(options["Action"].asString(), c.writtenAction);
    const bool replaced = std::string(c.action) != c.writtenAction;
    EXPECT_EQ(options["DelaySeconds"].asInt(), replaced ? 60 : 120);
    EXPECT_EQ(options["RebootMessage"].asString(), replaced ? "Rebooting this server" : "later");
    if (c.result == 34) {
      EXPECT_NE(r.printed.find("Could not clear the staging directory. Staging failed"), std::string::npos);
    }
  }
}

}  // namespace
