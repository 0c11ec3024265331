// The queued road through the program itself: `quill /svc` against the simulated
// controller and the fake host tools, its components installed, its results written,
// stopped and killed the way a host stops and kills it. Each case checks what reached
// the controller and what the fake host was asked to do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fakehost.h"
#include "installedprogram.h"
#include "mirarest.h"
#include "queuedcase.h"
#include "serviceprocess.h"
#include "simulatorsession.h"
#include "testhostroot.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
constexpr char kRepositoryPath[] = "/redfish/v1/updateService/ComponentRepository";
constexpr char kStaging[] = "/var/tmp/quill/stagingdirectory";
constexpr char kApply[] = "software component apply";
// The line the service logs once its first pass is over.
constexpr char kFirstPassDone[] = "PollingIntervalInMinutes=";
// The program of the faster test clock, sixty times real time: the 30 s grace a stop
// once gave esxcli is half a second, a minute of an item's time-out a second.
constexpr double kFastClock = 60;
// Four times that grace on that clock.
constexpr int kPastTheOldGraceMs = 2000;

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string SoftwareBundle() {
  return quilltest::ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()}});
}

// A queued component: its file in the repository, its record, its item's members.
struct Component {
  std::string fileName;
  std::string parameters;   // ExecutionParameters
  std::string itemMembers;  // more members of the item, each with a leading comma
};

class QueuedService : public ::testing::Test {
 protected:
  void SetUp() override {
    quilltest::SimulatorOptions o;
    o.settings = {"stores.start=registered"};
    session_.reset(new quilltest::SimulatorSession(root_, o));
    ASSERT_TRUE(session_->start());
    rest_.reset(new quilltest::MiraRest(session_->state()));
    quilltest::SeedQueuedDeploy(*rest_, kStaging);
  }
  void TearDown() override {
    service_.reset();
    rest_.reset();
    session_.reset();
  }

  void seedQueue(const std::vector<Component>& components) const {
    Json::Value queue;
    queue["Members@odata.count"] = static_cast<int>(components.size());
    queue["Members"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < components.size(); ++i) {
      const Component& c = components[i];
      const std::string bytes = SoftwareBundle();
      session_->state().writeRepositoryFile(c.fileName, bytes);
      const std::string record = std::string(kRepositoryPath) + "/" + std::to_string(i + 1);
      rest_->seed(record, R"({"@odata.id":")" + record + R"(","Name":"component","Filename":")" + c.fileName +
                              R"(","Version":"1.0","UpdatableBy":["RuntimeAgent"],"SizeBytes":)" +
                              std::to_string(bytes.size()) + R"(,"ExecutionParameters":")" + c.parameters +
                              "\"}");
      const std::string item = itemPath(i);
      rest_->seed(item, R"({"@odata.id":")" + item + R"(","State":"Pending","Command":"ApplyUpdate",)" +
                            R"("UpdatableBy":["RuntimeAgent"],"Filename":")" + c.fileName +
                            R"(","Component":")" + record + "\"" + c.itemMembers + "}");
      Json::Value member;
      member["@odata.id"] = item;
      member["State"] = "Pending";
      queue["Members"].append(member);
    }
    rest_->seed(kQueuePath, queue.toStyledString());
  }
  static std::string itemPath(size_t i) { return std::string(kQueuePath) + "/" + std::to_string(i + 1); }

  // The program as the host runs it; the one of the faster test clock when scaled.
  void start(double clockScale = 0) {
    const char* program = clockScale > 0 ? QUILL_TESTCLOCK_PROGRAM : QUILL_PROGRAM;
    // Started again, the program is installed afresh.
    QFile::remove(QString::fromStdString(root_.path("/opt/quill/bin/quill")));
    ASSERT_FALSE(
        quilltest::InstallProgram(root_, program, QUILL_DATA_DIR, QUILL_TEST_MULTIARCH_LIBDIR).empty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (clockScale > 0) environment.insert("QUILL_CLOCK_SCALE", QString::number(clockScale));
    service_.reset(new quilltest::ServiceProcess(root_));
    ASSERT_TRUE(service_->start(environment));
  }
  bool waitFor(const std::function<bool()>& condition) { return service_->waitFor(condition); }
  // The n-th first pass of the program is over (one per start).
  bool waitForPass(size_t n) {
    return waitFor([&] { return count(log(), kFirstPassDone) >= n; });
  }
  QProcess& process() { return service_->process(); }
  bool stopWithSigterm() {
    ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
    return process().waitForFinished(60000) && process().exitStatus() == QProcess::NormalExit &&
           process().exitCode() == 0;
  }
  void killHard() {
    ::kill(static_cast<pid_t>(process().processId()), SIGKILL);
    process().waitForFinished(30000);
  }
  std::string log() const { return service_ ? service_->log() : std::string(); }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  // The item's PATCHes that the controller took, as "State Result.MessageId".
  Lines results(size_t i) const {
    Lines out;
    for (const auto& r : rest_->requests()) {
      if (r.method != "PATCH" || r.status >= 300 || !samePath(r.path, itemPath(i))) continue;
      std::string line = r.body["State"].asString();
      if (r.body.isMember("Result")) line += " " + r.body["Result"]["MessageId"].asString();
      out.push_back(line);
    }
    return out;
  }
  bool resultRefused(size_t i) const {
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" && r.status >= 500 && samePath(r.path, itemPath(i)) &&
          r.body["State"].asString() != "InProgress")
        return true;
    return false;
  }
  static bool samePath(std::string a, std::string b) {
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
  }
  Json::Value item(size_t i) const { return rest_->read(itemPath(i)); }
  std::string settings(const char* name) const { return rest_->read(kSettingsPath)[name].asString(); }

  size_t installs() const {
    size_t n = 0;
    for (const quilltest::FakeHost::Call& call : host_.callsOf("esxcli"))
      if (call.size() > 3 && call[1] == "software" && call[2] == "component" && call[3] == "apply") ++n;
    return n;
  }
  size_t reboots() const {
    size_t n = 0;
    for (const quilltest::FakeHost::Call& call : host_.callsOf("esxcli"))
      if (call.size() > 3 && call[1] == "system" && call[2] == "shutdown" && call[3] == "reboot") ++n;
    return n;
  }
  // Until the first install has begun, held.
  bool waitForHeldInstall() {
    return waitFor([&] { return !host_.heldPids().empty(); });
  }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  std::unique_ptr<quilltest::SimulatorSession> session_;
  std::unique_ptr<quilltest::MiraRest> rest_;
  std::unique_ptr<quilltest::ServiceProcess> service_;
};

// esxcli refuses an install because an earlier one was broken off, in either form of its
// error answers: not retried, nothing more installed in the pass, and the controller
// learns why.
struct RefusalForm {
  const char* name;
  quilltest::FakeHost::ErrorForm form;
};

void PrintTo(const RefusalForm& c, std::ostream* out) { *out << c.name; }

class QueuedServiceBrokenOff : public QueuedService, public ::testing::WithParamInterface<RefusalForm> {};

TEST_P(QueuedServiceBrokenOff, AnInstallEsxcliBrokeOffStopsThePassWithItsReason) {
  host_.setUnfinishedUpdate(GetParam().form);
  seedQueue({{"bios.zip", "", ""}, {"nic.zip", "", ""}});
  start();
  ASSERT_TRUE(waitForPass(1)) << log();
  EXPECT_EQ(results(0), (Lines{"InProgress", "Exception UpdateFailed"}));
  const std::string resultLog = item(0)["ResultLog"].asString();
  EXPECT_TRUE(Holds(resultLog, "[InstallationError]")) << resultLog;
  EXPECT_TRUE(Holds(resultLog, "It is not safe to continue. Please reboot the host immediately"))
      << resultLog;
  EXPECT_TRUE(Holds(resultLog, "The host must be rebooted before any more components can be installed"));
  EXPECT_TRUE(results(1).empty());
  EXPECT_EQ(item(1)["State"].asString(), "Pending");
  EXPECT_EQ(installs(), 1u) << "not retried, and no later component";
  EXPECT_EQ(reboots(), 0u);
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateCompleted");
  EXPECT_TRUE(Holds(log(), "the host must be rebooted first")) << log();
  EXPECT_TRUE(stopWithSigterm());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QueuedServiceBrokenOff,
    ::testing::Values(RefusalForm{"TheClassFirst", quilltest::FakeHost::ErrorForm::kClassFirst},
                      RefusalForm{"BelowErrors", quilltest::FakeHost::ErrorForm::kBelowErrors}),
    [](const ::testing::TestParamInfo<RefusalForm>& info) { return info.param.name; });

// A dry run installs nothing: a success, without a reboot, and the result says so.
TEST_F(QueuedService, ADryRunIsASuccessWithoutAReboot) {
  seedQueue({{"bios.zip", "--dry-run", ""}});
  start();
  ASSERT_TRUE(waitForPass(1)) << log();
  EXPECT_EQ(results(0), (Lines{"InProgress", "Complete Success"}));
  EXPECT_TRUE(Holds(item(0)["ResultLog"].asString(), "Dry run : esxcli installed nothing"))
      << item(0)["ResultLog"].asString();
  EXPECT_EQ(installs(), 1u) << "not retried";
  EXPECT_EQ(reboots(), 0u);
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateCompleted");
  EXPECT_TRUE(Holds(log(), "was a dry run: esxcli installed nothing")) << log();
  EXPECT_TRUE(stopWithSigterm());
}

// The result of an install that asked for a reset does not reach the controller: its
// three writes fail, or the service is killed while it retries. The next start writes
// the true outcome, and the item gets at most one reboot.
struct Unwritten {
  const char* name;
  int failedWrites;  // -1: every one, until the kill
  bool killed;
};

void PrintTo(const Unwritten& c, std::ostream* out) { *out << c.name; }

class QueuedServiceUnwritten : public QueuedService, public ::testing::WithParamInterface<Unwritten> {};

TEST_P(QueuedServiceUnwritten, TheNextStartWritesTheTrueOutcome) {
  const Unwritten& c = GetParam();
  host_.answer("esxcli", kApply, quilltest::kEsxcliFinishedReboot);
  host_.hold("esxcli", kApply);
  seedQueue({{"bios.zip", "", ""}});
  start();
  ASSERT_TRUE(waitForHeldInstall()) << log();
  rest_->queueFault("PATCH", "*/updatetaskqueue/1", 500, c.failedWrites);
  host_.release("esxcli", kApply);
  if (c.killed) {
    ASSERT_TRUE(waitFor([&] { return resultRefused(0); })) << log();
    killHard();
  } else {
    ASSERT_TRUE(waitForPass(1)) << log();
    EXPECT_TRUE(stopWithSigterm());
  }
  EXPECT_EQ(item(0)["State"].asString(), "InProgress");

  rest_->clear();
  start();
  ASSERT_TRUE(waitForPass(c.killed ? 1 : 2)) << log();
  EXPECT_EQ(item(0)["State"].asString(), "Complete");
  EXPECT_EQ(item(0)["Result"]["MessageId"].asString(), "SystemResetRequired");
  EXPECT_TRUE(Holds(item(0)["ResultLog"].asString(), "Quill Installation Log"));
  EXPECT_EQ(installs(), 1u) << "installed once";
  EXPECT_EQ(reboots(), 1u) << "one reboot for it";
  EXPECT_TRUE(stopWithSigterm());
}

INSTANTIATE_TEST_SUITE_P(Cases, QueuedServiceUnwritten,
                         ::testing::Values(Unwritten{"ThreeFailedWrites", 3, false},
                                           Unwritten{"KilledBetweenTheInstallAndItsResult", -1, true}),
                         [](const ::testing::TestParamInfo<Unwritten>& info) { return info.param.name; });

// SIGTERM while the first of three components installs: that one finishes and its result
// is written; the others stay Pending, nothing reboots, and the service stops.
TEST_F(QueuedService, SigtermDuringTheFirstOfThreeInstallsStopsAfterIt) {
  host_.answer("esxcli", kApply, quilltest::kEsxcliFinishedReboot);
  host_.hold("esxcli", kApply, 1);
  seedQueue({{"bios.zip", "", ""}, {"nic.zip", "", ""}, {"raid.zip", "", ""}});
  start();
  ASSERT_TRUE(waitForHeldInstall()) << log();
  ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
  host_.release("esxcli", kApply, 1);
  ASSERT_TRUE(process().waitForFinished(60000));
  EXPECT_EQ(process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process().exitCode(), 0);
  EXPECT_EQ(results(0), (Lines{"InProgress", "Complete SystemResetRequired"}));
  for (size_t i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(results(i).empty());
    EXPECT_EQ(item(i)["State"].asString(), "Pending");
  }
  EXPECT_EQ(installs(), 1u);
  EXPECT_EQ(reboots(), 0u);
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateInProgress");
  EXPECT_TRUE(Holds(log(), "Service stopped"));
  EXPECT_EQ(rest_->read(kRootPath)["ServiceState"].asString(), "Stopped");
}

// SIGTERM while esxcli installs, the install held far past the 30 s a stop once gave it
// (on the faster test clock): esxcli is left to finish, its answer is the item's result,
// and the service stops right after it. The next start goes on with the queue and asks
// for the one reboot the installed update needs.
TEST_F(QueuedService, SigtermDuringALongInstallKeepsEsxclisAnswer) {
  host_.answer("esxcli", kApply, quilltest::kEsxcliFinishedReboot);
  host_.hold("esxcli", kApply, 1);
  seedQueue({{"bios.zip", "", ""}, {"nic.zip", "", ""}});
  start(kFastClock);
  ASSERT_TRUE(waitForHeldInstall()) << log();
  ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
  ASSERT_TRUE(service_->waitForLog("it is left to finish")) << log();
  const int held = host_.heldPids().at(0);
  EXPECT_FALSE(service_->waitFor([&] { return ::kill(held, 0) != 0; }, kPastTheOldGraceMs))
      << "esxcli was not ended";
  EXPECT_EQ(process().state(), QProcess::Running) << "the stop waits for the install";
  host_.release("esxcli", kApply, 1);
  ASSERT_TRUE(process().waitForFinished(60000));
  EXPECT_EQ(process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process().exitCode(), 0);
  EXPECT_EQ(results(0), (Lines{"InProgress", "Complete SystemResetRequired"}));
  EXPECT_TRUE(Holds(item(0)["ResultLog"].asString(), "Return Code : 1")) << item(0)["ResultLog"].asString();
  EXPECT_TRUE(results(1).empty());
  EXPECT_EQ(installs(), 1u);
  EXPECT_EQ(reboots(), 0u);
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateInProgress");
  EXPECT_EQ(rest_->read(kRootPath)["ServiceState"].asString(), "Stopped");

  rest_->clearRequests();
  start();
  ASSERT_TRUE(waitForPass(2)) << log();
  EXPECT_TRUE(results(0).empty()) << "written once";
  EXPECT_EQ(results(1), (Lines{"InProgress", "Complete SystemResetRequired"}));
  EXPECT_EQ(installs(), 2u);
  EXPECT_EQ(reboots(), 1u) << "one reboot for both";
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateRebootRequired");
  EXPECT_TRUE(stopWithSigterm());
}

// An install the stop cuts (the stop asked for again, or the item's time-out reached
// while the service stops) has no answer: the item is not written as a result but stays
// taken and says it was cut, as a killed service leaves it; the next start's recovery
// closes it as a killed one is closed and goes on with the queue.
struct Cut {
  const char* name;
  bool stopTwice;
  const char* itemMembers;
};

void PrintTo(const Cut& c, std::ostream* out) { *out << c.name; }

class QueuedServiceCut : public QueuedService, public ::testing::WithParamInterface<Cut> {};

TEST_P(QueuedServiceCut, TheItemIsLeftForTheRecovery) {
  const Cut& c = GetParam();
  host_.hold("esxcli", kApply, 1);
  seedQueue({{"bios.zip", "", c.itemMembers}, {"nic.zip", "", ""}});
  start(kFastClock);
  ASSERT_TRUE(waitForHeldInstall()) << log();
  ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
  ASSERT_TRUE(service_->waitForLog("it is left to finish")) << log();
  if (c.stopTwice) ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
  ASSERT_TRUE(process().waitForFinished(60000));
  EXPECT_EQ(process().exitCode(), 0);
  EXPECT_EQ(results(0), (Lines{"InProgress", "InProgress"})) << "no result";
  const std::string resultLog = item(0)["ResultLog"].asString();
  EXPECT_EQ(resultLog.rfind("!QUILL!", 0), 0u) << resultLog;
  EXPECT_TRUE(Holds(resultLog, "cut by the stop of the service; its outcome is not known")) << resultLog;
  EXPECT_TRUE(Holds(log(), "was cut by the stop of the service; its outcome is not known")) << log();
  EXPECT_TRUE(results(1).empty());
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateInProgress");
  EXPECT_NE(::kill(host_.heldPids().at(0), 0), 0) << "the cut esxcli was ended";

  rest_->clearRequests();
  start();
  ASSERT_TRUE(waitFor([&] { return results(1).size() == 2; })) << log();
  EXPECT_EQ(results(0), (Lines{"Exception UpdateFailed"}));
  EXPECT_EQ(results(1), (Lines{"InProgress", "Complete Success"}));
  EXPECT_EQ(reboots(), 0u);
  EXPECT_TRUE(stopWithSigterm());
}

// Five minutes of the time-out are five seconds: the stop comes well before them.
INSTANTIATE_TEST_SUITE_P(Cases, QueuedServiceCut,
                         ::testing::Values(Cut{"TheStopAskedForAgain", true, ""},
                                           Cut{"TheItemsTimeOutDuringTheStop", false,
                                               R"(,"ExecutionTimeoutMinutes":5)"}),
                         [](const ::testing::TestParamInfo<Cut>& info) { return info.param.name; });

// SIGTERM while the pass waits for an item the controller carries out ends the wait,
// not after its hour.
TEST_F(QueuedService, SigtermDuringTheWaitForAnotherOwnersItemStopsTheService) {
  rest_->seed(itemPath(0),
              R"({"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","State":"InProgress",)"
              R"("Command":"ApplyUpdate","UpdatableBy":["Bmc"],"Filename":"bmc.bin"})");
  rest_->seed(kQueuePath, R"({"Members@odata.count":1,"Members":[{"@odata.id":)"
                          R"("/redfish/v1/updateService/updatetaskqueue/1","State":"InProgress"}]})");
  start();
  ASSERT_TRUE(waitFor([&] { return Holds(log(), "Wait for the component bmc.bin to be updated"); })) << log();
  QElapsedTimer stopping;
  stopping.start();
  EXPECT_TRUE(stopWithSigterm());
  EXPECT_LT(stopping.elapsed(), 20000);
  EXPECT_TRUE(Holds(log(), "Service stopped"));
  EXPECT_TRUE(results(0).empty()) << "another owner's item is never written";
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateInProgress") << "the queue is not done";
}

// A Wait item of an hour does not hold a stopping service: the wait ends, the item stays
// InProgress for the next start to finish, and nothing after it starts.
TEST_F(QueuedService, SigtermDuringAWaitItemStopsTheServiceAndLeavesTheItemTaken) {
  rest_->seed(itemPath(0), R"({"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","State":"Pending",)"
                           R"("Command":"Wait","UpdatableBy":["RuntimeAgent"],"WaitTimeSeconds":"3600"})");
  rest_->seed(kQueuePath, R"({"Members@odata.count":1,"Members":[{"@odata.id":)"
                          R"("/redfish/v1/updateService/updatetaskqueue/1","State":"Pending"}]})");
  start();
  ASSERT_TRUE(waitFor([&] { return Holds(log(), "Processing wait request"); })) << log();
  QElapsedTimer stopping;
  stopping.start();
  EXPECT_TRUE(stopWithSigterm());
  EXPECT_LT(stopping.elapsed(), 20000);
  EXPECT_TRUE(Holds(log(), "the rest of the wait is served after the next start")) << log();
  EXPECT_EQ(results(0), (Lines{"InProgress"})) << "taken, not completed";
  EXPECT_EQ(settings("MessageID"), "MiraQueuedUpdateInProgress") << "the queue is not done";
}

// An install that hangs is ended at the item's execution time-out (on the faster test
// clock a minute passes in three seconds): the item fails with the reason and nothing
// more is installed in that pass.
TEST_F(QueuedService, AHungInstallIsEndedAtTheItemsTimeOut) {
  host_.hold("esxcli", kApply);
  seedQueue({{"bios.zip", "", R"(,"ExecutionTimeoutMinutes":1)"}, {"nic.zip", "", ""}});
  QElapsedTimer running;
  running.start();
  start(20);
  ASSERT_TRUE(waitForPass(1)) << log();
  EXPECT_LT(running.elapsed(), 60000) << "ended at the time-out, not by the test";
  EXPECT_EQ(results(0), (Lines{"InProgress", "Exception UpdateFailed"}));
  EXPECT_TRUE(Holds(item(0)["ResultLog"].asString(),
                    "did not end within the item's execution time-out of 1 minute(s); it was stopped"))
      << item(0)["ResultLog"].asString();
  EXPECT_TRUE(results(1).empty());
  EXPECT_EQ(installs(), 1u);
  ASSERT_EQ(host_.heldPids().size(), 1u);
  EXPECT_NE(::kill(host_.heldPids()[0], 0), 0) << "the hung esxcli was ended";
  EXPECT_TRUE(stopWithSigterm());
}

}  // namespace
