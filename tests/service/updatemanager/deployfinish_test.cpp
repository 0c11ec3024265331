// The deploy-finish command in process on the fake clock: the initialisation first, the
// queued hand-over in mode 'U', the wait for the update-manager tool by its recorded
// process id and the deploy's completion, the 6-hour limit, and the staged deploy that
// waited for the product's own update with the product's inventory entry and package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "applicationoperations.h"
#include "constants/verifyconstants.h"
#include "fakeclock.h"
#include "fakehost.h"
#include "installcommandexecutor.h"
#include "installdetails.h"
#include "installfinishcommandexecutor.h"
#include "rebootcommandexecutor.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "tarntoolslinuxservicemanager.h"
#include "umcase.h"
#include "verifycommandexecutor.h"

namespace {

using quilltest::AnsweringAs;

using quilltest::InstallDetails;

// Three resources share the state of a test: the root holds the tool's process id and the
// self-update fields, the settings hold the deploy status, and this one holds the entries that a
// finished self-update marks.
constexpr const char* kInventoryPath = "/redfish/v1/Systems/1/tarnquill/systeminventory";
constexpr const char* kQueuePath = "/redfish/v1/updateService/updatetaskqueue";
// This one name stands in the root's QUILLCompName, in the second inventory entry and on the
// package file in the staging directory. The self-update is matched by it, so the three must stay
// equal. Its 2.5.7 is also that entry's VersionInBaseline.
constexpr const char* kOwnPackage = "quill-2.5.7-3.linux.x86_64.rpm";

// Stands in for the operations that would touch settings backups or run the queued pass. The two
// restore calls report 0 and do nothing; the queued pass is recorded, and its answer of 33 comes
// back as the result of the command in the hand-over test.
class Operations : public CApplicationOperations {
 public:
  int importSettingsFromBackup(bool, CRISInterface*, CRISAdapter*, bool, const QString&, bool) override {
    return 0;
  }
  int restoreInstallingSettingsBackup(bool, CRISInterface*, CRISAdapter*, bool) override { return 0; }
  // The expectation on the queued flag sits here, so it is checked at each hand-over, also in
  // tests that never look at handOvers.
  int runMiraQueuedUpdate(bool queued, CRISInterface*, CRISAdapter*, bool,
                          const QString& returnCode) override {
    handOvers.push_back(returnCode.toStdString());
    EXPECT_TRUE(queued);
    return 33;
  }
  std::vector<std::string> handOvers;
};

// The fixture's clock, with something done to the tool after so many polls of the wait.
class PollClock : public CGlobal::Clock {
 public:
  // Installs itself as the global clock on construction. The wrapped clock is held by reference
  // and must outlive this object, as must whatever the action captures.
  PollClock(quilltest::FakeClock& clock, int polls, std::function<void()> action)
      : clock_(clock), polls_(polls), action_(std::move(action)) {
    CGlobal::setClock(this);
  }
  // Puts the fixture's clock back. The table tests reset their PollClock right after the run, so
  // that a poll count left over from one case cannot fire in the next.
  ~PollClock() override { CGlobal::setClock(&clock_); }
  qint64 monotonicMilliseconds() override { return clock_.monotonicMilliseconds(); }
  QDateTime currentDateTime() override { return clock_.currentDateTime(); }
  // Only sleeps of 10 s or more count as polls, so short waits elsewhere do not use up the count.
  // The action runs before the sleep is passed on: with polls at 2, the first long sleep leaves 1,
  // the second reaches 0, acts and still sleeps, which makes 20000 ms in all. After that the count
  // is negative and the action never runs again.
  int sleepMilliseconds(int ms) override {
    if (ms >= 10000 && --polls_ == 0) action_();
    return clock_.sleepMilliseconds(ms);
  }

 private:
  quilltest::FakeClock& clock_;
  int polls_;
  std::function<void()> action_;
};

class DeployFinish : public quilltest::UpdateManagerCase {
 protected:
  // The base fixture comes first, because the host root and the resources used below belong to it.
  // The state laid here is a self-update in progress with an idle deploy and no recorded tool;
  // tests then merge only the members they change and rely on the others staying.
  void SetUp() override {
    UpdateManagerCase::SetUp();
    quilltest::MakeDirs(hostRoot().path("/var/log/orrery"));
    layKit(Naming::kNewer);
    merge(kRootPath,
          parse(std::string(R"({"Verify":"autoVerify","Mode":"OnDemand","QUILLCompName":")") + kOwnPackage +
                R"(","IsSelfUpdate":true,"TARNORRERYPID":0,"SelfUpdateStatus":"InProgress"})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":"Idle","SaveLogs":false,"WaitTimeInSeconds":0})"));
    seedInventory();
    // Its presence tells the command that an installation has just run. A finish that gets past
    // the initialisation removes it, so tests that loop over cases must write it again each time.
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
  }

  // The order of the entries matters: index 0 is another component that must stay untouched, index
  // 1 is the product's own, going from 2.5.6 to 2.5.7. The last test reads them back by index.
  void seedInventory() const {
    merge(kInventoryPath, parse(std::string(R"({"ComponentInventory":[
            {"ComponentFileName":"a.rpm","InstalledVersion":"1","VersionInBaseline":"2","DeploymentResult":"ReadyToDeploy"},
            {"ComponentFileName":")") +
                                kOwnPackage + R"(","InstalledVersion":"2.5.6","VersionInBaseline":"2.5.7",
             "DeploymentResult":"ReadyToDeploy"}]})"));
  }

  struct Run {
    // Starts at -1, a value that no test expects, so a result that was never set cannot pass for a
    // success.
    int result = -1;
    std::string printed;
    int deployRuns = 0, providerRuns = 0;
    std::vector<std::string> handOvers;
  };
  // Builds the executor as the factory does for the command and runs it once.
  Run finish(const QString& returnCode = QStringLiteral("1"), bool kestrel = false, int providerAnswer = 0) {
    // The sub-commands and the executor all get this one interface, so they work on the same view
    // of the data within a run.
    CRISInterface& ris = freshCache();
    Operations operations;
    // The sub-commands are doubles that count their runs and return a set answer. Only the finish
    // command's own decisions are exercised: which sub-command it calls, how often, and what it
    // makes of the answer.
    const QSharedPointer<AnsweringAs<CRebootCommandExecutor>> reboot(
        new AnsweringAs<CRebootCommandExecutor>(false, false, &ris, false, false));
    const QSharedPointer<AnsweringAs<CRegisterCommandExecutor>> registration(
        new AnsweringAs<CRegisterCommandExecutor>(false, false,
                                                  std::make_shared<CTarnToolsLinuxServiceManager>(&ris),
                                                  nullptr, QString(), adapter_.get(), &ris, true, true));
    const QSharedPointer<AnsweringAs<CVerifyCommandExecutor>> verify(new AnsweringAs<CVerifyCommandExecutor>(
        false, false, &ris, adapter_.get(), nullptr, nullptr, true, false, nullptr));
    verify->answer = 33;
    const QSharedPointer<AnsweringAs<CRegisterProviderCommandExecutor>> provider(
        new AnsweringAs<CRegisterProviderCommandExecutor>(false, false, adapter_.get(), &ris));
    // A non-zero answer is how a test makes the provider registration, and with it the
    // initialisation, fail.
    provider->answer = providerAnswer;
    const QSharedPointer<AnsweringAs<CInstallCommandExecutor>> deploy(
        new AnsweringAs<CInstallCommandExecutor>(false, false, &ris, adapter_.get(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, true, false, nullptr));
    CInstallFinishCommandExecutor executor(false, false, &ris, adapter_.get(), reboot, registration, verify,
                                           provider, deploy, returnCode, true, false, kestrel, &operations);
    // The capture covers execute() alone. Google Test allows one stdout capture at a time, so it
    // has to be closed below before another run can start one.
    testing::internal::CaptureStdout();
    Run r;
    r.result = executor.execute();
    r.printed = testing::internal::GetCapturedStdout();
    r.deployRuns = deploy->runs;
    r.providerRuns = provider->runs;
    // Copied out because operations is a local of this function and ends with it.
    r.handOvers = operations.handOvers;
    return r;
  }

  // Writes the results that the tool would leave behind: a.rpm, the other component in the
  // inventory, went from 1 to 2 and needs a reboot. A deploy completed from this file ends as
  // InstalledPendingReboot with result 33.
  void writeDetails(const std::string& node) const {
    quilltest::WriteWholeFile(CTarnOrreryAdapter::installDetailsFilePath(true).toStdString(),
                              InstallDetails(node, {{"a.rpm", "1", "2", "SuccessRebootRequired"}}));
  }
  // The process lingers until end() is called. The program's name matters, because the command
  // compares the name in the process listing before it believes that a recorded id is the tool.
  std::unique_ptr<quilltest::FakeOrrery::Process> startTool() const {
    const std::string program =
        quilltest::FakeOrrery::install(hostRoot().path("/opt/tool"), "orrery_bin_x64");
    return orrery_->startLingering(program);
  }
  void setPid(long pid) { merge(kRootPath, parse(R"({"TARNORRERYPID":)" + std::to_string(pid) + "}")); }
  bool recoveryFileExists() const {
    return QFileInfo::exists(QString::fromStdString(hostRoot().path("/usr/local/quill/quill_recovery.dat")));
  }
};

TEST_F(DeployFinish, TheDeployStateDecidesWhatIsFinished) {
  struct Case {
    const char* name;
    const char* state;
    const char* selfUpdate;
    const char* mode;
    int result;
    int deployRuns;
    const char* selfUpdateAfter;
  };
  // Only a staged or scheduled deploy has waited for the self-update, so Idle and Activated leave
  // SelfUpdateStatus alone. The deploy is started only on demand and only while the self-update is
  // still in progress; AutoDeploy closes the self-update without a run, and one already Completed
  // starts nothing. The row with small letters shows that the values are compared without regard
  // to case.
  const Case cases[] = {
      {"idle", "Idle", "InProgress", "OnDemand", 0, 0, "InProgress"},
      {"activated", "Activated", "InProgress", "OnDemand", 0, 0, "InProgress"},
      {"staged during a self-update, on demand", "Staged", "InProgress", "OnDemand", 1, 1, "Completed"},
      {"scheduled during a self-update, on demand", "scheduled", "inprogress", "ondemand", 1, 1, "Completed"},
      {"staged during a self-update, automatic", "Staged", "InProgress", "AutoDeploy", 1, 0, "Completed"},
      {"scheduled after the self-update", "Scheduled", "Completed", "OnDemand", 1, 0, "Completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kSettingsPath, parse(std::string(R"({"RequestStatus":")") + c.state + "\"}"));
    merge(kRootPath, parse(std::string(R"({"SelfUpdateStatus":")") + c.selfUpdate + R"(","Mode":")" + c.mode +
                           R"(","IsSelfUpdate":true})"));
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    const Run r = finish();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.deployRuns, c.deployRuns);
    // The provider is registered in each case, even where there is no deploy to go on with.
    EXPECT_EQ(r.providerRuns, 1);
    EXPECT_FALSE(recoveryFileExists());
    EXPECT_EQ(root("SelfUpdateStatus"), c.selfUpdateAfter);
    EXPECT_TRUE(statesWritten().empty());
  }
}

// The initialisation decides first: without it done nothing else happens.
TEST_F(DeployFinish, AFailedInitialisationEndsTheCommand) {
  struct Case {
    const char* name;
    bool recoveryFile;
    int providerAnswer;
  };
  const Case cases[] = {
      {"registration fails", true, 1},
      {"no recovery file", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Staged with a self-update in progress would normally start the deploy and complete the
    // self-update, so the unchanged values below prove that the command stopped early.
    merge(kSettingsPath, parse(R"({"RequestStatus":"Staged"})"));
    // Removed before it is conditionally written, because the failed registration of the first
    // case leaves the file in place.
    QFile::remove(QString::fromStdString(hostRoot().path("/usr/local/quill/quill_recovery.dat")));
    if (c.recoveryFile) hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    const Run r = finish(QStringLiteral("1"), false, c.providerAnswer);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.deployRuns, 0);
    // Without an installation nothing is registered over the product's pages.
    EXPECT_EQ(r.providerRuns, c.recoveryFile ? 1 : 0);
    EXPECT_EQ(recoveryFileExists(), c.recoveryFile);
    EXPECT_EQ(root("SelfUpdateStatus"), "InProgress");
  }
}

// Without the installer's recovery file the command finishes a stage or deploy cut short,
// as the service's recovery decides, waits for the recorded tool while it runs, and says
// what it did; nothing is registered over the product's pages.
TEST_F(DeployFinish, WithoutTheRecoveryFileAStageOrDeployCutShortIsTakenUp) {
  // kNone starts no process and leaves the recorded id at 0. kUnrecorded also leaves it at 0 but
  // has a tool running, and that difference decides between ending the deploy as failed and not
  // touching it.
  enum class Tool { kNone, kEnded, kEndsAfterTwoPolls, kUnrecorded };
  struct Case {
    const char* name;
    const char* state;
    Tool tool;
    bool details;
    std::string listing;  // what ps shows, when not the fake host's own
    bool queued;
    int result;
    std::vector<std::string> states;
    const char* printed;
  };
  // The install details count only if a tool was recorded. With id 0 the deploy ends as
  // InstallFailed and 57 although the file exists; with the id of an ended tool the same file
  // gives InstalledPendingReboot and 33, and without the file it is 57 again. A stage cut short
  // gives StageFailed and 56. Where another process may be at work, the result is 1 and no state
  // is written.
  const Case cases[] = {
      {"nothing to finish",
       "Idle",
       Tool::kNone,
       false,
       "",
       false,
       1,
       {},
       "There is no interrupted stage or deploy to finish; the deploy status is Idle\n"},
      {"a stage cut short",
       "Staging",
       Tool::kNone,
       false,
       "",
       false,
       56,
       {"StageFailed"},
       "The interrupted stage was ended; the deploy status is now StageFailed\n"},
      {"a deploy cut short before its tool ran",
       "Installing",
       Tool::kNone,
       true,
       "",
       false,
       57,
       {"InstallFailed"},
       "the deploy status is now InstallFailed\n"},
      {"its tool ended and left its results",
       "Installing",
       Tool::kEnded,
       true,
       "",
       false,
       33,
       {"InstalledPendingReboot"},
       "the deploy is finished from its install details\nDeployment successful"},
      {"its tool ended without results",
       "Installing",
       Tool::kEnded,
       false,
       "",
       false,
       57,
       {"InstallFailed"},
       "the deploy status is now InstallFailed\n"},
      {"its tool still runs",
       "Installing",
       Tool::kEndsAfterTwoPolls,
       true,
       "",
       false,
       33,
       {"InstalledPendingReboot"},
       "still runs; the deploy is finished once it has ended\nDeployment in progress...."},
      {"a tool runs that the deploy did not record",
       "Installing",
       Tool::kUnrecorded,
       true,
       "",
       false,
       1,
       {},
       "which the deploy did not record; nothing was finished. Run quill -deployfinish again once it has "
       "ended\n"},
      {"another command deploys",
       "Installing",
       Tool::kNone,
       true,
       "WID     CID     World Name                      Command\n"
       "4321    4321    quill                           /opt/quill/bin/quill -deploy\n",
       false,
       1,
       {},
       "Quill process 4321 (/opt/quill/bin/quill -deploy) is staging or deploying; nothing was finished\n"},
      {"the queued updates' state",
       "Installing",
       Tool::kNone,
       true,
       "",
       true,
       1,
       {},
       "Mira queued updates are enabled: there is no interrupted stage or deploy of the update manager to "
       "finish\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(QString::fromStdString(hostRoot().path("/usr/local/quill/quill_recovery.dat")));
    Json::Value members;
    members["RequestStatus"] = c.state;
    members["EnableMiraQueuedUpdates"] = c.queued;
    merge(kSettingsPath, members);
    // The entry is Pending and not InProgress, so with queued updates enabled there is nothing to
    // hand over and the command only says why it finishes nothing.
    rest_->seed(kQueuePath, R"({"Members@odata.count":1,"Members":[{"State":"Pending"}]})");
    merge(kRootPath, parse(R"({"IsSelfUpdate":false})"));
    // Details and process id are cleared for each case, or the results of an earlier case would be
    // taken for those of this one.
    QFile::remove(CTarnOrreryAdapter::installDetailsFilePath(true));
    if (c.details) writeDetails("1");
    setPid(0);
    // Declared before the clock whose action captures it by reference, so that it is destroyed
    // after it.
    std::unique_ptr<quilltest::FakeOrrery::Process> tool;
    std::unique_ptr<PollClock> ending;
    if (c.tool != Tool::kNone) {
      tool = startTool();
      if (c.tool != Tool::kUnrecorded) setPid(tool->pid());
      if (c.tool == Tool::kEnded) tool->end();
      if (c.tool == Tool::kEndsAfterTwoPolls)
        ending.reset(new PollClock(*clock_, 2, [&tool] { tool->end(); }));
    }
    // An empty listing means that the fake host answers ps itself; a set one replaces that answer
    // until it is cleared after the run.
    if (!c.listing.empty()) host_->answer("ps", "", c.listing);
    const Run r = finish();
    ending.reset();
    host_->clearAnswer("ps", "");
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(statesWritten(), c.states);
    EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
    EXPECT_EQ(r.providerRuns, 0);
    // Once the deploy has been given a final state the recorded id must be gone, or a later finish
    // would take it up again. The cases that finish nothing make no claim about it.
    if (!c.states.empty()) {
      EXPECT_EQ(root("TARNORRERYPID"), "0");
    }
    // Tools that have already ended get a second call here, so end() must bear being repeated.
    if (tool) tool->end();
  }
}

// A queue entry in progress: the queued pass takes over with the installer's return code.
TEST_F(DeployFinish, ATaskInProgressHandsOverToTheQueuedPass) {
  merge(kSettingsPath, parse(R"({"RequestStatus":"Installing","EnableMiraQueuedUpdates":true})"));
  rest_->seed(kQueuePath, R"({"Members@odata.count":1,"Members":[{"State":"InProgress"}]})");
  // The code is 0 and not the helper's default of 1, so the check below proves that the given
  // value is passed on unchanged.
  const Run r = finish(QStringLiteral("0"));
  EXPECT_EQ(r.result, 33);
  EXPECT_EQ(r.handOvers, std::vector<std::string>{"0"});
  EXPECT_TRUE(statesWritten().empty());
  EXPECT_EQ(root("TARNORRERYPID"), "0");
  // The hand-over returns before the deploy is completed here, so the self-update flag stays set,
  // unlike after the wait for the tool.
  EXPECT_TRUE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
}

// "Installing": the recorded tool is waited for, then the deploy completes; whatever the
// outcome, the product no longer counts as updating itself.
TEST_F(DeployFinish, InstallingWaitsForTheToolThenCompletes) {
  // What the recorded id points to: nothing, a finished tool, a running tool, a live process under
  // another name, a tool missing from the listing, or a tool while ps itself fails. Only a
  // positive sign that the tool is gone ends the wait at once; doubt keeps it going.
  enum class Pid { kZero, kEnded, kToolEndsAfterTwoPolls, kNotTheTool, kNotListed, kNoListing };
  struct Case {
    const char* name;
    Pid pid;
    int result;
    std::vector<std::string> states;
    const char* printedPart;  // expected in the output
    bool waited;              // "Deployment in progress..." shown
  };
  // Id 0 fails with 1 although the install details are there, because without a recorded tool
  // there is nothing to complete from.
  const Case cases[] = {
      {"no recorded tool", Pid::kZero, 1, {}, "Invalid Orrery pid found\n", false},
      {"the tool has ended", Pid::kEnded, 33, {"InstalledPendingReboot"}, "Reboot required", false},
      {"the tool ends after two polls",
       Pid::kToolEndsAfterTwoPolls,
       33,
       {"InstalledPendingReboot"},
       "Deployment in progress....",
       true},
      // A recorded id the host gave to another process since: the tool has ended.
      {"the id names another process",
       Pid::kNotTheTool,
       33,
       {"InstalledPendingReboot"},
       "Reboot required",
       false},
      // A live id the listing cannot tell about may still be the tool writing its reports.
      {"the id is not listed, the tool ends after two polls",
       Pid::kNotListed,
       33,
       {"InstalledPendingReboot"},
       "Deployment in progress....",
       true},
      {"no listing, the tool ends after two polls",
       Pid::kNoListing,
       33,
       {"InstalledPendingReboot"},
       "Deployment in progress....",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Installing"})"));
    // Set again for each case, since the run before has cleared it and the check at the end would
    // otherwise pass by itself.
    merge(kRootPath, parse(R"({"IsSelfUpdate":true})"));
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    writeDetails("1");
    std::unique_ptr<quilltest::FakeOrrery::Process> tool;
    std::unique_ptr<PollClock> ending;
    switch (c.pid) {
      case Pid::kZero:
        setPid(0);
        break;
      case Pid::kEnded:
        tool = startTool();
        tool->end();
        setPid(tool->pid());
        break;
      case Pid::kToolEndsAfterTwoPolls:
        tool = startTool();
        setPid(tool->pid());
        ending.reset(new PollClock(*clock_, 2, [&tool] { tool->end(); }));
        break;
      case Pid::kNotTheTool:
        setPid(ownProcessListed());
        break;
      case Pid::kNotListed:
      case Pid::kNoListing:
        tool = startTool();
        setPid(tool->pid());
        // Takes the process out of the fake listing only; the process itself lives on until the
        // clock ends it.
        if (c.pid == Pid::kNotListed)
          QFile::remove(QString::fromStdString(host_->stateDir() + "/procs/" + std::to_string(tool->pid())));
        else
          host_->answer("ps", "", "", 1);
        ending.reset(new PollClock(*clock_, 2, [&tool] { tool->end(); }));
        break;
    }
    // The clock runs on through all cases, so only the difference counts: two polls of 10 s give
    // 20000 ms, and no wait gives 0.
    const qint64 sleptBefore = clock_->sleptInLongWaits();
    const Run r = finish();
    ending.reset();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(statesWritten(), c.states);
    EXPECT_NE(r.printed.find(c.printedPart), std::string::npos) << r.printed;
    // Three dots match as soon as a wait was announced. The table's text has four, so those cases
    // also need at least one further dot.
    EXPECT_EQ(r.printed.find("Deployment in progress...") != std::string::npos, c.waited);
    EXPECT_EQ(clock_->sleptInLongWaits() - sleptBefore, c.waited ? 20000 : 0);
    EXPECT_EQ(root("TARNORRERYPID"), "0");
    EXPECT_FALSE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
    host_->clearAnswer("ps", "");
  }
  // Checked after the loop because the three messages come from different cases: the id of another
  // process, the id not listed and the failed listing.
  EXPECT_TRUE(log_->contains(QStringLiteral("is not the update manager's tool; it counts as ended")));
  EXPECT_TRUE(log_->contains(QStringLiteral("is not in the process listing; it cannot be confirmed")));
  EXPECT_TRUE(log_->contains(QStringLiteral("The process listing could not be taken")));
}

// A recorded id that stops naming the tool while it is waited for (the host gave it to
// another process): the tool has ended, found at the next ask of the process list.
TEST_F(DeployFinish, AnIdThatStopsNamingTheToolEndsTheWait) {
  merge(kSettingsPath, parse(R"({"RequestStatus":"Installing"})"));
  writeDetails("1");
  const std::unique_ptr<quilltest::FakeOrrery::Process> tool = startTool();
  setPid(tool->pid());
  // The process stays, but the listing shows its id under another name.
  const std::string listing = "WID     CID     World Name\n" + std::to_string(tool->pid()) + " " +
                              std::to_string(tool->pid()) + " hostd\n";
  // The new listing is in place from the second poll, at 20 s, but the process is still alive, so
  // the polls in between see no change. Only the ask at poll 60 finds the other name, which gives
  // the 600000 ms below.
  PollClock renamed(*clock_, 2, [this, &listing] { host_->answer("ps", "", listing); });
  const qint64 sleptBefore = clock_->sleptInLongWaits();
  const Run r = finish();
  EXPECT_EQ(r.result, 33);
  EXPECT_EQ(statesWritten(), std::vector<std::string>{"InstalledPendingReboot"});
  // The name is asked every 60 polls of 10 s.
  EXPECT_EQ(clock_->sleptInLongWaits() - sleptBefore, 600000);
  // The wait ended because of the name alone; the process was not stopped.
  EXPECT_FALSE(tool->ended());
  host_->clearAnswer("ps", "");
}

// The tool may be writing firmware: at the limit it is neither stopped nor reported failed.
TEST_F(DeployFinish, AtTheLimitAToolStillRunningIsLeftAlone) {
  struct Case {
    const char* name;
    bool kestrel;
    qint64 limitMs;
  };
  // The limits are 6 hours online and 1 hour offline, or 2160 and 360 polls of 10 s. The message
  // takes its number from the same value: 21600000 / 3600000 gives "6 hour".
  const Case cases[] = {
      {"online", false, 21600000},
      {"offline", true, 3600000},
  };
  // One tool serves both cases, so the first run must leave it alive for the second to have
  // something to wait for.
  const std::unique_ptr<quilltest::FakeOrrery::Process> tool = startTool();
  // The directory exists, so the missing chattr call at the end shows that unlocking was skipped
  // and not that there was nothing to unlock.
  quilltest::MakeDirs(hostRoot().path("/opt/tarn/tarnquill/stagingdirectory"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Installing"})"));
    merge(kRootPath, parse(R"({"IsSelfUpdate":true})"));
    setPid(tool->pid());
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    const qint64 sleptBefore = clock_->sleptInLongWaits();
    const Run r = finish(QStringLiteral("1"), c.kestrel);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(clock_->sleptInLongWaits() - sleptBefore, c.limitMs);
    EXPECT_TRUE(statesWritten().empty());
    EXPECT_EQ(settings("RequestStatus"), "Installing");
    EXPECT_NE(r.printed.find("is still running after " + std::to_string(c.limitMs / 3600000) +
                             " hour; it is left running"),
              std::string::npos);
    // A later finish waits for the same tool.
    EXPECT_EQ(root("TARNORRERYPID"), std::to_string(tool->pid()));
    EXPECT_TRUE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
    EXPECT_FALSE(tool->ended());
  }
  EXPECT_TRUE(host_->callsOf("chattr").empty());
}

// Once the tool has ended, the old staging directory it may have locked is unlocked.
TEST_F(DeployFinish, TheOldStagingDirectoryIsUnlockedAfterTheTool) {
  // The absent case has to come first, because the directory created for the second stays. It also
  // means that exactly one chattr call is recorded after both.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    const std::string old = hostRoot().path("/opt/tarn/tarnquill/stagingdirectory");
    if (present) quilltest::MakeDirs(old);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Installing"})"));
    // A live process that is not the tool counts as ended, so the run completes without a wait.
    setPid(ownProcessListed());
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    writeDetails("1");
    finish();
    const std::vector<quilltest::FakeHost::Call> calls = host_->callsOf("chattr");
    if (!present) {
      EXPECT_TRUE(calls.empty());
      EXPECT_TRUE(log_->contains(QStringLiteral("Old staging directory is not present")));
      continue;
    }
    // Must be an ASSERT, since the next line reads the first element and would run past an empty
    // list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (quilltest::FakeHost::Call{"chattr", "-R", "-i", old}));
    EXPECT_TRUE(log_->contains(QStringLiteral("tarnquill staging directory lock successfully removed")));
  }
}

// The product's own inventory entry and package after its installation, by the
// installer's return code and the recorded package name.
TEST_F(DeployFinish, TheSelfUpdateStatusAndTheProductsOwnEntry) {
  // A real file outside the staging directory. The absolute and the relative path below both name
  // it, and it has to survive each case.
  const std::string outside = hostRoot().path("/opt/quill/vital/quill.pdb");
  struct Case {
    const char* name;
    const char* returnCode;
    std::string packageName;
    const char* installed;  // the own entry's InstalledVersion afterwards
    const char* result;     // its DeploymentResult
    const char* otherResult;
    bool packageRemoved;
  };
  // Only return code 1 counts as installed; 0 and the unreadable "x" both empty InstalledVersion
  // and set Failed. The package is removed either way once the name matches. The inventory ignores
  // case but the file name does not, so the name in capitals marks the entry as Success and still
  // leaves the package in place.
  const Case cases[] = {
      {"installed", "1", kOwnPackage, "2.5.7", "Success", "ReadyToDeploy", true},
      {"installed, name in other case", "1", "QUILL-2.5.7-3.LINUX.X86_64.RPM", "2.5.7", "Success",
       "ReadyToDeploy", false},
      {"installation failed", "0", kOwnPackage, "", "Failed", "ReadyToDeploy", true},
      {"no number", "x", kOwnPackage, "", "Failed", "ReadyToDeploy", true},
      // An empty name marks no entry, nor does a part of an entry's name; a path names no
      // package in the staging directory.
      {"empty name", "1", "", "2.5.6", "ReadyToDeploy", "ReadyToDeploy", false},
      {"a part of the entry's name", "1", "quill-2.5.7", "2.5.6", "ReadyToDeploy", "ReadyToDeploy", false},
      {"absolute path", "1", outside, "2.5.6", "ReadyToDeploy", "ReadyToDeploy", false},
      {"relative path", "1", "../../opt/quill/vital/quill.pdb", "2.5.6", "ReadyToDeploy", "ReadyToDeploy",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::WriteWholeFile(outside, "records");
    // Written again for each case, because the cases with a matching name remove it.
    quilltest::WriteWholeFile(staging_ + "/" + kOwnPackage, "package");
    hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
    seedInventory();
    merge(kSettingsPath, parse(R"({"RequestStatus":"Staged"})"));
    // This local hides the fixture's root() function, which is why the check further down goes
    // through this->.
    Json::Value root;
    root["QUILLCompName"] = c.packageName;
    root["SelfUpdateStatus"] = "InProgress";
    root["IsSelfUpdate"] = true;
    merge(kRootPath, root);
    finish(QString::fromLatin1(c.returnCode));
    const Json::Value inventory = rest_->read(kInventoryPath)["ComponentInventory"];
    EXPECT_EQ(inventory[1]["InstalledVersion"].asString(), c.installed);
    EXPECT_EQ(inventory[1]["DeploymentResult"].asString(), c.result);
    EXPECT_EQ(inventory[0]["DeploymentResult"].asString(), c.otherResult);
    EXPECT_EQ(inventory[0]["InstalledVersion"].asString(), "1");
    // A successful installation keeps the old InstalledVersion before overwriting it, so 2.5.6
    // moves to PreviousInstalledVersion and 2.5.7 takes its place.
    if (std::string(c.result) == "Success") {
      EXPECT_EQ(inventory[1]["PreviousInstalledVersion"].asString(), "2.5.6");
    }
    // The self-update is closed in each case, also when the installation failed or the name
    // matched no entry; otherwise the product would go on counting as updating itself.
    EXPECT_EQ(this->root("SelfUpdateStatus"), "Completed");
    EXPECT_FALSE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(staging_ + "/" + kOwnPackage)), !c.packageRemoved);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(outside)));
  }
}

}  // namespace
