// The activation reboot against the simulated controller and the fake esxcli: the
// deploy-state and boot-time gate, the reboot actions, the administrator's confirmation,
// the reboot command's arguments exactly as stored, and a failed reboot with the
// maintenance-mode report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFileInfo>
#include <stdexcept>
#include <string>
#include <vector>

#include "queuedcommandcase.h"
#include "rebootcommandexecutor.h"
#include "stdinfeed.h"

namespace {

using quilltest::FakeHost;

constexpr char kStage[] = "/opt/quill/staging";
// The fake host booted an hour before the fake clock's 2026-12-16 14:05:07.
constexpr char kBeforeHostBoot[] = "20261216130000";
// The host came up at 13:05:07, about five minutes before this time, so no boot has followed it
// and the gate lets the reboot go ahead. With kBeforeHostBoot, about five minutes earlier than the
// boot, the gate answers that the reboot has already happened.
constexpr char kAfterHostBoot[] = "20261216131000";
// The 60 is the delay already stored in the controller's RebootOptions; it holds for cases that
// give product() just an Action, since the other options are kept.
constexpr char kRebooting[] = "System is going to be rebooted in 60 seconds\n";
constexpr char kPrompt[] = "Ready to activate need to reboot the server proceed with reboot?[yes/no]:";

// Each test seeds the pages with product(), runs one executor with run() and compares the outcome
// with the pages and the recorded esxcli calls. Those live through the whole test, so every case
// of a loop must seed again and count calls from its own starting number.
class Reboot : public quilltest::QueuedCommandCase {
 protected:
  void SetUp() override {
    QueuedCommandCase::SetUp();
    quilltest::MakeDirs(hostRoot().path(kStage));
  }
  struct Outcome {
    int result = -1;
    std::string printed;
    std::string unread;  // what was left on standard input
  };
  // The typed text is the whole standard input of the command. The feed is declared first and
  // lives until the return, because the leftovers are read after execute() has finished.
  Outcome run(bool runByService, bool promptUser, bool queuedMode, const std::string& typed = std::string()) {
    quilltest::StdinFeed feed(typed);
    CRebootCommandExecutor executor(runByService, false, &freshCache(), promptUser, queuedMode);
    Outcome o;
    testing::internal::CaptureStdout();
    try {
      o.result = executor.execute();
    } catch (...) {
      // The capture has to end on this path too: googletest allows one standard output capture at
      // a time, so a throwing execute() would otherwise make the next CaptureStdout() abort the
      // test program.
      testing::internal::GetCapturedStdout();
      throw;
    }
    o.printed = testing::internal::GetCapturedStdout();
    char buffer[256];
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    // In non-blocking mode read() returns -1 when nothing is waiting, even if the writing end is
    // still open, so the loop ends there as well as at end of input instead of hanging the test.
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) o.unread.append(buffer, n);
    return o;
  }
  void product(const std::string& requestor, const std::string& state, const std::string& lastBoot,
               const std::string& options = R"({"Action":"Always"})") {
    // The host as it was before any reboot of an earlier row: the reboot fake starts
    // its uptime again.
    host_->setUptimeMicroseconds(3600ull * 1000000);
    merge(kRootPath, parse(R"({"OperationRequestor":")" + requestor + R"(","LastBootUptime":")" + lastBoot +
                           R"(","StagingDirectory":")" + kStage + R"("})"));
    // MessageID starts every case as Idle, so that a later check can tell a message the executor
    // wrote from one it left alone.
    Json::Value settings = parse(R"({"RequestStatus":")" + state + R"(","MessageID":"Idle"})");
    // The stored options are read first and the given ones laid over them by name:
    // {"Action":"Never"} replaces the action and keeps message and delay. An option set by an
    // earlier case stays until a later one names it.
    Json::Value reboot = rest_->read(kSettingsPath)["RebootOptions"];
    const Json::Value given = parse(options);
    for (const std::string& name : given.getMemberNames()) reboot[name] = given[name];
    settings["RebootOptions"] = reboot;
    merge(kSettingsPath, settings);
    // A failed activation reports failed dependencies, which the inventory holds.
    merge("/redfish/v1/Systems/1/tarnquill/systeminventory", parse(R"({"HasFailedDependencies":false})"));
  }
  // The program name is at index 0, so the subcommand starts at 1. The size is tested before c[3]
  // is read, and the maintenance-mode query does not match.
  std::vector<FakeHost::Call> reboots() const {
    std::vector<FakeHost::Call> found;
    for (const FakeHost::Call& c : host_->callsOf("esxcli"))
      if (c.size() > 3 && c[1] == "system" && c[2] == "shutdown" && c[3] == "reboot") found.push_back(c);
    return found;
  }
  std::string granularStatus() const {
    return rest_->read(kSettingsPath)["AdditionalMessageIDs"][0]["MessageID"].asString();
  }
};

// An activation by command needs InstalledPendingReboot in any letter case and no host boot since
// the recorded time; a missing or unreadable time counts as no boot. In queued mode the host's
// administrator passes both checks: that case seeds Idle and the earlier time, each of which would
// otherwise refuse.
TEST_F(Reboot, TheGateLooksAtTheDeployStateAndTheHostsBootTime) {
  struct Case {
    const char* name;
    const char* requestor;
    const char* state;
    const char* lastBoot;
    bool queued;
    int result;
    std::string printed;
    const char* stateAfter;  // RequestStatus afterwards
  };
  const Case cases[] = {
      {"pending reboot in lower case, no boot since the install", "OS Administrator",
       "installedpendingreboot", kAfterHostBoot, false, 33, kRebooting, "Activating"},
      {"host booted since the install", "OS Administrator", "InstalledPendingReboot", kBeforeHostBoot, false,
       1, "Reboot detected. Use -verify command to move the state to activated\n", "InstalledPendingReboot"},
      {"nothing installed", "OS Administrator", "Idle", kAfterHostBoot, false, 1,
       "Current deploy status is Idle. Activation cannot be performed.\n", "Idle"},
      {"queued mode for the host's administrator: any state, no state written", "OS Administrator", "Idle",
       kBeforeHostBoot, true, 33, kRebooting, "Idle"},
      {"queued mode for another requestor is gated", "Mira Lantern", "Staged", kAfterHostBoot, true, 1,
       "Current deploy status is Staged. Activation cannot be performed.\n", "Staged"},
      {"no recorded boot time", "OS Administrator", "InstalledPendingReboot", "", false, 33, kRebooting,
       "Activating"},
      {"recorded boot time unreadable", "OS Administrator", "InstalledPendingReboot", "yesterday", false, 33,
       kRebooting, "Activating"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = reboots().size();
    product(c.requestor, c.state, c.lastBoot);
    const Outcome o = run(false, false, c.queued);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(reboots().size(), before + (c.result == 33 ? 1 : 0));
    EXPECT_EQ(settings("RequestStatus"), c.stateAfter);
    // An activation by command overwrites the seeded Idle with Success, while the queued step
    // leaves MessageID alone. Both write the granular status.
    if (c.result == 33) {
      EXPECT_EQ(granularStatus(), "quill.2.5.6.RebootingSystem");
      EXPECT_EQ(settings("MessageID"), c.queued ? "Idle" : "Success");
    }
  }
}

// The action is compared with its letter case, so "always" means a manual reboot, and it is
// decided before the question: with Never the typed yes stays unread. An answer confirms when it
// holds yes anywhere in any case, as okayesno does from its fourth character.
TEST_F(Reboot, TheActionAndTheAdministratorsAnswerDecide) {
  struct Case {
    const char* name;
    const char* action;
    bool prompt;
    bool runByService;
    std::string typed;
    bool rebooted;
    std::string printed;
    // The command may take one line and no more: after "YES please", the following "rest" must
    // still be there for the next reader.
    std::string unread;
  };
  const std::string manual = "Manual reboot is required as Operation requestor requested a manual reboot\n";
  // The prompt, then the answer as the console echoes it.
  auto asked = [](const std::string& echoed) { return std::string(kPrompt) + "\n" + echoed + "\n"; };
  auto aborted = [&](const std::string& echoed) { return asked(echoed) + "Activate aborted\n"; };
  const Case cases[] = {
      {"forced: nothing asked, nothing read", "Always", false, false, "no\n", true, kRebooting, "no\n"},
      {"No reboots too", "No", false, false, "", true, kRebooting, ""},
      {"IfNeeded", "IfNeeded", false, false, "", true, kRebooting, ""},
      {"Yes", "Yes", false, false, "", true, kRebooting, ""},
      {"always in lower case", "always", false, false, "", false, manual, ""},
      {"Never", "Never", false, false, "", false, manual, ""},
      {"confirmed in capitals inside a longer answer", "Always", true, false, "YES please\nrest", true,
       asked("YES please") + kRebooting, "rest"},
      {"the three letters anywhere", "Always", true, false, "okayesno\n", true,
       asked("okayesno") + kRebooting, ""},
      {"no", "Always", true, false, "no\n", false, aborted("no"), ""},
      {"an empty line", "Always", true, false, "\nyes\n", false, aborted(""), "yes\n"},
      {"end of input", "Always", true, false, "", false, aborted(""), ""},
      {"manual action is not asked about", "Never", true, false, "yes\n", false, manual, "yes\n"},
      {"run for the service: no question, nothing printed", "Always", true, true, "no\n", true, "", "no\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = reboots().size();
    product("OS Administrator", "InstalledPendingReboot", kAfterHostBoot,
            std::string(R"({"Action":")") + c.action + R"("})");
    const Outcome o = run(c.runByService, c.prompt, false, c.typed);
    EXPECT_EQ(o.result, c.rebooted ? 33 : 1);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(o.unread, c.unread);
    EXPECT_EQ(reboots().size(), before + (c.rebooted ? 1 : 0));
    EXPECT_EQ(settings("RequestStatus"), c.rebooted ? "Activating" : "InstalledPendingReboot");
  }
}

// The message has to travel as one argument of its own: no shell may split it at blanks or expand
// its characters, and an empty message still takes its place after -r instead of being dropped.
TEST_F(Reboot, TheStoredMessageAndDelayReachEsxcliUnchanged) {
  struct Case {
    const char* name;
    std::string message;
    int delay;
  };
  const Case cases[] = {
      {"blanks", "Rebooting this server", 60},
      {"shell characters", "it's \"done\" $(touch /tmp/quill-pwned); `id` | x & y > z \\ *", 120},
      {"empty", "", 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->answer("esxcli", "system shutdown reboot", "", 0);
    Json::Value options;
    options["Action"] = "Always";
    options["RebootMessage"] = c.message;
    options["DelaySeconds"] = c.delay;
    // The options go through the JSON writer because the message holds quotes and a backslash,
    // which would break JSON text pasted together by hand.
    product("OS Administrator", "InstalledPendingReboot", kAfterHostBoot,
            Json::writeString(Json::StreamWriterBuilder(), options));
    const size_t before = reboots().size();
    const Outcome o = run(false, false, false);
    EXPECT_EQ(o.result, 33);
    EXPECT_EQ(o.printed, "System is going to be rebooted in " + std::to_string(c.delay) + " seconds\n");
    ASSERT_EQ(reboots().size(), before + 1);
    const FakeHost::Call expected = {"esxcli", "system", "shutdown", "reboot", "-d", std::to_string(c.delay),
                                     "-r",     c.message};
    EXPECT_EQ(reboots().back(), expected);
    EXPECT_TRUE(log_->contains(
        QString::fromStdString("Rebooting the system using command (esxcli system shutdown reboot -d " +
                               std::to_string(c.delay) + " -r")));
  }
  // Had a shell seen the message, its touch command would have made this file. The check needs the
  // file to be absent before the test starts.
  EXPECT_EQ(access("/tmp/quill-pwned", F_OK), -1);
}

// An activation by command records the failure as ActivateFailed with RebootError. The queued step
// leaves the deploy state alone and writes a message when esxcli answers that maintenance mode is
// disabled; with Enabled, MessageID stays at the seeded Idle.
TEST_F(Reboot, AFailedRebootReportsTheMaintenanceMode) {
  struct Case {
    const char* name;
    bool queued;  // for the host's administrator: no deploy state written
    const char* maintenance;
    const char* stateAfter;
    const char* messageAfter;
    std::string printed;
  };
  const Case cases[] = {
      {"activate command, not in maintenance mode", false, "Disabled", "ActivateFailed", "RebootError",
       "Reboot Failed\n"},
      {"queued step, not in maintenance mode", true, "disabled", "InstalledPendingReboot",
       "SystemNotInMaintenanceMode", "Reboot Failed\n"},
      {"queued step in maintenance mode", true, "Enabled", "InstalledPendingReboot", "Idle",
       "Reboot Failed\n"},
  };
  const std::string refusal = "Unable to reboot: the host is not in maintenance mode";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->answer("esxcli", "system shutdown reboot", "", 1, refusal + "\n");
    host_->answer("esxcli", "system maintenanceMode get", std::string(c.maintenance) + "\n");
    product("OS Administrator", "InstalledPendingReboot", kAfterHostBoot);
    const Outcome o = run(false, false, c.queued);
    EXPECT_EQ(o.result, 55);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(settings("RequestStatus"), c.stateAfter);
    EXPECT_EQ(settings("MessageID"), c.messageAfter);
    // Both console outputs are kept in the staging directory and logged.
    EXPECT_EQ(hostRoot().readFile(std::string(kStage) + "/quillsystemreboot.log"), refusal);
    EXPECT_EQ(hostRoot().readFile(std::string(kStage) + "/quillmaintenancemode.log"), c.maintenance);
    EXPECT_TRUE(
        log_->contains(QString::fromStdString("Console log content for the command is : [" + refusal + "]")));
    EXPECT_TRUE(log_->contains(QString::fromStdString(
        std::string("Console log content for the command (esxcli system maintenanceMode get) is : ") +
        c.maintenance)));
  }
}

// The console logs are kept only in a staging directory reached through no link.
TEST_F(Reboot, TheConsoleLogsGoNowhereThroughALink) {
  const std::string outside = "/srv/outside";
  quilltest::MakeDirs(hostRoot().path(outside + "/stage"));
  // The last directory of the configured path is a real one and the link sits one level above it,
  // so checking the last directory alone would let the logs through.
  ASSERT_EQ(::symlink(hostRoot().path(outside).c_str(), hostRoot().path("/opt/quill/parent").c_str()), 0);
  host_->answer("esxcli", "system shutdown reboot", "", 1, "Unable to reboot\n");
  host_->answer("esxcli", "system maintenanceMode get", "Disabled\n");
  product("OS Administrator", "InstalledPendingReboot", kAfterHostBoot);
  // This has to follow product(), which sets the staging directory to kStage.
  merge(kRootPath, parse(R"({"StagingDirectory":"/opt/quill/parent/stage"})"));
  const Outcome o = run(false, false, false);
  EXPECT_EQ(o.result, 55);
  EXPECT_FALSE(
      QFileInfo::exists(QString::fromStdString(hostRoot().path(outside + "/stage/quillsystemreboot.log"))));
  EXPECT_FALSE(QFileInfo::exists(
      QString::fromStdString(hostRoot().path(outside + "/stage/quillmaintenancemode.log"))));
  EXPECT_TRUE(log_->contains(QStringLiteral(
      "Staging directory /opt/quill/parent/stage is not allowed: /opt/quill/parent is a link")));
}

TEST_F(Reboot, WithoutRebootOptionsNothingIsRebooted) {
  product("OS Administrator", "InstalledPendingReboot", kAfterHostBoot);
  Json::Value settings = rest_->read(kSettingsPath);
  settings.removeMember("RebootOptions");
  rest_->seed(kSettingsPath, Json::writeString(Json::StreamWriterBuilder(), settings));
  // The product's Settings do not load without them: the command ends with the
  // controller's error, before anything is written or run.
  EXPECT_THROW(run(false, false, true), std::runtime_error);
  EXPECT_TRUE(reboots().empty());
  // The local variable settings hides the fixture's method of that name, hence the explicit this.
  EXPECT_EQ(this->settings("RequestStatus"), "InstalledPendingReboot");
}

}  // namespace
