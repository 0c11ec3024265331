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
  std::unique_ptr<QProcess> start(const QStringList& arguments, int scale) const {
    if (quilltest::InstallProgram(root_, QUILL_TESTCLOCK_PROGRAM, QUILL_DATA_DIR, QUILL_TEST_MULTIARCH_LIBDIR)
            .empty())
      return nullptr;
    std::unique_ptr<QProcess> process(new QProcess);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTREL");
    env.insert("QUILL_CLOCK_SCALE", QString::number(scale));
    process->setProcessEnvironment(env);
    process->start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), arguments);
    if (!process->waitForStarted(30000)) return nullptr;
    return process;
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

// The product killed at each boundary of a deploy from "Staged", then run again as an
// administrator would: status, deploy, deploy-finish. Whatever it leaves is true: nothing
// is reported installed that the tool did not install, the tool's install runs at most
// once more, and the deploy is finished at most once.
enum class Boundary { kToolRunning, kToolEnded, kResultsWritten };
struct KillRow {
  const char* name;
  Boundary boundary;
};
class KilledDeployProgram : public Program, public ::testing::WithParamInterface<KillRow> {};

TEST_P(KilledDeployProgram, RestartReportsNothingInstalled) {
  const KillRow& row = GetParam();
  const std::string details = root_.path("/var/log/orrery/localhost/ORRERY_InstallDetails.xml");
  layStagedDeploy();
  const bool installs = row.boundary != Boundary::kToolRunning;
  // The first install hangs or takes its time; a later one ends at once.
  orrery_.set(installs ? "deploy@1.sleep_ms" : "deploy@1.hang", installs ? "1500" : "yes");

  const std::unique_ptr<QProcess> product = start({"-deploy"}, 1000);
  ASSERT_TRUE(product);
  // Polls (real time, at most 30 s) while the product runs.
  const auto waitFor = [&](const std::function<bool()>& reached) {
    for (int i = 0; i < 3000 && product->state() == QProcess::Running; ++i) {
      if (reached()) return true;
      product->waitForFinished(10);
    }
    return reached();
  };
  long toolPid = 0;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& r : orrery_.runs())
      if (r.mode == "deploy" && r.pid > 0) toolPid = r.pid;
    return toolPid > 0;
  })) << product->readAllStandardOutput().toStdString();
  // Every reply slowed from here on: the product's steps after the tool stay apart.
  if (installs) {
    ASSERT_TRUE(session_->sim().set("latency", "300"));
  }
  const std::string listed = host_.stateDir() + "/procs/" + std::to_string(toolPid);
  const auto toolEnded = [&] {
    return QFile::exists(QString::fromStdString(details)) && !QFile::exists(QString::fromStdString(listed));
  };
  const auto resultsWritten = [&] {
    for (const auto& r : rest_->requests())
      if (r.method != "GET" && r.path.find("systeminventory") != std::string::npos &&
          r.body.toStyledString().find("DeployEndTime") != std::string::npos)
        return true;
    return false;
  };
  if (row.boundary == Boundary::kToolEnded) {
    ASSERT_TRUE(waitFor(toolEnded));
  } else if (row.boundary == Boundary::kResultsWritten) {
    ASSERT_TRUE(waitFor(resultsWritten));
  }
  ASSERT_EQ(product->state(), QProcess::Running) << product->readAllStandardOutput().toStdString();
  product->kill();
  ASSERT_TRUE(product->waitForFinished(10000));
  // A tool the product left behind is gone too, as after the host's own clean-up.
  if (::kill(static_cast<pid_t>(toolPid), SIGKILL) == 0) QFile::remove(QString::fromStdString(listed));
  ASSERT_TRUE(session_->sim().set("latency", "0"));
  const std::string left = read(kSettingsPath, "RequestStatus");

  const Outcome status = run(QUILL_TESTCLOCK_PROGRAM, {"-status"}, 1000);
  EXPECT_NE(status.status, -1) << status.output;
  const Outcome deploy = run(QUILL_TESTCLOCK_PROGRAM, {"-deploy"}, 1000);
  EXPECT_NE(deploy.status, -1) << deploy.output;
  const Outcome finish = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000);
  EXPECT_NE(finish.status, -1) << finish.output;
  for (const auto& r : orrery_.runs())
    if (r.pid > 0 && r.pid != toolPid) {
      EXPECT_NE(::kill(static_cast<pid_t>(r.pid), 0), 0) << r.pid;
    }

  const int installRuns = toolRuns("deploy");
  EXPECT_LE(installRuns, 2);
  const bool installed = installs || installRuns == 2;
  const std::string state = read(kSettingsPath, "RequestStatus");
  const std::string result =
      rest_->read(kInventoryPath)["ComponentInventory"][0]["DeploymentResult"].asString();
  int finished = 0;
  for (const auto& r : rest_->requests()) {
    if (r.method == "GET" || r.path.find("tarnquill/settings") == std::string::npos) continue;
    const std::string written = r.body["RequestStatus"].asString();
    finished += written == "InstalledPendingReboot" || written == "Activated" ? 1 : 0;
  }
  EXPECT_LE(finished, 1);
  if (!installed) {
    EXPECT_EQ(finished, 0);
    EXPECT_NE(result.rfind("Success", 0), 0u) << result;
  }
  EXPECT_TRUE(state == "Installing" || state == "InstallFailed" || (installed && finished == 1)) << state;
  std::printf("[ boundary ] %s: left %s; after the restart %s, %s, tool installs %d\n", row.name,
              left.c_str(), state.c_str(), result.c_str(), installRuns);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, KilledDeployProgram,
                         ::testing::Values(KillRow{"ToolRunning", Boundary::kToolRunning},
                                           KillRow{"ToolEnded", Boundary::kToolEnded},
                                           KillRow{"ResultsWritten", Boundary::kResultsWritten}),
                         [](const ::testing::TestParamInfo<KillRow>& info) { return info.param.name; });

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
  leaveUpdateModeUndetermined();
  quilltest::FakeUpdateHost update(host_);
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
  orrery_.set("deploy.install_details",
              orrery_.putFile("details.xml", quilltest::InstallDetails("1", {{"a.rpm", "1", "2"}})));
  quilltest::MergeResource(*rest_, kSettingsPath,
                           R"({"RequestStatus":"Pending","OperationMode":"Offline",)"
                           R"("UriBaseline":"https://images.example/sheaf/bundle.iso",)"
                           R"("StageRetryCount":0,"StageRetryDelay":0,"DirectDeploy":false,"InstallSet":[],)"
                           R"("WaitTimeInSeconds":0})");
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

// The installer's hand-over: the settings files it leaves are what the new program's
// initialisation restores after the forced registration rewrote the defaults.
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
  const Outcome o = run(QUILL_PROGRAM, {"-deployfinish", "quillreturncode=1"});
  ASSERT_NE(o.status, -1) << o.output;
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

// Killed while it waits for the tool: nothing is reported installed, the hand-over files
// are consumed once, and a later deploy-finish without the installer's recovery file
// neither registers the defaults over the pages nor finishes: the deploy stays
// "Installing" with the tool's id.
TEST_F(DeployFinishProgram, KilledWhileWaitingReportsNothing) {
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

  tool->end();
  const Outcome again = run(QUILL_PROGRAM, {"-deployfinish"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(read(kRootPath, "Mode"), "OnDemand");
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Installing");
  EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), tool->pid());
}

}  // namespace
