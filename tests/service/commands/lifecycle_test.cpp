// The service's lifecycle commands against the simulated controller, with a scripted
// service manager and the test clock: the deploy-state gates of register, start and
// stop, their outcomes and messages, the waits they make, the service state the stop
// publishes, and the staging directory the registration prepares.
#include <gtest/gtest.h>

#include <QDir>
#include <memory>
#include <string>
#include <vector>

#include "answeringstep.h"
#include "deregistercommandexecutor.h"
#include "registercommandexecutor.h"
#include "restadaptercase.h"
#include "risinterface.h"
#include "startcommandexecutor.h"
#include "stopcommandexecutor.h"
#include "tarntoolsservicemanager.h"

namespace {

// prepare() rewrites these three pages before a run. The root page is also where serviceState()
// looks afterwards for what a stop published.
constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";

// Answers the statuses in order (the last one for ever after) and counts the calls.
class ScriptedServiceManager : public CTarnToolsServiceManager {
 public:
  // The list must hold at least one status. With an empty one, size() - 1 wraps round, the index
  // stays 0 and at() throws on the first query.
  explicit ScriptedServiceManager(std::vector<int> statuses) : statuses_(std::move(statuses)) {}
  int getServiceStatus() override {
    // The index is capped at the last entry while asked_ keeps counting. With {8, 13, 10} the
    // calls answer 8, 13, 10, 10 and so on, so a case lists just the statuses up to the one that
    // ends the command's polling.
    const int s = statuses_.at(std::min(asked_, statuses_.size() - 1));
    ++asked_;
    return s;
  }
  int startService() override {
    ++starts;
    return startResult;
  }
  int stopService() override {
    ++stops;
    return 0;
  }
  int installService(const QString&) override {
    ++installs;
    return installResult;
  }
  int removeService() override { return 0; }
  bool usesSystemd() override { return false; }

  // The two results are set before the command runs and the three counters are read after it. A
  // test can thus tell a command that failed early from one that reached the manager and was
  // turned down.
  int startResult = 0;
  int installResult = 0;
  int starts = 0;
  int stops = 0;
  int installs = 0;

 private:
  std::vector<int> statuses_;
  size_t asked_ = 0;
};

// The start step the registration runs.
using quilltest::AnsweringStep;

// The cases fill this by position, as in {"Installing", true} for a self-update, and leave the
// remaining fields at their defaults. Reordering or inserting a field would silently change what
// existing cases mean, since neighbouring fields share a type.
struct State {
  const char* requestStatus = "Idle";
  bool selfUpdate = false;
  const char* mode = "AutoDeploy";
  bool queuedUpdates = false;   // the update mode: 'R' without, else from the queue
  const char* queueState = "";  // "InProgress": 'U'; empty: 'Q'
  const char* requestor = "OS Administrator";
};

class Lifecycle : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    // The base goes first because adapter() and the members used by the tests, such as rest_ and
    // clock_, come from it.
    RestAdapterCase::SetUp();
    adapter_ = adapter();
  }
  void TearDown() override {
    // The interface was built on the raw adapter pointer, so it is released before the adapter,
    // and both go before the base takes down its own part.
    interface_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }

  // The controller's pages as the state says, and a fresh name-space interface over them
  // whose update mode is detected.
  void prepare(const State& s) {
    // Each page is read, changed and seeded back, so members not named here keep their values. The
    // cases of one test share the simulated controller, which means that every State field has to
    // be written each time or the previous case would leak into the next.
    Json::Value root = rest_->read(kRootPath);
    root["IsSelfUpdate"] = s.selfUpdate;
    root["Mode"] = s.mode;
    root["OperationRequestor"] = s.requestor;
    // The service state is put back to Running for each case. An expected "Running" after a stop
    // therefore shows that the command did not publish Stopped or Disabled.
    root["ServiceState"] = "Running";
    rest_->seed(kRootPath, Json::FastWriter().write(root));
    Json::Value settings = rest_->read(kSettingsPath);
    settings["RequestStatus"] = s.requestStatus;
    settings["EnableMiraQueuedUpdates"] = s.queuedUpdates;
    rest_->seed(kSettingsPath, Json::FastWriter().write(settings));
    // The queue holds one entry or none, and the count is kept in step with the list: "InProgress"
    // gives [{"State":"InProgress"}] with count 1, while the empty string gives [] with count 0.
    const std::string members = *s.queueState ? std::string(R"([{"State":")") + s.queueState + "\"}]" : "[]";
    rest_->seed(kQueuePath, std::string(R"({"Members@odata.count":)") + (*s.queueState ? "1" : "0") +
                                R"(,"Members":)" + members + "}");
    // This frees the previous interface, so an executor must be built after prepare(), never
    // carried over from an earlier case with the old pointer.
    interface_.reset(new CRISInterface(adapter_.get(), false));
    // Detection comes after the seeding, since the mode depends on the settings and the queue, and
    // before the request log is cleared, so its own traffic is not counted against the command.
    interface_->detectUpdateMode();
    rest_->clearRequests();
  }

  struct Run {
    // The value stays at -1 when execute() throws, which none of the expected results equals.
    int result = -1;
    std::string printed;
    qint64 slept = 0;
  };
  Run run(CCommandExecutor& executor) {
    Run r;
    // The clock's total keeps growing across the cases of a test, so the wait of one run is the
    // difference between two readings.
    const qint64 before = clock_->sleptInLongWaits();
    // The capture has to be ended before another can begin, because googletest allows one stdout
    // capture at a time. Catching the exception below lets the run reach that end, so a throwing
    // command fails its own case without upsetting the next.
    testing::internal::CaptureStdout();
    try {
      r.result = executor.execute();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "thrown: " << e.what();
    }
    r.printed = testing::internal::GetCapturedStdout();
    r.slept = clock_->sleptInLongWaits() - before;
    return r;
  }

  std::string serviceState() const { return rest_->read(kRootPath)["ServiceState"].asString(); }

  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> interface_;
};

TEST_F(Lifecycle, StartGateAndOutcomes) {
  const char* started = "Quill Service started successfully\n";
  struct Case {
    const char* name;
    State state;
    // Passed to the executor as its last argument. It changes the gate: Staging is refused with
    // result 1 when it is false, but goes on to start the service when it is true.
    bool queued;
    // As the cases use them, 8 is running, 9 installed but not running, 10 not installed, 12 a
    // start pending and 13 a stop pending. The first entry decides whether a start is tried; the
    // second is what the command finds after its wait.
    std::vector<int> statuses;
    int startResult;
    int result;
    std::string printed;
    qint64 slept;
    int starts;
  };
  // A start that is accepted costs one wait of 20000 and then a second look: 8 is success, 12 is
  // still result 0 with advice to check later, and 9 is a failure. When startService() itself
  // answers 1 the command fails at once, with one start counted and no wait.
  const std::vector<Case> cases = {
      {"staging refuses",
       {"Staging"},
       false,
       {9},
       0,
       1,
       "Current deploy status is Staging. start command is not allowed\n",
       0,
       0},
      {"staging in the queued mode", {"Staging"}, true, {9, 8}, 0, 0, started, 20000, 1},
      {"installing during a self-update", {"Installing", true}, false, {9, 8}, 0, 0, started, 20000, 1},
      {"activating", {"Activating"}, false, {9, 8}, 0, 0, started, 20000, 1},
      {"an on-demand agent",
       {"Idle", false, "OnDemand"},
       false,
       {9},
       0,
       1,
       "This operation is not allowed as the mode is onDemand\n",
       0,
       0},
      {"already running", {}, false, {8}, 0, 0, "Quill Service is already running\n", 0, 0},
      {"not installed",
       {},
       false,
       {10},
       0,
       1,
       "Failed to get details of Quill Service; Quill may not be registered as a service\n",
       0,
       0},
      {"the start fails", {}, false, {9}, 1, 1, "Failed to start Quill Service\n", 0, 1},
      {"the start is pending",
       {},
       false,
       {9, 12},
       0,
       0,
       "Quill Service accepted the start request successfully\nCheck the service status after some time\n",
       20000,
       1},
      {"the service did not come up", {}, false, {9, 9}, 0, 1, "Failed to start Quill Service\n", 20000, 1},
      {"a stop is pending", {}, false, {13}, 0, 1, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.state);
    auto manager = std::make_shared<ScriptedServiceManager>(c.statuses);
    manager->startResult = c.startResult;
    CStartCommandExecutor start(false, false, manager, adapter_.get(), interface_.get(), c.queued);
    const Run r = run(start);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(r.slept, c.slept);
    EXPECT_EQ(manager->starts, c.starts);
  }
}

TEST_F(Lifecycle, StopGateOutcomesAndWaits) {
  const char* accepted = "Quill Service accepted the stop request successfully\n";
  const char* stopping = "Quill Service is running; stopping it\n";
  // The accepted line comes before the service is looked at, so it also opens the output of the
  // cases that then find nothing running or installed. Only a refusal by the gate leaves it out.
  const std::string stopped = std::string(accepted) + stopping + "Quill Service stopped successfully\n";
  struct Case {
    const char* name;
    State state;
    std::vector<int> statuses;
    // A refusal by the deploy-state gate is 14, while a stop that was let through and then failed
    // is 1. The check on the stop count below relies on this difference.
    int result;
    std::string printed;
    qint64 slept;
    const char* serviceState;  // after the command
  };
  // The waits add up from a first 20000 after the stop and 10000 for each further look while the
  // status is 13. For {8, 13, 13, 9} that is 20000 + 10000 + 10000 = 40000, and for {8, 13, 10} it
  // is 30000. A status that stays at 13 is given up after another 300000, still with result 0 and
  // the state published as Stopped.
  const std::vector<Case> cases = {
      {"idle", {}, {8, 9}, 0, stopped, 20000, "Stopped"},
      {"installing during a self-update", {"Installing", true}, {8, 9}, 0, stopped, 20000, "Stopped"},
      {"installing on the legacy path",
       {"Installing"},
       {8},
       14,
       "Current deploy status is Installing. stop command is not allowed\n",
       0,
       "Running"},
      {"a queue entry in progress for the administrator",
       {"Installing", false, "AutoDeploy", true, "InProgress"},
       {8},
       14,
       "Stop command is not allowed when Mira queued update is in progress\n",
       0,
       "Running"},
      {"a queue entry in progress for the console",
       {"Staging", false, "AutoDeploy", true, "InProgress", "TarnHelm"},
       {8},
       14,
       "Current deploy status is Staging. stop command is not allowed\n",
       0,
       "Running"},
      {"installing with an empty queue",
       {"Installing", false, "AutoDeploy", true},
       {8, 9},
       0,
       stopped,
       20000,
       "Stopped"},
      {"not running",
       {},
       {9},
       0,
       std::string(accepted) + "Quill is not running as a service\n",
       0,
       "Stopped"},
      {"not running, on demand",
       {"Idle", false, "OnDemand"},
       {9},
       0,
       std::string(accepted) + "Quill is not running as a service\n",
       0,
       "Disabled"},
      {"a slow stop",
       {},
       {8, 13, 13, 9},
       0,
       std::string(accepted) + stopping +
           "Waiting for Quill Service to stop\nQuill Service stopped successfully\n",
       40000,
       "Stopped"},
      {"a stop that stays pending",
       {},
       {8, 13},
       0,
       std::string(accepted) + stopping +
           "Waiting for Quill Service to stop\nQuill Service is performing an operation, Check the service "
           "status after the operation is completed\n",
       20000 + 300000,
       "Stopped"},
      {"a stop that ends elsewhere",
       {},
       {8, 13, 10},
       1,
       std::string(accepted) + stopping +
           "Waiting for Quill Service to stop\nQuill Service could not be stopped\n",
       30000,
       "Running"},
      {"the service would not stop",
       {},
       {8, 8},
       1,
       std::string(accepted) + stopping + "Quill Service could not be stopped\n",
       20000,
       "Running"},
      {"not installed, on demand",
       {"Idle", false, "OnDemand"},
       {10},
       1,
       std::string(accepted) + "This operation is not allowed as the mode is onDemand\n",
       0,
       "Running"},
      {"not installed", {}, {10}, 1, accepted, 0, "Running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.state);
    auto manager = std::make_shared<ScriptedServiceManager>(c.statuses);
    CStopCommandExecutor stop(false, false, manager, adapter_.get(), interface_.get());
    const Run r = run(stop);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(r.slept, c.slept);
    EXPECT_EQ(serviceState(), c.serviceState);
    // The manager is asked to stop exactly once, and just when the first status was running and
    // the gate let the command through. A first status of 9 or 10, or a result of 14, means no
    // call.
    EXPECT_EQ(manager->stops, c.statuses.front() == 8 && c.result != 14 ? 1 : 0);
  }
}

TEST_F(Lifecycle, StopWarnsOfAScheduledDeploy) {
  // Unlike Staging or Installing, a scheduled deploy does not block the stop; it adds a warning in
  // front of the usual output.
  prepare({"Scheduled"});
  auto manager = std::make_shared<ScriptedServiceManager>(std::vector<int>{9});
  CStopCommandExecutor stop(false, false, manager, adapter_.get(), interface_.get());
  const Run r = run(stop);
  EXPECT_EQ(r.result, 0);
  // Searching backwards from position 0 makes this a starts-with test. The time that follows the
  // prefix is left unchecked.
  EXPECT_EQ(r.printed.rfind("A deploy request has been Scheduled at ", 0), 0u) << r.printed;
  // The warning's end and the accepted line are matched as one string, which also fixes their
  // order and that nothing is printed between them.
  EXPECT_NE(r.printed.find(". Scheduled deploy request will not be processed when the service is stopped.\n"
                           "Quill Service accepted the stop request successfully\n"),
            std::string::npos)
      << r.printed;
}

TEST_F(Lifecycle, RegisterDecidesWhetherToTouchTheService) {
  struct Case {
    const char* name;
    State state;
    // With this set, an on-demand agent gets its service installed as well; without it, the
    // registration succeeds and leaves the service alone.
    bool installAlways;
    bool skipStart;
    std::vector<int> statuses;
    int installResult;
    // The answer handed to the start step. It becomes the outcome of the registration: a service
    // registered already whose step answers 1 ends in result 1 and "Registration failed".
    int startAnswer;
    int result;
    std::string printed;
    int installs;
    int startRuns;
    qint64 slept;
  };
  const char* ok = "Registration successful\n";
  // The wait of 5000 belongs to the installation, and is made even when that fails. A failed
  // installation passes its own code on, here 3, and the start step is not run. Status 8 or 9
  // skips the installation but not the start step, unless skipStart is set.
  const std::vector<Case> cases = {
      {"an on-demand agent keeps no service",
       {"Idle", false, "OnDemand"},
       false,
       false,
       {10},
       0,
       0,
       0,
       ok,
       0,
       0,
       0},
      {"installed and started", {}, false, false, {10}, 0, 0, 0, ok, 1, 1, 5000},
      {"installed, start skipped", {"Idle", false, "OnDemand"}, true, true, {10}, 0, 0, 0, ok, 1, 0, 5000},
      {"the installation fails", {}, false, false, {10}, 3, 0, 3, "Registration failed\n", 1, 0, 5000},
      {"registered already, started",
       {},
       false,
       false,
       {9},
       0,
       0,
       0,
       std::string("Service already registered\n") + ok,
       0,
       1,
       0},
      {"registered already, the start fails",
       {},
       false,
       false,
       {8},
       0,
       1,
       1,
       "Service already registered\nRegistration failed\n",
       0,
       1,
       0},
      {"staging refuses",
       {"Staging"},
       false,
       false,
       {9},
       0,
       0,
       14,
       "Current deploy status is Staging. Register command is not allowed\n",
       0,
       0,
       0},
      {"installing during a self-update",
       {"Installing", true},
       false,
       true,
       {9},
       0,
       0,
       0,
       std::string("Service already registered\n") + ok,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.state);
    auto manager = std::make_shared<ScriptedServiceManager>(c.statuses);
    manager->installResult = c.installResult;
    // The test keeps its own reference to the step so that the run count can be read after the
    // command.
    QSharedPointer<AnsweringStep> start(new AnsweringStep(c.startAnswer));
    CRegisterCommandExecutor reg(false, false, manager, start, QStringLiteral("/opt/quill/bin/quill"),
                                 adapter_.get(), interface_.get(), c.installAlways, c.skipStart);
    const Run r = run(reg);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(manager->installs, c.installs);
    EXPECT_EQ(start->runs, c.startRuns);
    EXPECT_EQ(r.slept, c.slept);
  }
}

// The controller names the staging directory: a missing one is made (the name spaces'
// reader already refuses a path the product must not own).
TEST_F(Lifecycle, RegisterPreparesOnlyAnAllowedStagingDirectory) {
  // Host paths: the directory is made under the host root.
  struct Case {
    const char* name;
    std::string path;
    bool made;
  };
  const Case cases[] = {
      {"missing, allowed", "/opt/staging-area/quill", true},
      {"missing, allowed, deeper", "/srv/quill/staging/area", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare({});
    // State has no field for the staging directory, so the page prepare() seeded is amended here.
    Json::Value root = rest_->read(kRootPath);
    root["StagingDirectory"] = c.path;
    rest_->seed(kRootPath, Json::FastWriter().write(root));
    // The interface already worked on the controller's pages during prepare(), before the
    // directory was named. Invalidating the name space keeps the registration from relying on what
    // was read then.
    interface_->invalidateNameSpace(QStringLiteral("TARNQUILL"));
    // A running service together with skipStart leaves neither an installation nor a start to do,
    // so the case comes down to the directory.
    auto manager = std::make_shared<ScriptedServiceManager>(std::vector<int>{8});
    CRegisterCommandExecutor reg(false, false, manager, QSharedPointer<AnsweringStep>(new AnsweringStep(0)),
                                 QString(), adapter_.get(), interface_.get(), true, true);
    EXPECT_EQ(run(reg).result, 0);
    EXPECT_EQ(QDir(QString::fromStdString(hostRoot().path(c.path))).exists(), c.made);
  }
}

TEST_F(Lifecycle, AnUnreachableControllerPassesTheGates) {
  quilltest::SimulatorOptions o = simulatorOptions();
  o.settings = {"firmware=2.10", "stores.start=registered"};
  startSimulator(o);
  // The simulator was started again, so the reader of its requests is rebuilt on the new state;
  // the old one would not describe this controller.
  rest_.reset(new quilltest::MiraRest(state()));
  // No update mode is detected here, unlike in prepare(), because that would put requests of the
  // test's own into the log checked at the end.
  interface_.reset(new CRISInterface(adapter_.get(), false));
  auto manager = std::make_shared<ScriptedServiceManager>(std::vector<int>{9, 8});
  CStartCommandExecutor start(false, false, manager, adapter_.get(), interface_.get(), false);
  const Run r = run(start);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.printed, "Quill Service started successfully\n");
  // Nothing of the product's name spaces was read.
  for (const auto& q : rest_->requests()) EXPECT_EQ(q.path.find("tarnquill"), std::string::npos) << q.path;
}

// The check sits in the constructors, so building the object is enough to provoke it and execute()
// is never called. Reaching the line after a construction means that nothing was thrown, which is
// the failure.
TEST_F(Lifecycle, StepsRefuseAMissingServiceManager) {
  const std::string text = "Uninitialized pointer of type CTarnToolsServiceManagerSharedPtr";
  interface_.reset(new CRISInterface(adapter_.get(), false));
  CRISAdapter* a = adapter_.get();
  CRISInterface* i = interface_.get();
  try {
    CStartCommandExecutor(false, false, nullptr, a, i, false);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), text);
  }
  try {
    CStopCommandExecutor(false, false, nullptr, a, i);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), text);
  }
  try {
    // The start step is null here too, yet the expected text names the service manager, so its
    // absence is what gets reported.
    CRegisterCommandExecutor(false, false, nullptr, {}, QString(), a, i, false, false);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), text);
  }
  try {
    CDeregisterCommandExecutor(false, false, nullptr, {}, a, i, true, true);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), text);
  }
  // A deregister step, both switches clear, does nothing and answers 1.
  rest_->clearRequests();
  // A null step is accepted by the constructor in this combination. The result has to be 1 rather
  // than the -1 that run() leaves after an exception.
  CDeregisterCommandExecutor step(false, false, std::make_shared<ScriptedServiceManager>(std::vector<int>{9}),
                                  {}, a, i, false, false);
  EXPECT_EQ(run(step).result, 1);
  EXPECT_TRUE(rest_->requests().empty());
}

}  // namespace
