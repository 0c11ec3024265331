// The status command against the simulated controller: the whole report in the legacy
// and the queued mode (golden files of the staged and the deployed inventory), and the
// server-settings views with their results: the console's pending offline request, the
// high-security view, and credentials in the console's addresses masked.
#include "statuscommandexecutor.h"

#include <gtest/gtest.h>

#include <string>

#include "statusreportcase.h"
#include "updatemodeprint.h"

namespace {

using quilltest::CapturedOutput;
using quilltest::JsonText;
using quilltest::kCertificateAuthPath;
using quilltest::kConsolePath;
using quilltest::kConsoleTasksPath;
using quilltest::kInventoryPath;
using quilltest::ParseJson;

// Each run makes its own cache and executor over the adapter the fixture holds, so a test seeds
// its pages first and then calls run, as often as it likes.
class StatusCommand : public quilltest::StatusReportCase {
 protected:
  // Runs the command as the factory builds it for a command line.
  int run(bool serverSettings, std::string& output, bool kestrel = false, bool detectMode = false,
          bool runByService = false) {
    // The same kestrel flag goes to the cache and to the executor below, so the two cannot
    // disagree about it within one run.
    CRISInterface& ris = newCache(kestrel, detectMode);
    // The tests expect 0 or 1, so -1 cannot pass for a result that execute never assigned.
    int result = -1;
    // The executor is built inside the capture, so anything its constructor prints counts as
    // output too.
    output = CapturedOutput([&] {
      CStatusCommandExecutor executor(runByService, false, &ris, adapter_.get(), kestrel, serverSettings);
      EXPECT_TRUE(executor.isCommandAllowed());
      result = executor.execute();
    });
    return result;
  }
};

TEST_F(StatusCommand, ALegacyStagedReportMatchesItsGoldenFile) {
  seedStagedReport();
  std::string output;
  // Run for the service: the report prints whatever the executor's flags say.
  EXPECT_EQ(run(false, output, false, false, true), 0);
  EXPECT_MATCHES_GOLDEN("report_staged.txt", output);
  EXPECT_TRUE(log_->contains("Component Tarn-option-rom.bin is not Software or Driver or Firmware"));
  // The credentials must be missing from the printed text even if the golden file were regenerated
  // with them in it.
  EXPECT_EQ(output.find("User:Pass"), std::string::npos);
  EXPECT_EQ(output.find("admin:secret"), std::string::npos);
  EXPECT_FALSE(log_->contains("User:Pass"));
}

// Kestrel stays false here and detectMode is true; the queued mode has to follow from the seeded
// pages, where EnableMiraQueuedUpdates is true.
TEST_F(StatusCommand, AQueuedModeDeployedReportMatchesItsGoldenFile) {
  // Adjacent raw strings join into one JSON text, so each piece that is followed by another
  // property must end in its own comma.
  seedProduct(R"({"OperationRequestor":"OS Administrator","Mode":"OnDemand"})",
              R"({"RequestStatus":"Activated","UriBaseline":"http://u:p@repo.example/baseline.iso",)"
              R"("UriBaselineVersion":"2026.01.0","InstallationOptions":{"Rewrite":false,"Downgrade":false},)"
              R"("EnableMiraQueuedUpdates":true,"Schedule":{"DateTime":"","ScheduleStatus":"Idle"}})");
  rest_->seed(kCertificateAuthPath, R"({"CertificateLoginEnabled":true,"StrictCACModeEnabled":false})");
  // The totals agree with the list: ComponentCount 2 is one firmware plus one driver. The firmware
  // keeps 1.40 and has no baseline version, while the driver moves from 1.4.0 to 1.4.2, so both an
  // unchanged and an updated component are reported.
  rest_->seed(kInventoryPath,
              R"({"IsInstallerSuccess":true,"NodeStatus":"Updated","HasFailedDependencies":false,)"
              R"("HasOmittedComponents":false,"RebootRequiredAfterDeploy":false,"ComponentCount":2,)"
              R"("SoftwareAndDriverComponentCount":1,"FirmwareComponentCount":1,)"
              R"("ComponentInventory":[)"
              R"({"ComponentFileName":"Tarn-bmc_1.40.vmexe64","ComponentName":"Mira firmware",)"
              R"("ComponentType":"Firmware","DeploymentResult":"AlreadyUpToDate",)"
              R"("InstalledVersion":"1.40","PreviousInstalledVersion":"1.40","VersionInBaseline":"",)"
              R"("RebootRequired":"No"},)"
              R"({"ComponentFileName":"Tarn-nic-driver_1.4.2.zip","ComponentName":"NIC driver",)"
              R"("ComponentType":"driver","DeploymentResult":"Success","InstalledVersion":"1.4.2",)"
              R"("PreviousInstalledVersion":"1.4.0","VersionInBaseline":"1.4.2","RebootRequired":"No"}]})");
  std::string output;
  EXPECT_EQ(run(false, output, false, true), 0);
  // ASSERT ends the test here on a wrong mode, before a golden comparison that would only show the
  // consequences.
  ASSERT_EQ(cache_->getUpdateMode(), UpdateMode::kQueueEmpty);
  EXPECT_MATCHES_GOLDEN("report_deployed.txt", output);
}

// A report that cannot be collected prints nothing and leaves as the exception the
// application reports.
TEST_F(StatusCommand, AMistypedSettingLeavesTheCommandBeforeAnyLine) {
  // Working on a copy of the fixture's page keeps every other property as it was, so the number in
  // place of a text is the only difference.
  Json::Value settings = settingsPage_;
  settings["UriBaselineVersion"] = 2;
  rest_->seed(quilltest::kSettingsPath, JsonText(settings));
  CRISInterface& ris = newCache();
  std::string output = CapturedOutput([&] {
    CStatusCommandExecutor executor(false, false, &ris, adapter_.get(), false, false);
    // The exception is caught inside the callable, so the capture ends normally and its text can
    // be compared below.
    EXPECT_THROW(executor.execute(), std::runtime_error);
  });
  EXPECT_EQ(output, "");
}

std::string ConsolePage(const std::string& state, const std::string& baseline, bool force) {
  Json::Value page = ParseJson(R"({"ApplianceUri":"https://helm.example","InstallType":"FirmwareOnly"})");
  // Assigning through the brackets would create InstallState even for an empty state, so the guard
  // is what makes a page without that member.
  if (!state.empty()) page["InstallState"]["State"] = state;
  page["BaselineUri"] = baseline;
  page["ForceInstall"] = force;
  return JsonText(page);
}

std::string ConsoleTasks(const std::string& bios, const std::string& storage) {
  // An explicit array keeps TaskSettings an empty list, not null, when both states are empty.
  Json::Value tasks(Json::arrayValue);
  // An empty state adds no task at all, which the view shows as N/A. The types "bios" and
  // "Storage" come out under the labels Bios and LocalStorage.
  auto add = [&](const char* type, const std::string& state) {
    Json::Value task;
    task["Properties"]["BaselineSettings"]["Type"] = type;
    task["Properties"]["TaskResults"]["TaskState"] = state;
    tasks.append(task);
  };
  if (!bios.empty()) add("bios", bios);
  if (!storage.empty()) add("Storage", storage);
  Json::Value page;
  page["TaskSettings"] = tasks;
  return JsonText(page);
}

std::string Line(const std::string& label, const std::string& value) {
  return quilltest::KeyValueLine(label, value);
}

// The result is 0 when the install state is staged or installing, or when either task is pending,
// and 1 when none of these holds. Letter case does not matter: "pending" beside a "Failed" storage
// task still gives 0.
TEST_F(StatusCommand, TheServerSettingsViewAnswersWhetherAnOfflineRequestIsPending) {
  struct Case {
    const char* name;
    const char* state;  // empty: no InstallState at all
    const char* bios;
    const char* storage;
    int result;
    const char* taskStatus;  // empty: nothing printed
  };
  const Case cases[] = {
      {"staged counts as pending", "Staged", "", "", 0, "Bios:N/A; LocalStorage:N/A; Deploy:Pending"},
      {"installing counts as pending", "installing", "", "", 0, "Bios:N/A; LocalStorage:N/A; Deploy:Pending"},
      {"idle with nothing pending", "Idle", "Complete", "", 1,
       "Bios:Complete; LocalStorage:N/A; Deploy:Idle"},
      {"only the storage task pending", "Idle", "", "Pending", 0,
       "Bios:N/A; LocalStorage:Pending; Deploy:Idle"},
      {"the bios task pending in another case", "Activated", "pending", "Failed", 0,
       "Bios:pending; LocalStorage:Failed; Deploy:Activated"},
      {"no install state", "", "Pending", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString refusal = QStringLiteral("Cannot proceed offline update wit Deploy:");
    // The log may already hold refusals from earlier cases, so only the increase during this run
    // is compared.
    const int refusals = log_->count(refusal);
    rest_->seed(kConsolePath, ConsolePage(c.state, "https://repo.example/b.iso", true));
    rest_->seed(kConsoleTasksPath, ConsoleTasks(c.bios, c.storage));
    std::string output;
    EXPECT_EQ(run(true, output), c.result);
    // Without an install state the command prints nothing and logs the reason, yet still returns
    // 0.
    if (std::string(c.taskStatus).empty()) {
      EXPECT_EQ(output, "");
      EXPECT_TRUE(log_->contains("Unable to read InstallState from tarnserversettings namespace"));
      continue;
    }
    EXPECT_EQ(output, Line("Update Manager URL", "https://helm.example") +
                          Line("Deploy Type", "FirmwareOnly") + Line("Task Status", c.taskStatus) +
                          Line("Baseline URI", "https://repo.example/b.iso") + Line("Force Deploy", "Yes") +
                          Line("Mira Security Mode", "Production"));
    // The expected result doubles as the expected number of refusals: 1 for the idle case, which
    // logs one, and 0 for the pending ones.
    EXPECT_EQ(log_->count(refusal) - refusals, c.result);
  }
}

TEST_F(StatusCommand, AConsoleAddressIsShownWithoutItsCredentialsInAnyLetterCase) {
  const char* const uris[] = {"HTTPS://u:p@h/x.iso", "https://u:p@h/x.iso", "HtTp://u:p@h/x.iso"};
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    rest_->seed(kConsolePath, ConsolePage("Staged", uri, false));
    Json::Value page = ParseJson(ConsolePage("Staged", uri, false));
    // The appliance address gets the credentials as well, so both printed addresses are put to the
    // test.
    page["ApplianceUri"] = uri;
    rest_->seed(kConsolePath, JsonText(page));
    std::string output;
    EXPECT_EQ(run(true, output), 0);
    EXPECT_EQ(output.find("u:p"), std::string::npos) << output;
    EXPECT_NE(output.find("<********>h/x.iso"), std::string::npos) << output;
  }
  EXPECT_FALSE(log_->contains("u:p@"));
}

// An Idle console page gives 1 in the ordinary view, but here the result is 0 and none of the
// page's values are printed.
TEST_F(StatusCommand, AHighSecurityControllerGetsTheOfflineView) {
  for (const char* state : {"5", "6"}) {
    SCOPED_TRACE(state);
    // A generation-5 controller reports its security state; FIPS and CNSA.
    quilltest::SimulatorOptions options = simulatorOptions();
    options.generation = 5;
    // The options are fetched anew in each pass, so the list holds one securitystate entry and not
    // also the one from the pass before.
    options.settings.push_back(std::string("securitystate=") + state);
    // The restart comes before the seed, so the page goes to the simulator this run talks to.
    restartSimulator(options);
    rest_->seed(kConsolePath, ConsolePage("Idle", "None", false));
    std::string output;
    EXPECT_EQ(run(true, output), 0);
    // No USB image with an install set on this host.
    EXPECT_EQ(output, Line("Task Status", "Bios:NA; LocalStorage:NA; Deploy:Uninitialized") +
                          Line("Mira Security Mode", "High Security"));
  }
}

}  // namespace
