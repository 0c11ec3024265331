// The quill program as the host's update service against the simulated controller: its
// pid file, its first pass, the hand-over of a waiting task, and its stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <memory>
#include <string>
#include <vector>

#include "fakehost.h"
#include "installedprogram.h"
#include "mirarest.h"
#include "serviceprocess.h"
#include "simulatorsession.h"
#include "testhostroot.h"

namespace {

// Starts the installed quill program as a real child process and judges it only from outside: by
// its log, its pid file, its exit status and the REST documents it patches. The fixture brings up
// the simulated controller and installs the program under the test root. Each test then prepares
// the documents or files its case needs, starts the process and waits on the log or on the exit
// before it asserts. That preparation has to come before the start, so that the first pass already
// finds it.
constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class QuillService : public ::testing::Test {
 protected:
  void SetUp() override {
    quilltest::SimulatorOptions o;
    o.settings = {"stores.start=registered"};
    session_.reset(new quilltest::SimulatorSession(root_, o));
    ASSERT_TRUE(session_->start());
    rest_.reset(new quilltest::MiraRest(session_->state()));
    // An empty result means the installation failed; the fatal assertion then keeps the test body
    // from running without a program.
    ASSERT_FALSE(
        quilltest::InstallProgram(root_, QUILL_PROGRAM, QUILL_DATA_DIR, QUILL_TEST_MULTIARCH_LIBDIR).empty());
    // Settings in use and a console that has not taken over.
    merge(kSettingsPath, R"({"OperationMode":"Online"})");
    rest_->seed(kConsolePath, quilltest::kUntakenConsolePage);
  }
  // The process goes first, while the controller it talks to still exists; the client goes before
  // the session whose state it was built from.
  void TearDown() override {
    service_.reset();
    rest_.reset();
    session_.reset();
  }

  void merge(const char* path, const std::string& members) const {
    quilltest::MergeResource(*rest_, path, members);
  }

  // The assertion leaves only this helper, so a test body goes on after a failed start and needs
  // its own fatal check on the log or the exit.
  void start() { ASSERT_TRUE(service_->start()); }
  bool waitForLog(const std::string& text) { return service_->waitForLog(text); }
  std::string log() const { return service_->log(); }
  // Collects the values from the bodies of PATCH requests to any path, so a state sent to an
  // unexpected document shows up as well.
  std::vector<std::string> serviceStates() const {
    std::vector<std::string> out;
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" && r.body.isObject() && r.body.isMember("ServiceState"))
        out.push_back(r.body["ServiceState"].asString());
    return out;
  }

  // Declared first because the members below are built from it; it is therefore also destroyed
  // last.
  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  std::unique_ptr<quilltest::SimulatorSession> session_;
  std::unique_ptr<quilltest::MiraRest> rest_;
  std::unique_ptr<quilltest::ServiceProcess> service_{new quilltest::ServiceProcess(root_)};
};

TEST_F(QuillService, RunsItsFirstPassAndStopsOnSigterm) {
  // The state begins as Stopped, so the Running read further down can only come from the service.
  merge(kRootPath,
        R"({"Mode":"AutoDeploy","ServiceState":"Stopped","OperationRequestor":"OS Administrator"})");
  merge(kSettingsPath, R"({"EnableMiraQueuedUpdates":true})");
  // The queue's member list and the task behind its link are separate documents, so both are
  // seeded; the command and its result belong to the second.
  rest_->seed(
      kQueuePath,
      R"({"Members@odata.count":1,"Members":[{"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1",)"
      R"("Name":"BIOS","State":"Pending"}]})");
  // The task: a short wait this agent carries out.
  rest_->seed(std::string(kQueuePath) + "/1",
              R"({"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","Name":"Wait","State":"Pending",)"
              R"("Command":"Wait","UpdatableBy":["RuntimeAgent"],"WaitTimeSeconds":"1"})");
  start();
  // This record is the point of synchronisation: the checks below read the documents and the log
  // without waiting again, so they rely on the pass being over by then.
  ASSERT_TRUE(waitForLog("PollingIntervalInMinutes=60 minutes")) << log();

  // The id must be that of the child started here, so a service that forked itself into the
  // background would fail.
  EXPECT_EQ(root_.readFile("/var/run/quilld.pid"), std::to_string(service_->process().processId()));
  EXPECT_EQ(rest_->read(kRootPath)["ServiceState"].asString(), "Running");
  EXPECT_FALSE(rest_->read(kRootPath)["LastOperationTime"].asString().empty());
  const std::string text = log();
  EXPECT_TRUE(Holds(text, "Running automode on service start"));
  EXPECT_TRUE(Holds(text, "Mode of update is detected as 83."));
  // The waiting task goes to the deploy of the queued mode, which carries it out.
  EXPECT_TRUE(Holds(text, "Performing deployment")) << text;
  EXPECT_EQ(rest_->read(std::string(kQueuePath) + "/1")["State"].asString(), "Complete");
  EXPECT_EQ(rest_->read(std::string(kQueuePath) + "/1")["Result"]["MessageId"].asString(), "Success");

  QElapsedTimer stopping;
  stopping.start();
  ::kill(static_cast<pid_t>(service_->process().processId()), SIGTERM);
  // The limit is longer than the sleep, so a stop that waits the sleep out still reaches the
  // elapsed check and fails there.
  ASSERT_TRUE(service_->process().waitForFinished(10000));
  // The wait's five-second sleep is cut short.
  EXPECT_LT(stopping.elapsed(), 1500);
  EXPECT_EQ(service_->process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service_->process().exitCode(), 0);
  EXPECT_TRUE(Holds(log(), "Service stopped"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path("/var/run/quilld.pid"))));
  // The whole list is compared, so a repeated or additional state write fails too.
  EXPECT_EQ(serviceStates(), (std::vector<std::string>{"Running", "Stopped"}));
  EXPECT_EQ(rest_->read(kRootPath)["ServiceState"].asString(), "Stopped");
}

TEST_F(QuillService, WithoutAPidFileItEndsAtOnceWithStatusZero) {
  // A directory in the place of the pid file makes opening it for writing fail, even for root,
  // whom permission bits would not stop.
  quilltest::MakeDirs(root_.path("/var/run/quilld.pid"));
  start();
  ASSERT_TRUE(service_->process().waitForFinished(30000));
  EXPECT_EQ(service_->process().exitCode(), 0);
  const std::string text = log();
  EXPECT_TRUE(Holds(text, "writeLinuxServicePidToFile:not able to create a pid file"));
  EXPECT_FALSE(Holds(text, "Starting polling loop"));
  EXPECT_TRUE(serviceStates().empty());
}

}  // namespace
