// The verify, is-self-update and deploy-finish commands through the quill program itself,
// in a host root with the simulated controller, the fake host tools and a staged fake tool
// kit.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <string>

#include "fakehost.h"
#include "fakeorrery.h"
#include "installedprogram.h"
#include "mirarest.h"
#include "simulatorsession.h"
#include "testhostroot.h"
#include "toolkitlayout.h"

namespace {

constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
constexpr char kStaging[] = "/tmp/stagingdirectory";
constexpr long long kUptimeSeconds = 3600;

struct Outcome {
  int status = -1;
  std::string output;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    quilltest::SimulatorOptions options;
    options.generation = 4;
    options.settings = {"firmware=2.30", "stores.start=registered"};
    session_.reset(new quilltest::SimulatorSession(root_, options));
    ASSERT_TRUE(session_->start());
    rest_.reset(new quilltest::MiraRest(session_->state()));
    rest_->seed(kConsolePath, quilltest::kUntakenConsolePage);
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
    quilltest::ToolKitLayout::lay(root_.path(kStaging), quilltest::FakeOrrery::Naming::kNewer);
    root_.writeFile(std::string(kStaging) + "/a.rpm", "component");
    orrery_.set("verify.combined", "empty");
  }
  void TearDown() override {
    rest_.reset();
    session_.reset();
  }

  // The product program, or the one whose clock runs `scale` times faster.
  Outcome run(const char* program, const QStringList& arguments, int scale = 0) const {
    QFile::remove(QString::fromStdString(root_.path("/opt/quill/bin/quill")));
    if (quilltest::InstallProgram(root_, program, QUILL_DATA_DIR, QUILL_TEST_MULTIARCH_LIBDIR).empty())
      return {};
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTREL");
    if (scale > 0) env.insert("QUILL_CLOCK_SCALE", QString::number(scale));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), arguments);
    process.closeWriteChannel();
    Outcome o;
    if (!process.waitForStarted(30000) || !process.waitForFinished(90000)) return o;
    o.output = process.readAllStandardOutput().toStdString();
    o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return o;
  }
  void setLastBoot(const QDateTime& time) const {
    quilltest::MergeResource(
        *rest_, kRootPath, R"({"LastBootUptime":")" + time.toString("yyyyMMddhhmmss").toStdString() + "\"}");
  }
  std::string read(const char* path, const char* property) const {
    return rest_->read(path)[property].asString();
  }
  int verifyRuns() const {
    int n = 0;
    for (const auto& r : orrery_.runs()) n += r.mode == "verify" ? 1 : 0;
    return n;
  }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  quilltest::FakeOrrery orrery_{host_};
  std::unique_ptr<quilltest::SimulatorSession> session_;
  std::unique_ptr<quilltest::MiraRest> rest_;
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
  orrery_.set("linger_ms", "1500");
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
  const Outcome o = run(QUILL_TESTCLOCK_PROGRAM, {"-deployfinish"}, 1000);
  EXPECT_TRUE(tool->ended());
  EXPECT_NE(o.output.find("Deployment in progress....."), std::string::npos) << o.output;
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
  ASSERT_FALSE(
      quilltest::InstallProgram(root_, QUILL_TESTCLOCK_PROGRAM, QUILL_DATA_DIR, QUILL_TEST_MULTIARCH_LIBDIR)
          .empty());
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("KESTREL");
  env.insert("QUILL_CLOCK_SCALE", "10");
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), {"-deployfinish"});
  ASSERT_TRUE(process.waitForStarted(30000));
  QByteArray printed;
  while (!printed.contains("Deployment in progress...") && process.state() == QProcess::Running) {
    process.waitForReadyRead(100);
    printed += process.readAllStandardOutput();
  }
  ASSERT_TRUE(printed.contains("Deployment in progress...")) << printed.toStdString();
  process.kill();
  ASSERT_TRUE(process.waitForFinished(10000));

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
