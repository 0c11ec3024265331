// The schedule model and the copy of a console request into the product's Settings,
// against the simulated controller: the schedule status texts the controller receives,
// the controller clock read with its retries, the validation of the console's settings,
// the request copy in its comparing and plain forms, the installation options and the
// schedule status decided from the console's state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "global.h"
#include "mirarest.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"

namespace {

// These paths address the simulated controller's pages directly, so a test can seed or read a page
// without going through the product's cache.
const char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
const char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
const char kBaseline[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
const char kDateTime[] = "/redfish/v1/Managers/1/DateTime";

const char kServerSettings[] = "TarnServerSettings";

std::string MessageId(int code) {
  QString id;
  CGlobal::buildMessageId(code, id);
  return id.toStdString();
}

class HelmSync : public quilltest::RestAdapterCase {
 protected:
  // The Settings page is saved here, before a test changes it, because start() rebuilds the page
  // from this copy for every row.
  void SetUp() override {
    RestAdapterCase::SetUp();
    adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
    registeredSettings_ = rest_->read(kSettingsPath);
  }
  // The cache was given a raw pointer to the adapter, so it has to go first; the base fixture is
  // taken down after both.
  void TearDown() override {
    cache_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }
  // A new process's view with the console settings given (empty: none), the product's
  // RequestStatus and Schedule seeded, and the request log cleared.
  CRISInterface& start(const std::string& console, const std::string& requestStatus = "Idle",
                       bool kestrel = false, const Json::Value& schedule = Json::Value()) {
    rest_->clear();
    // Every row starts from the registered page, whatever an earlier row wrote.
    Json::Value settings = registeredSettings_;
    // The extra members are merged before RequestStatus and Schedule, so the arguments of start()
    // win when extraSettings_ holds the same names.
    for (const std::string& name : extraSettings_.getMemberNames()) settings[name] = extraSettings_[name];
    settings["RequestStatus"] = requestStatus;
    if (!schedule.isNull()) settings["Schedule"] = schedule;
    rest_->seed(kSettingsPath, settings.toStyledString());
    // With no console text the baseline page is not seeded and its GET requests are answered with
    // 404, which leaves the console name space unreadable.
    if (console.empty())
      rest_->queueFault("GET", "*/firmwaredriverbaselinesettings", 404, -1);
    else
      rest_->seed(kBaseline, console);
    // Each call destroys the interface of the call before, so a reference returned earlier must
    // not be used after the next start().
    cache_.reset(new CRISInterface(adapter_.get(), kestrel));
    cache_->ensureNameSpaceLoaded(kServerSettings);
    cache_->ensureNameSpaceLoaded("Settings");
    // The two loads above send their own reads. Dropping them here means that whatever a test
    // finds in the request log was caused by the calls it makes itself.
    rest_->clearRequests();
    return *cache_;
  }
  // The Settings properties written, in order, one name per PATCH body member.
  std::vector<std::string> settingsWrites() const {
    // The order between requests is the order of sending. Names from one body come in JsonCpp's
    // member order, so the list shows a true write order only as far as the product sends one
    // property per PATCH.
    std::vector<std::string> names;
    for (const auto& r : rest_->requests()) {
      if (r.method == "GET") continue;
      // The path is compared without regard to case and with its closing slash. A write to any
      // other page is listed as method and path, so an unexpected write breaks a comparison with
      // the expected names instead of going unnoticed.
      if (QString::fromStdString(r.path).compare("/redfish/v1/systems/1/tarnquill/settings/",
                                                 Qt::CaseInsensitive) != 0) {
        names.push_back(r.method + " " + r.path);
        continue;
      }
      for (const std::string& name : r.body.getMemberNames()) names.push_back(name);
    }
    return names;
  }
  // This reads the page at the simulated controller, not the interface's cached copy, so it shows
  // what really arrived there.
  Json::Value settings() const { return rest_->read(kSettingsPath); }

  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> cache_;
  Json::Value registeredSettings_;
  Json::Value extraSettings_;  // merged into the Settings page by start()
};

// A console page from its parts; empty parts are left out.
struct Console {
  // The defaults describe a valid pending request for an online firmware-only install; a test
  // changes just the parts its row is about.
  std::string state = "Pending";
  std::string installType = "FirmwareOnly";
  std::string extra;         // more top-level members, JSON text with a leading comma
  std::string installExtra;  // more InstallState members, likewise
  std::string schedule = R"({"DateTime":"2026-02-01T08:00:00Z","ScheduleOptions":"StageImmediately"})";
  // The page is put together as text so that a row can hold members of the wrong type or unknown
  // names. installExtra lands inside InstallState, before its closing brace, and extra lands at
  // the top level, so both need their own leading comma: `,"Progress":3` becomes one more member
  // of InstallState.
  std::string text() const {
    std::string page = R"({"InstallType":")" + installType +
                       R"(","ForceInstall":false,"BaselineUri":"http://appliance/baseline.iso",)" +
                       R"("EnableMiraQueuedUpdates":true,"InstallState":{"State":")" + state +
                       R"(","MessageID":"Helm.1.0.Pending")" + installExtra + "}";
    // An empty schedule leaves InstallSchedule out altogether, which is not the same as sending an
    // empty object.
    if (!schedule.empty()) page += R"(,"InstallSchedule":)" + schedule;
    return page + extra + "}";
  }
};

// This is the product's own Schedule object, with all six members, unlike the console's
// InstallSchedule, which by default has just a time and an option. An empty option is kept as an
// empty string, not left out.
Json::Value ScheduleObject(const std::string& options) {
  Json::Value s;
  s["DateTime"] = "2026-02-01T08:00:00Z";
  s["ScheduleOptions"] = options;
  s["ScheduleType"] = "";
  s["Recurrence"] = 1;
  s["ScheduledDelayedDateTime"] = "";
  s["ScheduleStatus"] = "Idle";
  return s;
}

TEST_F(HelmSync, TheScheduleStatusReachesTheControllerAsItsShortText) {
  struct Case {
    int number;
    const char* name;  // in the log
    const char* text;  // at the controller
    bool active;
  };
  // Statuses 2, 4, 5 and 6 all reach the controller as "Waiting", so the text cannot be turned
  // back into a number. Numbers outside 1 to 8 are shown as "Idle" and inactive, but
  // getScheduleStatus still returns the number that was set, as the rows for 0 and 9 demand.
  const Case cases[] = {
      {1, "Idle", "Idle", false},
      {2, "Pending", "Waiting", true},
      {3, "CouldNotHonor", "Missed", false},
      {4, "WaitingForStageAndDeploy", "Waiting", true},
      {5, "WaitingForRetryStageAndDeploy", "Waiting", true},
      {6, "WaitingForDeploy", "Waiting", true},
      {7, "ScheduleDeployInProgress", "In Progress", true},
      {8, "Completed", "Completed", false},
      {0, "Idle", "Idle", false},
      {9, "Idle", "Idle", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Start from a status whose text differs, so every row sends.
    const int before = std::string(c.text) == "Completed" ? 1 : 8;
    Json::Value schedule = ScheduleObject("StageImmediately");
    // The seeded text has to agree with the choice above: the "Completed" row starts from "Idle"
    // and the other rows start from "Completed".
    schedule["ScheduleStatus"] = before == 1 ? "Idle" : "Completed";
    CRISInterface& cache = start("", "Idle", false, schedule);
    cache.setScheduleStatus(c.number);
    EXPECT_EQ(cache.getScheduleStatus(), c.number);
    EXPECT_EQ(CRISInterface::scheduleStatusToString(c.number).toStdString(), c.name);
    EXPECT_EQ(cache.getScheduleStatusText().toStdString(), c.text);
    EXPECT_EQ(cache.isScheduleActive(), c.active);
    EXPECT_TRUE(log_->contains(QStringLiteral("Setting Schedule state = %1.").arg(c.name)));
    // The status has no PATCH of its own; the whole Schedule object is sent as one property, which
    // is why its other members are checked below.
    EXPECT_EQ(settingsWrites(), std::vector<std::string>{"Schedule"});
    const Json::Value written = settings()["Schedule"];
    EXPECT_EQ(written["ScheduleStatus"].asString(), c.text);
    // The rest of the object goes back as it was.
    EXPECT_EQ(written["DateTime"].asString(), "2026-02-01T08:00:00Z");
    EXPECT_EQ(written["ScheduleOptions"].asString(), "StageImmediately");
  }
}

// The status number lives in the interface and changes even when Settings has no Schedule to carry
// it. Number 3 then appears in the log as its controller text, "Missed", and no Schedule is
// created just to hold it.
TEST_F(HelmSync, WithoutAScheduleOnlyTheNumberChanges) {
  CRISInterface& cache = start("");
  cache.setScheduleStatus(3);
  EXPECT_EQ(cache.getScheduleStatus(), 3);
  EXPECT_TRUE(settingsWrites().empty());
  EXPECT_FALSE(settings().isMember("Schedule"));
  EXPECT_TRUE(log_->contains("Schedule is null in Quill settings unable to set status = Missed."));
}

TEST_F(HelmSync, TheScheduleOptionAndTimeComeFromTheCachedSettings) {
  struct Case {
    const char* name;
    Json::Value schedule;  // null: none
    const char* option;
    const char* dateTime;
  };
  Json::Value emptyOption = ScheduleObject("");
  // An absent schedule and an empty option both fall back to the same default option, while the
  // time is read on its own and survives an empty option.
  const Case cases[] = {
      {"no schedule", Json::Value(), "StageImmediatelyAndRetryAtDeployTime", ""},
      {"empty option", emptyOption, "StageImmediatelyAndRetryAtDeployTime", "2026-02-01T08:00:00Z"},
      {"option given", ScheduleObject("StageAlongWithDeploy"), "StageAlongWithDeploy",
       "2026-02-01T08:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = start("", "Idle", false, c.schedule);
    EXPECT_EQ(cache.getScheduleOption().toStdString(), c.option);
    EXPECT_EQ(cache.getScheduleDateTime().toStdString(), c.dateTime);
    // Neither read asks the controller.
    EXPECT_TRUE(rest_->requests().empty());
  }
  // Before Settings is loaded there is nothing to read, and nothing is loaded.
  CRISInterface fresh(adapter_.get(), false);
  // Earlier traffic is dropped here so that the empty log below speaks for the two getters alone.
  rest_->clearRequests();
  EXPECT_EQ(fresh.getScheduleOption().toStdString(), "StageImmediatelyAndRetryAtDeployTime");
  EXPECT_EQ(fresh.getScheduleDateTime().toStdString(), "");
  EXPECT_TRUE(rest_->requests().empty());
}

TEST_F(HelmSync, TheControllerTimeIsAskedUpToThreeTimes) {
  struct Case {
    int failures;
    const char* expected;
    size_t reads;
    int retryLines;
    qint64 sleptMs;
  };
  // A wait comes only between tries, so three failures cost two waits, 2 x 10000 = 20000 ms, and
  // the third failure ends in an empty time without another wait. Two failures sleep just as long
  // but still end with the time, because the third read succeeds.
  const Case cases[] = {
      {0, "2026-01-05T10:00:00+00:00", 1, 0, 0},
      {1, "2026-01-05T10:00:00+00:00", 2, 1, 10000},
      {2, "2026-01-05T10:00:00+00:00", 3, 2, 20000},
      {3, "", 3, 2, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    // The faults are queued after start() because start() clears the simulated controller first.
    CRISInterface& cache = start("");
    // An answer without the time: one read, no transport retry.
    if (c.failures)
      rest_->queueFault("GET", "*/Managers/1/DateTime", 200, c.failures, R"({"Id":"DateTime"})");
    // The log and the clock run on from row to row, so each row is judged by the difference from
    // these starting values.
    const int retriesBefore = log_->count("will retry after 10 seconds again.");
    const int failuresBefore = log_->count("Try # 3 was unsuccessful");
    const qint64 sleptBefore = clock_->sleptMilliseconds();
    EXPECT_EQ(cache.getMiraDateTime().toStdString(), c.expected);
    // Each comparison adds 0 or 1, so this counts the requests whose path begins with the clock's
    // path, in whatever letter case the product writes it.
    size_t reads = 0;
    for (const auto& r : rest_->requests())
      reads += QString::fromStdString(r.path).startsWith(kDateTime, Qt::CaseInsensitive);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(log_->count("will retry after 10 seconds again.") - retriesBefore, c.retryLines);
    EXPECT_EQ(log_->count("Try # 3 was unsuccessful") - failuresBefore, c.failures == 3 ? 1 : 0);
    EXPECT_EQ(clock_->sleptMilliseconds() - sleptBefore, c.sleptMs);
  }
  EXPECT_TRUE(
      log_->contains("Try # 1 was unsuccessful to get the current Mira DateTime, will retry after 10 "
                     "seconds again."));
  EXPECT_TRUE(
      log_->contains("Successfully retrieved the Mira DateTime, Current Mira DateTime = "
                     "2026-01-05T10:00:00+00:00."));
}

TEST_F(HelmSync, TheValidationRefusesWhatTheProductDoesNotUnderstand) {
  struct Case {
    const char* name;
    Console console;
    int expected;
    const char* refusal;  // the error line; empty: none
  };
  // The arguments follow the order state, top-level extras, InstallState extras, install type. The
  // two extras are easy to swap, and a swap moves the member to the other level, where different
  // names are accepted.
  auto with = [](const char* state, const char* extra, const char* installExtra, const char* type) {
    Console c;
    c.state = state;
    c.extra = extra;
    c.installExtra = installExtra;
    c.installType = type;
    return c;
  };
  // The result is 0 for an accepted page and 1 for a refused one. A refusal names the offending
  // member, and adds "in InstallState" when it sits there; the closing newline in the expected
  // text ties the match to the end of the message. The last row's console is an ordinary one,
  // since its wrong type is put in by the loop.
  const Case cases[] = {
      {"a full request",
       with("Pending", R"(,"ApplianceUri":"a","Modified":"m","Name":"n","Type":"t")",
            R"(,"AdditionalMessageIDs":[],"InstalledStateTimestamp":"x",)"
            R"("InstallOrStageOccurredViaMode":"StagedInAutoMode")",
            "FirmwareAndOSDrivers"),
       0, ""},
      // The copy reads these two: the validation must not refuse them.
      {"wait time at the top", with("Pending", R"(,"WaitTimeInSeconds":30)", "", "FirmwareOnlyOffline"), 0,
       ""},
      {"messages at the top", with("Pending", R"(,"AdditionalMessageIDs":[])", "", "FirmwareOnly"), 0, ""},
      // The spelling the product itself uses and the copy reads.
      {"ActivateFailed", with("ActivateFailed", "", "", "FirmwareOnly"), 0, ""},
      {"ActivationFailed", with("ActivationFailed", "", "", "FirmwareOnly"), 1,
       "Quill cannot understand member State in InstallState on tarnserversettings\n"},
      {"unknown state", with("Idle", "", "", "FirmwareOnly"), 1,
       "Quill cannot understand member State in InstallState on tarnserversettings\n"},
      {"unknown install member", with("Pending", "", R"(,"Progress":3)", "FirmwareOnly"), 1,
       "Quill cannot understand member Progress in InstallState on tarnserversettings\n"},
      {"unknown install type", with("Pending", "", "", "Everything"), 1,
       "Quill cannot understand member InstallType on tarnserversettings\n"},
      {"unknown member", with("Pending", R"(,"Colour":"red")", "", "FirmwareOnly"), 1,
       "Quill cannot understand member Colour on tarnserversettings\n"},
      {"ForceInstall as text", with("Pending", "", "", "FirmwareOnly"), 1,
       "Quill cannot understand member ForceInstall on tarnserversettings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = c.console.text();
    // Console can only write ForceInstall as a boolean, so this row edits the finished text. The
    // 20 characters replaced are the quoted name (14), the colon (1) and false (5).
    if (std::string(c.name) == "ForceInstall as text")
      page.replace(page.find("\"ForceInstall\":false"), 20, "\"ForceInstall\":\"no\"");
    CRISInterface& cache = start(page);
    // An accepted row has no refusal text to look for, so its count is skipped here and again
    // below.
    const int refusalsBefore = *c.refusal ? log_->count(c.refusal) : 0;
    EXPECT_EQ(cache.validateServerSettings(), c.expected);
    if (*c.refusal) {
      EXPECT_EQ(log_->count(c.refusal) - refusalsBefore, 1);
    }
    // The validation has to work from the name space already loaded; a read or write of its own
    // would show up here.
    EXPECT_TRUE(rest_->requests().empty());
  }
}

// The write list is compared exactly, so a property that is sent needlessly, left out or sent in
// another order fails the row. Properties that already hold the wanted value are not sent, which
// is why the same copy can give a shorter list from another starting page.
TEST_F(HelmSync, AConsoleRequestIsCopiedIntoSettings) {
  struct Case {
    const char* name;
    Console console;
    const char* productState;
    bool compare;
    bool kestrel;
    std::vector<std::string> writes;  // Settings properties, in order
    const char* requestStatus;        // at the controller after
    const char* logLine;              // must be logged; empty: none
  };
  // MessageID is "" on the registered page already, so the plain form does not send it.
  const std::vector<std::string> plainCopy = {"EnableMiraQueuedUpdates",
                                              "RequestStatus",
                                              "IgnoreWarnings",
                                              "UriBaseline",
                                              "UriBaselineVersion",
                                              "AdditionalMessageIDs",
                                              "InstallOrStageOccurredViaMode",
                                              "InstallationOptions",
                                              "OperationMode",
                                              "Schedule"};
  auto console = [](const char* state, const char* type = "FirmwareOnly", const char* extra = "") {
    Console c;
    c.state = state;
    c.installType = type;
    c.extra = extra;
    return c;
  };
  // The plain form copies a request only while the console says Pending. The comparing form copies
  // when the console state differs from RequestStatus: Staged against Idle is copied, Pending
  // against Pending is not. Idle on the console is not copied even when the two differ. An
  // uninitialised console, or an offline request to an online agent, stops before
  // EnableMiraQueuedUpdates and leaves just the schedule. The comparing form sends MessageID but
  // not UriBaseline.
  const Case cases[] = {
      {"pending request, plain form", console("Pending"), "Idle", false, false, plainCopy, "Pending",
       "Successfully set the requestStatus in Quill settings to Pending"},
      {"pending twice, comparing form",
       console("Pending"),
       "Pending",
       true,
       false,
       {"Schedule"},
       "Pending",
       "Not syncing the values from Helm, as the State in Quill Settings and Helm namespace are same."},
      {"pending twice, plain form",
       console("Pending"),
       "Pending",
       false,
       false,
       {"EnableMiraQueuedUpdates", "IgnoreWarnings", "UriBaseline", "UriBaselineVersion",
        "AdditionalMessageIDs", "InstallOrStageOccurredViaMode", "InstallationOptions", "OperationMode",
        "Schedule"},
       "Pending",
       ""},
      {"staged while idle, comparing form",
       console("Staged"),
       "Idle",
       true,
       false,
       {"EnableMiraQueuedUpdates", "RequestStatus", "IgnoreWarnings", "UriBaselineVersion", "MessageID",
        "AdditionalMessageIDs", "InstallationOptions", "OperationMode", "Schedule"},
       "Staged",
       ""},
      {"staged while idle, plain form",
       console("Staged"),
       "Idle",
       false,
       false,
       {"EnableMiraQueuedUpdates", "Schedule"},
       "Idle",
       "Could not sync the values as OS Settings State is: Staged"},
      {"console idle",
       console("Idle"),
       "Pending",
       true,
       false,
       {"EnableMiraQueuedUpdates", "Schedule"},
       "Pending",
       "Could not sync the values as OS Settings State is: Idle"},
      {"console uninitialised", console("Uninitialized"), "Idle", false, false, {"Schedule"}, "Idle", ""},
      {"offline request, online agent",
       console("Pending", "FirmwareOnlyOffline"),
       "Idle",
       false,
       false,
       {"Schedule"},
       "Idle",
       "Not syncing the values from Helm, as Environment is Online but the request is Offline"},
      {"offline request, KESTREL",
       console("Pending", "FirmwareOnlyOffline", R"(,"WaitTimeInSeconds":45)"),
       "Idle",
       false,
       true,
       // OperationMode is "Offline" on the registered page already.
       {"EnableMiraQueuedUpdates", "RequestStatus", "IgnoreWarnings", "UriBaseline", "UriBaselineVersion",
        "AdditionalMessageIDs", "InstallOrStageOccurredViaMode", "InstallationOptions", "WaitTimeInSeconds",
        "Schedule"},
       "Pending",
       "Mira Interface : Set the Operation mode to Offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No Schedule is seeded, so a status change during the copy has no object to travel in, and
    // each list holds a single "Schedule", the copied one.
    CRISInterface& cache = start(c.console.text(), c.productState, c.kestrel);
    const int linesBefore = *c.logLine ? log_->count(c.logLine) : 0;
    // Success does not mean that the request was copied; the rows that skip the copy return it
    // too, so the writes and the log line tell the cases apart.
    EXPECT_EQ(cache.syncSettingsFromHelm(c.compare), ResultCode::kSuccess);
    EXPECT_EQ(settingsWrites(), c.writes);
    const Json::Value s = settings();
    EXPECT_EQ(s["RequestStatus"].asString(), c.requestStatus);
    if (*c.logLine) {
      EXPECT_EQ(log_->count(c.logLine) - linesBefore, 1);
    }
    // The schedule goes in every form.
    EXPECT_EQ(s["Schedule"]["DateTime"].asString(), "2026-02-01T08:00:00Z");
    // The console's schedule has no Recurrence, so the 1 has to be filled in by the copy.
    EXPECT_EQ(s["Schedule"]["Recurrence"].asInt(), 1);
  }
}

TEST_F(HelmSync, TheCopiedRequestCarriesTheConsolesValues) {
  struct Case {
    const char* name;
    bool compare;
    const char* baseline;  // the console's BaselineUri, JSON
    const char* uriBaseline;
    const char* messageId;
    const char* messages;  // AdditionalMessageIDs in Settings, as JSON text
  };
  // The two forms read different places. The plain form takes the message list from InstallState
  // and empties MessageID; the comparing form takes the list from the top level and the MessageID
  // from InstallState. A baseline that is empty or holds the text "null" becomes "None" in the
  // plain form, while the comparing form leaves UriBaseline as it was.
  const Case cases[] = {
      {"plain form", false, R"("http://appliance/b.iso")", "http://appliance/b.iso", "",
       R"([{"MessageID":"Inner.1"}])"},
      {"plain form, baseline null text", false, R"("null")", "None", "", R"([{"MessageID":"Inner.1"}])"},
      {"plain form, baseline empty", false, R"("")", "None", "", R"([{"MessageID":"Inner.1"}])"},
      {"comparing form", true, R"("http://appliance/b.iso")", "None", "Helm.1.0.Pending",
       R"([{"MessageID":"Top.1"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    // The two lists carry different ids, so the id that arrives in Settings shows which list was
    // read.
    console.extra = std::string(R"(,"AdditionalMessageIDs":[{"MessageID":"Top.1"}])");
    console.installExtra = R"(,"AdditionalMessageIDs":[{"MessageID":"Inner.1"}])";
    std::string page = console.text();
    // The 31 characters replaced are the 29 of the address and its two quotes, which is why each
    // row's baseline brings its own quotes.
    page.replace(page.find(R"("http://appliance/baseline.iso")"), 31, c.baseline);
    // These stale values are set before start() merges them into the page, so the empty results
    // below prove that the copy cleared them and did not just find them empty.
    extraSettings_["UriBaselineVersion"] = "1.0";
    extraSettings_["MessageID"] = "Old.1";
    CRISInterface& cache = start(page, "Idle");
    EXPECT_EQ(cache.syncSettingsFromHelm(c.compare), ResultCode::kSuccess);
    const Json::Value s = settings();
    EXPECT_EQ(s["UriBaseline"].asString(), c.uriBaseline);
    EXPECT_EQ(s["UriBaselineVersion"].asString(), "");
    EXPECT_EQ(s["MessageID"].asString(), c.messageId);
    Json::Value messages;
    Json::Reader().parse(c.messages, messages);
    EXPECT_EQ(s["AdditionalMessageIDs"].size(), 1u);
    EXPECT_EQ(s["AdditionalMessageIDs"][0]["MessageID"], messages[0]["MessageID"]);
    EXPECT_TRUE(s["IgnoreWarnings"].asBool());
    EXPECT_TRUE(s["EnableMiraQueuedUpdates"].asBool());
    // The registered page says "Offline", so "Online" here can come only from the copy.
    EXPECT_EQ(s["OperationMode"].asString(), "Online");
    // The default install type sets FirmwareOnly, and ForceInstall being false keeps Rewrite off.
    EXPECT_TRUE(s["InstallationOptions"]["FirmwareOnly"].asBool());
    EXPECT_FALSE(s["InstallationOptions"]["Rewrite"].asBool());
  }
}

TEST_F(HelmSync, WithoutAConsoleRequestNothingIsWritten) {
  struct Case {
    const char* name;
    std::string console;  // empty: unreadable
    const char* logLine;
  };
  // The second page does have EnableMiraQueuedUpdates, yet without an InstallState even that is
  // not copied. An unreadable console fails the same way but has no log line to check.
  const Case cases[] = {
      {"console unreadable", "", ""},
      {"no install state", R"({"InstallType":"FirmwareOnly","EnableMiraQueuedUpdates":true})",
       "Could not get Install state from Helm namespace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = start(c.console);
    const int before = *c.logLine ? log_->count(c.logLine) : 0;
    EXPECT_EQ(cache.syncSettingsFromHelm(true), ResultCode::kFailure);
    EXPECT_EQ(cache.syncSettingsFromHelm(false), ResultCode::kFailure);
    // No new read of the console either.
    EXPECT_TRUE(rest_->requests().empty());
    if (*c.logLine) {
      // One line is expected from each of the two calls, so both forms must report the lack of an
      // install state.
      EXPECT_EQ(log_->count(c.logLine) - before, 2);
    }
  }
}

TEST_F(HelmSync, InstallationOptionsFollowForceInstallAndTheInstallType) {
  struct Case {
    const char* force;  // JSON; empty: missing
    const char* type;
    bool rewrite, downgrade, firmwareOnly, softwareOnly;
  };
  // ForceInstall drives Rewrite and Downgrade, and a missing value counts as false.
  // FirmwareAndOSDrivers sets both FirmwareOnly and SoftwareOnly when forced and neither when not.
  // The install type is matched without regard to case. An unknown type switches all four off,
  // even when the install is forced.
  const Case cases[] = {
      {"false", "FirmwareOnly", false, false, true, false},
      {"", "FirmwareOnlyOffline", false, false, true, false},
      {"false", "FirmwareAndOSDrivers", false, false, false, false},
      {"true", "FirmwareOnly", true, true, true, false},
      {"true", "firmwareonlyoffline", true, true, true, false},
      {"true", "FirmwareAndOSDrivers", true, true, true, true},
      {"true", "Everything", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.force) + " " + c.type);
    CHIntent server;
    server.setString(QStringLiteral("InstallType"), c.type);
    // An empty text leaves the attribute out, which tests a missing ForceInstall and not one set
    // to false.
    if (*c.force) server.setBool(QStringLiteral("ForceInstall"), std::string(c.force) == "true");
    const HSharedPtr options(new CHIntent);
    options->setBool(QStringLiteral("SoftwareOnly"), true);  // a stale value is cleared
    EXPECT_EQ(CRISInterface::installTypeToOptions(server, options), 0);
    bool ok = false;
    EXPECT_EQ(options->getBool("Rewrite", ok), c.rewrite);
    EXPECT_EQ(options->getBool("Downgrade", ok), c.downgrade);
    EXPECT_EQ(options->getBool("FirmwareOnly", ok), c.firmwareOnly);
    EXPECT_EQ(options->getBool("SoftwareOnly", ok), c.softwareOnly);
    // Options that are off must be written as false and not left out, so all four are present for
    // every install type.
    EXPECT_EQ(options->attributeNames().size(), 4);
  }
}

TEST_F(HelmSync, TheScheduleStatusFollowsTheConsoleState) {
  // The ids are built from their codes so that they match whatever form the product gives them. In
  // the rows below the first leads to status 3 and the second to status 5.
  const std::string missed = MessageId(63);
  const std::string retry = MessageId(70);
  struct Case {
    const char* state;
    const char* via;
    const char* option;
    const char* dateTime;  // the console's schedule time; the controller says 2026-01-05T10:00:00+00:00
    std::string id;        // one additional message id
    bool selfUpdate;
    int expected;  // the status before is 8 (Completed)
  };
  const char* later = "2026-02-01T08:00:00Z";
  // A staged request with the retry option moves from 6 to 7 once its time is a whole minute past:
  // the controller says 10:00:00, so 09:59:00 gives 7 and 09:59:30 still gives 6. With
  // StageAlongWithDeploy it gives 7 although the time lies ahead. Installing needs
  // DeployedInAutoMode or a self update to give 7. The status beforehand is 8, so rows expecting 8
  // also cover a status left as it was.
  const Case cases[] = {
      {"Pending", "", "StageAlongWithDeploy", later, "", false, 4},
      {"Pending", "", "StageImmediately", later, "", false, 2},
      {"Staging", "", "StageAlongWithDeploy", later, "", false, 4},
      {"Staged", "", "StageImmediately", later, "", false, 6},
      {"Staged", "StagedInAutoMode", "StageAlongWithDeploy", later, "", false, 7},
      {"Staged", "StagedInAutoMode", "StageImmediatelyAndRetryAtDeployTime", "2026-01-05T09:59:00+00:00", "",
       false, 7},
      // Thirty seconds past is no whole minute yet.
      {"Staged", "StagedInAutoMode", "StageImmediatelyAndRetryAtDeployTime", "2026-01-05T09:59:30+00:00", "",
       false, 6},
      {"Staging", "StagedInAutoMode", "StageImmediatelyAndRetryAtDeployTime", later, "", false, 6},
      {"StageFailed", "", "StageImmediately", later, "", false, 8},
      {"StageFailed", "StagedInAutoMode", "StageImmediately", later, "", false, 3},
      {"StageFailed", "StagedInAutoMode", "StageAlongWithDeploy", later, "", false, 8},
      {"Scheduled", "", "StageImmediately", later, missed, false, 3},
      {"Scheduled", "", "StageImmediately", later, retry, false, 5},
      {"Scheduled", "", "StageImmediately", later, "", false, 6},
      {"Installing", "DeployedInAutoMode", "StageImmediately", later, "", false, 7},
      {"Installing", "", "StageImmediately", later, "", true, 7},
      {"Installing", "", "StageImmediately", later, "", false, 8},
      {"InstallFailed", "DeployedInAutoMode", "StageImmediately", later, "", false, 8},
      {"Activated", "", "StageImmediately", later, "", true, 8},
      {"ActivateFailed", "", "StageImmediately", later, missed, false, 3},
      {"InstalledPendingReboot", "", "StageImmediately", later, retry, false, 5},
      {"Activating", "", "StageAlongWithDeploy", later, "", false, 4},
      {"InstallFailed", "", "StageImmediately", later, "", false, 6},
      {"ScheduleFailed", "", "StageImmediately", later, "", false, 3},
      {"Idle", "", "StageImmediately", later, "", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.via + " " + c.option + " " + c.dateTime + " " + c.id);
    // The root page is read back and seeded again for each row, so the flag has to be taken off as
    // well as set, or a self update would carry over into the next row.
    Json::Value root = rest_->read(kRootPath);
    if (c.selfUpdate)
      root["IsSelfUpdate"] = true;
    else
      root.removeMember("IsSelfUpdate");  // the default page has none
    rest_->seed(kRootPath, root.toStyledString());
    Console console;
    console.state = c.state;
    console.schedule =
        std::string(R"({"DateTime":")") + c.dateTime + R"(","ScheduleOptions":")" + c.option + "\"}";
    // The list begins with an empty id, so the row's own id has to be found in the second entry.
    // Rows without an id thus hold two empty ones, which must not match anything.
    console.installExtra = std::string(R"(,"InstallOrStageOccurredViaMode":")") + c.via +
                           R"(","AdditionalMessageIDs":[{"MessageID":""},{"MessageID":")" + c.id + "\"}]";
    Json::Value before = ScheduleObject("StageImmediately");
    before["ScheduleStatus"] = "Completed";
    CRISInterface& cache = start(console.text(), "Idle", false, before);
    // The new interface gets its status number here, so that number and seeded text both stand at
    // Completed before the console state is applied.
    cache.setScheduleStatus(8);
    // The object starts empty and is filled by the call below, so the members checked afterwards
    // were all put there by syncScheduleFromHelm.
    const HSharedPtr schedule(new CHIntent);
    // The state is passed separately from the server settings, and the page holds the same one, so
    // the two agree in every row.
    cache.syncScheduleFromHelm(QString::fromLatin1(c.state), cache.getServerSettings(), schedule);
    EXPECT_EQ(cache.getScheduleStatus(), c.expected);
    bool ok = false;
    EXPECT_EQ(schedule->getString("ScheduleStatus", ok), cache.getScheduleStatusText());
    EXPECT_EQ(schedule->getString("DateTime", ok).toStdString(), c.dateTime);
    EXPECT_EQ(schedule->getString("ScheduleOptions", ok).toStdString(), c.option);
    EXPECT_EQ(schedule->getLongLong("Recurrence", ok), 1);
    // A changed status reaches the controller's schedule at once.
    EXPECT_EQ(settings()["Schedule"]["ScheduleStatus"].asString(),
              cache.getScheduleStatusText().toStdString());
  }
}

TEST_F(HelmSync, AConsoleWithoutAScheduleTimeResetsTheStatusWithoutAWrite) {
  // A schedule that is absent and one with an option but no time are treated alike: without a
  // DateTime the option is not used either.
  for (const char* schedule : {"", R"({"ScheduleOptions":"StageAlongWithDeploy"})"}) {
    SCOPED_TRACE(schedule);
    Console console;
    console.schedule = schedule;
    Json::Value before = ScheduleObject("StageImmediately");
    CRISInterface& cache = start(console.text(), "Pending", false, before);
    // This puts a status other than Idle in place, so the reset is visible. It also sends a
    // Schedule write of its own, since one is seeded, which is why the request log is cleared
    // next.
    cache.setScheduleStatus(6);
    rest_->clearRequests();
    const HSharedPtr written(new CHIntent);
    cache.syncScheduleFromHelm("Pending", cache.getServerSettings(), written);
    EXPECT_EQ(cache.getScheduleStatus(), 1);
    // A Schedule is present that could carry the new status, so an empty list shows that this
    // reset stays local, unlike the status changes in the test above.
    EXPECT_TRUE(settingsWrites().empty());
    bool ok = false;
    // Qt treats a null and an empty string as equal, so this holds whether the member is absent or
    // empty.
    EXPECT_EQ(written->getString("DateTime", ok), QString());
    EXPECT_EQ(written->getString("ScheduleOptions", ok), QString());
    EXPECT_EQ(written->getString("ScheduleStatus", ok), QStringLiteral("Idle"));
    // The two spaces before "Idle" are part of the logged text and have to be kept in step with
    // it.
    EXPECT_TRUE(log_->contains("Schedule State reset to  Idle"));
  }
}

// The console's resources stay the test's to change while the product runs: the
// console drops its request right after the product's first Settings write. The copy
// under way finishes from what it read; the next pass reads the console again and
// copies nothing more.
TEST_F(HelmSync, AConsoleChangeDuringACopyIsSeenByTheNextPass) {
  Console console;
  CRISInterface& cache = start(console.text(), "Idle");
  // The knob waits for the first PATCH of the Settings page and then merges its JSON into the
  // console page. It is a merge and not a replacement, as the MessageID that is still there below
  // shows.
  rest_->addKnob(std::string("redfish.after=PATCH */tarnquill/settings 1 ") + kBaseline +
                 R"( {"InstallState":{"State":"Idle"}})");
  EXPECT_EQ(cache.syncSettingsFromHelm(true), ResultCode::kSuccess);
  EXPECT_EQ(rest_->read(kBaseline)["InstallState"]["State"].asString(), "Idle");
  EXPECT_EQ(rest_->read(kBaseline)["InstallState"]["MessageID"].asString(), "Helm.1.0.Pending");
  // The console already says Idle by now, so Pending shows that the copy went on with the console
  // page it had loaded before its first write.
  EXPECT_EQ(settings()["RequestStatus"].asString(), "Pending");
  EXPECT_EQ(settings()["Schedule"]["ScheduleStatus"].asString(), "Waiting");

  rest_->clearRequests();
  // A sync does not read the console again by itself, so the cached name space has to be dropped
  // and loaded before the change can be seen.
  cache.invalidateNameSpace(kServerSettings);
  cache.ensureNameSpaceLoaded(kServerSettings);
  EXPECT_EQ(cache.syncSettingsFromHelm(true), ResultCode::kSuccess);
  // The status write of the new Idle status, then the whole schedule.
  EXPECT_EQ(settingsWrites(), (std::vector<std::string>{"Schedule", "Schedule"}));
  // An Idle console resets the schedule status but does not withdraw the request that was already
  // copied.
  EXPECT_EQ(settings()["RequestStatus"].asString(), "Pending");
  EXPECT_EQ(settings()["Schedule"]["ScheduleStatus"].asString(), "Idle");
  EXPECT_EQ(cache.getScheduleStatus(), 1);
}

}  // namespace
