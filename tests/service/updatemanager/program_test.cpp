// The verify and is-self-update commands through the quill program itself, in a host root
// with the simulated controller, the fake host tools and a staged fake tool kit.
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <string>

#include "fakehost.h"
#include "fakeorrery.h"
#include "mirarest.h"
#include "programrun.h"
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

using Outcome = quilltest::ProgramOutcome;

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
    return quilltest::RunInstalledProgram(root_, program, arguments, scale);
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

}  // namespace
