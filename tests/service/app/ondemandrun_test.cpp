// The on-demand run in the application object against the simulated controller: the
// result of each command line by update mode and gate (27 for the update commands the
// mode refuses, 1 for the recovery file and the parser's refusals), and which executor
// the factory handed out, as its answer shows (the queued-update executor only in the
// queued modes).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>
#include <vector>

#include "credentialstorecase.h"
#include "restadaptercase.h"
#include "stdinfeed.h"
#include "tarntoolsapplication.h"

namespace {

constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";

class OnDemandRun : public quilltest::CredentialStoreCase {
 protected:
  void SetUp() override {
    CredentialStoreCase::SetUp();
    rest_->seed(kConsolePath, R"({"InstallType":"FirmwareOnly","ForceInstall":false,"BaselineUri":"None",)"
                              R"("EnableMiraQueuedUpdates":false,"InstallState":{"State":"Uninitialized"}})");
  }

  // Queued updates on or off, and the controller's queue with tasks in these states.
  void setQueue(bool queuedUpdates, const std::vector<std::string>& states, const char* messageId = "") {
    Json::Value settings = rest_->read(kSettingsPath);
    settings["EnableMiraQueuedUpdates"] = queuedUpdates;
    // An initialised product: the run does not write the default pages over these.
    settings["OperationMode"] = "Online";
    settings["MessageID"] = messageId;
    rest_->seed(kSettingsPath, Json::FastWriter().write(settings));
    std::string members;
    for (const std::string& s : states)
      members += (members.empty() ? "" : ",") + (R"({"State":")" + s + "\"}");
    rest_->seed(kQueuePath, R"({"Members@odata.count":)" + std::to_string(states.size()) + R"(,"Members":[)" +
                                members + "]}");
  }

  struct Run {
    int result = -1;
    std::string printed;
  };
  Run run(const std::vector<std::string>& arguments, bool kestrel = false) {
    std::vector<std::string> words = {"/opt/quill/bin/quill"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    CTARNTOOLSApplication application(argc, argv.data(), kestrel, true);
    Run r;
    testing::internal::CaptureStdout();
    try {
      r.result = application.runOnDemandCommand();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "thrown: " << e.what();
    }
    r.printed = testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(OnDemandRun, ResultsAndExecutorsByUpdateMode) {
  const std::string queued = "(the queued-update pass)";
  // The update-manager deploy: its gate refuses the product's first state.
  const std::string install = "Current deploy status is Idle. Deployment not allowed\n";
  struct Case {
    const char* name;
    bool queuedUpdates;
    std::vector<std::string> queue;
    const char* messageId;
    bool expandedReadFails;
    std::vector<std::string> arguments;
    int result;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"work queued: deploy", true, {"Pending"}, "", false, {"-deploy"}, 1, queued},
      {"work in progress: deploy-reboot", true, {"InProgress"}, "", false, {"-deployreboot"}, 1, queued},
      {"queue finished: deploy",
       true,
       {"Completed"},
       "MiraQueuedUpdateCompleted",
       false,
       {"-deploy"},
       1,
       queued},
      {"queue finished, outcome open: deploy", true, {"Completed"}, "", false, {"-deploy"}, 1, queued},
      {"queue empty: deploy",
       true,
       {},
       "",
       false,
       {"-deploy"},
       27,
       "No action needed, firmware deployment request and Mira task queue both are empty.\n"},
      {"queue empty: stage",
       true,
       {},
       "",
       false,
       {"-stage"},
       27,
       "No action needed, firmware deployment request and Mira task queue both are empty.\n"},
      {"queue empty: activate",
       true,
       {},
       "",
       false,
       {"-activate"},
       1,
       "Ready to activate need to reboot the server proceed with reboot?[yes/no]:\nno\nActivate aborted\n"},
      {"legacy path: stage",
       false,
       {},
       "",
       false,
       {"-stage"},
       27,
       "Firmware update request is not supported\n"},
      {"legacy path: deploy-reboot",
       false,
       {},
       "",
       false,
       {"-deployreboot"},
       27,
       "Firmware update request is not supported\n"},
      {"legacy path: set",
       false,
       {},
       "",
       false,
       {"-set", "pollingintervalinminutes=5"},
       0,
       "Set PollingIntervalInMinutes : 5\n\n"},
      {"mode undetermined: deploy outside the queued mode",
       true,
       {"Pending"},
       "",
       true,
       {"-deploy"},
       14,
       install},
      {"an offline deploy skips the update mode",
       true,
       {},
       "",
       false,
       {"-deploy", "offlinehighsecurity"},
       1,
       ""},
      {"version", true, {}, "", false, {"-version", "short"}, 0, "2.5.6.0\n"},
      {"start in capitals", true, {}, "", false, {"-START"}, 1, "Command not allowed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    setQueue(c.queuedUpdates, c.queue, c.messageId);
    if (c.expandedReadFails) rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", 500, -1);
    // The administrator declines the activation reboot.
    quilltest::StdinFeed typed("no\n");
    const int passes = log_->count(QStringLiteral("Number of entries in the task queue is"));
    const Run r = run(c.arguments);
    if (c.printed == queued) {
      // The queued-update pass ran; its own outcome is its tests' business.
      EXPECT_EQ(log_->count(QStringLiteral("Number of entries in the task queue is")), passes + 1);
      continue;
    }
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.printed, c.printed);
  }
}

TEST_F(OnDemandRun, TheRecoveryFileRefusesWithOne) {
  hostRoot().writeFile("/usr/local/quill/quill_recovery.dat", "");
  setQueue(true, {"Pending"});
  const Run refused = run({"-deploy"});
  EXPECT_EQ(refused.result, 1);
  EXPECT_EQ(refused.printed, "Quill initialization is in progress, please retry the command later.\n");
  // Deploy-finish passes the gate, ends the initialisation and finds nothing else to do.
  const Run finished = run({"-deployfinish"});
  EXPECT_EQ(finished.result, 0);
  EXPECT_EQ(finished.printed, "");
  EXPECT_FALSE(
      QFileInfo::exists(QString::fromStdString(hostRoot().path("/usr/local/quill/quill_recovery.dat"))));
}

// A queue with work that the host's administrator asked for starts from a clean request;
// one already in progress keeps its state.
TEST_F(OnDemandRun, PendingWorkResetsTheAdministratorsRequest) {
  struct Case {
    const char* name;
    const char* queueState;
    const char* requestStatus;  // afterwards
  };
  const Case cases[] = {
      {"pending work", "Pending", "Idle"},
      {"work in progress", "InProgress", "Scheduled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setQueue(true, {c.queueState});
    Json::Value settings = rest_->read(kSettingsPath);
    settings["RequestStatus"] = "Scheduled";
    rest_->seed(kSettingsPath, Json::FastWriter().write(settings));
    run({"-deploy"});
    EXPECT_EQ(rest_->read(kSettingsPath)["RequestStatus"].asString(), c.requestStatus);
  }
}

// In KESTREL mode the console's task settings are copied for every update mode, the
// refusals included.
TEST_F(OnDemandRun, KestrelCopiesTheConsolesTaskSettings) {
  rest_->seed("/redfish/v1/Systems/1/tarnserversettings/tasksettings",
              std::string(R"({"TaskSettings":[)") + quilltest::ValidTask() + "]}");
  struct Case {
    const char* name;
    bool kestrel;
    bool queuedUpdates;
    int result;
    size_t copies;
  };
  const Case cases[] = {
      {"KESTREL, refused on the legacy path", true, false, 27, 1},
      {"KESTREL, refused with an empty queue", true, true, 27, 1},
      {"outside KESTREL", false, false, 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setQueue(c.queuedUpdates, {});
    rest_->clearRequests();
    EXPECT_EQ(run({"-stage"}, c.kestrel).result, c.result);
    size_t copies = 0;
    for (const auto& r : rest_->requests())
      if (r.method == "PUT" && r.path.find("tarnquill/tasksettings") != std::string::npos) ++copies;
    EXPECT_EQ(copies, c.copies);
  }
}

// A DEPLOY asks for the logs to go to the controller at the end; a CONFIGURE only when it
// failed, which its stand-in always does.
TEST_F(OnDemandRun, TheLogUploadFlag) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool upload;
  };
  const Case cases[] = {
      {"deploy", {"-deploy"}, true},
      {"configure", {"-configure", "options=BIOS"}, true},
      {"version", {"-version"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGlobal::setLogUploadRequested(false);
    run(c.arguments);
    EXPECT_EQ(CGlobal::logUploadRequested(), c.upload);
  }
  CGlobal::setLogUploadRequested(false);
}

}  // namespace
