// The recover executor: an interrupted stage or deploy set to its failed or rescheduled
// state by the schedule held at the time, the deploy-finish step for a deploy whose
// recorded tool left its install details, and nothing written while the tool or another
// process of the product still stages or deploys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "installfinishcommandexecutor.h"
#include "recovercommandexecutor.h"
#include "umcase.h"

namespace {

class AnsweringFinish : public CInstallFinishCommandExecutor {
 public:
  explicit AnsweringFinish(CRISInterface* ris)
      : CInstallFinishCommandExecutor(true, true, ris, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      QStringLiteral("1"), false, false, false, nullptr) {}
  int execute() override {
    ++runs;
    return 33;
  }
  int runs = 0;
};

class Recover : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    layKit(Naming::kNewer);
    merge(kRootPath, parse(R"({"IsSelfUpdate":false,"TARNORRERYPID":0})"));
  }

  struct Run {
    int result = -1;
    int finishRuns = 0;
  };
  Run recover(int scheduleStatus = 1, bool kestrel = false, bool runByService = true) {
    CRISInterface& ris = freshCache();
    ris.setScheduleStatus(scheduleStatus);
    rest_->clearRequests();
    const QSharedPointer<AnsweringFinish> finish(new AnsweringFinish(&ris));
    CRecoverCommandExecutor executor(runByService, false, &ris, adapter_.get(), finish, kestrel);
    Run r;
    r.result = executor.execute();
    r.finishRuns = finish->runs;
    return r;
  }
  bool mediaEjected() const {
    for (const auto& r : rest_->requests())
      if (QString::fromStdString(r.path).contains(QLatin1String("VirtualMedia"), Qt::CaseInsensitive))
        return true;
    return false;
  }
  void seed(const char* state, const char* option = "StageImmediatelyAndRetryAtDeployTime") {
    merge(kSettingsPath, parse(std::string(R"({"RequestStatus":")") + state + R"(","MessageID":"",
        "Schedule":{"DateTime":"2026-01-05T10:00:00Z","ScheduleOptions":")" +
                               option + "\"}}"));
  }
};

// An interrupted stage: the schedule that was waiting for it decides the state written.
TEST_F(Recover, AnInterruptedStage) {
  struct Case {
    const char* name;
    const char* state;
    int scheduleStatus;
    const char* option;
    bool kestrel;
    const char* written;
    std::vector<std::string> additional;
    bool ejected;
  };
  const Case cases[] = {
      {"no schedule", "staging", 1, "StageImmediately", false, "StageFailed", {}, false},
      {"schedule in progress",
       "Staging",
       7,
       "StageImmediatelyAndRetryAtDeployTime",
       false,
       "StageFailed",
       {},
       false},
      {"waiting, retry at the deploy time",
       "Staging",
       2,
       "stageimmediatelyandretryatdeploytime",
       false,
       "Scheduled",
       {"quill.2.5.6.RetryStageAtScheduleTime"},
       true},
      {"waiting, retry at the deploy time, offline",
       "Staging",
       4,
       "StageImmediatelyAndRetryAtDeployTime",
       true,
       "Scheduled",
       {"quill.2.5.6.RetryStageAtScheduleTime"},
       false},
      {"waiting, another option",
       "Staging",
       6,
       "StageImmediately",
       false,
       "ScheduleFailed",
       {"quill.2.5.6.ScheduleMissed"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(c.state, c.option);
    const Run r = recover(c.scheduleStatus, c.kestrel);
    EXPECT_EQ(r.result, 56);
    EXPECT_EQ(statesWritten(), std::vector<std::string>{c.written});
    EXPECT_EQ(settings("MessageID"), "RecoveryStageFailed");
    EXPECT_EQ(additionalIds(), c.additional);
    EXPECT_EQ(mediaEjected(), c.ejected);
    EXPECT_EQ(r.finishRuns, 0);
  }
  EXPECT_TRUE(
      log_->contains(QStringLiteral("Successfully recovered from staging; state set to StageFailed")));
}

// An interrupted deploy: finished from its tool's complete results when the tool it
// recorded has ended, failed when nothing runs and nothing of this deploy was reported,
// and left alone while any process of the tool runs.
TEST_F(Recover, AnInterruptedDeploy) {
  enum class Tool { kNone, kService, kRecorded, kUnrecorded, kRecordedEnded, kRecordedNotListed, kIdReused };
  enum class Details { kNone, kComplete, kCut };
  struct Case {
    const char* name;
    bool selfUpdate;
    Details details;
    Tool tool;
    int result;
    std::vector<std::string> states;
    int finishRuns;
    bool selfUpdateAfter;
  };
  const std::vector<std::string> failed{"InstallFailed"};
  const Case cases[] = {
      {"deploy, nothing recorded", false, Details::kNone, Tool::kNone, 57, failed, 0, false},
      {"deploy, the tool's service runs", false, Details::kNone, Tool::kService, 27, {}, 0, false},
      {"deploy, the recorded tool runs", false, Details::kNone, Tool::kRecorded, 27, {}, 0, false},
      {"deploy, a tool runs that was not recorded",
       false,
       Details::kNone,
       Tool::kUnrecorded,
       27,
       {},
       0,
       false},
      // A live id the listing does not show may still be the tool.
      {"deploy, the recorded id is not listed",
       false,
       Details::kComplete,
       Tool::kRecordedNotListed,
       27,
       {},
       0,
       false},
      {"deploy, the recorded tool ended with its results",
       false,
       Details::kComplete,
       Tool::kRecordedEnded,
       27,
       {},
       1,
       false},
      {"deploy, the recorded tool ended, its results cut short", false, Details::kCut, Tool::kRecordedEnded,
       57, failed, 0, false},
      // Without a record no report can be this deploy's: the deploy removes earlier ones first.
      {"deploy, results but no tool recorded", false, Details::kComplete, Tool::kNone, 57, failed, 0, false},
      // The id now names another program: the tool has ended.
      {"deploy, the recorded id was given to another program", false, Details::kNone, Tool::kIdReused, 57,
       failed, 0, false},
      {"self-update, the recorded tool ended with its results",
       true,
       Details::kComplete,
       Tool::kRecordedEnded,
       27,
       {},
       1,
       true},
      {"self-update, the tool runs", true, Details::kComplete, Tool::kService, 27, {}, 0, true},
      {"self-update, results but no tool recorded", true, Details::kComplete, Tool::kNone, 57, failed, 0,
       false},
      {"self-update, nothing left", true, Details::kNone, Tool::kNone, 57, failed, 0, false},
  };
  const std::string directory = hostRoot().path("/opt/tool");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed("installing");
    Json::Value members;
    members["IsSelfUpdate"] = c.selfUpdate;
    members["TARNORRERYPID"] = 0;
    std::unique_ptr<quilltest::FakeOrrery::Process> tool;
    const auto start = [&](const char* program) {
      tool = orrery_->startLingering(quilltest::FakeOrrery::install(directory, program));
    };
    switch (c.tool) {
      case Tool::kNone:
        break;
      case Tool::kService:
        start("orrery_service_x64");
        break;
      case Tool::kUnrecorded:
        start("orrery_bin_x64");
        break;
      case Tool::kRecorded:
      case Tool::kRecordedEnded:
      case Tool::kRecordedNotListed:
        start("orrery_bin_x64");
        members["TARNORRERYPID"] = static_cast<Json::Int>(tool->pid());
        if (c.tool == Tool::kRecordedEnded) tool->end();
        if (c.tool == Tool::kRecordedNotListed)
          QFile::remove(QString::fromStdString(host_->stateDir() + "/procs/" + std::to_string(tool->pid())));
        break;
      case Tool::kIdReused:
        members["TARNORRERYPID"] = static_cast<Json::Int>(ownProcessListed());
        break;
    }
    merge(kRootPath, members);
    const QString details = CTarnOrreryAdapter::installDetailsFilePath(true);
    QFile::remove(details);
    if (c.details != Details::kNone)
      quilltest::WriteWholeFile(details.toStdString(),
                                c.details == Details::kComplete
                                    ? "<InstallDetails><NodeReturnCode>1</NodeReturnCode>"
                                      "</InstallDetails>"
                                    : "<InstallDetails><NodeReturn");
    const Run r = recover();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(statesWritten(), c.states);
    if (!c.states.empty()) {
      EXPECT_EQ(settings("MessageID"), "RecoveryDeployFailed");
      EXPECT_EQ(root("TARNORRERYPID"), "0");
    }
    EXPECT_EQ(r.finishRuns, c.finishRuns);
    EXPECT_EQ(rest_->read(kRootPath)["IsSelfUpdate"].asBool(), c.selfUpdateAfter);
    if (tool) tool->end();
  }
}

// Nothing to recover, or not the one to recover it: nothing is written.
TEST_F(Recover, NothingIsWrittenWithoutAnInterruptedRun) {
  const std::string anotherStage =
      "WID     CID     World Name                      Command\n"
      "4321    4321    quill                           /opt/quill/bin/quill -Stage\n";
  struct Case {
    const char* name;
    const char* state;
    bool runByService;
    std::string listing;  // what ps shows, when not the fake host's own
    int listingRc;
  };
  const Case cases[] = {
      {"staged", "Staged", true, "", 0},
      {"idle", "Idle", true, "", 0},
      {"activated", "Activated", true, "", 0},
      // Another instance may be the one still at work, whoever asks.
      {"staging while another command stages", "Staging", true, anotherStage, 0},
      {"installing while another command stages", "Installing", true, anotherStage, 0},
      {"staging while another command stages, not the service", "Staging", false, anotherStage, 0},
      {"the processes cannot be listed", "Installing", true, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(c.state);
    if (!c.listing.empty() || c.listingRc != 0) host_->answer("ps", "", c.listing, c.listingRc);
    const Run r = recover(1, false, c.runByService);
    EXPECT_EQ(r.result, 27);
    EXPECT_TRUE(statesWritten().empty());
    EXPECT_EQ(r.finishRuns, 0);
    host_->clearAnswer("ps", "");
  }
}

// Outside the service the recovery is the same once nobody else is at work.
TEST_F(Recover, OutsideTheServiceNobodyElseAtWork) {
  for (const char* state : {"Staging", "Installing"}) {
    SCOPED_TRACE(state);
    seed(state);
    const Run r = recover(1, false, false);
    EXPECT_EQ(r.result, std::string(state) == "Staging" ? 56 : 57);
    EXPECT_EQ(statesWritten().size(), 1u);
  }
}

// A state that could not be written is no recovery: its code comes back and a
// self-update keeps its flag for the next try.
TEST_F(Recover, AFailedStateWriteIsItsCode) {
  seed("Installing");
  merge(kRootPath, parse(R"({"IsSelfUpdate":true})"));
  rest_->queueFault("PATCH", "*/tarnquill/settings", 500, -1);
  const Run r = recover();
  EXPECT_NE(r.result, 0);
  EXPECT_NE(r.result, 57);
  EXPECT_TRUE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
  EXPECT_FALSE(log_->contains(QStringLiteral("Successfully recovered from installing")));
}

}  // namespace
