// The verify, is-self-update and deploy-finish commands through the quill program itself,
// in a host root with the simulated controller, the fake host tools and a staged fake tool
// kit.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "constants/packagetoolconstants.h"
#include "fakehost.h"
#include "fakeorrery.h"
#include "fakeupdatehost.h"
#include "installdetails.h"
#include "mirarest.h"
#include "mirastate.h"
#include "programcase.h"
#include "programrun.h"
#include "provenkit.h"
#include "serviceprocess.h"
#include "simulatorsession.h"
#include "testbundle.h"
#include "testhostroot.h"
#include "toolkitlayout.h"

namespace {

constexpr char kInstallingBackup[] = "/opt/quill/config/backup_cfg_installing.dat";
constexpr long long kUptimeSeconds = 3600;

using Outcome = quilltest::ProgramOutcome;

class Program : public quilltest::ProgramCase {
 protected:
  void SetUp() override {
    ProgramCase::SetUp();
    if (HasFatalFailure()) return;
    // An initialised product: the run does not write the default pages over these.
    quilltest::MergeResource(
        *rest_, kSettingsPath,
        R"({"OperationMode":"Online","RequestStatus":"InstalledPendingReboot","SaveLogs":false})");
    quilltest::MergeResource(*rest_, kRootPath,
                             std::string(R"({"StagingDirectory":")") + kStaging +
                                 R"(","Verify":"autoVerify","Mode":"autodeploy","SelfUpdateStatus":"",)"
                                 R"("QUILLCompName":""})");
    quilltest::MergeResource(
        *rest_, kInventoryPath,
        R"({"ComponentInventory":[{"ComponentFileName":"a.rpm","DeploymentResult":"SuccessRebootRequired"}]})");
    quilltest::ProvenKit::lay(root_.path(kStaging), quilltest::FakeOrrery::Naming::kNewer);
    root_.writeFile(std::string(kStaging) + "/a.rpm", "component");
    orrery_.set("verify.combined", "empty");
  }
  // The product program, or the one whose clock runs `scale` times faster.
  Outcome run(const char* program, const QStringList& arguments, int scale = 0, bool kestrel = false) const {
    return quilltest::RunInstalledProgram(root_, program, arguments, scale, kestrel);
  }
  void setLastBoot(const QDateTime& time) const {
    quilltest::MergeResource(
        *rest_, kRootPath, R"({"LastBootUptime":")" + time.toString("yyyyMMddhhmmss").toStdString() + "\"}");
  }
  int verifyRuns() const { return toolRuns("verify"); }
  int toolRuns(const char* mode) const {
    int n = 0;
    for (const auto& r : orrery_.runs()) n += r.mode == mode ? 1 : 0;
    return n;
  }
  // Queued updates on, with a task queue that cannot be read: the update mode is not
  // determined, and deploy commands take the update-manager road.
  void leaveUpdateModeUndetermined() const {
    quilltest::MergeResource(*rest_, kSettingsPath, R"({"EnableMiraQueuedUpdates":true})");
    rest_->seed(kQueuePath, R"({"Members@odata.count":1,"Members":[{"State":"Pending"}]})");
    rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", 500, -1);
  }
  // A deploy ready to run from "Staged": the tool's install reports a.rpm installed.
  void layStagedDeploy() const {
    leaveUpdateModeUndetermined();
    quilltest::MergeResource(*rest_, kSettingsPath, R"({"RequestStatus":"Staged","DirectDeploy":false})");
    quilltest::MergeResource(
        *rest_, kInventoryPath,
        R"({"ComponentInventory":[{"ComponentFileName":"a.rpm","DeploymentResult":"ReadyToDeploy"}]})");
    orrery_.set("deploy.install_details",
                orrery_.putFile("details.xml", quilltest::InstallDetails("1", {{"a.rpm", "1", "2"}})));
    root_.writeFile("/opt/quill/config/.keep", "");
  }
  // The program whose clock runs `scale` times faster, started and left running.
  std::unique_ptr<QProcess> start(const QStringList& arguments, int scale, bool kestrel = false) const {
    if (!installTestClockProgram()) return nullptr;
    std::unique_ptr<QProcess> process(new QProcess);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTREL");
    if (kestrel) env.insert("KESTREL", "1");
    env.insert("QUILL_CLOCK_SCALE", QString::number(scale));
    process->setProcessEnvironment(env);
    process->start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), arguments);
    if (!process->waitForStarted(30000)) return nullptr;
    return process;
  }
  // A request to stage in the appliance-driven environment: a signed bundle of one
  // component on the boot bank, whose dry run finds it to install; the update mode is not
  // determined.
  void layBootBankStage(quilltest::FakeUpdateHost& update) const {
    leaveUpdateModeUndetermined();
    for (const MakerKey& k : MakerKeys()) update.addRingKey(k.longId.right(8).toStdString());
    root_.writeFile("/opt/quill/.GPGimportkeys", "");
    // The staging directory as the product leaves it after a clear: empty.
    QDir(QString::fromStdString(root_.path(kStaging))).removeRecursively();
    quilltest::MakeDirs(root_.path(kStaging));
    quilltest::TestBundle bundle(root_.path("/mnt/boot"), quilltest::FakeOrrery::Naming::kNewer);
    bundle.setSignerKeyId(MakerKeys().at(0).longId.toStdString());
    bundle.addComponent("a.rpm");
    orrery_.set("stage.combined",
                orrery_.putFile("needs.xml",
                                "<report><updatetobeappliedreport><system><needs_install><component>"
                                "<filename>a.rpm</filename><name>A</name><version>2</version>"
                                "<installedversion>1</installedversion><reboot_required>Yes</reboot_required>"
                                "</component></needs_install></system></updatetobeappliedreport></report>"));
    quilltest::MergeResource(
        *rest_, kSettingsPath,
        R"({"RequestStatus":"Pending","OperationMode":"Offline",)"
        R"("UriBaseline":"https://images.example/sheaf/bundle.iso",)"
        R"("StageRetryCount":0,"StageRetryDelay":0,"DirectDeploy":false,"InstallSet":[],)"
        R"("WaitTimeInSeconds":0})");
  }
  bool installTestClockProgram() const {
    QFile::remove(QString::fromStdString(root_.path("/opt/quill/bin/quill")));
    return !quilltest::InstallProgram(root_, QUILL_TESTCLOCK_PROGRAM, QUILL_DATA_DIR,
                                      QUILL_TEST_MULTIARCH_LIBDIR)
                .empty();
  }
  std::vector<std::string> esxcliReboots() const {
    std::vector<std::string> found;
    for (const quilltest::FakeHost::Call& c : host_.callsOf("esxcli"))
      if (c.size() > 3 && c[1] == "system" && c[2] == "shutdown" && c[3] == "reboot") found.push_back(c[3]);
    return found;
  }
};

// After a later boot the tool's verify run proves the deploy: "Activated" with the results.
TEST_F(Program, VerifyAfterTheRebootActivates) {
  setLastBoot(QDateTime::currentDateTime().addDays(-1));
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-verify"}, 1000);
  // The "Success" message code ends the program with status 0.
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Verification successful"), std::string::npos) << o.output;
  EXPECT_EQ(verifyRuns(), 1);
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Activated");
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "Success");
  EXPECT_EQ(read(kRootPath, "Verify"), "noVerify");
  EXPECT_EQ(rest_->read(kInventoryPath)["ComponentInventory"][0]["DeploymentResult"].asString(), "Success");
}

// Within the same boot nothing is verified and Verify is left for the run after the reboot.
TEST_F(Program, VerifyInTheSameBootWaits) {
  host_.setUptimeMicroseconds(kUptimeSeconds * 1000000ULL);
  setLastBoot(QDateTime::currentDateTime().addSecs(-kUptimeSeconds));
  const Outcome o = run(QUILL_PROGRAM, {"-verify"});
  EXPECT_NE(o.output.find("Requires reboot to activate some of the components"), std::string::npos)
      << o.output;
  EXPECT_EQ(verifyRuns(), 0);
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "InstalledPendingReboot");
  EXPECT_EQ(read(kRootPath, "Verify"), "autoVerify");
}

// A deploy from "Staged": the kit proven again, the tool's install, "InstalledPendingReboot";
// the settings backup written around the install is gone afterwards.
TEST_F(Program, DeployFromStaged) {
  layStagedDeploy();
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-deploy"}, 1000);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Deployment successful"), std::string::npos) << o.output;
  EXPECT_EQ(toolRuns("deploy"), 1);
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "InstalledPendingReboot");
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "Success");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path(kInstallingBackup))));
  EXPECT_TRUE(esxcliReboots().empty());
  // It was written before the install (the product's log says so), and removed after it.
  const QDir logs(QString::fromStdString(root_.path("/opt/quill/tmp")));
  std::string logged;
  for (const QString& name : logs.entryList({QStringLiteral("quill*.log")}, QDir::Files))
    logged += quilltest::ReadWholeFile(logs.filePath(name).toStdString());
  EXPECT_NE(logged.find("config/backup_cfg_installing.dat successfully"), std::string::npos);
}

// How a stage or deploy cut short is taken up: the service started again (its first pass),
// or the administrator's commands.
enum class Continuation { kServiceRestart, kCommands };

// The product killed at a boundary of a stage or deploy, and what follows as a host runs
// it: the tool the product left behind runs on, or has ended.
class KilledRunProgram : public Program {
 protected:
  // Polls (real time, at most 30 s) while the process runs.
  static bool WaitFor(QProcess& process, const std::function<bool()>& reached) {
    for (int i = 0; i < 3000 && process.state() == QProcess::Running; ++i) {
      if (reached()) return true;
      process.waitForFinished(10);
    }
    return reached();
  }
  // The tool's process of the first run of that mode once it has started, else 0.
  long toolPid(const char* mode) const {
    for (const auto& r : orrery_.runs())
      if (r.mode == mode && r.pid > 0) return r.pid;
    return 0;
  }
  bool listed(long pid) const {
    return QFile::exists(QString::fromStdString(host_.stateDir() + "/procs/" + std::to_string(pid)));
  }
  // Kills what the product left of the tool, as after the host's own clean-up.
  void killTool(long pid) const {
    if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0)
      QFile::remove(QString::fromStdString(host_.stateDir() + "/procs/" + std::to_string(pid)));
    awaitReaped(pid);
  }
  bool toolAlive(long pid) const { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }
  // A tool whose parent the test killed is reaped by the host's first process, in its own
  // time: until then its id still answers.
  void awaitReaped(long pid) const {
    for (int i = 0; i < 1000 && toolAlive(pid) && !listed(pid); ++i) ::usleep(10000);
  }
  // The service's first pass after its start, on the faster clock; the service's log.
  std::string serviceFirstPass(bool kestrel = false) const {
    EXPECT_TRUE(installTestClockProgram());
    quilltest::ServiceProcess service(root_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTREL");
    if (kestrel) env.insert("KESTREL", "1");
    env.insert("QUILL_CLOCK_SCALE", "1000");
    EXPECT_TRUE(service.start(env));
    EXPECT_TRUE(service.waitForLog("PollingIntervalInMinutes=")) << service.log();
    ::kill(static_cast<pid_t>(service.process().processId()), SIGTERM);
    EXPECT_TRUE(service.process().waitForFinished(30000));
    return service.log();
  }
  // The deploy states written since the test began, in order.
  std::vector<std::string> statesWritten() const {
    std::vector<std::string> out;
    for (const auto& r : rest_->requests())
      if (r.method != "GET" && r.path.find("tarnquill/settings") != std::string::npos &&
          r.body.isMember("RequestStatus"))
        out.push_back(r.body["RequestStatus"].asString());
    return out;
  }
};

enum class DeployBoundary { kBeforeTheTool, kToolRunning, kToolEnded, kResultsWritten };
struct KilledDeployRow {
  const char* name;
  DeployBoundary boundary;
  Continuation continuation;
  const char* state;      // the deploy state in the end
  const char* messageId;  // and its message
};
class KilledDeployProgram : public KilledRunProgram, public ::testing::WithParamInterface<KilledDeployRow> {};

// Killed at each boundary of a deploy from "Staged": never a success the tool did not
// report, never a second install, never a tool left running unseen, and the deploy taken
// up without an administrator editing files.
TEST_P(KilledDeployProgram, IsTakenUpAfterTheKill) {
  const KilledDeployRow& row = GetParam();
  const std::string details = root_.path("/var/log/orrery/localhost/ORRERY_InstallDetails.xml");
  layStagedDeploy();
  const bool installs =
      row.boundary == DeployBoundary::kToolEnded || row.boundary == DeployBoundary::kResultsWritten;
  if (row.boundary == DeployBoundary::kBeforeTheTool) orrery_.set("version@1.hang", "yes");
  if (row.boundary == DeployBoundary::kToolRunning) orrery_.set("deploy@1.hang", "yes");
  if (installs) orrery_.set("deploy@1.sleep_ms", "1500");

  const std::unique_ptr<QProcess> product = start({"-deploy"}, 1000);
  ASSERT_TRUE(product);
  const char* mode = row.boundary == DeployBoundary::kBeforeTheTool ? "version" : "deploy";
  ASSERT_TRUE(WaitFor(*product, [&] { return toolPid(mode) > 0; }))
      << product->readAllStandardOutput().toStdString();
  const long tool = toolPid(mode);
  // Every reply slowed from here on: the product's steps after the tool stay apart.
  if (installs) {
    ASSERT_TRUE(session_->sim().set("latency", "300"));
  }
  if (row.boundary == DeployBoundary::kToolEnded) {
    ASSERT_TRUE(
        WaitFor(*product, [&] { return QFile::exists(QString::fromStdString(details)) && !listed(tool); }));
  } else if (row.boundary == DeployBoundary::kResultsWritten) {
    ASSERT_TRUE(WaitFor(*product, [&] {
      for (const auto& r : rest_->requests())
        if (r.method != "GET" && r.path.find("systeminventory") != std::string::npos &&
            r.body.toStyledString().find("DeployEndTime") != std::string::npos)
          return true;
      return false;
    }));
  }
  ASSERT_EQ(product->state(), QProcess::Running) << product->readAllStandardOutput().toStdString();
  product->kill();
  ASSERT_TRUE(product->waitForFinished(10000));
  ASSERT_TRUE(session_->sim().set("latency", "0"));
  // The version query a killed deploy left hanging is the host's to clean up; the install
  // runs on.
  if (row.boundary == DeployBoundary::kBeforeTheTool) killTool(tool);
  awaitReaped(tool);
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Installing");
  EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(),
            row.boundary == DeployBoundary::kBeforeTheTool ? 0 : tool);

  if (row.continuation == Continuation::kServiceRestart) {
    const std::string log = serviceFirstPass();
    if (row.boundary == DeployBoundary::kToolRunning) {
      // Never failed while its tool runs; taken up by a deploy-finish once it has ended.
      EXPECT_NE(log.find("Orrery is running; no recovery needed"), std::string::npos) << log;
      EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Installing");
      EXPECT_TRUE(toolAlive(tool));
      killTool(tool);
      const Outcome finish = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000);
      EXPECT_NE(finish.output.find("the deploy status is now InstallFailed"), std::string::npos)
          << finish.output;
    }
  } else {
    const Outcome status = run(QUILL_TESTCLOCK_PROGRAM, {"-status"}, 1000);
    EXPECT_NE(status.status, -1) << status.output;
    const Outcome deploy = run(QUILL_TESTCLOCK_PROGRAM, {"-deploy"}, 1000);
    EXPECT_EQ(deploy.status, 1);
    EXPECT_NE(deploy.output.find("Current deploy status is Installing. Deployment not allowed\n"
                                 "The deploy was interrupted; quill -deployfinish finishes it\n"),
              std::string::npos)
        << deploy.output;
    if (row.boundary == DeployBoundary::kToolRunning) {
      // The deploy-finish waits for the tool; the tool then dies without a report.
      const std::unique_ptr<QProcess> finish = start({"-deployfinish"}, 1000);
      ASSERT_TRUE(finish);
      QByteArray printed;
      while (!printed.contains("Deployment in progress...") && finish->state() == QProcess::Running) {
        finish->waitForReadyRead(100);
        printed += finish->readAllStandardOutput();
      }
      killTool(tool);
      ASSERT_TRUE(finish->waitForFinished(60000));
      printed += finish->readAllStandardOutput();
      EXPECT_NE(printed.indexOf("still runs; the deploy is finished once it has ended"), -1)
          << printed.toStdString();
    } else {
      const Outcome finish = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000);
      EXPECT_NE(finish.status, -1) << finish.output;
    }
  }

  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), row.state);
  EXPECT_EQ(read(kSettingsPath, "MessageID"), row.messageId);
  EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), 0);
  EXPECT_EQ(toolRuns("deploy"), row.boundary == DeployBoundary::kBeforeTheTool ? 0 : 1);
  int finished = 0;
  for (const std::string& written : statesWritten())
    finished += written == "InstalledPendingReboot" || written == "Activated" ? 1 : 0;
  EXPECT_EQ(finished, std::string(row.state) == "InstalledPendingReboot" ? 1 : 0);
  const std::string result =
      rest_->read(kInventoryPath)["ComponentInventory"][0]["DeploymentResult"].asString();
  if (!installs) {
    EXPECT_NE(result.rfind("Success", 0), 0u) << result;
  }
  for (const auto& r : orrery_.runs()) EXPECT_FALSE(toolAlive(r.pid)) << r.pid;
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, KilledDeployProgram,
    ::testing::Values(KilledDeployRow{"BeforeTheToolThenTheService", DeployBoundary::kBeforeTheTool,
                                      Continuation::kServiceRestart, "InstallFailed", "RecoveryDeployFailed"},
                      KilledDeployRow{"BeforeTheToolThenCommands", DeployBoundary::kBeforeTheTool,
                                      Continuation::kCommands, "InstallFailed", "RecoveryDeployFailed"},
                      KilledDeployRow{"ToolRunningThenTheService", DeployBoundary::kToolRunning,
                                      Continuation::kServiceRestart, "InstallFailed", "RecoveryDeployFailed"},
                      KilledDeployRow{"ToolRunningThenCommands", DeployBoundary::kToolRunning,
                                      Continuation::kCommands, "InstallFailed", "ORRERYDeploymentFailed"},
                      KilledDeployRow{"ToolEndedThenTheService", DeployBoundary::kToolEnded,
                                      Continuation::kServiceRestart, "InstalledPendingReboot", "Success"},
                      KilledDeployRow{"ToolEndedThenCommands", DeployBoundary::kToolEnded,
                                      Continuation::kCommands, "InstalledPendingReboot", "Success"},
                      KilledDeployRow{"ResultsWrittenThenTheService", DeployBoundary::kResultsWritten,
                                      Continuation::kServiceRestart, "InstalledPendingReboot", "Success"},
                      KilledDeployRow{"ResultsWrittenThenCommands", DeployBoundary::kResultsWritten,
                                      Continuation::kCommands, "InstalledPendingReboot", "Success"}),
    [](const ::testing::TestParamInfo<KilledDeployRow>& info) { return info.param.name; });

enum class StageBoundary { kBeforeTheDryRun, kDryRunRunning, kDryRunEnded };
struct KilledStageRow {
  const char* name;
  StageBoundary boundary;
  Continuation continuation;
};
class KilledStageProgram : public KilledRunProgram, public ::testing::WithParamInterface<KilledStageRow> {};

// Killed at each boundary of a stage in the appliance-driven environment: the stage ends
// "StageFailed" once nothing of it runs any more, never "Staged" on a dry run it did not
// finish, and never while its dry run goes on.
TEST_P(KilledStageProgram, EndsOnceNothingOfItRuns) {
  const KilledStageRow& row = GetParam();
  quilltest::FakeUpdateHost update(host_);
  layBootBankStage(update);
  if (row.boundary == StageBoundary::kBeforeTheDryRun) orrery_.set("version@1.hang", "yes");
  if (row.boundary == StageBoundary::kDryRunRunning) orrery_.set("stage@1.hang", "yes");
  if (row.boundary == StageBoundary::kDryRunEnded) orrery_.set("stage@1.sleep_ms", "1500");

  const std::unique_ptr<QProcess> product = start({"-stage"}, 1000, true);
  ASSERT_TRUE(product);
  const char* mode = row.boundary == StageBoundary::kBeforeTheDryRun ? "version" : "stage";
  ASSERT_TRUE(WaitFor(*product, [&] { return toolPid(mode) > 0; }))
      << product->readAllStandardOutput().toStdString();
  const long tool = toolPid(mode);
  if (row.boundary == StageBoundary::kDryRunEnded) {
    // Every reply slowed from here on: the stage's steps after its dry run stay apart.
    ASSERT_TRUE(session_->sim().set("latency", "300"));
    ASSERT_TRUE(WaitFor(*product, [&] { return toolRuns("stage") == 1 && !listed(tool); }));
  }
  ASSERT_EQ(product->state(), QProcess::Running) << product->readAllStandardOutput().toStdString();
  product->kill();
  ASSERT_TRUE(product->waitForFinished(10000));
  ASSERT_TRUE(session_->sim().set("latency", "0"));
  if (row.boundary == StageBoundary::kBeforeTheDryRun) killTool(tool);
  awaitReaped(tool);
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Staging");

  const bool dryRunGoesOn = row.boundary == StageBoundary::kDryRunRunning;
  if (row.continuation == Continuation::kServiceRestart) {
    const std::string log = serviceFirstPass(true);
    if (dryRunGoesOn) {
      EXPECT_NE(log.find("Orrery is running; no recovery needed"), std::string::npos) << log;
      EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Staging");
      EXPECT_TRUE(toolAlive(tool));
      killTool(tool);
      const Outcome finish = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000, true);
      EXPECT_NE(finish.output.find("The interrupted stage was ended"), std::string::npos) << finish.output;
    }
  } else {
    const Outcome stage = run(QUILL_TESTCLOCK_PROGRAM, {"-stage"}, 1000, true);
    EXPECT_EQ(stage.status, 1);
    EXPECT_NE(stage.output.find("Current deploy status is Staging. Staging not allowed\n"
                                "The stage was interrupted; quill -deployfinish ends it\n"),
              std::string::npos)
        << stage.output;
    if (dryRunGoesOn) {
      const Outcome early = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000, true);
      EXPECT_EQ(early.status, 1);
      EXPECT_NE(early.output.find("which the stage did not record; nothing was finished"), std::string::npos)
          << early.output;
      EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Staging");
      killTool(tool);
    }
    const Outcome finish = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000, true);
    EXPECT_NE(finish.output.find("The interrupted stage was ended; the deploy status is now StageFailed"),
              std::string::npos)
        << finish.output;
  }

  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "StageFailed");
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "RecoveryStageFailed");
  EXPECT_EQ(toolRuns("stage"), row.boundary == StageBoundary::kBeforeTheDryRun ? 0 : 1);
  for (const std::string& written : statesWritten()) EXPECT_NE(written, "Staged");
  for (const auto& r : orrery_.runs()) EXPECT_FALSE(toolAlive(r.pid)) << r.pid;
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, KilledStageProgram,
    ::testing::Values(
        KilledStageRow{"BeforeTheDryRunThenTheService", StageBoundary::kBeforeTheDryRun,
                       Continuation::kServiceRestart},
        KilledStageRow{"BeforeTheDryRunThenCommands", StageBoundary::kBeforeTheDryRun,
                       Continuation::kCommands},
        KilledStageRow{"DryRunRunningThenTheService", StageBoundary::kDryRunRunning,
                       Continuation::kServiceRestart},
        KilledStageRow{"DryRunRunningThenCommands", StageBoundary::kDryRunRunning, Continuation::kCommands},
        KilledStageRow{"DryRunEndedThenTheService", StageBoundary::kDryRunEnded,
                       Continuation::kServiceRestart},
        KilledStageRow{"DryRunEndedThenCommands", StageBoundary::kDryRunEnded, Continuation::kCommands}),
    [](const ::testing::TestParamInfo<KilledStageRow>& info) { return info.param.name; });

// A deploy-reboot after the install only reboots, through esxcli; the tool is not run.
TEST_F(Program, DeployRebootReachesTheReboot) {
  leaveUpdateModeUndetermined();
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-deployreboot"}, 1000);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(esxcliReboots().size(), 1u) << o.output;
  EXPECT_TRUE(orrery_.runs().empty());
}

// A deploy from "Pending" in the appliance-driven environment stages the bundle of the
// boot bank first, then installs what the stage proved: "Activated" at once.
TEST_F(Program, DeployFromPendingStagesFirst) {
  quilltest::FakeUpdateHost update(host_);
  layBootBankStage(update);
  orrery_.set("deploy.install_details",
              orrery_.putFile("details.xml", quilltest::InstallDetails("1", {{"a.rpm", "1", "2"}})));
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-deploy"}, 1000, true);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(toolRuns("stage"), 1);
  EXPECT_EQ(toolRuns("deploy"), 1);
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Activated");
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "Success");
  EXPECT_EQ(read(kRootPath, "Verify"), "noVerify");
  EXPECT_TRUE(QFile::exists(QString::fromStdString(root_.path(kStaging) + "/a.rpm")));
}

TEST_F(Program, IsSelfUpdateAnswersByWord) {
  for (const bool selfUpdate : {true, false}) {
    SCOPED_TRACE(selfUpdate);
    quilltest::MergeResource(*rest_, kRootPath,
                             selfUpdate ? R"({"IsSelfUpdate":true})" : R"({"IsSelfUpdate":false})");
    const Outcome o = run(QUILL_PROGRAM, {"-isselfupdate"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, selfUpdate ? "yes\n" : "no\n");
  }
}

// The installer's hand-over: the new program's initialisation registers the product again
// and imports the settings files the installer leaves over its pages.
class DeployFinishProgram : public Program {
 protected:
  void handOver(const std::string& userSettings) const {
    root_.writeFile("/usr/local/quill/quill_recovery.dat", "");
    root_.writeFile("/usr/local/quill/quill_cfg_bkp.dat", "[<MODE>]\nOnDemand\n[<SAVELOGS>]\nfalse\n");
    root_.writeFile("/usr/local/quill/quill_cfg.dat",
                    std::string("[<STAGINGDIRECTORY>]\n") + kStaging + "\n" + userSettings);
  }
  bool handOverFilesGone() const {
    for (const char* file : {"quill_recovery.dat", "quill_cfg_bkp.dat", "quill_cfg.dat"})
      if (QFile::exists(QString::fromStdString(root_.path(std::string("/usr/local/quill/") + file))))
        return false;
    return true;
  }
  std::string logs() const {
    QDir dir(QString::fromStdString(root_.path("/opt/quill/tmp")));
    std::string text;
    for (const QString& name : dir.entryList({"quill_*.log"}, QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) text += f.readAll().toStdString();
    }
    return text;
  }
};

// A queue entry in progress: provider registered again, both files imported and removed,
// the recovery file removed, and the queued pass given the installer's return code.
TEST_F(DeployFinishProgram, AQueuedSelfUpdateIsHandedOver) {
  handOver("[<ENABLEMIRAQUEUEDUPDATES>]\ntrue\n");
  rest_->seed(
      "/redfish/v1/updateService/updatetaskqueue",
      R"({"Members@odata.count":1,"Members":[{"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1",)"
      R"("State":"InProgress"}]})");
  // The entry this agent took for the product's own update.
  rest_->seed(
      "/redfish/v1/updateService/updatetaskqueue/1",
      R"({"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","Name":"Quill","State":"InProgress",)"
      R"("Command":"ApplyUpdate","UpdatableBy":["RuntimeAgent"],"ResultLog":"!QUILL!"})");
  const Outcome o = run(QUILL_PROGRAM, {"-deployfinish", "quillreturncode=1"});
  ASSERT_NE(o.status, -1) << o.output;
  // The product's pages kept (its mode Online): the queued pass finishes the entry.
  EXPECT_NE(rest_->read("/redfish/v1/updateService/updatetaskqueue/1")["State"].asString(), "InProgress");
  EXPECT_TRUE(handOverFilesGone());
  EXPECT_TRUE(rest_->read(kSettingsPath)["EnableMiraQueuedUpdates"].asBool());
  EXPECT_EQ(read(kRootPath, "Mode"), "OnDemand");
  const std::string log = logs();
  EXPECT_NE(log.find("Performing provider registration"), std::string::npos);
  EXPECT_NE(log.find("update mode is detected as : 85"), std::string::npos);
  EXPECT_NE(log.find("miraqueuedupdate object creation successful"), std::string::npos);
}

// "Installing" with the tool still running: the program waits for it on its clock, then
// completes the deploy from the tool's install details.
TEST_F(DeployFinishProgram, TheToolIsWaitedForThenTheDeployCompletes) {
  const std::string program = quilltest::FakeOrrery::install(root_.path("/opt/tool"), "orrery_bin_x64");
  const std::unique_ptr<quilltest::FakeOrrery::Process> tool = orrery_.startLingering(program);
  handOver("[<ISSELFUPDATE>]\ntrue\n[<REQUESTSTATUS>]\nInstalling\n[<TARNORRERYPID>]\n" +
           std::to_string(tool->pid()) + "\n");
  root_.writeFile(
      "/var/log/orrery/localhost/ORRERY_InstallDetails.xml",
      "<InstallDetails><IsInstallerSuccess>true</IsInstallerSuccess><NodeReturnCode>1</NodeReturnCode>"
      "<ComponentCount>1</ComponentCount><ComponentResults><Component><ComponentName>a.rpm"
      "</ComponentName><PreviousVersion>1</PreviousVersion><InstalledVersion>2</InstalledVersion>"
      "<ComponentReturnCode>SuccessRebootRequired</ComponentReturnCode><IsComponentSuccess>true"
      "</IsComponentSuccess><ResultCode>0</ResultCode></Component></ComponentResults></InstallDetails>");
  // The tool ends only once the product has been seen waiting for it, however long a busy
  // machine takes to bring the product that far.
  const std::unique_ptr<QProcess> process = start({"-deployfinish"}, 1000);
  ASSERT_TRUE(process);
  QByteArray printed;
  while (!printed.contains("Deployment in progress.....") && process->state() == QProcess::Running) {
    process->waitForReadyRead(100);
    printed += process->readAllStandardOutput();
  }
  tool->end();
  ASSERT_TRUE(process->waitForFinished(60000));
  printed += process->readAllStandardOutput();
  EXPECT_TRUE(tool->ended());
  EXPECT_NE(printed.indexOf("Deployment in progress....."), -1) << printed.toStdString();
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "InstalledPendingReboot");
  EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), 0);
  EXPECT_FALSE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
  EXPECT_TRUE(handOverFilesGone());
}

// The installer's hand-over over a deploy whose tool has ended: the registration keeps
// what the product's pages hold where the installer's files carry no value, so the deploy
// in progress is finished; and the deploy's state stays for the verify after the reboot.
TEST_F(DeployFinishProgram, TheHandOverKeepsTheProductsPages) {
  struct Case {
    const char* name;
    bool backup, user;
    const char* mode;  // the root's Mode afterwards
    int interval;      // its PollingIntervalInMinutes
  };
  const Case cases[] = {
      {"the recovery file alone", false, false, "AutoDeploy", 45},
      {"the backup settings alone", true, false, "OnDemand", 45},
      {"the user settings alone", false, true, "AutoDeploy", 30},
      {"both settings files", true, true, "OnDemand", 30},
  };
  const std::string program = quilltest::FakeOrrery::install(root_.path("/opt/tool"), "orrery_bin_x64");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<quilltest::FakeOrrery::Process> tool = orrery_.startLingering(program);
    tool->end();
    quilltest::MergeResource(*rest_, kSettingsPath,
                             R"({"RequestStatus":"Installing","OperationMode":"Online"})");
    quilltest::MergeResource(*rest_, kRootPath,
                             R"({"Mode":"AutoDeploy","PollingIntervalInMinutes":45,"IsSelfUpdate":true,)"
                             R"("TARNORRERYPID":)" +
                                 std::to_string(tool->pid()) + "}");
    quilltest::MergeResource(
        *rest_, kInventoryPath,
        R"({"ComponentInventory":[{"ComponentFileName":"a.rpm","DeploymentResult":"ReadyToDeploy"}]})");
    root_.writeFile("/var/log/orrery/localhost/ORRERY_InstallDetails.xml",
                    quilltest::InstallDetails("1", {{"a.rpm", "1", "2", "SuccessRebootRequired"}}));
    root_.writeFile("/usr/local/quill/quill_recovery.dat", "");
    if (c.backup) root_.writeFile("/usr/local/quill/quill_cfg_bkp.dat", "[<MODE>]\nOnDemand\n");
    if (c.user) root_.writeFile("/usr/local/quill/quill_cfg.dat", "[<POLLINGINTERVALINMINUTES>]\n30\n");

    const Outcome finish = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish", "quillreturncode=1"}, 1000);
    EXPECT_NE(finish.output.find("Reboot required"), std::string::npos) << finish.output;
    EXPECT_TRUE(handOverFilesGone());
    EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "InstalledPendingReboot");
    EXPECT_EQ(read(kSettingsPath, "OperationMode"), "Online");
    EXPECT_EQ(read(kRootPath, "Mode"), c.mode);
    EXPECT_EQ(rest_->read(kRootPath)["PollingIntervalInMinutes"].asInt(), c.interval);
    EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), 0);
    EXPECT_EQ(rest_->read(kInventoryPath)["ComponentInventory"][0]["DeploymentResult"].asString(),
              "SuccessRebootRequired");
  }

  // The next command's initialisation leaves the finished deploy for the verify after the
  // reboot, with the product's settings backup there.
  root_.writeFile("/opt/quill/vital/backup_cfg.dat", "[<MODE>]\nOnDemand\n");
  setLastBoot(QDateTime::currentDateTime().addDays(-1));
  const Outcome verify = run(QUILL_TESTCLOCK_PROGRAM, {"-verify"}, 1000);
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Activated");
}

// Killed while it waits for the tool: nothing is reported installed and the hand-over
// files are consumed once. The deploy-finish after it finds no recovery file and still
// takes the tool's results up: the deploy completes from the tool's install details, or
// fails when the tool left none; nothing is registered over the product's pages.
TEST_F(DeployFinishProgram, KilledWhileWaitingThenTheNextTakesTheResults) {
  struct Case {
    const char* name;
    bool details;
    const char* state;
    const char* messageId;
    const char* printed;
  };
  const Case cases[] = {
      {"the tool left its results", true, "InstalledPendingReboot", "Success",
       "the deploy is finished from its install details"},
      {"the tool left none", false, "InstallFailed", "RecoveryDeployFailed",
       "the deploy status is now InstallFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = quilltest::FakeOrrery::install(root_.path("/opt/tool"), "orrery_bin_x64");
    const std::unique_ptr<quilltest::FakeOrrery::Process> tool = orrery_.startLingering(program);
    handOver("[<ISSELFUPDATE>]\ntrue\n[<REQUESTSTATUS>]\nInstalling\n[<TARNORRERYPID>]\n" +
             std::to_string(tool->pid()) + "\n");
    const std::unique_ptr<QProcess> process = start({"-deployfinish"}, 10);
    ASSERT_TRUE(process);
    QByteArray printed;
    while (!printed.contains("Deployment in progress...") && process->state() == QProcess::Running) {
      process->waitForReadyRead(100);
      printed += process->readAllStandardOutput();
    }
    ASSERT_TRUE(printed.contains("Deployment in progress...")) << printed.toStdString();
    process->kill();
    ASSERT_TRUE(process->waitForFinished(10000));

    EXPECT_TRUE(handOverFilesGone());
    EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Installing");
    EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), tool->pid());
    EXPECT_TRUE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());

    const QString details =
        QString::fromStdString(root_.path("/var/log/orrery/localhost/ORRERY_InstallDetails.xml"));
    QFile::remove(details);
    if (c.details)
      root_.writeFile("/var/log/orrery/localhost/ORRERY_InstallDetails.xml",
                      quilltest::InstallDetails("1", {{"a.rpm", "1", "2"}}));
    tool->end();
    const Outcome again = run(QUILL_PROGRAM, {"-deployfinish"});
    EXPECT_NE(again.output.find(c.printed), std::string::npos) << again.output;
    EXPECT_EQ(read(kRootPath, "Mode"), "OnDemand");
    EXPECT_EQ(read(kSettingsPath, "RequestStatus"), c.state);
    EXPECT_EQ(read(kSettingsPath, "MessageID"), c.messageId);
    EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), 0);
    EXPECT_FALSE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
    EXPECT_EQ(logs().find("Performing provider registration", logs().rfind("No installation to initialise")),
              std::string::npos);
  }
}

}  // namespace
