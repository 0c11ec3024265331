// The deploy command of the update-manager path: its gate per deploy state and mode, the
// stage it runs first when needed, the self-update hand-over, the staged content checked
// and proven again before the tool runs, the tool's install with the completion after it,
// and the log gathering by mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "applicationoperations.h"
#include "installcommandexecutor.h"
#include "installdetails.h"
#include "provenkit.h"
#include "risinterface.h"
#include "scaledtestclock.h"
#include "securityutilitylinux.h"
#include "umcase.h"

namespace {

constexpr const char* kInventoryPath = "/redfish/v1/Systems/1/tarnquill/systeminventory";
// A component the test build's carried checksum list proves.
constexpr const char* kComponent = "a.scexe";
constexpr const char* kOwnPackage = "quill-2.5.7-1.linux.x86_64.rpm";

// The application's side: counts the settings backups written and restored.
class Operations : public CApplicationOperations {
 public:
  int importSettingsFromBackup(bool, CRISInterface*, CRISAdapter*, bool, const QString&, bool) override {
    return 1;
  }
  int restoreInstallingSettingsBackup(bool, CRISInterface*, CRISAdapter*, bool) override {
    ++restores;
    return 0;
  }
  int exportInstallingSettingsBackup(bool, CRISInterface*) override {
    ++backups;
    return backupAnswer;
  }
  int backupAnswer = 0;
  int runMiraQueuedUpdate(bool, CRISInterface*, CRISAdapter*, bool, const QString&) override { return 1; }
  int backups = 0;
  int restores = 0;
};

// A stage step: answers as told and leaves the deploy state it names (none when empty), as
// the stage writes its own state.
class StageStep : public CCommandExecutor {
 public:
  StageStep(CRISInterface* ris, int answer, std::string state)
      : CCommandExecutor(false, true, ris), answer_(answer), state_(std::move(state)) {}
  int execute() override {
    ++runs;
    if (!state_.empty())
      m_risinterface->setString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"),
                                QString::fromStdString(state_));
    return answer_;
  }
  bool isCommandAllowed() override { return true; }
  int runs = 0;

 private:
  int answer_;
  std::string state_;
};

// The product's own package checks as told, every call recorded; the other checks of the
// utility are not reached on the self-update's road.
class PackageChecks : public CSecurityUtility {
 public:
  PackageChecks(int checksig, int signer) : checksig_(checksig), signer_(signer) {}
  int verifyComponents(const QString&) override { return 1; }
  int checksigRpm(const QString& path) override {
    calls.push_back("checksig " + path.toStdString());
    return checksig_;
  }
  int verifyOrreryFiles(const QString&) override { return 1; }
  int reverifyOrreryFiles(const QString&) override { return 1; }
  int importKnownKeys() override { return 1; }
  int isSignedByKnownKey(const QString& path) override {
    calls.push_back("signer " + path.toStdString());
    return signer_;
  }
  int verifyListedBundleFile(const QString&, const QString&) override { return 1; }
  std::vector<std::string> calls;

 private:
  int checksig_;
  int signer_;
};

using Step = quilltest::AnsweringStep;

// How one deploy is built.
struct Options {
  bool rebootAfterDeploy = false;
  bool kestrel = false;
  bool runByService = false;
  int stageAnswer = 33;
  std::string stageWrites;                   // the state the stage leaves, none when empty
  QSharedPointer<CSecurityUtility> utility;  // the product's own when null
  int backupAnswer = 0;                      // the settings backup's export
};

class Deploy : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    quilltest::MakeDirs(hostRoot().path("/var/log/orrery/localhost"));
    quilltest::MakeDirs(hostRoot().path("/var/tarn/log/localhost"));
    quilltest::MakeDirs(hostRoot().path("/opt/quill/tmp/logs"));
    host_->setInstalledPackage("2.5.6", "9");
    merge(kRootPath, parse(R"({"Verify":"autoVerify","Mode":"autodeploy","IsSelfUpdate":false,)"
                           R"("SelfUpdateStatus":"","QUILLCompName":""})"));
    merge(kSettingsPath, parse(R"({"OperationMode":"Online","RequestStatus":"Staged","SaveLogs":false,)"
                               R"("DirectDeploy":false,"UriBaselineVersion":"2026.12","WaitTimeInSeconds":0,)"
                               R"("AdditionalMessageIDs":[]})"));
    merge(kInventoryPath, parse(std::string(R"({"ComponentInventory":[{"ComponentFileName":")") + kComponent +
                                R"(","DeploymentResult":"ReadyToDeploy"}]})"));
  }
  void TearDown() override {
    fast_.reset();
    UpdateManagerCase::TearDown();
  }

  // The staged content: a kit the proof accepts and the inventory's component, as the
  // stage left them; the tool's install reports the node code given.
  void stageContent(Naming naming, const std::string& node = "1") {
    quilltest::ProvenKit::lay(staging_, naming);
    quilltest::WriteWholeFile(staging_ + "/" + kComponent,
                              quilltest::ReadWholeFile(QUILL_SOURCE_DIR "/tests/support/umtrust/components/" +
                                                       std::string(kComponent)));
    orrery_->set("deploy.install_details",
                 orrery_->putFile("details.xml", quilltest::InstallDetails(node, {{kComponent, "1", "2"}})));
  }
  // Tool runs need their watcher thread and child processes: a clock whose waits pass.
  void useFastClock() { fast_.reset(new quilltest::ScaledTestClock(1000)); }

  struct Outcome {
    int result = -1;
    std::string printed;
    int stageRuns = 0, rebootRuns = 0, verifyRuns = 0;
    int backups = 0, restores = 0;
  };
  // One deploy on a fresh name-space cache, as the program runs it.
  Outcome run(const Options& o = Options()) {
    CRISInterface& ris = freshCache();
    Operations operations;
    operations.backupAnswer = o.backupAnswer;
    const QSharedPointer<StageStep> stage(new StageStep(&ris, o.stageAnswer, o.stageWrites));
    const QSharedPointer<Step> reboot(new Step(33));
    const QSharedPointer<Step> registerStep(new Step(0));
    const QSharedPointer<Step> verify(new Step(33));
    const QSharedPointer<CSecurityUtility> utility =
        o.utility ? o.utility : QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux);
    CInstallCommandExecutor deploy(o.runByService, false, &ris, adapter_.get(), stage, reboot, registerStep,
                                   verify, utility, o.rebootAfterDeploy, o.kestrel, &operations);
    testing::internal::CaptureStdout();
    Outcome out;
    try {
      out.result = deploy.execute();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "thrown: " << e.what();
    }
    out.printed = testing::internal::GetCapturedStdout();
    out.stageRuns = stage->runs;
    out.rebootRuns = reboot->runs;
    out.verifyRuns = verify->runs;
    out.backups = operations.backups;
    out.restores = operations.restores;
    return out;
  }
  int toolRuns(const char* mode = nullptr) const {
    int n = 0;
    for (const auto& r : orrery_->runs()) n += mode == nullptr || r.mode == mode ? 1 : 0;
    return n;
  }
  std::string inventory(const char* property) const {
    return rest_->read(kInventoryPath)[property].asString();
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  std::unique_ptr<quilltest::ScaledTestClock> fast_;
};

// The gate decides by the environment's mode and the deploy state; a refusal writes no
// state and runs nothing.
TEST_F(Deploy, GateByModeAndState) {
  struct Case {
    const char* name;
    const char* operationMode;
    const char* state;
    bool kestrel;
    bool rebootAfterDeploy;
    int result;
    const char* printed;
    const char* verify;  // Verify afterwards
    int rebootRuns;
  };
  const Case cases[] = {
      // The mode is read from the controller: compared without regard to case, as the stage does.
      {"KESTREL with the mode in lower case passes the mode check", "offline", "Activated", true, false, 14,
       "Current deploy status is Activated. Deployment not allowed\n", "noVerify", 0},
      {"KESTREL, online", "Online", "Staged", true, false, 14,
       "Mode is recognised as Online but Environment is Offline. Command will not proceed\n", "autoVerify",
       0},
      {"KESTREL and Offline pass the mode check", "Offline", "Activated", true, false, 14,
       "Current deploy status is Activated. Deployment not allowed\n", "noVerify", 0},
      {"online environment, product offline", "Offline", "Staged", false, false, 14,
       "Mode is recognised as Offline, but the Environment is Online. Command will not proceed\n",
       "autoVerify", 0},
      {"online environment, product offline in lower case", "offline", "Staged", false, false, 14,
       "Mode is recognised as Offline, but the Environment is Online. Command will not proceed\n",
       "autoVerify", 0},
      {"waiting for the reboot: deploy", "Online", "InstalledPendingReboot", false, false, 14,
       "Current deploy status is InstalledPendingReboot. Deployment not allowed\n", "autoVerify", 0},
      {"waiting for the reboot: deploy-reboot reboots only", "Online", "installedpendingreboot", false, true,
       33, "", "autoVerify", 1},
      // A deploy or stage cut short: the refusal names the way out.
      {"installing", "Online", "Installing", false, true, 14,
       "Current deploy status is Installing. Deployment not allowed\n"
       "The deploy was interrupted; quill -deployfinish finishes it\n",
       "autoVerify", 0},
      {"staging", "Online", "staging", false, false, 14,
       "Current deploy status is staging. Deployment not allowed\n"
       "The stage was interrupted; quill -deployfinish ends it\n",
       "autoVerify", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value settingsMembers;
    settingsMembers["OperationMode"] = c.operationMode;
    settingsMembers["RequestStatus"] = c.state;
    merge(kSettingsPath, settingsMembers);
    merge(kRootPath, parse(R"({"Verify":"autoVerify"})"));
    Options o;
    o.kestrel = c.kestrel;
    o.rebootAfterDeploy = c.rebootAfterDeploy;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(root("Verify"), c.verify);
    EXPECT_EQ(r.rebootRuns, c.rebootRuns);
    EXPECT_EQ(r.stageRuns, 0);
    EXPECT_EQ(statesWritten(), std::vector<std::string>{});
    EXPECT_EQ(settings("RequestStatus"), c.state);
    EXPECT_EQ(toolRuns(), 0);
  }
}

// While the tool's service or the tool itself runs (one a killed deploy left behind may
// still be installing) the deploy is refused with the running-tool message.
TEST_F(Deploy, RunningToolRefuses) {
  for (const char* program : {"orrery_service_x64", "orrery_bin_x64"}) {
    SCOPED_TRACE(program);
    const auto lingering =
        orrery_->startLingering(quilltest::FakeOrrery::install(hostRoot().path("/opt/tool"), program));
    const Outcome r = run();
    EXPECT_EQ(r.result, 49);
    EXPECT_EQ(r.printed, "An instance of Orrery is already running. Deployment not allowed\n");
    EXPECT_EQ(additionalIds(), std::vector<std::string>{"quill.2.5.6.OrreryRunningInstanceFound"});
    EXPECT_EQ(statesWritten(), std::vector<std::string>{});
    EXPECT_EQ(toolRuns("deploy"), 0);
    lingering->end();
  }
}

// A request that still needs staging runs the stage first; its result decides whether
// the deploy goes on. A missing staging directory ends the runs that go on early.
TEST_F(Deploy, StageFirstWhenNeeded) {
  struct Case {
    const char* name;
    const char* state;
    bool retryStageId;
    int stageAnswer;
    const char* stageWrites;
    int result;
    int stageRuns;
    std::vector<std::string> states;
    const char* printed;
  };
  const char* stageFailed = "Staging failed; could not proceed to deploy";
  const char* noStaging = "Staging directory does not exists; deploy failed";
  const std::vector<std::string> installFailed{"Installing", "InstallFailed"};
  const std::vector<std::string> stagedInstallFailed{"Staged", "Installing", "InstallFailed"};
  const Case cases[] = {
      {"pending, stage result 0 is a failure", "Pending", false, 0, "", 0, 1, {}, stageFailed},
      {"pending, stage failed", "pending", false, 5, "StageFailed", 5, 1, {"StageFailed"}, stageFailed},
      {"pending, nothing applies", "Pending", false, 4, "Activated", 4, 1, {"Activated"}, ""},
      {"pending, staged", "Pending", false, 33, "Staged", 50, 1, stagedInstallFailed, noStaging},
      {"scheduled with the retry-stage id", "Scheduled", true, 2, "Staged", 50, 1, stagedInstallFailed,
       noStaging},
      {"scheduled without it deploys the staged content", "Scheduled", false, 5, "", 50, 0, installFailed,
       noStaging},
      {"staged in lower case", "staged", false, 5, "", 50, 0, installFailed,
       "Deploying using baseline 2026.12"},
  };
  QDir(staging()).removeRecursively();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value settingsMembers;
    settingsMembers["RequestStatus"] = c.state;
    settingsMembers["AdditionalMessageIDs"] = Json::Value(Json::arrayValue);
    if (c.retryStageId) {
      Json::Value message;
      message["MessageID"] = "quill.2.5.6.RetryStageAtScheduleTime";
      settingsMembers["AdditionalMessageIDs"].append(message);
    }
    merge(kSettingsPath, settingsMembers);
    merge(kInventoryPath, parse(R"({"DeployStartTime":""})"));
    Options o;
    o.stageAnswer = c.stageAnswer;
    o.stageWrites = c.stageWrites;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.stageRuns, c.stageRuns);
    EXPECT_EQ(statesWritten(), c.states);
    EXPECT_TRUE(has(r.printed, c.printed)) << r.printed;
    // The start time is recorded once the stage counts as staged, before the state is read again.
    EXPECT_EQ(inventory("DeployStartTime").empty(), c.result == 0 || c.result == 5);
    if (c.result == 50) {
      EXPECT_EQ(additionalIds(),
                std::vector<std::string>{
                    "quill.2.5.6.StagingDirectoryValidationFailedDetail /tmp/stagingdirectory"});
    }
  }
}

// What the stage left is checked and proven again before the tool runs; every refusal
// ends "InstallFailed" without an install.
TEST_F(Deploy, StagedContentIsCheckedBeforeTheInstall) {
  useFastClock();
  struct Case {
    const char* name;
    Naming naming;
    std::function<void()> alter;
    int result;
    const char* printed;
    int versionRuns;
  };
  const auto replaceTool = [this](const char* program) {
    return [this, program]() {
      const std::string tool = staging_ + "/x64/" + program;
      // Still the fake, so a run of it would be recorded.
      quilltest::WriteWholeFile(tool, quilltest::ReadWholeFile(tool) + "replaced\n");
      ::chmod(tool.c_str(), 0755);
    };
  };
  const char* missing = "Deployment failed due to missing Orrery files/components in the staging directory";
  const Case cases[] = {
      {"a tool-kit file missing", Naming::kNewer,
       [this]() { QFile::remove(staging() + "/x64/orrery_service_x64"); }, 78, missing, 0},
      {"the inventory's component missing", Naming::kNewer,
       [this]() { QFile::remove(staging() + "/" + kComponent); }, 78, missing, 0},
      {"the tool replaced after the stage", Naming::kNewer, replaceTool("orrery_bin_x64"), 78, missing, 0},
      {"the older tool replaced after the stage", Naming::kOlder, replaceTool("tarnorrery_bin_x64"), 78,
       missing, 0},
      {"older naming: a component altered after the stage", Naming::kOlder,
       [this]() { quilltest::WriteWholeFile(staging_ + "/" + kComponent, "altered\n"); }, 78, missing, 0},
      {"a tool older than 7.4", Naming::kNewer,
       [this]() { orrery_->set("version.version", "Orrery 7.3.0.1"); }, 48,
       "Version of Orrery in the baseline ISO is lower than 7.4; Deploy Failed", 1},
      {"an install report of an earlier run that cannot be removed", Naming::kNewer,
       [this]() {
         quilltest::MakeDirs(hostRoot().path("/var/log/orrery/localhost/ORRERY_InstallDetails.xml/x"));
       },
       100, "Deployment Failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(staging()).removeRecursively();
    const QString details =
        QString::fromStdString(hostRoot().path("/var/log/orrery/localhost/ORRERY_InstallDetails.xml"));
    QDir(details).removeRecursively();
    QFile::remove(details);
    orrery_->clearScenario();
    merge(kSettingsPath, parse(R"({"RequestStatus":"Staged"})"));
    stageContent(c.naming);
    c.alter();
    const int versionsBefore = toolRuns("version");
    const Outcome r = run();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(statesWritten(), (std::vector<std::string>{"Installing", "InstallFailed"}));
    EXPECT_TRUE(has(r.printed, c.printed)) << r.printed;
    EXPECT_EQ(toolRuns("version") - versionsBefore, c.versionRuns);
    EXPECT_EQ(toolRuns("deploy"), 0);
    EXPECT_EQ(r.backups, 0);
  }
}

// From "Staged" the tool installs and the completion sets the final state; the settings
// are backed up before the install and restored after it.
TEST_F(Deploy, InstallsTheStagedContent) {
  useFastClock();
  const std::vector<std::string> pendingReboot{"Installing", "InstalledPendingReboot"};
  const std::vector<std::string> activated{"Installing", "Activating", "Activated"};
  struct Case {
    const char* name;
    Naming naming;
    const char* node;
    std::vector<std::string> states;
    int rebootRuns, verifyRuns;
    bool rebootAfterDeploy = false;
    bool directDeploy = false;
    bool componentMissing = false;
    int backupAnswer = 0;
  };
  const Case cases[] = {
      {"newer naming, reboot required", Naming::kNewer, "1", pendingReboot, 0, 0},
      {"older naming, its components proven", Naming::kOlder, "1", pendingReboot, 0, 0},
      {"deploy-reboot reboots after the install", Naming::kNewer, "1", pendingReboot, 1, 0, true},
      {"nothing to reboot: the verify decides", Naming::kNewer, "0", activated, 0, 1},
      {"a direct deploy compares the tool kit only", Naming::kNewer, "1", pendingReboot, 0, 0, false, true,
       true},
      // It only serves a restore should the product's name spaces be lost meanwhile.
      {"a settings backup that cannot be written", Naming::kNewer, "1", pendingReboot, 0, 0, false, false,
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(staging()).removeRecursively();
    orrery_->clearScenario();
    stageContent(c.naming, c.node);
    if (c.componentMissing) QFile::remove(staging() + "/" + kComponent);
    Json::Value settingsMembers;
    settingsMembers["RequestStatus"] = "Staged";
    settingsMembers["DirectDeploy"] = c.directDeploy;
    merge(kSettingsPath, settingsMembers);
    const int deploysBefore = toolRuns("deploy");
    Options o;
    o.rebootAfterDeploy = c.rebootAfterDeploy;
    o.backupAnswer = c.backupAnswer;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, 33);
    EXPECT_EQ(statesWritten(), c.states);
    EXPECT_EQ(toolRuns("deploy") - deploysBefore, 1);
    EXPECT_EQ(r.rebootRuns, c.rebootRuns);
    EXPECT_EQ(r.verifyRuns, c.verifyRuns);
    EXPECT_EQ(r.backups, 1);
    EXPECT_EQ(r.restores, 1);
    EXPECT_TRUE(has(r.printed, "Deploying using baseline 2026.12\n")) << r.printed;
    EXPECT_TRUE(has(r.printed, "Deployment successful\n")) << r.printed;
    EXPECT_FALSE(inventory("DeployStartTime").empty());
    EXPECT_FALSE(inventory("DeployEndTime").empty());
  }
}

// The install records the tool's process as soon as it runs and keeps it until the outcome
// is written, so that a deploy cut short in between is finished from the tool's reports;
// an id an earlier run left is cleared before "Installing".
TEST_F(Deploy, TheInstallRecordsTheToolsProcessUntilTheOutcome) {
  useFastClock();
  stageContent(Naming::kNewer);
  merge(kRootPath, parse(R"({"TARNORRERYPID":4242})"));
  const Outcome r = run();
  EXPECT_EQ(r.result, 33);
  long toolPid = 0;
  for (const auto& run : orrery_->runs())
    if (run.mode == "deploy") toolPid = run.pid;
  ASSERT_GT(toolPid, 0);
  std::vector<std::string> order;
  for (const auto& request : rest_->requests()) {
    if (request.method != "PATCH") continue;
    if (request.body.isMember("TARNORRERYPID"))
      order.push_back("pid " + std::string(request.body["TARNORRERYPID"].asInt() == toolPid
                                               ? "of the tool"
                                               : std::to_string(request.body["TARNORRERYPID"].asInt())));
    if (request.body.isMember("RequestStatus")) order.push_back(request.body["RequestStatus"].asString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"pid 0", "Installing", "pid of the tool",
                                             "InstalledPendingReboot", "pid 0"}));
  EXPECT_EQ(root("TARNORRERYPID"), "0");
}

// With the newer tool the product does not prove the components itself: a component
// altered after the stage reaches the tool, and only the tool's own report of it fails
// the deploy.
TEST_F(Deploy, NewerToolAloneCatchesAnAlteredComponent) {
  useFastClock();
  stageContent(Naming::kNewer);
  quilltest::WriteWholeFile(staging_ + "/" + kComponent, "altered\n");
  orrery_->set(
      "deploy.install_details",
      orrery_->putFile("failed.xml", quilltest::InstallDetails(
                                         "253", {{kComponent, "1", "1", "FailedToRunComponent", false}})));
  const Outcome r = run();
  EXPECT_EQ(toolRuns("deploy"), 1);
  EXPECT_EQ(r.result, 100);
  EXPECT_EQ(statesWritten(), (std::vector<std::string>{"Installing", "InstallFailed"}));
  EXPECT_EQ(settings("MessageID"), "ORRERYDeploymentFailed");
  EXPECT_EQ(additionalIds(),
            std::vector<std::string>{std::string("quill.2.5.6.ComponentFailedToDeploy ") + kComponent});
  EXPECT_TRUE(has(r.printed, "Deployment Failed")) << r.printed;
}

// A self-update is handed over only for the product's own package, proven by rpm and
// signed by a maker key; nothing is installed here either way.
TEST_F(Deploy, SelfUpdateHandOver) {
  struct Case {
    const char* name;
    const char* status;
    std::string name_;  // QUILLCompName
    int checksig, signer;
    int result;
    const char* selfUpdateStatus;  // afterwards
    std::vector<std::string> calls;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      {"proven and signed by a maker key",
       "Pending",
       kOwnPackage,
       0,
       0,
       0,
       "InProgress",
       {"checksig", "signer"},
       {}},
      {"unsigned or signed by another key",
       "pending",
       kOwnPackage,
       0,
       1,
       79,
       "pending",
       {"checksig", "signer"},
       {"InstallFailed"}},
      {"rpm's own check fails", "Pending", kOwnPackage, 1, 0, 79, "Pending", {"checksig"}, {"InstallFailed"}},
      {"a path outside the staging directory",
       "Pending",
       "/opt/quill/vital/quill.pdb",
       0,
       0,
       79,
       "Pending",
       {},
       {"InstallFailed"}},
      {"a name climbing out",
       "Pending",
       std::string("../") + kOwnPackage,
       0,
       0,
       79,
       "Pending",
       {},
       {"InstallFailed"}},
      {"not the product's package",
       "Pending",
       "other-1.0-1.x86_64.rpm",
       0,
       0,
       79,
       "Pending",
       {},
       {"InstallFailed"}},
      {"a link in the staging directory",
       "Pending",
       "quill-2.5.8-1.linux.x86_64.rpm",
       0,
       0,
       79,
       "Pending",
       {},
       {"InstallFailed"}},
      {"already handed over", "InProgress", kOwnPackage, 0, 0, 0, "InProgress", {}, {}},
  };
  quilltest::WriteWholeFile(staging_ + "/" + kOwnPackage, "package\n");
  quilltest::WriteWholeFile(staging_ + "/other-1.0-1.x86_64.rpm", "package\n");
  ASSERT_EQ(::symlink((staging_ + "/" + kOwnPackage).c_str(),
                      (staging_ + "/quill-2.5.8-1.linux.x86_64.rpm").c_str()),
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value rootMembers;
    rootMembers["IsSelfUpdate"] = true;
    rootMembers["SelfUpdateStatus"] = c.status;
    rootMembers["QUILLCompName"] = c.name_;
    merge(kRootPath, rootMembers);
    merge(kSettingsPath, parse(R"({"RequestStatus":"Staged","SaveLogs":true})"));
    const QSharedPointer<PackageChecks> checks(new PackageChecks(c.checksig, c.signer));
    Options o;
    o.utility = checks;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(root("SelfUpdateStatus"), c.selfUpdateStatus);
    std::vector<std::string> calls;
    for (const std::string& call : checks->calls) {
      calls.push_back(call.substr(0, call.find(' ')));
      EXPECT_EQ(call.substr(call.find(' ') + 1), staging_ + "/" + kOwnPackage);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(statesWritten(), c.states);
    if (c.result == 79) {
      EXPECT_EQ(settings("MessageID"), "CompSecurityVerficationFailed");
      EXPECT_TRUE(has(r.printed, "Signature verification of components failed; Staging Failed\n"))
          << r.printed;
    }
    if (!c.calls.empty() && c.result == 0) {
      EXPECT_TRUE(has(r.printed, "Another version of Quill is about to get deployed.")) << r.printed;
    }
    // Nothing is installed, nor are logs gathered during a self-update.
    EXPECT_EQ(toolRuns(), 0);
    EXPECT_EQ(update_->gatherlogsDirectories().size(), 0u);
    EXPECT_TRUE(QFile::exists(QStringLiteral("%1/%2").arg(staging(), QLatin1String(kOwnPackage))));
  }
}

// SaveLogs gathers the tool's logs after a deploy that got past the gate, failed ones
// included, but never in KESTREL mode.
TEST_F(Deploy, LogsGatheredByMode) {
  useFastClock();
  struct Case {
    const char* name;
    bool saveLogs;
    bool kestrel;
    size_t gathered;
  };
  const Case cases[] = {
      {"a failed deploy with SaveLogs", true, false, 1},
      {"without SaveLogs", false, false, 0},
      {"KESTREL mode", true, true, 0},
  };
  stageContent(Naming::kNewer);
  QFile::remove(staging() + "/" + kComponent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value settingsMembers;
    settingsMembers["RequestStatus"] = "Staged";
    settingsMembers["SaveLogs"] = c.saveLogs;
    settingsMembers["OperationMode"] = c.kestrel ? "Offline" : "Online";
    merge(kSettingsPath, settingsMembers);
    const size_t before = update_->gatherlogsDirectories().size();
    Options o;
    o.kestrel = c.kestrel;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, 78);
    EXPECT_EQ(update_->gatherlogsDirectories().size() - before, c.gathered);
  }
}

}  // namespace
