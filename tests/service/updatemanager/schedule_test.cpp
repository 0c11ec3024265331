// The schedule executor, one pass at a time: the window on the controller's clock at its
// edges, the schedule options and their stage failures, the tests that the schedule is
// still the console's request, and the deploy at its time.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "installcommandexecutor.h"
#include "schedulecommandexecutor.h"
#include "stagecommandexecutor.h"
#include "umcase.h"

namespace {

using quilltest::AnsweringAs;

constexpr const char* kDateTimePath = "/redfish/v1/Managers/1/DateTime";
constexpr const char* kConsolePath =
    "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
// Stands both in the product's settings and, unless a case says otherwise, in the console's. Equal
// values mean that the console's request is unchanged.
constexpr const char* kBaseline = "http://appliance/baseline.iso";
// The controller's time in the tables below, and times past and ahead of it.
constexpr const char* kNow = "2026-01-05T10:00:00Z";
// Twenty minutes before the controller's time and so beyond the fifteen that still count as
// arrived: a schedule at this time is missed.
constexpr const char* kPassed = "2026-01-05T09:40:00Z";
constexpr const char* kAhead = "2026-01-05T10:30:00Z";
// A schedule by this requestor is given up when the console's baseline has changed by its time.
// One requested by TarnHelm deploys all the same.
constexpr const char* kAdministrator = "OS Administrator";

class Schedule : public quilltest::UpdateManagerCase {
 protected:
  struct Pass {
    // As the cases below use them: 1 idle, 2 pending, 3 given up, 4 waiting to stage and deploy, 5
    // waiting to retry after a failed stage, 6 staged and waiting to deploy, 7 in progress, 8
    // completed.
    int status = 2;  // the schedule status before the pass
    const char* option = "StageImmediately";
    const char* scheduled = kNow;
    const char* now = kNow;
    const char* state = "Scheduled";
    const char* mode = "AutoDeploy";
    // 33 is the answer the executor takes as success, for the stage as for the deploy. 14 (refused
    // for now) and 49 (tool running) leave the schedule alive for a later pass.
    int stageAnswer = 33;
    int deployAnswer = 33;
  };
  struct Outcome {
    int result = -1;
    int status = 0;  // after the pass
    int stageRuns = 0, deployRuns = 0;
  };
  // Seeds the product's settings, the mode and requestor, the console's request and the
  // controller's time, then runs one pass. The defaults describe a request that the console still
  // holds unchanged.
  Outcome pass(const Pass& p, const char* consoleState = "Scheduled",
               const char* requestor = "OS Administrator", const char* consoleBaseline = kBaseline) {
    merge(kSettingsPath, parse(std::string(R"({"RequestStatus":")") + p.state +
                               R"(","MessageID":"","AdditionalMessageIDs":[],
        "UriBaseline":")" + kBaseline +
                               R"(","Schedule":{"DateTime":")" + p.scheduled + R"(","ScheduleOptions":")" +
                               p.option + R"(","ScheduleStatus":"Waiting"}})"));
    merge(kRootPath, parse(std::string(R"({"Mode":")") + p.mode + R"(","SelfUpdateStatus":"Completed",
        "IsSelfUpdate":false,"OperationRequestor":")" +
                           requestor + "\"}"));
    merge(kConsolePath, parse(std::string(R"({"BaselineUri":")") + consoleBaseline +
                              R"(","InstallState":{"State":")" + consoleState + "\"}}"));
    rest_->seed(kDateTimePath, std::string(R"({"Id":"DateTime","DateTime":")") + p.now + "\"}");
    // Made after the seeding, so that the executor works on this pass's records and not on values
    // read for an earlier case.
    CRISInterface& ris = freshCache();
    ris.setScheduleStatus(p.status);
    // Has to come after the seeding and the status: statesWritten() is then left with what the
    // executor itself wrote.
    rest_->clearRequests();
    const QSharedPointer<AnsweringAs<CStageCommandExecutor>> stage(new AnsweringAs<CStageCommandExecutor>(
        true, false, adapter_.get(), &ris, nullptr, nullptr, false, false));
    stage->answer = p.stageAnswer;
    const QSharedPointer<AnsweringAs<CInstallCommandExecutor>> deploy(
        new AnsweringAs<CInstallCommandExecutor>(true, false, &ris, adapter_.get(), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, false, false, nullptr));
    deploy->answer = p.deployAnswer;
    CScheduleCommandExecutor executor(true, false, &ris, stage, deploy, false);
    Outcome o;
    // One call is one pass. The result is 0 with nothing to do, 1 while waiting or giving up, and
    // otherwise the answer of the stage or the deploy.
    o.result = executor.execute();
    o.status = ris.getScheduleStatus();
    o.stageRuns = stage->runs;
    o.deployRuns = deploy->runs;
    return o;
  }
};

// Whole minutes to the scheduled time: from 0 down to -15 it has arrived, at -16 it has
// passed, at 1 or more it is still ahead.
TEST_F(Schedule, TheWindowOnTheControllersClock) {
  // The difference is cut towards zero, not rounded down. 59 s ahead gives 0 and deploys, 60 s
  // gives 1 and waits; 15 min 59 s after gives -15 and still deploys, where rounding down would
  // give -16 and miss it.
  struct Case {
    const char* name;
    const char* now;
    const char* scheduled;
    bool deployed;
    int status;
    const char* logged;
  };
  const Case cases[] = {
      {"59 s ahead", "2026-01-05T10:00:00Z", "2026-01-05T10:00:59Z", true, 8,
       "Schedule time arrived with 0 minutes difference in scheduled time."},
      {"a minute ahead", "2026-01-05T10:00:00Z", "2026-01-05T10:01:00Z", false, 4,
       "Waiting .... 1 minutes left for schedule time."},
      {"15 min 59 s after", "2026-01-05T10:15:59Z", "2026-01-05T10:00:00Z", true, 8,
       "Schedule time arrived with -15 minutes difference in scheduled time."},
      {"16 min after", "2026-01-05T10:16:00Z", "2026-01-05T10:00:00Z", false, 3,
       "Scheduled time passed by 16 minutes."},
      // Instants: 15:30:30 at +05:30 is 10:00:30 UTC.
      {"an offset and a designator", "2026-01-05T15:30:30+05:30", "2026-01-05T10:00:00Z", true, 8,
       "Schedule time arrived with 0 minutes difference in scheduled time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    // With status 4 nothing is staged beforehand, so the outcome depends on the window alone.
    p.status = 4;
    p.now = c.now;
    p.scheduled = c.scheduled;
    const Outcome o = pass(p);
    EXPECT_EQ(o.deployRuns, c.deployed ? 1 : 0);
    EXPECT_EQ(o.status, c.status);
    // A deploy passes its own answer on. Waiting and missing both return 1 and differ in the
    // status, 4 against 3.
    EXPECT_EQ(o.result, c.deployed ? 33 : 1);
    EXPECT_TRUE(log_->contains(QString::fromLatin1(c.logged)));
    EXPECT_EQ(statesWritten(),
              c.status == 3 ? std::vector<std::string>{"ScheduleFailed"} : std::vector<std::string>{});
    // The message is set only when the schedule is missed; the other cases write no state to go
    // with it.
    if (c.status == 3) {
      EXPECT_EQ(settings("MessageID"), "ScheduleMissed");
    }
  }
}

// Without the controller's time nothing has arrived or passed: the schedule waits.
TEST_F(Schedule, AnUnreadableControllerTimeWaits) {
  Pass p;
  p.status = 4;
  // An hour before the seeded time. With a readable clock this schedule would be missed, so a
  // status that stays 4 shows that the time was not judged at all.
  p.scheduled = "2026-01-05T09:00:00Z";
  // Makes the read of the controller's time fail. The executor is left with an empty time, hence
  // the empty brackets in the log line below.
  rest_->queueFault("GET", "*/Managers/1/DateTime", 500, -1);
  const Outcome o = pass(p);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.deployRuns, 0);
  EXPECT_TRUE(statesWritten().empty());
  EXPECT_TRUE(log_->contains(QStringLiteral("Mira DateTime [] is not valid at this moment.")));
}

// A pending schedule: stage first by the option, or wait to deploy.
TEST_F(Schedule, APendingScheduleByItsOption) {
  // The scheduled time is judged before the stage: a passed or unreadable time ends the schedule
  // with no stage run. After a successful stage the time decides whether the same pass also
  // deploys (status 8) or leaves that to a later one (status 6).
  struct Case {
    const char* name;
    const char* option;
    const char* scheduled;
    int stageAnswer;
    int result;
    int status;
    int stageRuns, deployRuns;
    std::vector<std::string> states;
    const char* messageId;
    std::vector<std::string> additional;
  };
  // Answers 14 and 49 keep status 2, so the next pass stages again. Answer 45 gives the schedule
  // up with status 3, unless the option allows a retry at the deploy time, which leads to status 5
  // and writes no failure. One option is in lower case because letter case must not matter.
  const Case cases[] = {
      {"staged, time ahead", "StageImmediately", kAhead, 33, 33, 6, 1, 0, {}, "", {}},
      {"staged, time reached", "StageImmediately", kNow, 33, 33, 8, 1, 1, {}, "", {}},
      {"stage refused for now", "StageImmediately", kAhead, 14, 14, 2, 1, 0, {}, "", {}},
      {"tool running", "StageImmediatelyAndRetryAtDeployTime", kAhead, 49, 49, 2, 1, 0, {}, "", {}},
      {"stage fails",
       "StageImmediately",
       kAhead,
       45,
       45,
       3,
       1,
       0,
       {"ScheduleFailed"},
       "TARNORRERYExecutionError",
       {"quill.2.5.6.TARNORRERYExecutionError"}},
      // A code without a message key: the status is given up, the stage's state stays.
      {"stage fails without a message", "StageImmediately", kAhead, 1, 1, 3, 1, 0, {}, "", {}},
      {"stage fails, retry at the time",
       "stageimmediatelyandretryatdeploytime",
       kAhead,
       45,
       45,
       5,
       1,
       0,
       {},
       "",
       {}},
      {"along with the deploy, ahead",
       "StageAlongWithDeploy",
       "2026-01-05T10:05:00Z",
       33,
       1,
       4,
       0,
       0,
       {},
       "",
       {}},
      {"along with the deploy, arrived", "StageAlongWithDeploy", kNow, 33, 33, 8, 0, 1, {}, "", {}},
      {"time already passed",
       "StageImmediately",
       kPassed,
       33,
       1,
       3,
       0,
       0,
       {"ScheduleFailed"},
       "ScheduleMissed",
       {"quill.2.5.6.ScheduleMissed"}},
      {"time not valid",
       "StageImmediately",
       "tomorrow",
       33,
       1,
       3,
       0,
       0,
       {"ScheduleFailed"},
       "InvalidScheduleTime",
       {"quill.2.5.6.InvalidScheduleTime tomorrow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    p.option = c.option;
    p.scheduled = c.scheduled;
    p.stageAnswer = c.stageAnswer;
    // Goes with status 2, the default of the pass: a request taken over but not yet staged.
    p.state = "Pending";
    const Outcome o = pass(p);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.stageRuns, c.stageRuns);
    EXPECT_EQ(o.deployRuns, c.deployRuns);
    EXPECT_EQ(statesWritten(), c.states);
    // Here the message is the bare key. The additional ids carry the registry's prefix and, after
    // a space, the arguments, as in the case with "tomorrow".
    EXPECT_EQ(settings("MessageID"), c.messageId);
    EXPECT_EQ(additionalIds(), c.additional);
  }
}

// At its time a waiting schedule deploys, unless the deploy state or the console's
// request no longer allows it.
TEST_F(Schedule, AWaitingScheduleAtItsTime) {
  // Two tests guard a waiting schedule: whether the deploy state can still be deployed, and
  // whether the console still holds the same request. Failing either ends in status 3 with the
  // missed message and without a deploy.
  struct Case {
    const char* name;
    int status;
    const char* state;
    const char* scheduled;
    const char* consoleState;
    const char* requestor;
    const char* consoleBaseline;  // null: the product's own
    int deployAnswer;
    int result;
    int statusAfter;
    int deployRuns;
    std::vector<std::string> additional;
    // Last and with a default, so that just the one case that expects the state to be written
    // needs to name it.
    bool scheduleFailed = false;  // "ScheduleFailed" written
  };
  const std::vector<std::string> missed{"quill.2.5.6.ScheduleMissed"};
  // A deploy that cannot run yet keeps the schedule waiting: answer 49 turns status 5 into 4,
  // answer 14 leaves 6 as it is. Answer 73 completes the schedule just as 33 does. While the time
  // is still ahead, the console's state is tested, with its letter case, but a changed baseline
  // does not count yet.
  const Case cases[] = {
      {"waiting to stage and deploy",
       4,
       "Scheduled",
       kNow,
       "Scheduled",
       kAdministrator,
       nullptr,
       33,
       33,
       8,
       1,
       {}},
      {"retry after a failed stage, state not deployable", 5, "StageFailed", kNow, "Scheduled",
       kAdministrator, nullptr, 49, 1, 3, 0, missed},
      {"retry, tool running", 5, "Staged", kNow, "Scheduled", kAdministrator, nullptr, 49, 49, 4, 1, {}},
      {"deploy state installing", 4, "Installing", kNow, "Scheduled", kAdministrator, nullptr, 33, 1, 3, 0,
       missed},
      {"waiting to deploy", 6, "Staged", kNow, "Staged", kAdministrator, nullptr, 73, 73, 8, 1, {}},
      {"waiting to deploy, refused for now",
       6,
       "Staged",
       kNow,
       "Staged",
       kAdministrator,
       nullptr,
       14,
       14,
       6,
       1,
       {}},
      {"the console's own schedule, baseline changed",
       6,
       "Staged",
       kNow,
       "Staged",
       "TarnHelm",
       "http://elsewhere/b.iso",
       33,
       33,
       8,
       1,
       {}},
      {"baseline changed", 6, "Staged", kNow, "Staged", kAdministrator, "http://elsewhere/b.iso", 33, 1, 3, 0,
       missed, true},
      {"ahead, an on-demand deploy ran", 4, "Activated", kAhead, "Activated", kAdministrator, nullptr, 33, 1,
       3, 0, missed},
      {"ahead, console state pending in lower case", 6, "Staged", kAhead, "pending", kAdministrator, nullptr,
       33, 1, 3, 0, missed},
      {"ahead, still the console's",
       6,
       "Staged",
       kAhead,
       "Pending",
       kAdministrator,
       "http://elsewhere/b.iso",
       33,
       1,
       6,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    p.status = c.status;
    p.state = c.state;
    p.scheduled = c.scheduled;
    p.deployAnswer = c.deployAnswer;
    // A null baseline stands for the product's own, so that the two agree.
    const Outcome o = pass(p, c.consoleState, c.requestor, c.consoleBaseline ? c.consoleBaseline : kBaseline);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.status, c.statusAfter);
    EXPECT_EQ(o.deployRuns, c.deployRuns);
    // Reported for each schedule given up here, also where no state is written. The two checks
    // together tell a changed request from a state that another run had already set.
    EXPECT_EQ(additionalIds(), c.additional);
    // Given up otherwise, the deploy state is the one the on-demand run or the stage left.
    EXPECT_EQ(statesWritten(),
              c.scheduleFailed ? std::vector<std::string>{"ScheduleFailed"} : std::vector<std::string>{});
  }
}

// Outside the automatic-deploy modes a schedule is only reported on; the statuses without
// work leave everything as it is.
TEST_F(Schedule, OtherModesAndStatuses) {
  // The mode is compared without regard to letter case, hence the spellings "ondemand" and
  // "autodeploy". On demand, a passed schedule is failed, while one still ahead keeps its status
  // and only gets a message that the mode does not support it.
  struct Case {
    const char* name;
    const char* mode;
    int status;
    const char* state;
    const char* scheduled;
    int result;
    int statusAfter;
    int deployRuns;
    std::vector<std::string> states;
    std::vector<std::string> additional;
  };
  // Status 7 skips the window: with the state Staged it deploys even though the time has passed by
  // 20 minutes, and with Installing it leaves the running deploy alone and returns 0.
  const Case cases[] = {
      {"on demand, passed",
       "OnDemand",
       4,
       "Scheduled",
       kPassed,
       0,
       3,
       0,
       {"ScheduleFailed"},
       {"quill.2.5.6.ScheduleMissed"}},
      {"on demand, ahead",
       "ondemand",
       4,
       "Scheduled",
       kAhead,
       0,
       4,
       0,
       {},
       {"quill.2.5.6.UnsupportedModeForSchedule"}},
      {"in progress, the self-update done", "AutoDeployReboot", 7, "Staged", kPassed, 33, 8, 1, {}, {}},
      {"in progress", "autodeploy", 7, "Installing", kPassed, 0, 7, 0, {}, {}},
      {"idle", "AutoDeploy", 1, "Scheduled", kNow, 0, 1, 0, {}, {}},
      {"given up", "AutoDeploy", 3, "Scheduled", kNow, 0, 3, 0, {}, {}},
      {"completed", "AutoDeploy", 8, "Scheduled", kNow, 0, 8, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    p.mode = c.mode;
    p.status = c.status;
    p.state = c.state;
    p.scheduled = c.scheduled;
    const Outcome o = pass(p);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.status, c.statusAfter);
    EXPECT_EQ(o.deployRuns, c.deployRuns);
    // None of these cases may stage, not even the one that goes on to deploy.
    EXPECT_EQ(o.stageRuns, 0);
    EXPECT_EQ(statesWritten(), c.states);
    EXPECT_EQ(additionalIds(), c.additional);
  }
}

}  // namespace
