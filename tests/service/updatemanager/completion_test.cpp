// The deploy completion: the install's results into the inventory, the deploy state by
// the tool's result online and offline, the results file, the boot time, the automatic
// verification's service, the verify and reboot that follow, and the failure writers.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "applicationoperations.h"
#include "commandexecutor.h"
#include "constants/verifyconstants.h"
#include "deploycompletion.h"
#include "fakehost.h"
#include "installdetails.h"
#include "umcase.h"

namespace {

using quilltest::InstallDetails;

constexpr const char* kInventoryPath = "/redfish/v1/Systems/1/tarnquill/systeminventory";
// Uptime the fake host reports, in seconds. SetUp() multiplies it by 1000000 for the host's
// microseconds, and bootText() subtracts it from the clock, so both must use this constant.
constexpr unsigned long long kUptimeSeconds = 3600;

// Only the settings restore matters to these tests, so it alone is recorded. The other two
// operations just answer 1.
class Operations : public CApplicationOperations {
 public:
  int importSettingsFromBackup(bool, CRISInterface*, CRISAdapter*, bool, const QString&, bool) override {
    return 1;
  }
  int restoreInstallingSettingsBackup(bool, CRISInterface*, CRISAdapter*, bool kestrel) override {
    // Keeps the flag of each call rather than a count, so a test can check both how often the
    // restore ran and in which mode.
    restores.push_back(kestrel);
    return 0;
  }
  int runMiraQueuedUpdate(bool, CRISInterface*, CRISAdapter*, bool, const QString&) override { return 1; }
  std::vector<bool> restores;
};

using Step = quilltest::AnsweringStep;

// The executor the completion is built with. Its own execute() does nothing, so the results seen
// in a test come from the completion and the steps handed to it.
class Caller : public CCommandExecutor {
 public:
  explicit Caller(CRISInterface* ris) : CCommandExecutor(false, false, ris) {}
  int execute() override { return 0; }
  bool isCommandAllowed() override { return true; }
};

// SetUp() seeds the controller's root, settings and inventory as they stand in the middle of a
// deploy. A test then writes the tool's report, lays the kit and calls complete(). Tests that loop
// over cases share one SetUp(), so they must reset whatever an earlier case changed.
class Completion : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    quilltest::MakeDirs(hostRoot().path("/var/log/orrery"));
    host_->setUptimeMicroseconds(kUptimeSeconds * 1000000ULL);
    // LastBootUptime starts empty so that a saved boot time can be told from one that was never
    // written.
    merge(kRootPath,
          parse(R"({"Verify":"autoVerify","Mode":"onDemand","QUILLCompName":"","LastBootUptime":""})"));
    // The wait of 4 seconds is what the offline cases measure later as at least 4000 slept
    // milliseconds.
    merge(kSettingsPath,
          parse(R"({"RequestStatus":"Installing","DirectDeploy":false,"WaitTimeInSeconds":4})"));
    // Both components start as "ReadyToDeploy", a value no case expects afterwards, so a result
    // that was not carried over from the tool's report shows up.
    Json::Value inventory = parse(
        R"({"FirmwareComponentCount":1,"SoftwareAndDriverComponentCount":1,"ComponentInventory":[
            {"ComponentFileName":"a.rpm","DeploymentResult":"ReadyToDeploy"},
            {"ComponentFileName":"b.rpm","DeploymentResult":"ReadyToDeploy"}]})");
    // The start lies 90 seconds before the test clock, which is where the expected
    // TotalDeployTimeInSecs of 90 comes from.
    inventory["DeployStartTime"] =
        CGlobal::currentDateTime().addSecs(-90).toString(verifyvalue::BOOT_TIME_FORMAT).toStdString();
    merge(kInventoryPath, inventory);
  }

  // The adapter supplies the path for the chosen naming, so the report lands where the adapter's
  // own path function points for that naming.
  void writeDetails(const std::string& xml, Naming naming = Naming::kNewer) const {
    const std::string path =
        CTarnOrreryAdapter::installDetailsFilePath(naming == Naming::kNewer).toStdString();
    quilltest::WriteWholeFile(path, xml);
  }
  // The boot time is now minus the uptime: with the clock at 12:00:00 and 3600 seconds of uptime
  // it is 11:00:00, in the same text format as the stored times.
  std::string bootText() const {
    return CGlobal::currentDateTime()
        .addSecs(-qint64(kUptimeSeconds))
        .toString(verifyvalue::BOOT_TIME_FORMAT)
        .toStdString();
  }

  struct Outcome {
    // Starts at -1, which no case expects, so an unset result cannot pass for the success code 0.
    int result = -1;
    std::string printed;
    int verifyRuns = 0, rebootRuns = 0, registerRuns = 0;
    std::vector<bool> restores;
  };
  // Runs one completion on a fresh cache, so values a test merged just before are the ones read.
  // The register step answers 0 and the reboot step 33; only the verify answer varies by case.
  Outcome complete(bool offline, bool reboot, int verifyAnswer = 33) {
    CRISInterface& ris = freshCache();
    Caller caller(&ris);
    Operations operations;
    const QSharedPointer<Step> registerStep(new Step(0));
    const QSharedPointer<Step> rebootStep(new Step(33));
    const QSharedPointer<Step> verifyStep(new Step(verifyAnswer));
    CDeployCompletion completion(caller, &ris, adapter_.get(), operations);
    // Googletest allows one stdout capture at a time, so nothing may return between this line and
    // GetCapturedStdout().
    testing::internal::CaptureStdout();
    Outcome o;
    o.result = completion.completeDeploy(offline, false, reboot, registerStep, rebootStep, verifyStep);
    o.printed = testing::internal::GetCapturedStdout();
    o.verifyRuns = verifyStep->runs;
    o.rebootRuns = rebootStep->runs;
    o.registerRuns = registerStep->runs;
    o.restores = operations.restores;
    return o;
  }
};

// The tool's result and the environment decide the states, the answer and what follows.
TEST_F(Completion, StateByToolResult) {
  struct Case {
    const char* name;
    const char* node;
    bool offline;
    bool reboot;
    int verifyAnswer;
    int result;
    std::vector<std::string> states;
    int verifyRuns, rebootRuns;
    bool bootSaved;
    const char* deployment;  // a.rpm's DeploymentResult afterwards
  };
  // Online, node "1" waits for a reboot and skips the verify, while "0" and "3" run it and return
  // its answer: 33 ends "Activated", 73 "ActivateFailed". Offline, the state goes straight to
  // "Activated" without a verify, with 33 for node "1" and 0 for node "0".
  const Case cases[] = {
      {"reboot required online",
       "1",
       false,
       false,
       33,
       33,
       {"InstalledPendingReboot"},
       0,
       0,
       true,
       "SuccessRebootRequired"},
      {"reboot required online, reboot after",
       "1",
       false,
       true,
       33,
       33,
       {"InstalledPendingReboot"},
       0,
       1,
       true,
       "SuccessRebootRequired"},
      {"reboot required offline", "1", true, false, 33, 33, {"Activated"}, 0, 0, true, "Success"},
      {"success online, verified",
       "0",
       false,
       false,
       33,
       33,
       {"Activating", "Activated"},
       1,
       0,
       false,
       "SuccessRebootRequired"},
      {"up to date online, verify fails",
       "3",
       false,
       false,
       73,
       73,
       {"Activating", "ActivateFailed"},
       1,
       0,
       false,
       "SuccessRebootRequired"},
      // A verify its gate refused proves nothing: the deploy stays "Activating".
      {"success online, verify refused",
       "0",
       false,
       false,
       14,
       14,
       {"Activating"},
       1,
       0,
       false,
       "SuccessRebootRequired"},
      {"success offline", "0", true, false, 33, 0, {"Activated"}, 0, 0, false, "Success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first three cases save a boot time. Without this reset the fourth, which expects an
    // empty value, would find theirs.
    merge(kRootPath, parse(R"({"LastBootUptime":""})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":"Installing"})"));
    Json::Value start;
    // Set again for each case, so the 90 seconds hold even if the clock moved during an earlier
    // one.
    start["DeployStartTime"] =
        CGlobal::currentDateTime().addSecs(-90).toString(verifyvalue::BOOT_TIME_FORMAT).toStdString();
    merge(kInventoryPath, start);
    // Taken before the run, so the expected text does not depend on any waiting done inside it.
    const std::string boot = bootText();
    // The slept time adds up over the cases, so only the difference belongs to this one.
    const qint64 sleptBefore = clock_->sleptMilliseconds();
    // The report gives a.rpm "SuccessRebootRequired" in every case. Online the inventory keeps
    // that text; offline it is expected as plain "Success".
    writeDetails(InstallDetails(c.node, {{"a.rpm", "1", "2", "SuccessRebootRequired"}, {"b.rpm", "1", "2"}}));
    layKit(Naming::kNewer);
    const Outcome o = complete(c.offline, c.reboot, c.verifyAnswer);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(statesWritten(), c.states);
    EXPECT_EQ(o.verifyRuns, c.verifyRuns);
    EXPECT_EQ(o.rebootRuns, c.rebootRuns);
    // Exactly one restore, with its flag equal to the offline argument; a second call would make
    // the vector longer and fail.
    EXPECT_EQ(o.restores, std::vector<bool>{c.offline});
    EXPECT_EQ(root("LastBootUptime"), c.bootSaved ? boot : "");
    const Json::Value inventory = rest_->read(kInventoryPath);
    EXPECT_EQ(inventory["ComponentInventory"][0]["DeploymentResult"].asString(), c.deployment);
    EXPECT_EQ(inventory["TotalDeployTimeInSecs"].asInt64(), 90);
    EXPECT_FALSE(inventory.isMember("FailedComponents"));
    if (c.result == 14) {
      EXPECT_NE(o.printed.find("Verification could not be started"), std::string::npos);
    }
    // Every deploy the tool carried out says so, offline too.
    EXPECT_NE(o.printed.find("Deployment successful"), std::string::npos);
    // Only the two online cases with node "1" enter here. The offline one starts with "Activated"
    // and is not asked for the reboot text.
    if (c.states.front() == "InstalledPendingReboot") {
      EXPECT_NE(o.printed.find("Reboot required"), std::string::npos);
      // The results file is written and named.
      const std::string file = hostRoot().path("/opt/quill/tmp/logs/quill_deploy_results.txt");
      EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file)));
      EXPECT_NE(o.printed.find("For more details use quill -status command or review " + file),
                std::string::npos);
    }
    // Offline the console is given its time to read the results.
    EXPECT_EQ(clock_->sleptMilliseconds() - sleptBefore >= 4000, c.offline);
  }
}

// Whatever the tool answered, a failed component or installer is a failed deploy.
TEST_F(Completion, FailuresWriteInstallFailed) {
  // bFails clears the success flag of both a.rpm and b.rpm, which is why both names appear in ids.
  struct Case {
    const char* name;
    const char* node;  // "" for no install-details file
    Naming naming;
    bool installerSuccess;
    bool bFails;
    int result;
    std::vector<std::string> ids;
    const char* nodeStatus;  // the inventory's afterwards, "" for none
  };
  // The naming picks the code: 100 for the newer, 47 for the older. A failed component or
  // installer overrides node "0" or "1" with "FailedToRunComponent". When only the installer
  // failed, the message id carries no component names.
  const Case cases[] = {
      {"component failed",
       "253",
       Naming::kNewer,
       true,
       true,
       100,
       {"quill.2.5.6.ComponentFailedToDeploy a.rpm,b.rpm"},
       "FailedToRunComponent"},
      {"older naming",
       "253",
       Naming::kOlder,
       true,
       true,
       47,
       {"quill.2.5.6.ComponentFailedToDeploy a.rpm,b.rpm"},
       "FailedToRunComponent"},
      {"no install details", "", Naming::kNewer, true, false, 100, {}, ""},
      {"general failure", "255", Naming::kNewer, true, false, 100, {}, "GeneralFailure"},
      // The page never shows a success for a deploy written as failed.
      {"success with a failed component",
       "0",
       Naming::kNewer,
       true,
       true,
       100,
       {"quill.2.5.6.ComponentFailedToDeploy a.rpm,b.rpm"},
       "FailedToRunComponent"},
      {"reboot required, installer failed",
       "1",
       Naming::kNewer,
       false,
       false,
       100,
       {"quill.2.5.6.ComponentFailedToDeploy"},
       "FailedToRunComponent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both namings' reports go, since the case without a report follows one that wrote the older
    // file and would otherwise read it.
    for (bool newer : {true, false}) QFile::remove(CTarnOrreryAdapter::installDetailsFilePath(newer));
    QDir(staging()).removeRecursively();
    merge(kSettingsPath, parse(R"({"RequestStatus":"Installing"})"));
    Json::Value inventory = rest_->read(kInventoryPath);
    // Taken out so a case cannot pass on its predecessor's value: the third expects no NodeStatus,
    // yet the second leaves "FailedToRunComponent".
    inventory.removeMember("NodeStatus");
    inventory.removeMember("RebootRequiredAfterDeploy");
    rest_->seed(kInventoryPath, Json::writeString(Json::StreamWriterBuilder(), inventory));
    if (*c.node)
      writeDetails(
          InstallDetails(c.node,
                         {{"a.rpm", "1", "2", "Failed", !c.bFails}, {"b.rpm", "1", "2", "Failed", !c.bFails}},
                         true, 0, c.installerSuccess),
          c.naming);
    layKit(c.naming);
    // A reboot is requested on purpose, so that zero reboot runs shows the failure held it back.
    const Outcome o = complete(false, true);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(statesWritten(), std::vector<std::string>{"InstallFailed"});
    EXPECT_EQ(settings("MessageID"),
              c.result == 100 ? "ORRERYDeploymentFailed" : "TARNORRERYDeploymentFailed");
    EXPECT_EQ(additionalIds(), c.ids);
    EXPECT_EQ(o.rebootRuns, 0);
    EXPECT_EQ(o.verifyRuns, 0);
    EXPECT_NE(o.printed.find("Deployment Failed"), std::string::npos);
    if (!*c.node) {
      EXPECT_NE(o.printed.find("Failed to update deploy results"), std::string::npos);
    }
    const Json::Value after = rest_->read(kInventoryPath);
    // JsonCpp reads a missing member as "" here and as false below, so an absent value satisfies
    // both checks.
    EXPECT_EQ(after["NodeStatus"].asString(), c.nodeStatus);
    EXPECT_FALSE(after["RebootRequiredAfterDeploy"].asBool());
  }
}

// The automatic verification's service only for an on-demand deploy that wants it.
TEST_F(Completion, AutoVerifyServiceOnlyOnDemand) {
  struct Case {
    const char* mode;
    const char* verify;
    int registers;
  };
  // The service is registered only when both values match. The last case shows that letter case
  // does not matter.
  const Case cases[] = {{"onDemand", "autoVerify", 1},
                        {"autodeploy", "autoVerify", 0},
                        {"onDemand", "noAutoVerify", 0},
                        {"ONDEMAND", "AUTOVERIFY", 1}};
  writeDetails(InstallDetails("1", {{"a.rpm", "1", "2"}, {"b.rpm", "1", "2"}}));
  layKit(Naming::kNewer);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.verify);
    Json::Value members;
    members["Mode"] = c.mode;
    members["Verify"] = c.verify;
    merge(kRootPath, members);
    const Outcome o = complete(false, false);
    EXPECT_EQ(o.result, 33);
    EXPECT_EQ(o.registerRuns, c.registers);
    // Compares two truth values: the message must appear exactly when the step is expected to run,
    // so a stray message fails too.
    EXPECT_EQ(o.printed.find("Registering Quill service for autoVerification") != std::string::npos,
              c.registers == 1);
  }
}

// Without a start time the duration is recorded as 0, while the end time is still written and the
// deploy still answers 33.
TEST_F(Completion, DeployTimesWithoutAStartTime) {
  Json::Value inventory = rest_->read(kInventoryPath);
  inventory.removeMember("DeployStartTime");
  rest_->seed(kInventoryPath, Json::writeString(Json::StreamWriterBuilder(), inventory));
  writeDetails(InstallDetails("1", {{"a.rpm", "1", "2"}, {"b.rpm", "1", "2"}}));
  layKit(Naming::kNewer);
  EXPECT_EQ(complete(false, false).result, 33);
  const Json::Value after = rest_->read(kInventoryPath);
  EXPECT_EQ(after["TotalDeployTimeInSecs"].asInt64(), 0);
  EXPECT_EQ(after["DeployEndTime"].asString(),
            CGlobal::currentDateTime().toString(verifyvalue::BOOT_TIME_FORMAT).toStdString());
}

// A refused state write ends the step with the write's code, never a success.
TEST_F(Completion, RefusedStateWriteIsNoSuccess) {
  writeDetails(InstallDetails("1", {{"a.rpm", "1", "2"}, {"b.rpm", "1", "2"}}));
  layKit(Naming::kNewer);
  // The report alone would give 33 and, with the reboot requested, one reboot run. The failed
  // PATCH of the settings must turn that into 17 with no reboot and no success message.
  rest_->queueFault("PATCH", "*/tarnquill/settings", 500, -1);
  const Outcome o = complete(false, true);
  EXPECT_EQ(o.result, 17);
  EXPECT_EQ(o.rebootRuns, 0);
  EXPECT_EQ(o.printed.find("Deployment successful"), std::string::npos);
}

}  // namespace
