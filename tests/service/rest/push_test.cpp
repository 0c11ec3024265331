// The console state push and the executor base's status writers against the simulated
// controller: what reaches Settings and the console's InstallState, a console that
// changes its state during a write, the requestor rule, the ten message places, a
// failing Settings read while clearing, and the cache shared with a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commandexecutor.h"
#include "mirarest.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"

namespace {

const char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
const char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
const char kBaseline[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";

// The state text is spliced into the JSON unescaped, so it must be a plain word such as Idle, with
// no quotes or backslashes.
std::string ConsolePage(const std::string& state) {
  return R"({"InstallType":"FirmwareOnly","ForceInstall":false,"BaselineUri":"None","EnableMiraQueuedUpdates":false,)"
         R"("InstallState":{"State":")" +
         state + R"(","MessageID":"","AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":""}})";
}

// Gives the base's pure status and display methods something concrete to run on: execute() does
// nothing, and the tests call the base's methods directly.
class TestExecutor : public CCommandExecutor {
 public:
  // The argument order differs from the base, which takes silent before the cache. Here silent
  // comes last so that it can default to false. The cache may be null for tests that only display
  // messages.
  TestExecutor(bool runByService, CRISInterface* ris, bool silent = false)
      : CCommandExecutor(runByService, silent, ris) {}
  int execute() override { return 0; }
};

// Owns one adapter for the whole test and one cache that start() replaces. The simulated
// controller rest_ and the log log_ come from the base fixture.
class Push : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
  }
  void TearDown() override {
    // The cache was built on the adapter's raw pointer, so it goes first, then the adapter, and
    // the base fixture is torn down last.
    cache_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }
  // A product with the given requestor and RequestStatus, the console at `consoleState`,
  // everything read into a fresh cache and the request log cleared.
  CRISInterface& start(const std::string& requestor, const std::string& requestStatus,
                       const std::string& consoleState) {
    Json::Value root = rest_->read(kRootPath);
    // The root's reader refuses "Tarnex Helm": that spelling only ever reaches the cache by a write.
    const bool written = requestor == "Tarnex Helm";
    // For "Tarnex Helm" the page is seeded with the spelling the reader accepts. The wanted one
    // replaces it through setString once the cache has loaded.
    root["OperationRequestor"] = written ? "TarnHelm" : requestor;
    rest_->seed(kRootPath, Json::writeString(Json::StreamWriterBuilder(), root));
    Json::Value settings = rest_->read(kSettingsPath);
    settings["RequestStatus"] = requestStatus;
    rest_->seed(kSettingsPath, Json::writeString(Json::StreamWriterBuilder(), settings));
    rest_->seed(kBaseline, ConsolePage(consoleState));
    // This destroys the cache of an earlier start(), so a reference returned by that call dangles.
    // Loops must take the new reference in every round.
    cache_.reset(new CRISInterface(adapter_.get(), false));
    // These three reads fix what the cache believes. A test that seeds a page after start()
    // therefore makes the controller differ from the cache, which is how a change by the console
    // is played.
    cache_->getString("TARNQUILL", "OperationRequestor");
    cache_->getString("Settings", "RequestStatus");
    cache_->getServerSettings();
    if (written) cache_->setString("TARNQUILL", "OperationRequestor", QString::fromStdString(requestor));
    // Drops the loading requests, and the setString write if there was one, so that writes()
    // counts only what the test itself causes.
    rest_->clearRequests();
    return *cache_;
  }
  std::string consoleState() const { return rest_->read(kBaseline)["InstallState"]["State"].asString(); }
  // Counts requests other than GET whose logged path equals the given one exactly. The log holds
  // lower-case paths with a trailing slash, so kSettingsPath as written above would not match.
  size_t writes(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : rest_->requests()) n += r.method != "GET" && r.path == path;
    return n;
  }

  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> cache_;
};

TEST_F(Push, StagingWritesTheProductStateAndTheConsoleInstallState) {
  CRISInterface& ris = start("TarnHelm", "Idle", "Idle");
  // This controller error id is expected in the first additional place, ahead of the
  // update-manager id passed to the call below.
  lastMiraErrorMessageId = QStringLiteral("Base.1.0.InternalError");
  TestExecutor executor(false, &ris);
  // Eleven codes with a controller error id and an update-manager id: eight places remain.
  const QList<int> codes = {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54};
  // Two ids and eleven codes compete for ten places: ids[0] and ids[1] take the two ids, and
  // ids[2] to ids[9] hold eight codes. Counted in list order the eighth is 51, so 52, 53 and 54
  // find no room.
  EXPECT_EQ(executor.updateRequestStatus("Staging", 54, codes, false, {{"a", "b"}}, "ORRERY.1.Started"), 0);

  const Json::Value settings = rest_->read(kSettingsPath);
  // The main MessageID, from code 54, is the bare key, while the additional entries made from
  // codes carry the "quill.2.5.6." prefix.
  EXPECT_EQ(settings["MessageID"].asString(), "StagingTimeOutOccurred");
  EXPECT_EQ(settings["RequestStatus"].asString(), "Staging");
  EXPECT_EQ(settings["InstallOrStageOccurredViaMode"].asString(), "StagedInOnDemandMode");
  const Json::Value& ids = settings["AdditionalMessageIDs"];
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids[0]["MessageID"].asString(), "Base.1.0.InternalError");
  EXPECT_EQ(ids[1]["MessageID"].asString(), "ORRERY.1.Started");
  EXPECT_EQ(ids[2]["MessageID"].asString(), "quill.2.5.6.FileCopyError");
  EXPECT_EQ(ids[2]["MessageArgs"][0].asString(), "a");
  // The call passes one set of arguments, which belongs to the first code. An entry without
  // arguments has no MessageArgs member at all, rather than an empty array.
  EXPECT_FALSE(ids[3].isMember("MessageArgs"));
  EXPECT_EQ(ids[9]["MessageID"].asString(), "quill.2.5.6.StagingDirectoryValidationFailedDetail");

  // The console gets the same state, message, mode and ten entries as Settings, in its nested
  // InstallState object.
  const Json::Value state = rest_->read(kBaseline)["InstallState"];
  EXPECT_EQ(state["State"].asString(), "Staging");
  EXPECT_EQ(state["MessageID"].asString(), "StagingTimeOutOccurred");
  EXPECT_EQ(state["InstallOrStageOccurredViaMode"].asString(), "StagedInOnDemandMode");
  EXPECT_EQ(state["AdditionalMessageIDs"].size(), 10u);
}

// The console changed its state behind the product's back.
TEST_F(Push, AConsoleChangeDuringTheWriteAnswers16) {
  struct Case {
    const char* name;
    const char* productState;
    const char* failedState;
  };
  const Case cases[] = {{"staging", "Staging", "StageFailed"}, {"activated", "Activated", "ActivateFailed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& ris = start("TarnHelm", c.productState, c.productState);
    // Seeded after start(), so the cache still remembers the console in the product's state while
    // the controller now answers Idle. That difference is what the write has to notice.
    rest_->seed(kBaseline, ConsolePage("Idle"));
    TestExecutor executor(true, &ris);
    EXPECT_EQ(executor.updateRequestStatus(c.productState, 54, {}, true, {}, QString()),
              ResultCode::kPreconditionFailed);
    // The requested state does not stay in place. Both sides end in the failed state that matches
    // the phase: Staging gives StageFailed and Activated gives ActivateFailed.
    EXPECT_EQ(rest_->read(kSettingsPath)["RequestStatus"].asString(), c.failedState);
    EXPECT_EQ(consoleState(), c.failedState);
    EXPECT_TRUE(log_->contains(
        QStringLiteral("Operation request was changed unexpectedly while processing previous request")));
  }
}

// A result of 0 does not prove that anything was pushed: for the other spelling and for the
// administrator the call succeeds and the console stays Idle. Hence the console's state is checked
// as well as the result.
TEST_F(Push, OnlyTheConsoleAsRequestorIsPushedTo) {
  struct Case {
    const char* name;
    const char* requestor;
    const char* consoleNow;  // the console's state at the push; it was Idle when read
    int result;
    const char* consoleAfter;
  };
  const Case cases[] = {
      {"console", "TarnHelm", "Idle", 0, "Installing"},
      {"other spelling", "Tarnex Helm", "Idle", 0, "Idle"},
      {"administrator", "OS Administrator", "Idle", 0, "Idle"},
      // A console request that has just become pending is never overwritten.
      {"console request now pending", "TarnHelm", "Pending", ResultCode::kPreconditionFailed, "Pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& ris = start(c.requestor, "Idle", "Idle");
    // Gives the product a state the console does not have yet, so a push shows up as Idle turning
    // into Installing.
    ris.setString("Settings", "RequestStatus", "Installing");
    rest_->seed(kBaseline, ConsolePage(c.consoleNow));
    EXPECT_EQ(ris.syncStateToHelm(false, false), c.result);
    EXPECT_EQ(consoleState(), c.consoleAfter);
  }
  // "Tarnex Helm" still has the console's list cleared.
  start("Tarnex Helm", "Idle", "Idle");
  rest_->seed(kBaseline, R"({"InstallState":{"State":"Idle","AdditionalMessageIDs":[{"MessageID":"x"}]}})");
  EXPECT_EQ(cache_->clearAdditionalMessageIds(true), 0);
  // Clearing removes the member from the console's object instead of leaving an empty array.
  EXPECT_FALSE(rest_->read(kBaseline)["InstallState"].isMember("AdditionalMessageIDs"));
}

TEST_F(Push, AFailingSettingsReadWhileClearingPutsNothingBack) {
  CRISInterface& ris = start("OS Administrator", "Idle", "Idle");
  // The fault holds for the reads of Settings until rest_->clear() below removes it.
  rest_->queueFault("GET", "*/tarnquill/settings", 500, -1);
  EXPECT_NE(ris.clearAdditionalMessageIds(false), 0);
  // A count of zero would also come from a misspelt path. The same path giving one write after the
  // fault is lifted shows that the spelling matches the log.
  EXPECT_EQ(writes("/redfish/v1/systems/1/tarnquill/settings/"), 0u);
  rest_->clear();
  EXPECT_EQ(ris.clearAdditionalMessageIds(false), 0);
  EXPECT_EQ(writes("/redfish/v1/systems/1/tarnquill/settings/"), 1u);
}

TEST_F(Push, SetAdditionalMessageSplitsItsArgumentsOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool split;
    std::vector<std::string> args;
  };
  // Splitting "a,,b" at the commas keeps the empty middle part, giving three arguments. Unsplit,
  // the text stays one argument with its commas.
  const Case cases[] = {{"split", true, {"a", "", "b"}}, {"whole", false, {"a,,b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& ris = start("OS Administrator", "Idle", "Idle");
    EXPECT_EQ(ris.setAdditionalMessage("quill.2.5.6.FileCopyError", "a,,b", c.split), 0);
    const Json::Value ids = rest_->read(kSettingsPath)["AdditionalMessageIDs"];
    // One message still writes all ten places: the message stands first and the others are present
    // with an empty MessageID.
    ASSERT_EQ(ids.size(), 10u);
    std::vector<std::string> got;
    for (const Json::Value& a : ids[0]["MessageArgs"]) got.push_back(a.asString());
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(ids[1]["MessageID"].asString(), "");
  }
}

// The progress watcher writes its message while the main thread works the cache.
TEST_F(Push, AWatcherThreadAndTheMainThreadShareTheCache) {
  CRISInterface& ris = start("TarnHelm", "Staging", "Staging");
  std::atomic<bool> done(false);
  // The watcher only counts its failures; the main thread asserts the total after the join.
  std::atomic<int> watcherFailures(0);
  std::thread watcher([&] {
    for (int i = 0; i < 15; ++i)
      if (ris.setAdditionalMessage(QStringLiteral("quill.2.5.6.FileCopyError"), QString::number(i), true) !=
          0)
        ++watcherFailures;
    done = true;
  });
  int round = 0;
  // Both conditions must be met to leave the loop: the watcher has finished and at least 15 rounds
  // have run. The main thread thus keeps using the cache for as long as the watcher writes,
  // however the two are scheduled.
  while (!done || round < 15) {
    // The values cycle through 0, 1 and 2, so the main thread writes to the same Settings resource
    // as the watcher.
    EXPECT_EQ(ris.setInt("Settings", "StageRetryCount", round % 3), 0);
    EXPECT_EQ(ris.getString("TARNQUILL", "OperationRequestor"), "TarnHelm");
    ris.getList("Settings", "AdditionalMessageIDs");
    ++round;
  }
  // The join comes before the final checks, so no watcher write can still be under way when the
  // list is read. Fifteen messages still leave ten places, because each call replaces the list.
  watcher.join();
  EXPECT_EQ(watcherFailures, 0);
  EXPECT_EQ(rest_->read(kSettingsPath)["AdditionalMessageIDs"].size(), 10u);
}

// The line logged for a text, or "" when it was not logged.
std::string LoggedLevel(const QString& log, const QString& text) {
  for (const QString& line : log.split(QLatin1Char('\n')))
    if (line.contains(text)) return line.section(QLatin1Char(' '), 0, 0).toStdString();
  return "";
}

TEST_F(Push, DisplayMessagePrintsAndLogsByKind) {
  struct Case {
    const char* name;
    const char* text;
    bool runByService;
    bool silent;
    int kind;
    const char* printed;
    const char* level;
  };
  // Kinds 0, 1 and 2 choose the log level, and kind 3 prints without logging. A service or silent
  // run suppresses only the printing. The double space in the first text shows that runs of blanks
  // are collapsed before output.
  const Case cases[] = {
      {"info", "kind zero  text", false, false, 0, "kind zero text\n", "[INFO]"},
      {"error", "kind one", false, false, 1, "kind one\n", "[ERROR]"},
      {"warning", "kind two", false, false, 2, "kind two\n", "[WARN]"},
      {"printed only", "kind three", false, false, 3, "kind three\n", ""},
      {"service: logged only", "by the service", true, false, 0, "", "[INFO]"},
      {"silent: logged only", "silent run", false, true, 1, "", "[ERROR]"},
      {"empty", "", false, false, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestExecutor executor(c.runByService, nullptr, c.silent);
    testing::internal::CaptureStdout();
    executor.displayMessage(QString::fromUtf8(c.text), true, true, c.kind, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    // An empty text is contained in every line, so LoggedLevel could not show that nothing was
    // logged. That case checks the printed output only.
    if (*c.text) {
      // The log holds the collapsed text, so the search text has to be simplified in the same way.
      EXPECT_EQ(LoggedLevel(log_->text(), QString::fromUtf8(c.text).simplified()), c.level);
    }
  }
  TestExecutor executor(false, nullptr);
  // Displaying works without a cache, but asking whether the command is allowed throws when the
  // executor was built with none.
  EXPECT_THROW(executor.isCommandAllowed(), std::runtime_error);
}

// What a deploy-state write leaves in Settings when it stops early or adds failed dependencies.
TEST_F(Push, UpdateRequestStatusEdges) {
  struct Case {
    const char* name;
    const char* state;
    int code;
    bool skipDependencies;
    const char* fault;  // a PATCH of Settings refused
    int result;
    const char* requestStatus;
    const char* viaMode;
    std::vector<std::string> ids;  // the first additional MessageIDs
  };
  const std::string dependency = "quill.2.5.6.FailedDependencyComponent";
  // Code 0 returns success yet leaves RequestStatus at Idle. The mode is written for "Activated"
  // but not for "activated", so its comparison is case-sensitive. InstallFailed lists the
  // dependencies even with skipDependencies set, whereas Activated honours the flag.
  const Case cases[] = {
      {"code without key", "Installing", 0, false, "", 0, "Idle", "", {}},
      // A refused write answers its own code, never the message code.
      {"MessageID refused", "Installing", 54, false, "*/tarnquill/settings", 17, "Idle", "", {}},
      {"Activated refused", "Activated", 33, false, "*/tarnquill/settings", 17, "Idle", "", {}},
      {"activated lower case: dependencies, no mode",
       "activated",
       54,
       false,
       "",
       0,
       "activated",
       "",
       {dependency}},
      {"activated, dependencies skipped",
       "Activated",
       54,
       true,
       "",
       0,
       "Activated",
       "DeployedInOnDemandMode",
       {}},
      {"install failed", "InstallFailed", 54, true, "", 0, "InstallFailed", "", {dependency}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& ris = start("OS Administrator", "Idle", "Idle");
    // Changed after start(), which does not read the inventory, so the executor's own read finds
    // the two failed components.
    Json::Value inventory = rest_->read("/redfish/v1/Systems/1/tarnquill/systeminventory");
    inventory["HasFailedDependencies"] = true;
    inventory["FailedDependencyComponents"][0]["ComponentFileName"] = "a.bin";
    inventory["FailedDependencyComponents"][1]["ComponentFileName"] = "b.bin";
    rest_->seed("/redfish/v1/Systems/1/tarnquill/systeminventory",
                Json::writeString(Json::StreamWriterBuilder(), inventory));
    Json::Value settings = rest_->read(kSettingsPath);
    // Emptied so that a mode found afterwards can only have been written by the call under test.
    settings["InstallOrStageOccurredViaMode"] = "";
    rest_->seed(kSettingsPath, Json::writeString(Json::StreamWriterBuilder(), settings));
    // An empty fault string means that no PATCH is refused in this case.
    if (*c.fault) rest_->queueFault("PATCH", c.fault, 500, -1);
    TestExecutor executor(false, &ris);
    EXPECT_EQ(executor.updateRequestStatus(c.state, c.code, {}, c.skipDependencies, {}, QString()), c.result);
    // Lifts the refusal before the result is read and before the next case starts.
    rest_->clear();
    const Json::Value after = rest_->read(kSettingsPath);
    EXPECT_EQ(after["RequestStatus"].asString(), c.requestStatus);
    EXPECT_EQ(after["InstallOrStageOccurredViaMode"].asString(), c.viaMode);
    std::vector<std::string> ids;
    // Blank places are skipped, so an expected empty list means that no message was written, not
    // that the array has no entries.
    for (const Json::Value& m : after["AdditionalMessageIDs"])
      if (!m["MessageID"].asString().empty()) ids.push_back(m["MessageID"].asString());
    EXPECT_EQ(ids, c.ids);
    if (!c.ids.empty()) {
      // Both component names travel as one argument joined by a comma, not as two arguments.
      EXPECT_EQ(after["AdditionalMessageIDs"][0]["MessageArgs"][0].asString(), "a.bin,b.bin");
    }
  }
  TestExecutor executor(false, cache_.get());
  rest_->clearRequests();
  // An empty list is answered with 1 before any request is made, not even a read.
  EXPECT_EQ(executor.setAdditionalMessages({}), 1);
  EXPECT_TRUE(rest_->requests().empty());
}

// The product's whole task list goes back to the console, or nothing for an index out of range.
TEST_F(Push, TaskSettingsGoBackToTheConsoleWhole) {
  const std::string task = quilltest::ValidTask();
  struct Case {
    const char* name;
    int index;
    int result;
    Json::ArrayIndex consoleTasks;
  };
  // The index is only checked against the product's two tasks and does not select one: 0 and 1
  // both send the whole list. With -1 or 2 the console keeps its single seeded entry. The
  // succeeding cases stand first because the loop never clears the log, where "Nothing to sync"
  // would still be found.
  const Case cases[] = {
      {"first", 0, 0, 2}, {"last", 1, 0, 2}, {"negative", -1, 1, 1}, {"past the end", 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& ris = start("OS Administrator", "Idle", "Idle");
    // start() does not load the task lists, so pages seeded now are the ones the sync reads.
    rest_->seed("/redfish/v1/Systems/1/tarnquill/tasksettings",
                R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/tasksettings","TaskSettings":[)" + task +
                    "," + task + "]}");
    // An invalid console list is not copied into the product's on load.
    rest_->seed("/redfish/v1/Systems/1/tarnserversettings/tasksettings",
                R"({"TaskSettings":[{"Properties":{}}]})");
    EXPECT_EQ(ris.syncTaskSettingsToHelm(c.index), c.result);
    EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnserversettings/tasksettings")["TaskSettings"].size(),
              c.consoleTasks);
    EXPECT_EQ(log_->contains(QStringLiteral("Nothing to sync")), c.result != 0);
  }
}

}  // namespace
