// The automatic pass against the simulated controller: the service state, the update
// mode and what the pass does in each, the deploy rule of the automatic modes, the
// recovery of an interrupted initialisation, and the hand-overs to the executors.
#include <gtest/gtest.h>
#include <unistd.h>

#include "servicecase.h"

namespace {

using quilltest::kQueuePath;
using quilltest::kRootPath;
using quilltest::kSettingsPath;
using quilltest::SameFlags;
using Flags = CServiceExecutorSource::Flags;

// The fixture adds nothing of its own to the base case; it gives these tests their suite name. The
// tests drive app_ directly and judge it by what rest_ holds, what source_ was asked for and what
// was logged.
class ServicePass : public quilltest::ServiceCase {};

// Each row seeds both pages and the queue, runs a single pass and checks its traces: the state
// write, the logged mode, the factory request and the reboot options. A new update mode needs a
// row here that names all of these results.
TEST_F(ServicePass, ActsOnTheUpdateMode) {
  struct Case {
    const char* name;
    const char* mode;
    bool queuedUpdates;
    std::vector<std::string> tasks;
    const char* rebootAction;  // Settings.RebootOptions.Action before the pass
    const char* messageId;     // Settings.MessageID before the pass
    const char* serviceState;  // written by the pass
    // Held as an int because the log shows the mode as a number: 'R' is expected as "82." and 'S'
    // as "83.". The closing full stop in the expected text keeps a longer number from matching.
    int updateMode;
    const char* text;         // logged by the pass
    int executorId;           // asked of the factory; 0: none
    const char* rebootAfter;  // RebootOptions.Action at the controller after the pass
  };
  // The on-demand rows end in Disabled and the automatic ones in Running, whatever the queue
  // holds. A waiting task gives 'S' even behind a finished one, as with {"Complete", "Pending"},
  // and a running one gives 'U'. The 'S' rows show that the executor follows from Mode: 4 for
  // AutoDeploy, 5 for AutoDeployReboot, none for AutoStage.
  const std::vector<Case> cases = {
      {"ondemand in lower case, queue off",
       "ondemand",
       false,
       {},
       "IfNeeded",
       "",
       "Disabled",
       'R',
       "A legacy update is initiated on a VMWare system. Skipping the request",
       0,
       "IfNeeded"},
      {"queue on and empty",
       "OnDemand",
       true,
       {},
       "IfNeeded",
       "",
       "Disabled",
       'Q',
       "No action needed, firmware deployment request is empty and Mira queue is empty.",
       0,
       "IfNeeded"},
      {"automatic deploy, a task waits",
       "AutoDeploy",
       true,
       {"Pending"},
       "IfNeeded",
       "",
       "Running",
       'S',
       "Performing deployment",
       4,
       "IfNeeded"},
      {"automatic deploy with reboot, a task waits",
       "AutoDeployReboot",
       true,
       {"Complete", "Pending"},
       "IfNeeded",
       "",
       "Running",
       'S',
       "Performing deployment",
       5,
       "IfNeeded"},
      {"automatic deploy, a task runs",
       "AutoDeploy",
       true,
       {"InProgress"},
       "IfNeeded",
       "",
       "Running",
       'U',
       "Performing deployment",
       4,
       "IfNeeded"},
      {"automatic stage, a task waits",
       "AutoStage",
       true,
       {"Pending"},
       "IfNeeded",
       "",
       "Running",
       'S',
       "auto mode is AutoStage : nothing to be done",
       0,
       "IfNeeded"},
      {"queue finished, reboot always",
       "AutoDeploy",
       true,
       {"Complete"},
       "Always",
       "MiraQueuedUpdateCompleted",
       "Running",
       'V',
       "No action needed, Mira queued firmware/software update is completed.",
       0,
       "IfNeeded"},
      {"queue finished, reboot no",
       "AutoDeploy",
       true,
       {"Complete"},
       "No",
       "MiraQueuedUpdateCompleted",
       "Running",
       'V',
       "No action needed, Mira queued firmware/software update is completed.",
       0,
       "No"},
      {"queue finished, ifneeded in other letters",
       "AutoDeploy",
       true,
       {"Complete"},
       "ifneeded",
       "MiraQueuedUpdateCompleted",
       "Running",
       'V',
       "No action needed, Mira queued firmware/software update is completed.",
       0,
       "IfNeeded"},
  };
  for (const Case& c : cases) {
    // The rows share one controller, so every value a former pass may have changed is set back
    // here. "Stopped" differs from each expected state, which makes the state write visible, and
    // the empty LastOperationTime proves later that the pass stamped it.
    SCOPED_TRACE(c.name);
    merge(kRootPath, Parse(std::string(R"({"Mode":")") + c.mode +
                           R"(","ServiceState":"Stopped","LastOperationTime":"",)"
                           R"("OperationRequestor":"OS Administrator"})"));
    // The delay of 120 and the message differ from the values checked after a reset, 60 and
    // "Rebooting this server", so a match can't come from the seed itself.
    merge(kSettingsPath,
          Parse(std::string(R"({"OperationMode":"Online","RequestStatus":"Idle","MessageID":")") +
                c.messageId + R"(","EnableMiraQueuedUpdates":)" + (c.queuedUpdates ? "true" : "false") +
                R"(,"RebootOptions":{"Action":")" + c.rebootAction +
                R"(","DelaySeconds":120,"RebootMessage":"Rebooting later"}})"));
    seedQueue(c.tasks);
    makeApplication(false);
    // Requests recorded up to here, while the row was set up, are dropped. The exact counts below
    // then speak of the pass alone.
    source_->requests.clear();
    rest_->clearRequests();

    app_->runAutoMode();

    // Comparing the whole list also fixes the number of writes: a pass that wrote the same state
    // twice, or another state in between, would fail even though the page ends up right.
    EXPECT_EQ(writes("tarnquill", "ServiceState"), std::vector<std::string>{c.serviceState});
    EXPECT_EQ(rest_->read(kRootPath)["ServiceState"].asString(), c.serviceState);
    EXPECT_FALSE(rest_->read(kRootPath)["LastOperationTime"].asString().empty());
    EXPECT_TRUE(logged("Mode of update is detected as " + std::to_string(c.updateMode) + "."));
    EXPECT_TRUE(logged(c.text));
    if (c.executorId == 0) {
      EXPECT_TRUE(source_->requests.empty());
    } else {
      // The assertion stops the test before the index below could reach into an empty vector.
      ASSERT_EQ(source_->requests.size(), 1u);
      EXPECT_EQ(source_->requests[0].id, c.executorId);
      // Run by the service, not silent, in the queued mode.
      EXPECT_TRUE(SameFlags(source_->requests[0].flags, Flags{true, false, false, true}));
      EXPECT_TRUE(source_->requests[0].parameters.empty());
    }
    const Json::Value reboot = rest_->read(kSettingsPath)["RebootOptions"];
    EXPECT_EQ(reboot["Action"].asString(), c.rebootAfter);
    // The comparison is by content and by letter case. "ifneeded" against "IfNeeded" therefore
    // counts as changed and expects the full reset, while "No" against "No" takes the other
    // branch.
    if (std::string(c.rebootAfter) != c.rebootAction) {
      EXPECT_EQ(reboot["DelaySeconds"].asInt(), 60);
      EXPECT_EQ(reboot["RebootMessage"].asString(), "Rebooting this server");
    } else {
      // An unchanged action alone would not show whether the pass rewrote the same value, so the
      // absence of a write is checked as well.
      EXPECT_TRUE(writes("tarnquill/settings", "RebootOptions").empty());
    }
  }
}

// A waiting task that the administrator asked for starts from a clean request; one that
// another requestor placed keeps its request as it stands.
TEST_F(ServicePass, AWaitingTaskOfTheAdministratorResetsTheRequest) {
  struct Case {
    const char* requestor;
    std::vector<std::string> requestStatusWrites;
  };
  // Both rows start from the same staged request and the same waiting task; the requestor is the
  // one difference, so it alone explains whether "Idle" is written.
  const std::vector<Case> cases = {{"OS Administrator", {"Idle"}}, {"Mira Lantern", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestor);
    merge(kRootPath,
          Parse(std::string(R"({"Mode":"AutoDeploy","OperationRequestor":")") + c.requestor + "\"}"));
    // "Staged" serves both rows: it differs from "Idle", so a reset shows up as a write, and it is
    // a state from which another requestor's deploy may start.
    merge(kSettingsPath, Parse(R"({"OperationMode":"Online","EnableMiraQueuedUpdates":true,)"
                               R"("RequestStatus":"Staged","UriBaseline":"None"})"));
    seedQueue({"Pending"});
    makeApplication(false);
    source_->requests.clear();
    rest_->clearRequests();
    app_->runAutoMode();
    // 83 is the character code of 'S', the mode for a waiting task, here written out as the log
    // shows it.
    EXPECT_TRUE(logged("Mode of update is detected as 83."));
    EXPECT_EQ(writes("tarnquill/settings", "RequestStatus"), c.requestStatusWrites);
    EXPECT_EQ(rest_->read(kRootPath)["OperationRequestor"].asString(), c.requestor);
    // Either way the task goes to the deploy: the administrator's always, the other
    // requestor's because its request is staged.
    ASSERT_EQ(source_->requests.size(), 1u);
    EXPECT_EQ(source_->requests[0].id, 4);
  }
}

TEST_F(ServicePass, AnUnreadableQueueLeavesTheModeUndetermined) {
  merge(kRootPath, Parse(R"({"Mode":"AutoDeploy","OperationRequestor":"OS Administrator"})"));
  merge(kSettingsPath, Parse(R"({"OperationMode":"Online","EnableMiraQueuedUpdates":true})"));
  seedQueue({"Pending"});
  // The queue does hold a waiting task, which with these settings would give mode 83. Failing the
  // expanded read with a 500 shows that the pass does not take an unreadable queue for an empty
  // one and starts no executor.
  rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", 500, -1);
  app_->runAutoMode();
  EXPECT_TRUE(logged("Mode of update is detected as 1."));
  EXPECT_TRUE(logged("Not able to determine the update mode"));
  EXPECT_TRUE(source_->requests.empty());
}

// The first pass after the service started gives a stage or deploy a restart cut short to
// the recover executor, on the update manager's road only: in the queued modes the deploy
// state may be the console's copy for the queue. Later passes do not ask again.
TEST_F(ServicePass, TheFirstPassRecoversAStageOrDeployCutShort) {
  struct Case {
    const char* name;
    const char* requestStatus;
    bool queuedUpdates;
    bool queueUnreadable;
    bool recovered;
  };
  // The first two rows recover by different roads: an undetermined mode with queued updates on,
  // and queued updates switched off. The third has the same "Installing" as the first but a
  // readable queue, and the fourth the same unreadable queue but a status that needs no recovery.
  const Case cases[] = {
      {"installing, the mode undetermined", "Installing", true, true, true},
      {"staging in other letters, queued updates off", "staging", false, false, true},
      {"installing while a task waits", "Installing", true, false, false},
      {"staged, the mode undetermined", "Staged", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kRootPath, Parse(R"({"Mode":"OnDemand","OperationRequestor":"OS Administrator"})"));
    Json::Value settings;
    settings["OperationMode"] = "Online";
    settings["RequestStatus"] = c.requestStatus;
    settings["EnableMiraQueuedUpdates"] = c.queuedUpdates;
    merge(kSettingsPath, settings);
    seedQueue({"Pending"});
    if (c.queueUnreadable) rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", 500, -1);
    makeApplication(false);
    source_->requests.clear();
    // The recover executor is made and answers 56, a failure code. A recovered row still expects
    // one request after two passes, so a failed recovery is not tried again either.
    source_->answers[18] = {true, 56, nullptr};

    // Both passes run on the same application object, since the rule concerns the first pass of a
    // started service. Building a new one in between would make the second pass a first one again.
    app_->runAutoMode();
    app_->runAutoMode();

    int recoveries = 0;
    for (const quilltest::RecordingSource::Request& r : source_->requests) {
      // The passes may ask for other executors too; those are no concern of this test, so just the
      // requests with id 18 are counted.
      if (r.id != 18) continue;
      ++recoveries;
      EXPECT_TRUE(SameFlags(r.flags, Flags{true, false, false, false}));
    }
    EXPECT_EQ(recoveries, c.recovered ? 1 : 0);
    // The third row needs a readable queue, so the read fault of the first must not reach it. The
    // next row merges its pages and seeds its tasks anew.
    rest_->clear();
  }
}

// The deploy rule is called directly here, without a pass around it, so its return value can be
// checked along with the executor it picks.
TEST_F(ServicePass, DeploysInTheAutomaticModesOnlyWhenTheRequestAllowsIt) {
  struct Case {
    const char* name;
    const char* mode;
    const char* requestor;
    const char* requestStatus;
    bool made;           // the factory makes the executor
    // The executor's 7 differs from the method's own answers, so it proves that the result was
    // handed through. The method itself gives 0 for AutoStage, and 1 when the request forbids the
    // deploy, the mode is not automatic or no executor could be made.
    int expectedResult;  // the executor answers 7
    int executorId;      // 0: none asked for
    const char* text;
  };
  // The two pending-reboot rows differ in the mode alone: with AutoDeployReboot the deploy goes on
  // through executor 5, with AutoDeploy it is refused with 1. The last row still expects a request
  // for 4, because the factory is asked before it turns out to make nothing.
  const std::vector<Case> cases = {
      {"console request still pending", "AutoDeploy", "TarnHelm", "Pending", true, 1, 0,
       "Operation Requestor is TarnHelm and Request state is Pending, not starting deployment"},
      {"console request staged", "AutoDeploy", "TarnHelm", "Staged", true, 7, 4, "Performing deployment"},
      {"console request scheduled, other letters", "autodeploy", "TarnHelm", "scheduled", true, 7, 4,
       "Performing deployment"},
      {"administrator, whatever the state", "AutoDeploy", "OS Administrator", "Pending", true, 7, 4,
       "Performing deployment"},
      {"pending reboot with reboot mode", "AutoDeployReboot", "Mira Lantern", "InstalledPendingReboot", true,
       7, 5, "Performing deployment"},
      {"pending reboot without reboot mode", "AutoDeploy", "Mira Lantern", "InstalledPendingReboot", true, 1,
       0, "not starting deployment"},
      {"automatic stage", "AutoStage", "OS Administrator", "Staged", true, 0, 0,
       "auto mode is AutoStage : nothing to be done"},
      {"not an automatic mode", "OnDemand", "OS Administrator", "Staged", true, 1, 0,
       "Mode is not auto mode, exiting"},
      {"no executor made", "AutoDeploy", "OS Administrator", "Staged", false, 1, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kRootPath, Parse(std::string(R"({"Mode":")") + c.mode + R"(","OperationRequestor":")" +
                           c.requestor + R"("})"));
    merge(kSettingsPath, Parse(std::string(R"({"RequestStatus":")") + c.requestStatus + R"("})"));
    makeApplication(false);
    source_->requests.clear();
    // Executors 4 and 5 get the same answer, so a wrong choice between them shows in the recorded
    // id and not in the result.
    source_->answers[4] = {c.made, 7, nullptr};
    source_->answers[5] = {c.made, 7, nullptr};

    EXPECT_EQ(app_->autoDeploy(), c.expectedResult);
    if (c.executorId == 0) {
      EXPECT_TRUE(source_->requests.empty());
    } else {
      ASSERT_EQ(source_->requests.size(), 1u);
      EXPECT_EQ(source_->requests[0].id, c.executorId);
    }
    // An empty text means the row makes no claim about the log.
    if (*c.text != '\0') {
      EXPECT_TRUE(logged(c.text));
    }
  }
}

TEST_F(ServicePass, AFailingRecoveryEndsThePassBeforeInitialisation) {
  struct Case {
    const char* name;
    int recoveryResult;
    bool passGoesOn;
  };
  const std::vector<Case> cases = {{"recovery fails", 1, false}, {"recovery succeeds", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file sets off the recovery by being there: this test gives it some text and the next one
    // leaves it empty, and both expect executor 16.
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "interrupted");
    merge(kRootPath, Parse(R"({"Mode":"AutoDeploy","ServiceState":"Stopped"})"));
    makeApplication(false);
    source_->requests.clear();
    source_->answers[16] = {true, c.recoveryResult, nullptr};
    rest_->clearRequests();
    // The count is taken before the pass and compared afterwards, so mode lines logged earlier, by
    // another row for instance, don't pass for lines of this one.
    const size_t modeLines = loggedCount("Mode of update is detected as");

    app_->runAutoMode();

    ASSERT_FALSE(source_->requests.empty());
    // The recovery has to be the first request. The total is left open, because a pass that goes
    // on may ask for further executors.
    EXPECT_EQ(source_->requests[0].id, 16);
    // Run by the service, not silent, outside the queued mode.
    EXPECT_TRUE(SameFlags(source_->requests[0].flags, Flags{true, false, false, false}));
    EXPECT_TRUE(logged("Performing recovery of initialisation"));
    EXPECT_EQ(loggedCount("Mode of update is detected as") > modeLines, c.passGoesOn);
    // The seeded "Stopped" must give way to another state once the pass goes on, so a missing
    // write shows that a failed recovery ended the pass before it touched the service state.
    EXPECT_EQ(writes("tarnquill", "ServiceState").empty(), !c.passGoesOn);
  }
}

// The pass's recovery through the real deploy-finish: the initialisation ends with the
// recovery file, and by the update mode the queued pass takes over with the installer's
// return code or the deploy state decides.
TEST_F(ServicePass, TheRecoveryRunsTheDeployFinish) {
  struct Case {
    const char* name;
    bool queuedUpdates;
    std::vector<std::string> tasks;
    const char* requestStatus;
    int queuedAnswer;
    bool handedOver;
    bool passGoesOn;
  };
  // The first two rows differ in the queued pass's answer alone: 0 lets the pass go on, 93 ends
  // it. In the last two nothing is handed over, so their queuedAnswer has no effect and the deploy
  // state decides.
  const std::vector<Case> cases = {
      {"a task in progress, handed over", true, {"InProgress"}, "Idle", 0, true, true},
      {"a task in progress, the queued pass fails", true, {"InProgress"}, "Idle", 93, true, false},
      {"nothing left to finish", false, {}, "Idle", 0, false, true},
      // Outside mode 'U' an "Installing" without a recorded tool is an error and resets the
      // self-update flag the queued pass may have set.
      {"installing without a recorded tool", true, {"Pending"}, "Installing", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The installer hands the settings over.
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    hostRoot().writeFile("/usr/local/quill/quill_cfg_bkp.dat", "[<MODE>]\nOnDemand\n");
    // Each bracketed name is followed by its value on the next line. The row's settings reach the
    // controller through this file and not through merge, so the test also covers the import:
    // IsSelfUpdate starts as true here and is read back from the root page at the end.
    hostRoot().writeFile("/usr/local/quill/quill_cfg.dat",
                         std::string("[<ENABLEMIRAQUEUEDUPDATES>]\n") + (c.queuedUpdates ? "true" : "false") +
                             "\n[<ISSELFUPDATE>]\ntrue\n[<TARNORRERYPID>]\n0\n[<REQUESTSTATUS>]\n" +
                             c.requestStatus + "\n");
    seedQueue(c.tasks);
    makeApplication(false);
    source_->requests.clear();
    // Ids 16 and 7 run their real executors, while 25 keeps a prepared answer. The chain from
    // recovery to deploy-finish is thus the real one, and the result of the queued pass can still
    // be chosen per row.
    source_->real = {16, 7};
    source_->answers[25] = {true, c.queuedAnswer, nullptr};
    const size_t modeLines = loggedCount("Mode of update is detected as");

    app_->runAutoMode();

    // The files must be gone in every row, also where the recovery fails, or the next pass would
    // find the recovery file and start over.
    for (const char* file : {"quill_recovery.dat", "quill_cfg_bkp.dat", "quill_cfg.dat"})
      EXPECT_FALSE(QFile::exists(QString::fromStdString(realPath("/usr/local/quill/") + file))) << file;
    ASSERT_FALSE(source_->requests.empty());
    EXPECT_EQ(source_->requests[0].id, 16);
    // The hand-over is looked up by id because its place in the list depends on what the real
    // executors ask for before it. It is dereferenced only after the check against end().
    const auto handOver =
        std::find_if(source_->requests.begin(), source_->requests.end(),
                     [](const quilltest::RecordingSource::Request& r) { return r.id == 25; });
    EXPECT_EQ(handOver != source_->requests.end(), c.handedOver);
    if (handOver != source_->requests.end()) {
      EXPECT_EQ(handOver->parameters, std::vector<std::string>{"quillreturncode=1"});
      // The first flag is false here, unlike in the request for 16 that the service makes, and the
      // last one marks the queued mode.
      EXPECT_TRUE(SameFlags(handOver->flags, Flags{false, false, false, true}));
    }
    EXPECT_EQ(loggedCount("Mode of update is detected as") > modeLines, c.passGoesOn);
    EXPECT_EQ(rest_->read(kRootPath)["IsSelfUpdate"].asBool(), std::string(c.requestStatus) != "Installing");
  }
}

// The static hand-over is called without a pass. It builds the request for executor 25, passes the
// executor's result back and answers 1 when none could be made.
TEST_F(ServicePass, HandsTheQueueToTheQueuedUpdateExecutor) {
  struct Case {
    const char* name;
    bool made;
    int result;
    bool queuedMode;
    bool kestrel;
    int expected;
    const char* text;
  };
  // queuedMode and kestrel have opposite values in each row, and the second row swaps them. Flags
  // filled in the wrong order would therefore fail.
  const std::vector<Case> cases = {
      {"made", true, 0, true, false, 0, "miraqueuedupdate object creation successful"},
      {"made, its failure passed on", true, 21, false, true, 21,
       "miraqueuedupdate object creation successful"},
      {"none made", false, 0, true, false, 1, "miraqueuedupdate command executor object creation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_->requests.clear();
    source_->answers[25] = {c.made, c.result, nullptr};
    EXPECT_EQ(CTARNTOOLSApplication::runMiraQueuedUpdate(c.queuedMode, app_->interface(), app_->adapter(),
                                                         c.kestrel, QStringLiteral(" 3 ")),
              c.expected);
    ASSERT_EQ(source_->requests.size(), 1u);
    EXPECT_EQ(source_->requests[0].id, 25);
    EXPECT_TRUE(SameFlags(source_->requests[0].flags, Flags{false, c.kestrel, false, c.queuedMode}));
    // The spaces around the 3 are deliberate: the return code goes into the parameter as it comes,
    // neither trimmed nor parsed.
    EXPECT_EQ(source_->requests[0].parameters, std::vector<std::string>{"quillreturncode= 3 "});
    EXPECT_TRUE(logged(c.text));
  }
}

TEST_F(ServicePass, TheServiceStateIsWrittenOnlyWhenItChanges) {
  struct Case {
    const char* name;
    const char* shown;
    const char* state;
    bool written;
  };
  // The second row shows that letter case does not count: "stopped" already stands for "Stopped",
  // so the controller keeps its own spelling.
  const std::vector<Case> cases = {
      {"the same", "Stopped", "Stopped", false},
      {"the same in other letters", "stopped", "Stopped", false},
      {"another", "Running", "Stopped", true},
      {"disabled", "Running", "Disabled", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kRootPath, Parse(std::string(R"({"ServiceState":")") + c.shown + R"("})"));
    makeApplication(false);
    rest_->clearRequests();
    // The answer is 0 whether or not a write was needed, so a caller can't tell from it that the
    // state changed.
    EXPECT_EQ(app_->setServiceState(QString::fromLatin1(c.state)), 0);
    EXPECT_EQ(writes("tarnquill", "ServiceState"),
              c.written ? std::vector<std::string>{c.state} : std::vector<std::string>{});
  }
}

TEST_F(ServicePass, TellsASelfUpdateFromTheRootAndTheUpdateManagersProcess) {
  const int live = static_cast<int>(::getpid());
  struct Case {
    const char* name;
    std::string root;  // members merged into the root
    const char* requestStatus;
    std::vector<std::string> tasks;
    bool inProgress;
  };
  const std::string self = std::to_string(live);
  // The rows build on each other, since a member left out keeps its former value: "status in other
  // letters" leaves IsSelfUpdate at the false set before it. The flag rows show that the flag
  // alone is not enough. It takes a live tool together with the administrator's waiting queue or
  // an "Installing" request; the live tool with an idle request gives false.
  const std::vector<Case> cases = {
      {"nothing", R"({"SelfUpdateStatus":"None","IsSelfUpdate":false})", "Idle", {}, false},
      {"status in progress", R"({"SelfUpdateStatus":"InProgress","IsSelfUpdate":false})", "Idle", {}, true},
      {"status in other letters", R"({"SelfUpdateStatus":"inprogress"})", "Idle", {}, true},
      {"status completed", R"({"SelfUpdateStatus":"Completed","IsSelfUpdate":true})", "Idle", {}, false},
      {"flag, administrator's queue, live tool",
       R"({"SelfUpdateStatus":"None","IsSelfUpdate":true,"OperationRequestor":"OS Administrator",)"
       R"("TARNORRERYPID":)" +
           self + "}",
       "Idle",
       {"Pending"},
       true},
      {"flag, administrator's queue, no tool",
       R"({"SelfUpdateStatus":"None","IsSelfUpdate":true,"OperationRequestor":"OS Administrator",)"
       R"("TARNORRERYPID":0})",
       "Idle",
       {"Pending"},
       false},
      {"flag, installing, live tool",
       R"({"SelfUpdateStatus":"None","IsSelfUpdate":true,"OperationRequestor":"TarnHelm","TARNORRERYPID":)" +
           self + "}",
       "Installing",
       {},
       true},
      {"flag, idle, live tool",
       R"({"SelfUpdateStatus":"None","IsSelfUpdate":true,"OperationRequestor":"TarnHelm","TARNORRERYPID":)" +
           self + "}",
       "Idle",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kRootPath, Parse(c.root));
    // The request status lives on the settings page and not on the root, so it is seeded apart
    // from the row's root members.
    merge(kSettingsPath, Parse(std::string(R"({"RequestStatus":")") + c.requestStatus + R"("})"));
    seedQueue(c.tasks);
    makeApplication(false);
    EXPECT_EQ(app_->isSelfUpdateInProgress(), c.inProgress);
  }
}

}  // namespace
