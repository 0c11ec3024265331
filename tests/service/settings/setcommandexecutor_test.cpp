// The set command against the simulated controller: what each option stores and reports,
// the order and number of the writes, the pending request, the gates per deploy state and
// requestor, the mode transitions, the staging-directory moves, and the settings backup.
#include "setcommandexecutor.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "exportconfigcommandexecutor.h"
#include "global.h"
#include "settingscase.h"

namespace {

using quilltest::kRootPath;
using quilltest::kSettingsPath;
using quilltest::Parameter;
using Options = std::vector<std::pair<int, std::string>>;
using quilltest::Patch;

const std::string kPutSettings = "PUT /redfish/v1/systems/1/tarnquill/settings/";
const std::string kPutRoot = "PUT /redfish/v1/systems/1/tarnquill/";
const std::string kPatchSettings = "PATCH /redfish/v1/systems/1/tarnquill/settings/";
const std::string kPatchRoot = "PATCH /redfish/v1/systems/1/tarnquill/";

class SetCommand : public quilltest::SettingsCase {
 protected:
  struct Run {
    int result = -1;
    std::string printed;
  };
  Run run(const Options& options, bool forImport = false) {
    QList<HSharedPtr> parameters;
    for (const auto& o : options)
      parameters.append(Parameter(QStringLiteral("option"), QString::fromStdString(o.second), o.first));
    const QList<HSharedPtr> backupFile = {Parameter(QStringLiteral("FILENAME"), backupPath())};
    QSharedPointer<CCommandExecutor> backup(
        new CExportConfigCommandExecutor(false, true, true, cache_.get(), backupFile, false));
    CSetCommandExecutor set(false, false, cache_.get(), parameters, QSharedPointer<CCommandExecutor>(),
                            QSharedPointer<CCommandExecutor>(), backup, programDir_, forImport);
    Run r;
    r.printed = Printed([&] { r.result = set.execute(); });
    return r;
  }
  QString backupPath() const { return realQ("/opt/quill/vital/backup_cfg.dat"); }
  bool backupWritten() const { return QFileInfo::exists(backupPath()); }
  // A directory under the host root, marked as the product's when asked, with files.
  void makeDirectory(const std::string& fixedPath, bool marked,
                     const std::vector<std::string>& files = {}) const {
    quilltest::MakeDirs(real(fixedPath));
    if (marked) hostRoot().writeFile(fixedPath + "/.quill-staging", "quill staging directory\n");
    for (const auto& f : files) hostRoot().writeFile(fixedPath + "/" + f, "content of " + f);
  }
  bool exists(const std::string& fixedPath) const { return QFileInfo::exists(realQ(fixedPath)); }
};

// Finds each text in order in the printed output.
::testing::AssertionResult PrintedInOrder(const std::string& printed, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& t : texts) {
    const size_t found = printed.find(t, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << t << "\" not found in order in:\n" << printed;
    at = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(SetCommand, OptionsStoreReportAndWriteEachRecordOnce) {
  struct Case {
    const char* name;
    Patch root;
    Patch settings;
    Options options;
    bool forImport;
    int result;
    std::vector<std::string> printed;  // in this order
    std::vector<std::string> writes;
    std::vector<std::pair<std::string, std::string>> stored;  // "root.X" / "settings.X.Y" = JSON text
    bool backup;
  };
  const Patch staging = [](Json::Value& s) { s["RequestStatus"] = "Staging"; };
  const Case cases[] = {
      {"Settings buffer and write come before the root's",
       nullptr,
       nullptr,
       {{1, "30"}, {4, "downgrade"}},
       false,
       0,
       {"Set ForceOptions: downgrade\nForce options will take effect during next stage/deploy operation\n",
        "Set PollingIntervalInMinutes : 30\n"},
       {kPutSettings, kPutRoot},
       {{"root.PollingIntervalInMinutes", "30"},
        {"settings.InstallationOptions.Downgrade", "true"},
        {"settings.InstallationOptions.SoftwareOnly", "true"}},
       true},
      {"an option refused by its gate beside an accepted one",
       nullptr,
       staging,
       {{4, "ALL"}, {1, "45"}},
       false,
       0,
       {"Failed to set ForceOptions: ForceOptions cannot be set in the Staging state\n",
        "Set PollingIntervalInMinutes : 45"},
       {kPutRoot},
       {{"root.PollingIntervalInMinutes", "45"}, {"settings.InstallationOptions.Rewrite", "false"}},
       true},
      {"two refusals and nothing accepted: the last code, no backup",
       nullptr,
       nullptr,
       {{14, "TarnHelm"}, {10, "ftp://repo/sheaf.iso"}},
       false,
       15,
       {"Argument value provided is invalid 10\n"},
       {},
       {{"root.OperationRequestor", "\"OS Administrator\""}},
       false},
      {"a baseline in Idle becomes a pending request of the administrator",
       [](Json::Value& r) { r["OperationRequestor"] = "Mira Lantern"; },
       [](Json::Value& s) { s["DirectDeploy"] = true; },
       {{10, "None"}},
       false,
       0,
       {"Set Baseline URI: None\nIssue stage/deploy/deployreboot command for the new baseline setting to "
        "take effect\n"},
       {kPutSettings, kPatchSettings, kPatchRoot, kPatchSettings},
       {{"settings.UriBaseline", "\"None\""},
        {"settings.UriBaselineVersion", "\"\""},
        {"settings.RequestStatus", "\"Pending\""},
        {"root.OperationRequestor", "\"OS Administrator\""},
        {"settings.DirectDeploy", "false"}},
       true},
      {"an automatic mode picks the baseline up by itself; credentials are masked",
       [](Json::Value& r) { r["Mode"] = "AutoStage"; },
       nullptr,
       {{10, "https://admin:S3cret@repo.example/sheaf.iso"}},
       false,
       0,
       {"Set Baseline URI: https://<********>repo.example/sheaf.iso\nThe Mode is already set to Auto. "
        "Service will "
        "pick up the new baseline setting automatically\n"},
       // The requestor and the direct-deploy flag hold their values already: not sent again.
       {kPutSettings, kPatchSettings},
       {{"settings.UriBaseline", "\"https://admin:S3cret@repo.example/sheaf.iso\""}},
       true},
      {"a baseline turns queued updates off",
       nullptr,
       [](Json::Value& s) { s["EnableMiraQueuedUpdates"] = true; },
       {{10, "http://repo/sheaf.iso"}},
       false,
       0,
       {"Set Baseline URI: http://repo/sheaf.iso\n"},
       {kPutSettings, kPatchSettings},
       {{"settings.EnableMiraQueuedUpdates", "false"}},
       true},
      {"queued updates reset the baseline and cancel the request an earlier baseline raised",
       nullptr,
       [](Json::Value& s) { s["UriBaseline"] = "http://old/sheaf.iso"; },
       {{10, "http://repo/sheaf.iso"}, {24, "true"}},
       false,
       0,
       {"Set Baseline URI: http://repo/sheaf.iso\n",
        "Successfully set Enable Mira queued update to : true\n\n", "Set Baseline URI: None\n"},
       {kPutSettings},
       {{"settings.EnableMiraQueuedUpdates", "true"},
        {"settings.UriBaseline", "\"None\""},
        {"settings.RequestStatus", "\"Idle\""}},
       true},
      {"an import's baseline raises no request and keeps the version",
       nullptr,
       nullptr,
       {{10, "http://repo/sheaf.iso"}},
       true,
       0,
       {"Set Baseline URI: http://repo/sheaf.iso\n"},
       {kPutSettings},
       {{"settings.RequestStatus", "\"Idle\""}, {"settings.UriBaselineVersion", "\"2.0\""}},
       true},
      {"a masked baseline read back from a backup keeps the real one",
       nullptr,
       [](Json::Value& s) { s["UriBaseline"] = "https://admin:S3cret@repo.example/sheaf.iso"; },
       {{10, "https://<********>repo.example/sheaf.iso"}, {11, "false"}},
       true,
       0,
       {"Set SaveLogs: False\n"},
       {kPutSettings},
       {{"settings.UriBaseline", "\"https://admin:S3cret@repo.example/sheaf.iso\""},
        {"settings.SaveLogs", "false"}},
       true},
      {"a reboot delay alone keeps the action and the message",
       nullptr,
       nullptr,
       {{9, "120"}},
       false,
       0,
       {"Set RebootDelay: 120\nRebootOptions settings will take effect during the next activation "
        "operation\n"},
       {kPutSettings},
       {{"settings.RebootOptions.DelaySeconds", "120"},
        {"settings.RebootOptions.Action", "\"IfNeeded\""},
        {"settings.RebootOptions.RebootMessage", "\"Rebooting this server\""}},
       true},
      {"an action is stored in the spelling the reboot compares",
       nullptr,
       nullptr,
       {{7, "always"}, {8, "Back in five minutes"}},
       false,
       0,
       {"Set RebootAction: Always\n", "Set RebootMessage: Back in five minutes\n"},
       {kPutSettings},
       {{"settings.RebootOptions.Action", "\"Always\""},
        {"settings.RebootOptions.RebootMessage", "\"Back in five minutes\""}},
       true},
      {"yes and no as actions",
       nullptr,
       nullptr,
       {{7, "YES"}},
       false,
       0,
       {"Set RebootAction: Yes\n"},
       {kPutSettings},
       {{"settings.RebootOptions.Action", "\"Yes\""}},
       true},
      {"a value with a line feed or a carriage return is refused",
       nullptr,
       nullptr,
       {{8, "two\nlines"}, {8, "two\rlines"}, {13, "true"}},
       false,
       0,
       {"Argument value provided is invalid 8\n", "Argument value provided is invalid 8\n",
        "Set TpmByPassFlag: True\n"},
       {kPutSettings},
       {{"settings.RebootOptions.RebootMessage", "\"Rebooting this server\""},
        {"settings.TpmByPassFlag", "true"}},
       true},
      {"the flag family and the reboot-allowed flag",
       nullptr,
       nullptr,
       {{5, "TRUE"}, {11, "maybe"}, {23, "False"}},
       false,
       0,
       {"Set IgnoreWarnings: True\nFailed to set SaveLogs\nSuccessfully set reboot allowed flag to : "
        "false\n"},
       {kPutSettings},
       {{"settings.IgnoreWarnings", "true"},
        {"settings.SaveLogs", "true"},
        {"settings.RebootAllowed", "false"}},
       true},
      {"yes from a settings file is true",
       nullptr,
       [](Json::Value& s) { s["RebootAllowed"] = false; },
       {{23, "yes"}},
       true,
       0,
       {"Successfully set reboot allowed flag to : true\n"},
       {kPutSettings},
       {{"settings.RebootAllowed", "true"}},
       true},
      {"numbers outside their range are reported and not stored",
       nullptr,
       nullptr,
       {{1, "1"}, {12, "-1"}, {12, "10"}},
       false,
       0,
       {"Failed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n"
        "Failed to set StageRetryCount: Value given is out of range (0-10)\nSet StageRetryCount: 10\n"},
       {kPutSettings},
       {{"settings.StageRetryCount", "10"}, {"root.PollingIntervalInMinutes", "60"}},
       true},
      {"force words set their members and None clears them",
       nullptr,
       [](Json::Value& s) { s["RequestStatus"] = "Staged"; },
       {{4, "None"}, {4, "REWRITE,FIRMWARE"}, {6, "SNMP"}},
       false,
       0,
       {"Set ForceOptions: None\nCurrent deploy status is staged. For force options to take effect reissue "
        "the "
        "stage command\n",
        "Set ForceOptions: REWRITE,FIRMWARE\n",
        "Set OptionalComponents: SNMP\nCurrent deploy status is staged. For OptionalComponents to take "
        "effect "
        "reissue the stage command\n"},
       {kPutSettings},
       {{"settings.InstallationOptions.Downgrade", "false"},
        {"settings.InstallationOptions.Rewrite", "true"},
        {"settings.InstallationOptions.FirmwareOnly", "true"},
        {"settings.OptionalComponents.SNMP", "true"},
        {"settings.OptionalComponents.OWL", "true"}},
       true},
      {"the internal options of a self-update list, one read before the flag refused",
       nullptr,
       nullptr,
       {{19, "Installing"},
        {15, "true"},
        {14, "TarnHelm"},
        {18, "4711"},
        {20, "3.1"},
        {22, "noAutoVerify"},
        {27, "true"},
        {17, "quill-2.5.7"},
        {16, "InProgress"},
        {21, "StagedInAutoMode"}},
       true,
       0,
       {},
       {kPutSettings, kPutRoot},
       {{"settings.RequestStatus", "\"Idle\""},
        {"root.IsSelfUpdate", "true"},
        {"root.OperationRequestor", "\"TarnHelm\""},
        {"root.TARNORRERYPID", "4711"},
        {"settings.UriBaselineVersion", "\"3.1\""},
        {"root.Verify", "\"noAutoVerify\""},
        {"settings.DirectDeploy", "true"},
        {"root.QUILLCompName", "\"quill-2.5.7\""},
        {"root.SelfUpdateStatus", "\"InProgress\""},
        {"settings.InstallOrStageOccurredViaMode", "\"StagedInAutoMode\""}},
       true},
      {"credentials change nothing here",
       nullptr,
       nullptr,
       {{25, "admin"}, {26, "S3cret!"}, {28, "/root/cert.pem"}},
       false,
       0,
       {},
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(c.root, c.settings);
    QFile::remove(backupPath());
    const Run r = run(c.options, c.forImport);
    EXPECT_EQ(r.result, c.result);
    EXPECT_TRUE(PrintedInOrder(r.printed, c.printed));
    EXPECT_EQ(writes(), c.writes);
    const Json::Value rootNow = root();
    const Json::Value settingsNow = settings();
    for (const auto& s : c.stored) {
      const std::string& path = s.first;
      const bool inRoot = path.compare(0, 5, "root.") == 0;
      Json::Value v = inRoot ? rootNow : settingsNow;
      std::string rest = path.substr(inRoot ? 5 : 9);
      for (size_t dot; (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1))
        v = v[rest.substr(0, dot)];
      EXPECT_EQ(quilltest::JsonText(v[rest]), s.second) << path;
    }
    EXPECT_EQ(backupWritten(), c.backup);
  }
  EXPECT_FALSE(log_->contains(QStringLiteral("S3cret")));
}

TEST_F(SetCommand, FailedWritesReturnTheirCodeWithoutBackup) {
  struct Case {
    const char* name;
    const char* failing;  // the resource whose PUT fails
    Options options;
    std::vector<std::string> printed;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"Settings fails: the root is not written",
       "*/tarnquill/settings",
       {{11, "false"}, {1, "30"}},
       {"Failed to write into Quill settings namespace"},
       {kPutSettings}},
      {"Settings fails with a request pending: the requestor is still set",
       "*/tarnquill/settings",
       {{10, "None"}, {1, "30"}},
       {"Failed to write into Quill settings namespace"},
       {kPutSettings, kPatchRoot}},
      {"the root fails after Settings: Settings is put back",
       "*/tarnquill",
       {{11, "false"}, {1, "30"}},
       {"Failed to write into Quill namespace",
        "The changes this command wrote into Quill settings namespace were put back"},
       {kPutSettings, kPutRoot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed([](Json::Value& r) { r["OperationRequestor"] = "Mira Lantern"; });
    QFile::remove(backupPath());
    rest_->queueFault("PUT", c.failing, 500, -1);
    const Run r = run(c.options);
    rest_->clear();
    EXPECT_NE(r.result, 0);
    EXPECT_NE(r.result, 14);
    EXPECT_TRUE(PrintedInOrder(r.printed, c.printed));
    std::vector<std::string> seen;
    for (const auto& w : writes())
      if (std::find(seen.begin(), seen.end(), w) == seen.end()) seen.push_back(w);
    EXPECT_EQ(seen, c.writes);
    EXPECT_FALSE(backupWritten());
  }
}

// A command's changes reach the controller whole or not at all: when the root cannot be
// written, what went to Settings goes back, a pending request with it.
TEST_F(SetCommand, AFailedRootWritePutsBackWhatTheCommandWroteToSettings) {
  // Fails the next Settings write once the root's first attempt has failed.
  class FailPutBack : public quilltest::FakeClock {
   public:
    explicit FailPutBack(quilltest::MiraRest& rest) : rest_(rest) {}
    int sleepMilliseconds(int milliseconds) override {
      if (!queued_) rest_.queueFault("PUT", "*/tarnquill/settings", 500, -1);
      queued_ = true;
      return FakeClock::sleepMilliseconds(milliseconds);
    }

   private:
    quilltest::MiraRest& rest_;
    bool queued_ = false;
  };
  struct Case {
    const char* name;
    Options options;
    bool putBackFails;
    const char* printed;
  };
  const Case cases[] = {
      {"two options",
       {{11, "false"}, {1, "30"}},
       false,
       "The changes this command wrote into Quill settings namespace were put back"},
      {"a pending request",
       {{10, "http://depot/b.iso"}, {12, "3"}, {1, "30"}},
       false,
       "The changes this command wrote into Quill settings namespace were put back"},
      {"the put-back fails too",
       {{11, "false"}, {1, "30"}},
       true,
       "Failed to put back the changes this command wrote into Quill settings namespace: run the command "
       "again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed([](Json::Value& r) { r["OperationRequestor"] = "Mira Lantern"; });
    const Json::Value before = settings();
    QFile::remove(backupPath());
    clock_.reset();
    if (c.putBackFails)
      clock_.reset(new FailPutBack(*rest_));
    else
      clock_.reset(new quilltest::FakeClock);
    rest_->queueFault("PUT", "*/tarnquill", 500, -1);
    const Run r = run(c.options);
    rest_->clear();
    EXPECT_NE(r.result, 0);
    EXPECT_TRUE(PrintedInOrder(r.printed, {"Failed to write into Quill namespace", c.printed}));
    const Json::Value after = settings();
    EXPECT_EQ(after["SaveLogs"].asBool(), c.putBackFails ? false : before["SaveLogs"].asBool());
    EXPECT_EQ(after["UriBaseline"], before["UriBaseline"]);
    EXPECT_EQ(after["UriBaselineVersion"], before["UriBaselineVersion"]);
    EXPECT_EQ(after["StageRetryCount"], before["StageRetryCount"]);
    EXPECT_EQ(after["RequestStatus"], before["RequestStatus"]);
    EXPECT_EQ(root()["PollingIntervalInMinutes"].asInt(), 60);
    EXPECT_EQ(root()["OperationRequestor"].asString(), "Mira Lantern");
    EXPECT_FALSE(backupWritten());
  }
}

TEST_F(SetCommand, GatesPerStateAndRequestor) {
  struct Case {
    const char* name;
    const char* mode;
    const char* state;
    const char* requestor;
    bool selfUpdate;
    Options options;
    int result;
    const char* printed;  // "" for a silent refusal or an accepted option
  };
  const Case cases[] = {
      {"leaving AutoDeploy while Staging",
       "AutoDeploy",
       "Staging",
       "OS Administrator",
       false,
       {{2, "ondemand"}},
       14,
       "Mode cannot be set from AutoDeploy to ondemand in the Staging state\n"},
      {"AutoDeployReboot pending a reboot: to ondemand",
       "AutoDeployReboot",
       "InstalledPendingReboot",
       "OS Administrator",
       false,
       {{2, "OnDemand"}},
       14,
       "Mode cannot be set from AutoDeployReboot to OnDemand"},
      {"AutoDeployReboot pending a reboot: to AutoStage",
       "AutoDeployReboot",
       "InstalledPendingReboot",
       "OS Administrator",
       false,
       {{2, "AutoStage"}},
       14,
       "Mode cannot be set"},
      {"AutoDeployReboot pending a reboot: to AutoDeploy",
       "AutoDeployReboot",
       "InstalledPendingReboot",
       "OS Administrator",
       false,
       {{2, "AutoDeploy"}},
       14,
       "Mode cannot be set"},
      {"AutoDeploy pending a reboot: to ondemand",
       "AutoDeploy",
       "InstalledPendingReboot",
       "OS Administrator",
       false,
       {{2, "OnDemand"}},
       0,
       "Set Mode: OnDemand\n"},
      {"AutoDeploy pending a reboot: to AutoDeployReboot",
       "AutoDeploy",
       "InstalledPendingReboot",
       "OS Administrator",
       false,
       {{2, "AutoDeployReboot"}},
       0,
       "Set Mode: AutoDeployReboot\n"},
      {"autostage while Staging: to AutoDeploy",
       "autostage",
       "Staging",
       "OS Administrator",
       false,
       {{2, "AutoDeploy"}},
       0,
       "Set Mode: AutoDeploy\n"},
      {"autostage while Staging: to ondemand",
       "autostage",
       "Staging",
       "OS Administrator",
       false,
       {{2, "OnDemand"}},
       14,
       "Mode cannot be set from autostage to OnDemand in the Staging state"},
      {"idle in any letter case",
       "AutoDeployReboot",
       "iDLE",
       "OS Administrator",
       false,
       {{2, "OnDemand"}},
       0,
       "Set Mode: OnDemand\n"},
      {"a self-update while Installing",
       "AutoDeployReboot",
       "Installing",
       "OS Administrator",
       true,
       {{2, "OnDemand"}},
       0,
       "Set Mode: OnDemand\n"},
      {"the same mode in other letters",
       "autostage",
       "Staging",
       "OS Administrator",
       false,
       {{2, "AUTOSTAGE"}},
       0,
       "Mode already set to AUTOSTAGE\n"},
      {"staging directory while Activating",
       "OnDemand",
       "Activating",
       "OS Administrator",
       false,
       {{3, "/opt/quill/stage2"}},
       14,
       "Failed to set StagingDirectory: Current deploy status is Activating. Staging directory cannot be "
       "changed in "
       "this state.\n"},
      {"staging directory while Pending",
       "OnDemand",
       "Pending",
       "OS Administrator",
       false,
       {{3, "/opt/quill/stage2"}},
       0,
       "Set StagingDirectory: /opt/quill/stage2\n"},
      {"optional components while Staging",
       "OnDemand",
       "Staging",
       "OS Administrator",
       false,
       {{6, "OWL"}},
       14,
       "Failed to set OptionalComponents: OptionalComponents cannot be set in the Staging state\n"},
      {"retry count while Staging, silently",
       "OnDemand",
       "Staging",
       "OS Administrator",
       false,
       {{12, "2"}},
       14,
       ""},
      {"occurred mode while Installing, silently",
       "OnDemand",
       "Installing",
       "OS Administrator",
       false,
       {{21, "None"}},
       14,
       ""},
      {"an internal option outside a self-update list",
       "OnDemand",
       "Idle",
       "OS Administrator",
       false,
       {{19, "Idle"}},
       14,
       ""},
      {"an id no option has", "OnDemand", "Idle", "OS Administrator", false, {{29, "x"}}, 14, ""},
      {"baseline while Staging",
       "OnDemand",
       "Staging",
       "OS Administrator",
       false,
       {{10, "None"}},
       14,
       "Failed to set Baseline URI: Baseline URI cannot be set in the Staging state\n"},
      {"baseline under the console",
       "OnDemand",
       "Idle",
       "Tarnex Helm",
       false,
       {{10, "None"}},
       14,
       "Failed to set Baseline URI: Server is under Helm control, Baseline URI cannot be changed. Contact "
       "your Helm "
       "administrator to change baseline\n"},
      {"baseline under the console in a self-update list",
       "OnDemand",
       "Idle",
       "TarnHelm",
       true,
       {{15, "true"}, {10, "None"}},
       0,
       "Set Baseline URI: None\n"},
      {"baseline by the fleet appliance",
       "OnDemand",
       "Idle",
       "Mira Lantern",
       false,
       {{10, "None"}},
       0,
       "Set Baseline URI: None\n"},
      {"queued updates under the console",
       "OnDemand",
       "Idle",
       "Tarnex Helm",
       false,
       {{24, "true"}},
       14,
       "Setting enable Mira queued update flag is not allowed when system is under Tarnex Helm control. "
       "Contact your "
       "Helm administrator to change the flag\n"},
      {"queued updates by the fleet appliance",
       "OnDemand",
       "Idle",
       "Mira Lantern",
       false,
       {{24, "true"}},
       14,
       "Setting enable Mira queued update flag is not allowed in state Idle\n"},
      {"queued updates while Pending",
       "OnDemand",
       "Pending",
       "OS Administrator",
       false,
       {{24, "true"}},
       14,
       "Setting enable Mira queued update flag is not allowed in state Pending\n"},
      {"queued updates in Idle",
       "OnDemand",
       "Idle",
       "OS Administrator",
       false,
       {{24, "false"}},
       0,
       "Successfully set Enable Mira queued update to : false\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeDirectory("/opt/quill/stage2", false);
    seed(
        [&](Json::Value& r) {
          r["Mode"] = c.mode;
          r["OperationRequestor"] = c.requestor;
          r["IsSelfUpdate"] = c.selfUpdate;
        },
        [&](Json::Value& s) { s["RequestStatus"] = c.state; });
    const Run r = run(c.options);
    EXPECT_EQ(r.result, c.result);
    if (*c.printed) {
      EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
    }
    if (c.result == 14) {
      // A refusal changes nothing at the controller.
      EXPECT_TRUE(writes().empty());
      if (!*c.printed) {
        EXPECT_EQ(r.printed, "");
      }
    }
    quilltest::RemoveTree(real("/opt/quill/stage2"));
  }
}

// Settings written by another version of the provider lack members the backup after the
// set reads: they are backed up with the default page's values.
TEST_F(SetCommand, TheBackupOfPagesLackingMembersHoldsTheDefaults) {
  seed(nullptr, [](Json::Value& s) {
    s.removeMember("SaveLogs");
    s.removeMember("TpmByPassFlag");
  });
  QFile::remove(backupPath());
  const Run r = run({{1, "30"}});
  EXPECT_EQ(r.result, 0) << r.printed;
  ASSERT_TRUE(backupWritten());
  const std::string backup = quilltest::ReadWholeFile(backupPath().toStdString());
  EXPECT_NE(backup.find("[<SAVELOGS>]\nfalse\n"), std::string::npos) << backup;
  EXPECT_NE(backup.find("[<TPMBYPASSFLAG>]\nfalse\n"), std::string::npos) << backup;
  EXPECT_NE(backup.find("[<POLLINGINTERVALINMINUTES>]\n30\n"), std::string::npos) << backup;
}

TEST_F(SetCommand, BaselineWaitsForAnEmptyTaskQueue) {
  rest_->seed(quilltest::kQueuePath,
              R"({"Members":[{"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","State":"Pending"}],)"
              R"("Members@odata.count":1})");
  struct Case {
    const char* value;
    int result;
    const char* printed;
  };
  const Case cases[] = {
      {"http://repo/sheaf.iso", 14, "Set baselineuri can be set only when Mira task queue is empty\n"},
      {"None", 0, "Set Baseline URI: None\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    seed();
    cache_->detectUpdateMode();
    ASSERT_TRUE(cache_->hasTaskQueueEntries());
    const Run r = run({{10, c.value}});
    EXPECT_EQ(r.result, c.result);
    EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
  }
}

TEST_F(SetCommand, ModeChangesMoveTheServiceFlagAndTheServiceState) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    bool serviceBefore;
    bool serviceAfter;
    const char* serviceState;
    const char* audit;  // "" none
  };
  const Case cases[] = {
      {"on demand to automatic", "OnDemand", "AutoStage", false, true, "Running",
       "Quill's mode of operation is changing from OnDemand to Automatic"},
      {"automatic to on demand", "AutoDeploy", "ondemand", true, false, "Disabled",
       "Quill's mode of operation is changing from Automatic to OnDemand"},
      {"between automatic modes in a command", "AutoStage", "AutoDeploy", false, false, "Disabled", ""},
      {"between automatic modes in the service", "AutoStage", "AutoDeploy", true, true, "Running", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed([&](Json::Value& r) { r["Mode"] = c.from; });
    CGlobal::setServiceMode(c.serviceBefore);
    const int before = log_->count(QStringLiteral("Quill's mode of operation is changing"));
    const Run r = run({{2, c.to}});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(CGlobal::isServiceMode(), c.serviceAfter);
    EXPECT_EQ(root()["Mode"].asString(), c.to);
    EXPECT_EQ(root()["ServiceState"].asString(), c.serviceState);
    EXPECT_EQ(writes(), (std::vector<std::string>{kPutRoot, kPatchRoot}));
    if (*c.audit) {
      EXPECT_TRUE(log_->contains(QLatin1String(c.audit)));
    } else {
      EXPECT_EQ(log_->count(QStringLiteral("Quill's mode of operation is changing")), before);
    }
  }
}

TEST_F(SetCommand, StagingDirectoryMoves) {
  struct Case {
    const char* name;
    const char* state;
    const char* previous;
    bool previousMarked;
    const char* target;
    bool targetExists;
    bool targetMarked;
    std::vector<std::string> targetFiles;
    bool forImport;
    bool moved;           // StagingDirectory changed
    const char* printed;  // part of the report
    bool previousRemoved;
    std::vector<std::string> copied;  // files found in the target afterwards
  };
  const Case cases[] = {
      {"the same directory in other letters is rewritten as it is",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/QUILL/staging",
       false,
       false,
       {},
       false,
       false,
       "Set StagingDirectory: /opt/QUILL/staging\n",
       false,
       {}},
      {"a new directory is made and the old one removed",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/quill/stage2",
       false,
       false,
       {},
       false,
       true,
       "Previous staging directory /opt/quill/staging deleted",
       true,
       {}},
      {"a target with a file is refused",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/quill/stage2",
       true,
       false,
       {"a.txt"},
       false,
       false,
       "Failed to set StagingDirectory: Target directory is not empty\n",
       false,
       {}},
      {"an import may not take over a full directory the product did not make",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/quill/stage2",
       true,
       false,
       {"a.txt"},
       true,
       false,
       "Failed to set StagingDirectory: Staging directory /opt/quill/stage2 is not empty and was not created "
       "by quill",
       false,
       {}},
      {"an import may name a full directory of the product's",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/quill/stage2",
       true,
       true,
       {"a.txt"},
       true,
       true,
       "Set StagingDirectory: /opt/quill/stage2\n",
       true,
       {}},
      {"staged content moves along",
       "Staged",
       "/opt/quill/staging",
       true,
       "/opt/quill/stage2",
       false,
       false,
       {},
       false,
       true,
       "Staged components moved to /opt/quill/stage2\nSet StagingDirectory: /opt/quill/stage2\n",
       true,
       {"component.zip", "sub/inner.txt"}},
      {"a target inside the previous directory",
       "Staged",
       "/opt/quill/staging",
       true,
       "/opt/quill/staging/new",
       false,
       false,
       {},
       false,
       false,
       "Failed to set StagingDirectory: Target directory lies inside the previous staging directory",
       false,
       {}},
      {"a target holding the previous directory",
       "Idle",
       "/opt/quill/staging/old",
       true,
       "/opt/quill/staging",
       true,
       true,
       {},
       false,
       false,
       "Failed to set StagingDirectory: Target directory holds the previous staging directory",
       false,
       {}},
      {"the root directory through an import",
       "Idle",
       "/opt/quill/staging",
       true,
       "/",
       true,
       false,
       {},
       true,
       false,
       "Failed to set StagingDirectory: Staging directory / is not allowed: it is the root directory\n",
       false,
       {}},
      {"a system directory",
       "Idle",
       "/opt/quill/staging",
       true,
       "/etc",
       true,
       false,
       {},
       false,
       false,
       "it is a system directory",
       false,
       {}},
      {"a product directory",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/quill/vital",
       true,
       false,
       {},
       true,
       false,
       "it is a product directory",
       false,
       {}},
      {"a relative path",
       "Idle",
       "/opt/quill/staging",
       true,
       "staging",
       false,
       false,
       {},
       false,
       false,
       "the path must be absolute",
       false,
       {}},
      {"a network path",
       "Idle",
       "/opt/quill/staging",
       true,
       "\\\\server\\share",
       false,
       false,
       {},
       false,
       false,
       "Failed to set StagingDirectory: Target directory cannot be a UNC path\n",
       false,
       {}},
      {"a parent that does not exist",
       "Idle",
       "/opt/quill/staging",
       true,
       "/opt/quill/no/such",
       false,
       false,
       {},
       false,
       false,
       "Failed to set StagingDirectory: Target directory could not be created\n",
       false,
       {}},
      {"a previous directory the product did not make stays",
       "Idle",
       "/opt/quill/staging",
       false,
       "/opt/quill/stage2",
       false,
       false,
       {},
       false,
       true,
       "Previous staging directory /opt/quill/staging was not created by quill; it is left in place",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(real("/opt/quill/staging"));
    quilltest::RemoveTree(real("/opt/quill/stage2"));
    makeDirectory(c.previous, c.previousMarked, {"component.zip", "sub/inner.txt"});
    if (c.targetExists && std::string(c.target) != "/" && std::string(c.target) != "/etc")
      makeDirectory(c.target, c.targetMarked, c.targetFiles);
    seed([&](Json::Value& r) { r["StagingDirectory"] = c.previous; },
         [&](Json::Value& s) { s["RequestStatus"] = c.state; });
    const Run r = run({{3, c.target}}, c.forImport);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
    const bool rewritten = std::string(c.target) == "/opt/QUILL/staging";
    EXPECT_EQ(root()["StagingDirectory"].asString(), c.moved ? c.target : c.previous);
    EXPECT_EQ(writes().empty(), !(c.moved || rewritten));
    EXPECT_EQ(!exists(c.previous), c.previousRemoved);
    for (const auto& f : c.copied) EXPECT_TRUE(exists(std::string(c.target) + "/" + f)) << f;
    if (c.moved) {
      EXPECT_TRUE(exists(std::string(c.target) + "/.quill-staging"));
    }
  }
}

}  // namespace
