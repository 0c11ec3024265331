// The verify command: its gate, the reboot detection against LastBootUptime, the staged
// files and the tool's own verify run, the forced activation, and the Verify value each
// path leaves for the next run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "constants/verifyconstants.h"
#include "deregistercommandexecutor.h"
#include "fakehost.h"
#include "provenkit.h"
#include "scaledtestclock.h"
#include "securityutilitylinux.h"
#include "stopcommandexecutor.h"
#include "tarntoolslinuxservicemanager.h"
#include "umcase.h"
#include "verifycommandexecutor.h"

namespace {

constexpr const char* kInventoryPath = "/redfish/v1/Systems/1/tarnquill/systeminventory";
// The fake esxcli's uptime: the host booted an hour before the fixture's clock.
constexpr unsigned long long kUptimeSeconds = 3600;

class Verify : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    quilltest::MakeDirs(hostRoot().path("/var/log/orrery"));
    quilltest::MakeDirs(hostRoot().path("/opt/quill/tmp"));
    host_->setInstalledPackage("2.5.6", "9");
    CGlobal::resetSelfUpdateCheck();
    host_->setUptimeMicroseconds(kUptimeSeconds * 1000000ULL);
    merge(kRootPath,
          parse(R"({"Verify":"autoVerify","Mode":"onDemand","SelfUpdateStatus":"","QUILLCompName":""})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":"InstalledPendingReboot","SaveLogs":false})"));
    seedInventory({"a.rpm", "b.rpm"});
  }
  void TearDown() override {
    fast_.reset();
    CGlobal::resetSelfUpdateCheck();
    UpdateManagerCase::TearDown();
  }

  // The staged components waiting for the reboot, each as a file in the staging directory.
  void seedInventory(const std::vector<std::string>& files) {
    Json::Value inventory(Json::objectValue);
    for (const std::string& f : files) {
      Json::Value c;
      c["ComponentFileName"] = f;
      c["DeploymentResult"] = "SuccessRebootRequired";
      inventory["ComponentInventory"].append(c);
      quilltest::WriteWholeFile(staging_ + "/" + f, "component");
    }
    merge(kInventoryPath, inventory);
  }
  // LastBootUptime so many seconds after the host's boot ("" for an empty text).
  void setLastBoot(const char* offset) {
    std::string text;
    if (*offset) {
      const QDateTime boot = CGlobal::currentDateTime().addSecs(-qint64(kUptimeSeconds));
      text = boot.addSecs(std::stoll(offset)).toString(verifyvalue::BOOT_TIME_FORMAT).toStdString();
    }
    Json::Value v;
    v["LastBootUptime"] = text;
    merge(kRootPath, v);
  }
  std::string bootText() const {
    return CGlobal::currentDateTime()
        .addSecs(-qint64(kUptimeSeconds))
        .toString(verifyvalue::BOOT_TIME_FORMAT)
        .toStdString();
  }

  struct Run {
    int result = -1;
    std::string printed;
  };
  // One verify command run on a fresh name-space cache, as the program runs it.
  Run run(bool autoVerify, bool force) {
    CRISInterface& ris = freshCache();
    const CTarnToolsServiceManagerSharedPtr manager = std::make_shared<CTarnToolsLinuxServiceManager>(&ris);
    const QSharedPointer<CStopCommandExecutor> stop(
        new CStopCommandExecutor(false, false, manager, adapter_.get(), &ris));
    const QSharedPointer<CDeregisterCommandExecutor> deregister(
        new CDeregisterCommandExecutor(false, false, manager, stop, adapter_.get(), &ris, false, false));
    CVerifyCommandExecutor verify(false, false, &ris, adapter_.get(), deregister, manager, autoVerify, force,
                                  QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux));
    testing::internal::CaptureStdout();
    Run r;
    r.result = verify.execute();
    r.printed = testing::internal::GetCapturedStdout();
    return r;
  }
  std::vector<std::string> deploymentResults() const {
    std::vector<std::string> out;
    const Json::Value inventory = rest_->read(kInventoryPath);
    for (const Json::Value& c : inventory["ComponentInventory"])
      out.push_back(c["DeploymentResult"].asString());
    return out;
  }
  int toolRuns(const char* mode) const {
    int n = 0;
    for (const auto& r : orrery_->runs()) n += r.mode == mode ? 1 : 0;
    return n;
  }
  // The tool's verify run needs its watcher thread: a clock whose waits pass.
  void useFastClock() { fast_.reset(new quilltest::ScaledTestClock(1000)); }

  std::unique_ptr<quilltest::ScaledTestClock> fast_;
};

TEST_F(Verify, GateRefusesWithoutTouchingAnything) {
  struct Case {
    const char* name;
    const char* verify;
    const char* state;
    const char* printed;
  };
  const Case cases[] = {
      {"already verified", "noVerify", "InstalledPendingReboot",
       "Verify command is not allowed as verification is already performed\n"},
      {"in progress", "verifying", "Activating",
       "Verify command is not allowed when verification is in progress\n"},
      {"staged", "autoVerify", "Staged", "Current deploy status is Staged. Verify command is not allowed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value rootMembers;
    rootMembers["Verify"] = c.verify;
    merge(kRootPath, rootMembers);
    Json::Value settingsMembers;
    settingsMembers["RequestStatus"] = c.state;
    merge(kSettingsPath, settingsMembers);
    const Run r = run(false, false);
    EXPECT_EQ(r.result, 14);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(root("Verify"), c.verify);
    EXPECT_EQ(settings("RequestStatus"), c.state);
    EXPECT_EQ(toolRuns("version"), 0);
  }
}

// Without a proven reboot the deploy state stays and Verify goes back for a later run.
TEST_F(Verify, BootTimeDecidesWhetherToVerify) {
  quilltest::ProvenKit::lay(staging_, Naming::kOlder);
  struct Case {
    const char* name;
    const char* lastBoot;  // seconds after the boot, "" for none
    const char* messageId;
    bool verified;
  };
  const Case cases[] = {
      {"same boot", "0", "", false},
      {"3 s before the boot", "-3", "", false},
      {"6 s before the boot", "-6", "Success", true},
      {"10 s after the boot: went backwards", "10", "RebootDetectionFailed", false},
      {"no earlier boot time", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kRootPath, parse(R"({"Verify":"autoVerify"})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":"InstalledPendingReboot","MessageID":""})"));
    setLastBoot(c.lastBoot);
    const Run r = run(false, false);
    EXPECT_EQ(settings("MessageID"), c.messageId);
    if (c.verified) {
      EXPECT_EQ(r.result, 33);
      EXPECT_EQ(settings("RequestStatus"), "Activated");
      EXPECT_EQ(root("Verify"), "noVerify");
      EXPECT_EQ(root("LastBootUptime"), bootText());
      continue;
    }
    EXPECT_EQ(settings("RequestStatus"), "InstalledPendingReboot");
    EXPECT_EQ(root("Verify"), "autoVerify");
    EXPECT_NE(
        r.printed.find("Requires reboot to activate some of the components. Use -activate command to reboot"),
        std::string::npos);
  }
}

// After the reboot the staged kit, components and tool are checked first.
TEST_F(Verify, StagedFilesDecideAfterTheReboot) {
  struct Case {
    const char* name;
    bool kit;
    const char* missingKitFile;
    const char* removedComponent;
    bool selfUpdateCompleted;
    bool removeStaging;
    int result;
    bool replacedTool = false;
  };
  const Case cases[] = {
      {"older naming: activated without a tool run", true, "", "", false, false, 33},
      {"staging directory deleted", true, "", "", false, true, 75},
      {"a tool-kit file missing", true, "tarnorrery_service_x64", "", false, false, 75},
      {"a component missing", true, "", "b.rpm", false, false, 75},
      {"own package gone after its own update", true, "", "quill-2.5.7-1.linux.x86_64.rpm", true, false, 33},
      // The queued path's staging directory holds its downloads, never a tool kit.
      {"downloads only, no tool kit", false, "", "", false, false, 75},
      // Proven at the stage, replaced since: it is never run.
      {"the tool replaced after the stage", true, "", "", false, false, 75, true},
  };
  const std::string missingFiles =
      "Activation failed due to missing Orrery files/components in the staging directory\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(staging()).removeRecursively();
    quilltest::MakeDirs(staging_);
    if (c.kit && *c.missingKitFile) layKit(Naming::kOlder, c.missingKitFile);
    if (c.kit && !*c.missingKitFile) quilltest::ProvenKit::lay(staging_, Naming::kOlder);
    // Still the fake, so a run of it would be recorded.
    const std::string tool = staging_ + "/x64/tarnorrery_bin_x64";
    if (c.replacedTool) {
      quilltest::WriteWholeFile(tool, quilltest::ReadWholeFile(tool) + "replaced\n");
      ::chmod(tool.c_str(), 0755);
    }
    seedInventory({"a.rpm", "quill-2.5.7-1.linux.x86_64.rpm", "b.rpm"});
    if (*c.removedComponent) QFile::remove(staging() + "/" + c.removedComponent);
    if (c.removeStaging) QDir(staging()).removeRecursively();
    Json::Value rootMembers;
    rootMembers["Verify"] = "autoVerify";
    rootMembers["SelfUpdateStatus"] = c.selfUpdateCompleted ? "Completed" : "Pending";
    rootMembers["QUILLCompName"] = "quill-2.5.7-1.linux.x86_64.rpm";
    merge(kRootPath, rootMembers);
    merge(kSettingsPath, parse(R"({"RequestStatus":"InstalledPendingReboot"})"));
    setLastBoot("-60");
    const int versionsBefore = toolRuns("version");
    const Run r = run(false, false);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(settings("RequestStatus"), c.result == 33 ? "Activated" : "ActivateFailed");
    EXPECT_EQ(settings("MessageID"), c.result == 33 ? "Success" : "ActivationFailedDueToMissingFiles");
    EXPECT_EQ(root("Verify"), "noVerify");
    // The run ends with the product's own component name cleared.
    EXPECT_EQ(root("QUILLCompName"), "");
    if (c.result == 33) {
      EXPECT_NE(r.printed.find("Verification successful"), std::string::npos);
      EXPECT_EQ(deploymentResults(), (std::vector<std::string>{"Success", "Success", "Success"}));
      EXPECT_EQ(toolRuns("verify"), 0);
    }
    if (c.replacedTool) {
      EXPECT_EQ(toolRuns("version"), versionsBefore);
    }
    // A failed activation says why on the console.
    if (c.result == 75) {
      EXPECT_EQ(r.printed,
                c.removeStaging ? "Staging directory does not exist; activation failed\n" : missingFiles);
    }
  }
}

// The newer tool's verify run decides; what it still lists fails the activation.
TEST_F(Verify, ToolVerifyRunDecides) {
  useFastClock();
  quilltest::ProvenKit::lay(staging_, Naming::kNewer);
  orrery_->putFile("needs.xml",
                   "<report><updatetobeappliedreport><system><needs_install>"
                   "<component><filename>a.rpm</filename><name>A</name><version>2</version>"
                   "<installedversion>1</installedversion></component>"
                   "<component><filename>b.rpm</filename><name>B</name><version>2</version>"
                   "<installedversion>1</installedversion></component>"
                   "</needs_install></system></updatetobeappliedreport></report>");
  // Only the product's own package of a lower build: nothing is left to install.
  orrery_->putFile("own.xml",
                   "<report><updatetobeappliedreport><system><needs_install>"
                   "<component><filename>quill-2.5.6-8.linux.x86_64.rpm</filename><name>Quill</name>"
                   "<version>2.5.6</version><installedversion>2.5.6</installedversion></component>"
                   "</needs_install></system></updatetobeappliedreport></report>");
  struct Case {
    const char* name;
    const char* combined;
    const char* exit;
    int result;
    const char* state;
    std::vector<std::string> ids;
    std::vector<std::string> deployment;
  };
  const Case cases[] = {
      {"nothing left", "empty", "0", 33, "Activated", {}, {"Success", "Success"}},
      {"two components left",
       "needs.xml",
       "1",
       73,
       "ActivateFailed",
       {"quill.2.5.6.ActivationFailedDetail a.rpm,b.rpm"},
       {"SuccessRebootRequired", "SuccessRebootRequired"}},
      {"only the own lower package left", "own.xml", "1", 33, "Activated", {}, {"Success", "Success"}},
      // A failed run names nothing to install: no detail without components.
      {"the tool's verify run failed",
       "none",
       "255",
       73,
       "ActivateFailed",
       {},
       {"SuccessRebootRequired", "SuccessRebootRequired"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orrery_->clearScenario();
    orrery_->set("verify.combined", c.combined);
    orrery_->set("verify.exit", c.exit);
    CGlobal::resetSelfUpdateCheck();
    seedInventory({"a.rpm", "b.rpm"});
    merge(kRootPath, parse(R"({"Verify":"autoVerify"})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":"InstalledPendingReboot"})"));
    // A day before: the faster clock moves the boot time on by seconds meanwhile.
    setLastBoot("-86400");
    const int runsBefore = toolRuns("verify");
    const Run r = run(false, false);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(toolRuns("verify"), runsBefore + 1);
    EXPECT_EQ(settings("RequestStatus"), c.state);
    EXPECT_EQ(additionalIds(), c.ids);
    EXPECT_EQ(deploymentResults(), c.deployment);
    EXPECT_EQ(root("Verify"), "noVerify");
    if (c.result == 73) {
      EXPECT_NE(r.printed.find("Verification failed"), std::string::npos);
    }
    for (const char* f : {"a.rpm", "b.rpm"}) QFile::remove(staging() + "/" + f);
    orrery_->clearScenario();
    rest_->clear();
  }
}

// Inside a deploy chain there is no reboot to wait for, and no boot time is recorded.
TEST_F(Verify, DeployChainVerifiesAtOnce) {
  useFastClock();
  quilltest::ProvenKit::lay(staging_, Naming::kNewer);
  orrery_->set("verify.combined", "empty");
  merge(kSettingsPath, parse(R"({"RequestStatus":"Activating"})"));
  setLastBoot("0");
  const Run r = run(true, false);
  EXPECT_EQ(r.result, 33);
  EXPECT_EQ(settings("RequestStatus"), "Activated");
  EXPECT_EQ(root("LastBootUptime"), "");
  EXPECT_EQ(root("Verify"), "noVerify");
}

// A forced run activates without checks and leaves Verify so that later runs go on.
TEST_F(Verify, ForceActivatesAndLeavesVerifyForLaterRuns) {
  setLastBoot("0");
  const Run forced = run(false, true);
  EXPECT_EQ(forced.result, 33);
  EXPECT_NE(forced.printed.find("Force Verification successful"), std::string::npos);
  EXPECT_EQ(settings("RequestStatus"), "Activated");
  EXPECT_EQ(settings("MessageID"), "Success");
  EXPECT_EQ(root("Verify"), "autoVerify");
  EXPECT_EQ(toolRuns("version"), 0);

  // The next verify is let through and finds the deploy already activated: nothing is written.
  rest_->clearRequests();
  const Run second = run(false, false);
  EXPECT_EQ(second.result, 10);  // the service manager's "not installed"
  EXPECT_EQ(second.printed, "");
  EXPECT_EQ(settings("RequestStatus"), "Activated");
  EXPECT_EQ(root("Verify"), "autoVerify");
}

// A refused state write is never reported as an activation.
TEST_F(Verify, RefusedStateWriteIsNoSuccess) {
  quilltest::ProvenKit::lay(staging_, Naming::kOlder);
  setLastBoot("-60");
  rest_->queueFault("PATCH", "*/tarnquill/settings", 500, -1);
  const Run r = run(false, false);
  EXPECT_NE(r.result, 33);
  EXPECT_EQ(r.printed.find("Verification successful"), std::string::npos);
}

}  // namespace
