// The recover executor: an interrupted stage or deploy set to its failed or rescheduled
// state by the schedule held at the time, the deploy-finish step for a self-update whose
// tool left its install details, and nothing written while the tool still runs.
#include <gtest/gtest.h>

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

// An interrupted deploy is failed only once its tool no longer runs.
TEST_F(Recover, AnInterruptedDeploy) {
  enum class Tool { kNone, kService, kRecordedProcess };
  struct Case {
    const char* name;
    bool selfUpdate;
    bool installDetails;
    Tool tool;
    int result;
    std::vector<std::string> states;
    int finishRuns;
    bool selfUpdateAfter;
  };
  const Case cases[] = {
      {"deploy", false, false, Tool::kNone, 57, {"InstallFailed"}, 0, false},
      {"deploy, the tool's service runs", false, false, Tool::kService, 27, {}, 0, false},
      {"deploy, the recorded tool runs", false, false, Tool::kRecordedProcess, 27, {}, 0, false},
      // The install details come first, even while the tool runs.
      {"self-update with install details", true, true, Tool::kService, 27, {}, 1, true},
      {"self-update, the tool runs", true, false, Tool::kService, 27, {}, 0, true},
      {"self-update, nothing left", true, false, Tool::kNone, 57, {"InstallFailed"}, 0, false},
  };
  const std::string directory = hostRoot().path("/opt/tool");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed("installing");
    Json::Value root;
    root["IsSelfUpdate"] = c.selfUpdate;
    root["TARNORRERYPID"] = 0;
    std::unique_ptr<quilltest::FakeOrrery::Process> tool;
    if (c.tool == Tool::kService) {
      tool = orrery_->startLingering(quilltest::FakeOrrery::install(directory, "orrery_service_x64"));
    } else if (c.tool == Tool::kRecordedProcess) {
      tool = orrery_->startLingering(quilltest::FakeOrrery::install(directory, "orrery_bin_x64"));
      root["TARNORRERYPID"] = static_cast<Json::Int>(tool->pid());
    }
    merge(kRootPath, root);
    const QString details = CTarnOrreryAdapter::installDetailsFilePath(true);
    QFile::remove(details);
    if (c.installDetails) quilltest::WriteWholeFile(details.toStdString(), "<InstallDetails/>");
    const Run r = recover();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(statesWritten(), c.states);
    if (!c.states.empty()) {
      EXPECT_EQ(settings("MessageID"), "RecoveryDeployFailed");
    }
    EXPECT_EQ(r.finishRuns, c.finishRuns);
    EXPECT_EQ(rest_->read(kRootPath)["IsSelfUpdate"].asBool(), c.selfUpdateAfter);
  }
}

// Nothing to recover, or not the one to recover it: nothing is written.
TEST_F(Recover, NothingIsWrittenWithoutAnInterruptedRun) {
  struct Case {
    const char* name;
    const char* state;
    bool runByService;
  };
  const Case cases[] = {
      {"staged", "Staged", true},
      {"idle", "Idle", true},
      {"activated", "Activated", true},
      // Outside the service another instance may be the one still at work.
      {"staging, not the service", "Staging", false},
      {"installing, not the service", "Installing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(c.state);
    const Run r = recover(1, false, c.runByService);
    EXPECT_EQ(r.result, 27);
    EXPECT_TRUE(statesWritten().empty());
    EXPECT_EQ(r.finishRuns, 0);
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
