// The status report against the simulated controller: the key-value layout, the report
// written to a results file, the schedule texts around the minute and the 15-minute
// marks, every advice row, the current operation, the inventory forms and their edge
// cases, the message texts of both registries, and a baseline address shown without
// its credentials whatever the letter case of its scheme.
#include "report.h"

#include <gtest/gtest.h>

#include <string>

#include "statusreportcase.h"

namespace {

using quilltest::CapturedOutput;
using quilltest::KeyValueLine;
using quilltest::kInventoryPath;
using quilltest::kStagingDirectory;

// Fixture for whole reports. A test seeds the controller's resources, calls report() and then
// searches the captured text, either for a complete key-value line or for the inventory part that
// follows the status section.
class Report : public quilltest::StatusReportCase {
 protected:
  // The report of a fresh process, as the status command prints it.
  std::string report(bool kestrel = false) {
    // A new cache for each report makes it read what the current row seeded, not values kept from
    // the row before. The kestrel flag goes both to the cache and to generate, so the two agree on
    // the environment.
    CRISInterface& ris = newCache(kestrel);
    return CapturedOutput([&] {
      // An empty path with false sends the report to standard output, where CapturedOutput picks
      // it up; the results-file test passes a path and true instead.
      CReport r(&ris, adapter_.get(), QString(), false);
      r.generate(kestrel);
    });
  }
  static bool has(const std::string& output, const std::string& label, const std::string& value) {
    // The complete line is sought, label and padding included, so an expected empty value is not
    // satisfied by a line that has some text after the label.
    return output.find(KeyValueLine(label, value)) != std::string::npos;
  }
  static std::string inventoryBlock(const std::string& output) {
    // The inventory starts with a rule of dashes after a blank line. Adding 2 steps over the two
    // line breaks, so the block begins at the first dash. Without such a rule the result is empty,
    // which is how a row states that no inventory is expected.
    const size_t at = output.find("\n\n---");
    return at == std::string::npos ? std::string() : output.substr(at + 2);
  }
};

// Needs no fixture, because keyValueText is static and works on its two arguments alone.
TEST(ReportLayout, KeyValueLinesPadTheLabelWithFullStopsAndTheValueWithBlanks) {
  struct Case {
    const char* name;
    const char* label;
    const char* value;
    const char* line;
  };
  // Label and value are each filled up to 40 characters. "Task Status" has 11, so 29 full stops
  // follow, and "Idle" gets 36 blanks. A label of 40 gets no stops. The label of 41 and the value
  // of 43 characters are not cut, so the colon moves one place right. The continuation label is 30
  // blanks, which leaves 10 stops.
  const Case cases[] = {
      {"short label", "Task Status", "Idle",
       "Task Status.............................: Idle                                    "},
      {"label of 40 characters", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ", "Yes",
       "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ: Yes                                     "},
      {"longer label and value kept whole", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJK",
       "0123456789012345678901234567890123456789xyz",
       "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJK: 0123456789012345678901234567890123456789xyz"},
      {"blank label of a continuation", "                              ", "libA",
       "                              ..........: libA                                    "},
      {"empty value", "Deploy Type", "",
       "Deploy Type.............................:                                         "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CReport::keyValueText(QString::fromUtf8(c.label), QString::fromUtf8(c.value)).toStdString(),
              c.line);
  }
}

TEST_F(Report, AResultsFileGetsTheBytesTheConsoleGets) {
  seedStagedReport();
  const std::string path = hostRoot().path("/opt/quill/tmp/logs/quill_deploy_results.txt");
  quilltest::MakeDirs(hostRoot().path("/opt/quill/tmp/logs"));
  // The older text shows that the results file is replaced; a report appended to it would not
  // match the golden file.
  quilltest::WriteWholeFile(path, "an older report that must go\n");
  CRISInterface& ris = newCache();
  const std::string printed = CapturedOutput([&] {
    CReport r(&ris, adapter_.get(), QString::fromStdString(path), true);
    r.generate(false);
  });
  // With a results file the console must stay silent, so the report is not written twice.
  EXPECT_EQ(printed, "");
  EXPECT_MATCHES_GOLDEN("report_staged.txt", quilltest::ReadWholeFile(path));

  // A file that cannot be opened drops the report, and the caller goes on.
  const std::string missing = hostRoot().path("/opt/quill/tmp/no/such/dir/report.txt");
  const std::string none = CapturedOutput([&] {
    CReport r(&ris, adapter_.get(), QString::fromStdString(missing), true);
    // The failure is logged and must not become an exception, and the check on the captured text
    // below shows that the report does not fall back to the console.
    EXPECT_NO_THROW(r.generate(false));
  });
  EXPECT_EQ(none, "");
  EXPECT_TRUE(
      log_->contains(QStringLiteral("Failed to open %1 for writing").arg(QString::fromStdString(missing))));
}

TEST_F(Report, ScheduleTextsAroundTheMinuteAndTheFifteenMinuteMarks) {
  // The controller's clock reads 2026-01-05T10:00:00+00:00.
  struct Case {
    const char* name;
    const char* dateTime;
    const char* scheduleStatus;
    bool clockFails;
    const char* shown;
    // Follows the same decision as the schedule text: a schedule that still waits asks for another
    // mode, while a missed one or another status falls through to the advice for a pending
    // on-demand request.
    const char* advice;  // for a pending console request in the on-demand mode
  };
  const char* const kWaitingAdvice =
      "Current mode is not supported for schedule, please make sure that mode is changed to AutoDeployReboot "
      "before "
      "schedule time.";
  const char* const kOnDemandAdvice =
      "Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the components";
  // Differences are cut to whole minutes. 10:01:00 is 60 seconds ahead and gives 1 minute
  // remaining; 10:00:59 is 59 seconds ahead, becomes 0 and is worded as passed. 09:44:01 is 959
  // seconds past, still 15 minutes and waiting, while 09:44:00 is 960 seconds, 16 minutes and
  // missed. An unreadable schedule time or clock counts as 0 minutes, so 12:00 is not shown as 120
  // minutes ahead in the last row. The status keeps the letter case it was stored in.
  const Case cases[] = {
      {"one minute ahead", "2026-01-05T10:01:00+00:00", "Waiting", false,
       "Waiting (1 minutes remaining until deployment)", kWaitingAdvice},
      {"59 seconds ahead", "2026-01-05T10:00:59+00:00", "Waiting", false,
       "Waiting (0 minutes have passed since the scheduled time, schedule will be executed in next polling "
       "interval)",
       kWaitingAdvice},
      {"15 minutes past", "2026-01-05T09:45:00+00:00", "waiting", false,
       "waiting (15 minutes have passed since the scheduled time, schedule will be executed in next polling "
       "interval)",
       kWaitingAdvice},
      {"15 minutes 59 seconds past", "2026-01-05T09:44:01+00:00", "Waiting", false,
       "Waiting (15 minutes have passed since the scheduled time, schedule will be executed in next polling "
       "interval)",
       kWaitingAdvice},
      {"16 minutes past", "2026-01-05T09:44:00Z", "Waiting", false,
       "Missed (More than 15 minutes have passed since the scheduled time, schedule could not be honored)",
       kOnDemandAdvice},
      {"another status is shown as it is", "2026-01-05T09:00:00+00:00", "Idle", false, "Idle",
       kOnDemandAdvice},
      {"unreadable schedule time", "tomorrow", "Waiting", false,
       "Waiting (0 minutes have passed since the scheduled time, schedule will be executed in next polling "
       "interval)",
       kWaitingAdvice},
      {"controller clock unreadable", "2026-01-05T12:00:00+00:00", "Waiting", true,
       "Waiting (0 minutes have passed since the scheduled time, schedule will be executed in next polling "
       "interval)",
       kWaitingAdvice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the row from an empty controller, so neither the schedule nor the product data of the
    // previous row can answer.
    rest_->clear();
    if (c.clockFails) rest_->queueFault("GET", "*/Managers/1/DateTime", 500, -1);
    // The first argument holds the root members, the second the Settings, where the schedule and
    // its status belong.
    seedProduct(R"({"OperationRequestor":"TarnHelm","Mode":"OnDemand"})",
                std::string(R"({"RequestStatus":"Pending","Schedule":{"DateTime":")") + c.dateTime +
                    R"(","ScheduleStatus":")" + c.scheduleStatus + R"("}})");
    const std::string output = report();
    EXPECT_TRUE(has(output, "Scheduled Status", c.shown)) << output;
    // The stored time is echoed as it is, even "tomorrow", with the window text added; it is not
    // converted or checked for display.
    EXPECT_TRUE(has(output, "Scheduled Time in UTC",
                    std::string(c.dateTime) + "(+15 minutes window to execute the schedule)"))
        << output;
    // Compares two truth values: the line with the controller's time is missing exactly when the
    // clock cannot be read.
    EXPECT_EQ(output.find("Current Mira Time in UTC") == std::string::npos, c.clockFails) << output;
    EXPECT_TRUE(has(output, "User Action Needed", c.advice)) << output;
  }
}

// Walks through the advice by state, mode, requestor, verification and message ids. The strings of
// a row are spliced into JSON, which is why extra members start with a comma and an empty string
// adds nothing.
TEST_F(Report, EveryAdviceRow) {
  struct Case {
    const char* name;
    const char* state;
    const char* mode;
    const char* requestor;
    const char* settings;  // more Settings members, JSON with a leading comma, or ""
    const char* root;      // more root members, likewise
    // True runs the report as in the offline environment; combined with the offline mode it
    // decides between the two offline texts.
    bool kestrel;
    const char* advice;
  };
  const char* const kTool =
      "An instance of ORRERY is found to be running. Stage/Deploy operation cannot be performed when ORRERY "
      "is "
      "running.";
  // One hour after the 10:00 controller clock named in the schedule test, so the schedule is still
  // ahead and not missed.
  const char* const kWaiting =
      R"(,"Schedule":{"DateTime":"2026-01-05T11:00:00+00:00","ScheduleStatus":"Waiting"})";
  // A named string, because its row keeps only the pointer from c_str(); a temporary would be gone
  // before the loop reads it.
  const std::string toolIds =
      std::string(kWaiting) +
      R"(,"AdditionalMessageIDs":[{"MessageID":"quill.2.5.6.OrreryRunningInstanceFound"}])";
  // States match only in their exact case: "idle" and "activated" give empty advice. Modes match
  // in any case, as "ondemand" and "autodeployreboot" show, and an offline mode outranks the Idle
  // state. On failure the update manager's message is preferred even when a product message
  // follows it in the list, with "a.zip" and "7" filled into its text. If the list holds just a
  // success id, the MessageID of the Settings is used, and a key that no registry knows leaves the
  // advice empty.
  const Case cases[] = {
      {"offline mode in an online environment", "Idle", "OnDemand", "OS Administrator",
       R"(,"OperationMode":"offline")", "", false,
       "Mode is recognised as Offline, but the Environment is Online. \"stage\", \"deploy\" and "
       "\"deployreboot\" "
       "commands are not allowed."},
      {"offline mode in the offline environment", "Idle", "OnDemand", "OS Administrator",
       R"(,"OperationMode":"Offline")", "", true,
       "To perform the firmware updates import the server to Helm or use Mira Lantern. If imported into Helm "
       "create "
       "a server profile with a firmware baseline and apply the profile to the server."},
      {"idle for the console", "Idle", "OnDemand", "TarnHelm", "", "", false,
       "If the mode is one of the auto modes, wait for the service to start the operation / If the mode is "
       "onDemand, "
       "execute any command to update the status"},
      {"idle for the appliance", "Idle", "AutoDeploy", "mira lantern", "", "", false,
       "If the mode is one of the auto modes, wait for the service to start the operation / If the mode is "
       "onDemand, "
       "execute any command to update the status"},
      {"idle in another case", "idle", "OnDemand", "OS Administrator", "", "", false, ""},
      {"a state in another case has no row", "activated", "OnDemand", "OS Administrator", "", "", false, ""},
      {"waiting schedule for the console", "Pending", "OnDemand", "TarnHelm", kWaiting, "", false,
       "Current mode is not supported for schedule, please make sure that mode is changed to "
       "AutoDeployReboot before "
       "schedule time."},
      {"waiting schedule for the administrator", "Scheduled", "AutoStage", "OS Administrator", kWaiting, "",
       false,
       "Current mode is not supported for schedule, please make sure that mode is changed to "
       "AutoDeploy/AutoDeployReboot before schedule time."},
      {"waiting schedule in an auto-deploy mode", "Pending", "AutoDeploy", "TarnHelm", kWaiting, "", false,
       "None"},
      {"waiting schedule while the update manager runs", "Scheduled", "autodeployreboot", "TarnHelm",
       toolIds.c_str(), "", false, kTool},
      {"pending on demand", "Pending", "ondemand", "TarnHelm", "", "", false,
       "Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the components"},
      {"pending in another mode", "Pending", "AutoStage", "TarnHelm", "", "", false, "None"},
      {"staging", "Staging", "AutoDeploy", "TarnHelm", "", "", false,
       "Staging is in progress and will take several minutes to complete"},
      {"staged on demand", "Staged", "AutoStage", "TarnHelm", "", "", false,
       "Execute \"deploy\" or \"deployreboot\" command to deploy the components"},
      {"staged in an auto-deploy mode", "Staged", "AutoDeploy", "TarnHelm", "", "", false, "None"},
      {"installing", "Installing", "OnDemand", "TarnHelm", "", "", false,
       "Deploy is in progress, user needs to wait for the operation to complete"},
      {"installed pending reboot", "InstalledPendingReboot", "AutoDeploy", "TarnHelm", "", "", false,
       "Execute \"activate\" or \"deployreboot\" command to reboot the system to activate the components"},
      {"installed pending reboot, rebooting mode", "InstalledPendingReboot", "AutoDeployReboot", "TarnHelm",
       "", "", false, "None"},
      {"activating with automatic verification", "Activating", "OnDemand", "TarnHelm", "",
       R"(,"Verify":"AUTOVERIFY")", false,
       "Verification is automatic, user needs to wait until the state moves to Activated"},
      {"activating with manual verification", "Activating", "OnDemand", "TarnHelm", "",
       R"(,"Verify":"manual")", false, "Execute verify command after the system gets rebooted"},
      {"activating in an auto mode", "Activating", "AutoDeployReboot", "TarnHelm", "", "", false, "None"},
      {"activated", "Activated", "OnDemand", "TarnHelm", "", "", false,
       "None. Activation is complete and node is updated with the current baseline"},
      {"failure from the last update-manager message", "StageFailed", "OnDemand", "TarnHelm",
       R"(,"AdditionalMessageIDs":[{"MessageID":"quill.2.5.6.Success"},)"
       R"({"MessageID":"ORRERY.1.0.ComponentInstallFailed","MessageArgs":["a.zip","7"]},)"
       R"({"MessageID":"quill.2.5.6.FailedDependencyComponent"}])",
       "", false, "Component a.zip failed with code 7. Check the component log and retry the deploy."},
      {"failure from a product message", "InstallFailed", "OnDemand", "TarnHelm",
       R"(,"AdditionalMessageIDs":[{"MessageID":"quill.2.5.6.FileCopyError"}])", "", false,
       "File copy error.Review the Quill log in /opt/quill/tmp and the controller's Blackbox log, correct "
       "the cause "
       "and run the request again."},
      {"failure with only success ids", "ActivateFailed", "OnDemand", "TarnHelm",
       R"(,"MessageID":"ClearStagingFailed","AdditionalMessageIDs":[{"MessageID":"quill.2.5.6.Success"}])",
       "", false,
       "Review the Quill log in /opt/quill/tmp and the controller's Blackbox log, correct the cause and run "
       "the "
       "request again."},
      {"failure whose message is unknown", "ScheduleFailed", "OnDemand", "TarnHelm",
       R"(,"MessageID":"NoSuchKey","AdditionalMessageIDs":[])", "", false, ""},
  };
  // The offline environment's task status comes from the console's task settings.
  rest_->seed(quilltest::kConsoleTasksPath,
              std::string(R"({"TaskSettings":[)") + quilltest::ValidTask() + "]}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode and requestor go into the root, state and extra settings into the Settings. The closing
    // braces are added here, so the row strings must not bring their own.
    seedProduct(std::string(R"({"Mode":")") + c.mode + R"(","OperationRequestor":")" + c.requestor + "\"" +
                    c.root + "}",
                std::string(R"({"RequestStatus":")") + c.state + "\"" + c.settings + "}");
    const std::string output = report(c.kestrel);
    // An empty advice still has its line in the report, with a blank value; it is not left out.
    EXPECT_TRUE(has(output, "User Action Needed", c.advice)) << output;
    // Offline, the Bios part comes from the console task seeded above and reads Pending; online it
    // is N/A. The deploy part repeats the state in its stored letter case.
    EXPECT_TRUE(
        has(output, "Task Status",
            (c.kestrel ? "Bios:Pending; LocalStorage:N/A; Deploy:" : "Bios:N/A; LocalStorage:N/A; Deploy:") +
                std::string(c.state)))
        << output;
  }
}

// The line needs a state of Staging, Installing or Activating in that exact case, the online
// environment, no queued updates and a message other than success.
TEST_F(Report, TheCurrentOperationOfAStageOrDeployInProgress) {
  struct Case {
    const char* name;
    const char* state;
    const char* settings;  // more Settings members, JSON with a leading comma
    bool kestrel;
    // A null pointer and an empty string differ: null means the line is absent, empty means it is
    // printed without a text, as for an unknown key.
    const char* shown;  // nullptr: no line
  };
  // Of the arguments x, y, a.zip, 2 and 5 the last three fill %1 to %3, giving "Deploying a.zip (2
  // of 5)."; with b.zip alone, %2 and %3 stay in the text. The success id after the progress
  // message does not hide it. The product prefix is accepted in capitals too.
  const Case cases[] = {
      {"progress with its last three arguments", "Installing",
       R"(,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.ComponentDeploymentInProgress",)"
       R"("MessageArgs":["x","y","a.zip","2","5"]},{"MessageID":"quill.2.5.6.Success"}])",
       false, "Deploying a.zip (2 of 5)."},
      {"progress with fewer arguments", "Staging",
       R"(,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.ComponentDeploymentInProgress","MessageArgs":["b.zip"]}])",
       false, "Deploying b.zip (%2 of %3)."},
      {"a product message", "Activating",
       R"(,"AdditionalMessageIDs":[{"MessageID":"QUILL.2.5.6.FileCopyError"}])", false,
       "File copy error.Review the Quill log in /opt/quill/tmp and the controller's Blackbox log, correct "
       "the cause "
       "and run the request again."},
      {"an unknown key still gives the line", "Staging",
       R"(,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.NoSuchKey"}])", false, ""},
      {"success", "Installing", R"(,"AdditionalMessageIDs":[{"MessageID":"quill.2.5.6.Success"}])", false,
       nullptr},
      {"no message", "Installing", R"(,"AdditionalMessageIDs":[])", false, nullptr},
      {"another state", "Staged", R"(,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.StagingStarted"}])",
       false, nullptr},
      {"the state in another case", "staging",
       R"(,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.StagingStarted"}])", false, nullptr},
      {"queued updates", "Staging",
       R"(,"EnableMiraQueuedUpdates":true,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.StagingStarted"}])",
       false, nullptr},
      {"offline environment", "Staging",
       R"(,"AdditionalMessageIDs":[{"MessageID":"ORRERY.1.0.StagingStarted"}])", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedProduct(R"({"Verify":"manual"})",
                std::string(R"({"RequestStatus":")") + c.state + "\"" + c.settings + "}");
    const std::string output = report(c.kestrel);
    // The label alone is sought, so a line with any value fails the row; the position checks below
    // have nothing to look at then.
    if (c.shown == nullptr) {
      EXPECT_EQ(output.find("Current Operation Status"), std::string::npos) << output;
      continue;
    }
    // The line sits between the advice and the security mode.
    const size_t line = output.find(KeyValueLine("Current Operation Status", c.shown));
    // Must stop the test: if the line were missing, its position would be npos and the comparison
    // with the advice would pass without meaning.
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_LT(output.find("User Action Needed"), line);
    EXPECT_GT(output.find("Mira Security Mode"), line);
  }
}

TEST_F(Report, InventoryFormsAndTheirEdgeCases) {
  // The rules are as long as the heading between them: 20 characters here, and 71 with the note
  // about the staging results.
  const std::string heading20 = "--------------------\n[ INVENTORY REPORT ]\n--------------------\n\n";
  const std::string heading71 =
      std::string(71, '-') + "\n[ INVENTORY REPORT ] <The report is based on the staging results alone>\n" +
      std::string(71, '-') + "\n\n";
  struct Case {
    const char* name;
    const char* state;
    const char* settings;  // more Settings members
    // Strings rather than pointers, because several rows join the shared firmware record or the
    // key-value lines at run time.
    std::string inventory;
    std::string block;  // the report after the status section; empty: none
  };
  // Shared by two rows. Its ComponentType marks it as firmware but is not printed as a line of its
  // own.
  const std::string firmware =
      R"({"ComponentFileName":"f.bin","ComponentName":"F","ComponentType":"firmware","InstalledVersion":"2",)"
      R"("RebootRequired":"Yes"})";
  // Properties appear in a fixed order, not that of the JSON, with booleans as Yes or No. The
  // activated form leaves out the software and firmware counts, so a lone firmware count yields no
  // block; the staged form prints both. There a firmware count of 0 suppresses the firmware record
  // although the inventory has one. An empty dependency reason still prints its heading and one
  // blank continuation line, while a component without a reason prints neither. Scheduled uses the
  // staged form unless a message id announces a stage retry.
  const Case cases[] = {
      {"activated with nothing installed", "Activated", "",
       R"({"IsInstallerSuccess":true,"ComponentCount":0,"HasFailedDependencies":false,"HasOmittedComponents":true,)"
       R"("RebootRequiredAfterDeploy":false,"FirmwareComponentCount":4})",
       heading20 + KeyValueLine("ComponentCount", "0") + KeyValueLine("HasFailedDependencies", "No") +
           KeyValueLine("HasOmittedComponents", "Yes") + KeyValueLine("IsInstallerSuccess", "Yes") +
           KeyValueLine("RebootRequiredAfterDeploy", "No")},
      {"none of the reported properties", "InstallFailed", "", R"({"FirmwareComponentCount":4})", ""},
      {"direct deploy lists the records as stored", "Activated", R"(,"DirectDeploy":true)",
       std::string(
           R"({"IsInstallerSuccess":false,"NodeStatus":"Failed","ComponentCount":2,)"
           R"("SoftwareAndDriverComponentCount":1,"FirmwareComponentCount":1,"ComponentInventory":[)") +
           firmware +
           R"(,{"ComponentFileName":"s.zip","ComponentType":"bios","DeploymentResult":"UpdateFailed"}]})",
       heading20 + KeyValueLine("ComponentCount", "2") + KeyValueLine("IsInstallerSuccess", "No") +
           KeyValueLine("NodeStatus", "Failed") + "\nComponents\n\nComponent 1)\n\n" +
           KeyValueLine("ComponentFileName", "f.bin") + KeyValueLine("ComponentName", "F") +
           KeyValueLine("InstalledVersion", "2") + KeyValueLine("RebootRequired", "Yes") +
           "\nComponent 2)\n\n" + KeyValueLine("ComponentFileName", "s.zip") +
           KeyValueLine("DeploymentResult", "UpdateFailed")},
      {"a firmware count of 0 hides the firmware records", "Staged", "",
       std::string(R"({"ComponentCount":1,"SoftwareAndDriverComponentCount":0,"FirmwareComponentCount":0,)"
                   R"("ComponentInventory":[)") +
           firmware + "]}",
       heading71 + KeyValueLine("ComponentCount", "1") +
           KeyValueLine("SoftwareAndDriverComponentCount", "0") +
           KeyValueLine("FirmwareComponentCount", "0")},
      {"an empty dependency reason", "Installing", "",
       R"({"HasFailedDependencies":true,"ComponentCount":1,"FailedDependencyComponents":[)"
       R"({"ComponentName":"R","ReasonForFailedDependency":""},{"ComponentFileName":"q.zip"}]})",
       heading71 + KeyValueLine("ComponentCount", "1") + KeyValueLine("HasFailedDependencies", "Yes") +
           "\nFAILED DEPENDENCY COMPONENTS\n\nComponent 1)\n\n" + KeyValueLine("ComponentName", "R") +
           KeyValueLine("ReasonForFailedDependency",
                        "Following components or libraries are not installed on the system") +
           KeyValueLine(std::string(30, ' '), "") + "Component 2)\n\n" +
           KeyValueLine("ComponentFileName", "q.zip")},
      {"scheduled before a stage is the staged form", "Scheduled", "",
       R"({"RebootRequiredAfterDeploy":true})", heading71 + KeyValueLine("RebootRequiredAfterDeploy", "Yes")},
      {"scheduled for a stage retry has none", "Scheduled",
       R"(,"AdditionalMessageIDs":[{"MessageID":"QUILL.2.5.6.RetryStageAtScheduleTime"}])",
       R"({"RebootRequiredAfterDeploy":true})", ""},
      {"idle has none", "Idle", "", R"({"RebootRequiredAfterDeploy":true})", ""},
      {"a failed stage has none", "StageFailed", "", R"({"RebootRequiredAfterDeploy":true})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedProduct("{}", std::string(R"({"RequestStatus":")") + c.state + "\"" + c.settings + "}");
    // The inventory is a resource of its own, so it is seeded apart from the root and the
    // Settings.
    rest_->seed(kInventoryPath, c.inventory);
    const std::string output = report();
    // Compares everything after the status section, so a surplus line, a changed order or a
    // missing blank line fails the row.
    EXPECT_EQ(inventoryBlock(output), c.block) << output;
  }
  // Some rows carry no ComponentCount. A missing property is noted in the log and skipped in the
  // report; it does not end the report.
  EXPECT_TRUE(log_->contains("Field ComponentCount does not exist in SystemInventory namespace"));
}

TEST_F(Report, MessageTextsFromBothRegistries) {
  // This path is relative to the host root, through which the test reads, replaces and removes the
  // registry.
  const std::string toolRegistry = std::string(kStagingDirectory) + "/ORRERYRegistryEN.json";
  struct Case {
    const char* name;
    const char* key;
    bool withMessage;
    bool tool;
    const char* toolFile;  // replaces the update manager's registry; nullptr: keep it, "": remove it
    // The template as stored: getMessageText leaves %1 and %2 in place, and the arguments are
    // filled in later, as the advice rows show with a.zip and 7.
    const char* text;
    const char* error;  // logged; nullptr: none
  };
  // A resolution of "None" is dropped when the message is asked for as well, but returned when it
  // is asked for alone. A missing key, a missing file, content that is not JSON and a registry
  // without messages all give an empty text and differ only in the error logged.
  const Case cases[] = {
      {"resolution None with the message", "StagingStarted", true, true, nullptr, "Staging started.",
       nullptr},
      {"resolution None alone", "StagingStarted", false, true, nullptr, "None", nullptr},
      {"message and resolution joined", "ComponentInstallFailed", true, true, nullptr,
       "Component %1 failed with code %2. Check the component log and retry the deploy.", nullptr},
      {"the product's registry", "MiraQueuedUpdatePending", false, false, nullptr, "None.", nullptr},
      {"a key the registry lacks", "NoSuchKey", true, false, nullptr, "", "does not contain"},
      {"no update-manager registry", "StagingStarted", true, true, "", "", "Reading Contents from file"},
      {"a registry that is not JSON", "StagingStarted", true, true, "<xml/>", "",
       "Could not convert JSON content"},
      {"a registry without messages", "StagingStarted", true, true, R"({"Id":"ORRERY"})", "",
       "does not contain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept so the end of the row can put it back; a row that removes or replaces the registry
    // would otherwise spoil those after it. The checks in between must not leave the loop early,
    // so they are EXPECT and not ASSERT.
    const std::string original = hostRoot().readFile(toolRegistry);
    // Null is ruled out before the first character is read; an empty string then means removal and
    // any other text the new content.
    if (c.toolFile != nullptr && *c.toolFile == 0) ::unlink(hostRoot().path(toolRegistry).c_str());
    if (c.toolFile != nullptr && *c.toolFile != 0) hostRoot().writeFile(toolRegistry, c.toolFile);
    // Cache and report are created after the registry has been changed, so a copy read for an
    // earlier row cannot answer.
    CRISInterface& ris = newCache();
    CReport r(&ris, adapter_.get(), QString(), false);
    // The log collects errors from earlier rows too, so only the increase counts.
    const int errors = log_->count(QStringLiteral("[ERROR]"));
    EXPECT_EQ(r.getMessageText(QString::fromUtf8(c.key), c.withMessage, c.tool).toStdString(), c.text);
    // Exactly one error for a failed lookup and none for a good one, so a failure is neither
    // silent nor reported twice.
    EXPECT_EQ(log_->count(QStringLiteral("[ERROR]")) - errors, c.error ? 1 : 0);
    if (c.error) {
      EXPECT_TRUE(log_->contains(QString::fromUtf8(c.error))) << log_->text().right(600).toStdString();
    }
    hostRoot().writeFile(toolRegistry, original);
  }
}

// Checks the masking in two places, the report text and the log, with the scheme in several letter
// cases.
TEST_F(Report, ABaselineAddressIsShownWithoutItsCredentialsInAnyLetterCase) {
  struct Case {
    const char* uri;
    const char* shown;
  };
  const Case cases[] = {
      {"HTTPS://admin:pw@repo.example/b.iso", "https://<********>repo.example/b.iso"},
      {"Https://admin:pw@repo.example/b.iso", "https://<********>repo.example/b.iso"},
      {"HTTP://admin:pw@repo.example/b.iso", "http://<********>repo.example/b.iso"},
      {"http://admin@repo.example/b.iso", "http://<********>repo.example/b.iso"},
      {"https://repo.example/b.iso", "https://repo.example/b.iso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    seedProduct("{}", std::string(R"({"UriBaseline":")") + c.uri + R"("})");
    const std::string output = report();
    EXPECT_TRUE(has(output, "Baseline URI", c.shown)) << output;
    // Searches the whole report, because a masked baseline line would not rule out the plain
    // address on another line.
    EXPECT_EQ(output.find("admin"), std::string::npos);
  }
  // Checked once after the loop, since the log holds the output of all rows.
  EXPECT_FALSE(log_->contains("admin:pw"));
}

}  // namespace
