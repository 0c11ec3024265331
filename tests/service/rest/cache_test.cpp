// The name-space cache against the simulated controller: what the first access of
// each name space asks the controller, the typed getters' errors, what a setter sends
// (and what it leaves after a failed send), the refresh with the requestor decision and
// the update mode decided from seeded task queues and console settings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mirarest.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "tarntoolslinuxservicemanager.h"
#include "updatemodeprint.h"

namespace {

// These spellings address the simulator's pages through seed() and read(). The request log holds
// paths as they were sent, such as /redfish/v1/systems/1/tarnquill/ with a small s and a closing
// slash, so the counts below spell them that way.
const char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
const char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
const char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";
const char kTasksPath[] = "/redfish/v1/Systems/1/tarnquill/tasksettings";
const char kBaseline[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
const char kHelmTasks[] = "/redfish/v1/Systems/1/tarnserversettings/tasksettings";
const char kQueue[] = "/redfish/v1/updateService/updatetaskqueue";
// Unlike the paths above, this one is matched against the request log, where the query is part of
// the path.
const char kExpanded[] = "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.";

// The registered Settings page with the properties the update mode reads.
std::string SettingsPage(bool queued, const std::string& messageId) {
  // The message is pasted in unescaped, so it must hold no quote or backslash. The text has to
  // begin with the opening brace, because a test inserts a further property at index 1.
  return std::string(R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/settings",)") +
         R"("@odata.type":"#QUILLSettings.v2_5_6.QUILLSettings","Id":"settings","UriBaseline":"None",)" +
         R"("AdditionalBaseline":"None","RequestStatus":"Idle","OperationMode":"Offline",)" +
         R"("RebootOptions":{"DelaySeconds":60,"RebootMessage":"Rebooting this server","Action":"IfNeeded"},)" +
         R"("RebootAllowed":true,"AdditionalMessageIDs":[],"EnableMiraQueuedUpdates":)" +
         (queued ? "true" : "false") + R"(,"MessageID":")" + messageId + R"("})";
}

// The count is taken from the list, so it agrees with the members: Complete and Pending give a
// count of 2 and two members, an empty list gives 0 and an empty array. A comma goes before every
// member but the first.
std::string QueuePage(const std::vector<std::string>& states) {
  std::string members;
  for (const std::string& s : states)
    members += (members.empty() ? "" : ",") + std::string(R"({"State":")") + s + "\"}";
  return R"({"Members@odata.count":)" + std::to_string(states.size()) + R"(,"Members":[)" + members + "]}";
}

// The state and the queued-updates switch are the two console values that the requestor and update
// mode decisions depend on, so they are the parameters and the rest is fixed.
std::string ConsolePage(const std::string& state, bool queued) {
  return R"({"InstallType":"FirmwareOnly","ForceInstall":false,"BaselineUri":"None","EnableMiraQueuedUpdates":)" +
         std::string(queued ? "true" : "false") + R"(,"InstallState":{"State":")" + state + R"("}})";
}

// A call that does not throw gives a fixed text instead of failing here, so a caller that compares
// two results must also rule that text out. An exception of another type passes through and fails
// the test.
std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// The default reader accepts a bare value at the top, so "90" or a quoted string parses as well as
// an object. EXPECT is used because ASSERT cannot stand in a function that returns a value; after
// a parse error the test is marked failed and the caller still gets a value.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

// The value got, or the text thrown.
std::string Outcome(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// The adapter is made once per test and the cache again for each case. The simulator's pages
// outlive both kinds of restart, so a case starts from what the earlier ones wrote unless it seeds
// the page itself.
class Cache : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
    cache_.reset(new CRISInterface(adapter_.get(), false));
  }
  // The cache holds a plain pointer to the adapter, so it has to go first, and both go before the
  // base class takes down what they talk to.
  void TearDown() override {
    cache_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }
  // A new process's view: nothing cached, faults and the request log cleared.
  CRISInterface& startOver() {
    // The seeded pages stay; several tests seed before their loop and rely on that. Faults that a
    // case needs must be queued after this call, and the reference returned is valid until the
    // next one, which destroys that cache.
    rest_->clear();
    rest_->clearRequests();
    cache_.reset(new CRISInterface(adapter_.get(), false));
    return *cache_;
  }
  std::vector<std::string> requestLines(bool writesOnly = false) const {
    std::vector<std::string> lines;
    for (const auto& r : rest_->requests())
      if (!writesOnly || r.method != "GET") lines.push_back(r.method + " " + r.path);
    return lines;
  }
  size_t count(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : rest_->requests()) n += r.method == method && r.path == path;
    return n;
  }

  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> cache_;
};

class FreshCache : public Cache {
 protected:
  // A registration moves the process into the program directory, which goes with the
  // host root: later cases must not run in a removed directory.
  void SetUp() override {
    // The directory has to be noted before the base set-up and restored after the base tear-down,
    // so that the value kept is the one from before any registration.
    workingDirectory_ = QDir::currentPath();
    Cache::SetUp();
  }
  void TearDown() override {
    Cache::TearDown();
    QDir::setCurrent(workingDirectory_);
  }
  QString workingDirectory_;
  // The simulator starts without the product's pages here, so the first read of the root is
  // answered with 404 and leads to a registration. The Cache tests start with the pages
  // registered.
  quilltest::SimulatorOptions simulatorOptions() const override {
    quilltest::SimulatorOptions o = quilltest::SimulatorOptions::WithConnection(4);
    o.settings = {"firmware=2.30", "stores.start=fresh"};
    return o;
  }
};

// One getInt() runs the whole chain: the root read answers 404, the provider is posted, the four
// pages are put and the registration files uploaded, then the root is read again with 200 and 60
// is returned from it. The list is compared whole, so a change in the order of the writes fails
// too.
TEST_F(FreshCache, TheFirstPollingIntervalReadRegistersTheProvider) {
  EXPECT_EQ(cache_->getInt("TARNQUILL", "PollingIntervalInMinutes"), 60);
  std::vector<std::string> expected = {
      "POST /redfish/v1/Providers/",
      "PUT /redfish/v1/systems/1/tarnquill/",
      "PUT /redfish/v1/systems/1/tarnquill/settings/",
      "PUT /redfish/v1/systems/1/tarnquill/systeminventory/",
      "PUT /redfish/v1/systems/1/tarnquill/tasksettings/",
  };
  const std::vector<std::string> uploads = quilltest::RegistrationUploads();
  expected.insert(expected.end(), uploads.begin(), uploads.end());
  EXPECT_EQ(requestLines(true), expected);
  const auto requests = rest_->requests();
  ASSERT_FALSE(requests.empty());
  // The failed and the successful root read enclose all the writes: the value comes from the
  // controller's page after registration, not from the defaults just sent.
  EXPECT_EQ(requests.front().method + " " + requests.front().path, "GET /redfish/v1/systems/1/tarnquill/");
  EXPECT_EQ(requests.front().status, 404);
  EXPECT_EQ(requests.back().method + " " + requests.back().path, "GET /redfish/v1/systems/1/tarnquill/");
  EXPECT_EQ(requests.back().status, 200);
  // The controller lists no entry of the product: its pages' 404s are standing answers,
  // each asked once, as is the 404 of the console's settings on a server it does not manage.
  EXPECT_FALSE(cache_->isServerSettingsAvailable());
  EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/"), 1u);
  // A standing 404 must not be treated as a passing failure, which would be tried again after a
  // pause.
  EXPECT_EQ(clock_->sleptInLongWaits(), 0);

  // Loaded once per process: later reads ask nothing.
  rest_->clearRequests();
  EXPECT_EQ(cache_->getString("TARNQUILL", "Mode"), "OnDemand");
  EXPECT_TRUE(rest_->requests().empty());

  // The default pages hold what the update mode reads: queued updates off.
  EXPECT_EQ(cache_->detectUpdateMode(), UpdateMode::kLegacy);
}

// What the first access of each product name space does with an empty page (204) or
// a failed read.
TEST_F(Cache, AProductNameSpaceLoadsOnceOrThrowsThePreconditionError) {
  struct Case {
    const char* name;
    // The numbers are kept as text so that one vector holds a whole fault, and are converted when
    // it is queued. A count of 1 faults a single request, while -1 keeps the fault until clear().
    std::vector<std::vector<std::string>> faults;  // method, pattern, status, count
    const char* key;
    bool throws;
    std::vector<std::string> writes;
  };
  // An empty answer means different things by page: Settings and the inventory are filled by
  // sending defaults, while tasksettings treats it as an error and writes nothing. When the
  // defaults are refused, the PUT is tried three times before the load throws, hence three equal
  // lines in that case.
  const Case cases[] = {
      {"registered root", {}, "TARNQUILL", false, {}},
      {"settings 204: defaults",
       {{"GET", "*/tarnquill/settings", "204", "1"}},
       "Settings",
       false,
       {"PUT /redfish/v1/systems/1/tarnquill/settings/"}},
      {"settings 204, defaults refused",
       {{"GET", "*/tarnquill/settings", "204", "1"}, {"PUT", "*/tarnquill/settings", "500", "-1"}},
       "Settings",
       true,
       {"PUT /redfish/v1/systems/1/tarnquill/settings/", "PUT /redfish/v1/systems/1/tarnquill/settings/",
        "PUT /redfish/v1/systems/1/tarnquill/settings/"}},
      {"inventory 204: default record",
       {{"GET", "*/tarnquill/systeminventory", "204", "1"}},
       "SystemInventory",
       false,
       {"PUT /redfish/v1/systems/1/tarnquill/systeminventory/"}},
      {"tasksettings 204 is a failure",
       {{"GET", "*/tarnquill/tasksettings", "204", "1"}},
       "tasksettings",
       true,
       {}},
      {"root unreadable", {{"GET", "*/tarnquill", "500", "-1"}}, "TARNQUILL", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    for (const auto& f : c.faults) rest_->queueFault(f[0], f[1], std::stoi(f[2]), std::stoi(f[3]));
    if (c.throws) {
      // The diagnosis of why the controller cannot be used, as the adapter gives it.
      const std::string text = ThrownText([&] { cache.ensureNameSpaceLoaded(c.key); });
      // The faults must be gone before the adapter is asked for its own text, so that the
      // diagnosis is made against a working controller.
      rest_->clear();
      EXPECT_EQ(text, ThrownText([&] { adapter_->preconditionErrorText(); }));
      // If neither call threw, both texts would be the same placeholder and the comparison above
      // would pass, so this rules that out.
      EXPECT_NE(text, "(nothing thrown)");
    } else {
      EXPECT_EQ(cache.ensureNameSpaceLoaded(c.key), 0);
      rest_->clear();
      const size_t before = rest_->requests().size();
      // With the faults cleared, a second load would succeed by asking again; the unchanged
      // request count is what shows that the name space is taken from memory.
      EXPECT_EQ(cache.ensureNameSpaceLoaded(c.key), 0);
      EXPECT_EQ(rest_->requests().size(), before) << "read twice";
    }
    EXPECT_EQ(requestLines(true), c.writes);
  }
  // The empty inventory gets the default record: its two ids only.
  startOver();
  rest_->queueFault("GET", "*/tarnquill/systeminventory", 204, 1);
  ASSERT_EQ(cache_->ensureNameSpaceLoaded("SystemInventory"), 0);
  const auto requests = rest_->requests();
  ASSERT_FALSE(requests.empty());
  // The PUT of the default record is the last request, so its body is the one to look at.
  EXPECT_EQ(requests.back().body.getMemberNames(), (std::vector<std::string>{"@odata.context", "@odata.id"}));
}

TEST_F(Cache, TypedGettersCheckTheStoredType) {
  // The property is inserted just after the opening brace. Its value is 2 to the power of 32 plus
  // 2, so keeping the low 32 bits leaves 2, which the integer getter returns without an error.
  rest_->seed(kSettingsPath, std::string(SettingsPage(true, "X")).insert(1, R"("Wide":4294967298,)"));
  struct Case {
    const char* name;
    std::function<std::string(CRISInterface&)> get;
    const char* expected;  // the value, or the text thrown
  };
  // A missing property and one of another type give the same message, while an empty name has its
  // own. getObject() is the exception: a missing object comes back as null, so its callers have to
  // test for it.
  const Case cases[] = {
      {"text", [](CRISInterface& c) { return c.getString("TARNQUILL", "Mode").toStdString(); }, "OnDemand"},
      {"integer",
       [](CRISInterface& c) { return std::to_string(c.getInt("TARNQUILL", "PollingIntervalInMinutes")); },
       "60"},
      {"wider than 32 bits: the low bits",
       [](CRISInterface& c) { return std::to_string(c.getInt("Settings", "Wide")); }, "2"},
      {"bool",
       [](CRISInterface& c) {
         return std::string(c.getBool("Settings", "RebootAllowed") ? "true" : "false");
       },
       "true"},
      {"missing property",
       [](CRISInterface& c) { return c.getString("TARNQUILL", "NoSuchProperty").toStdString(); },
       "Type mismatch when reading field NoSuchProperty from Mira"},
      {"integer read as text",
       [](CRISInterface& c) { return c.getString("TARNQUILL", "PollingIntervalInMinutes").toStdString(); },
       "Type mismatch when reading field PollingIntervalInMinutes from Mira"},
      {"empty name", [](CRISInterface& c) { return c.getString("TARNQUILL", "").toStdString(); },
       "Field  is missing while reading from Mira"},
      {"object, no check",
       [](CRISInterface& c) { return std::string(c.getObject("Settings", "Nothing") ? "x" : "null"); },
       "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    // Value and error text share one string, so a case that should throw but returns a value fails
    // on the comparison, and the other way round.
    EXPECT_EQ(Outcome([&] { return c.get(cache); }), c.expected);
  }
}

// The console's settings are tried once: the access that tried gets the default, later
// ones work on the empty record until the next invalidation.
TEST_F(Cache, UnreadableServerSettingsGiveTheDefaultOnce) {
  // No console page is seeded, so the first access fails to load it and returns the default. The
  // second finds the name space already tried and its record empty, so the same call now throws.
  EXPECT_EQ(cache_->getString("TarnServerSettings", "BaselineUri"), "");
  EXPECT_EQ(ThrownText([&] { cache_->getString("TarnServerSettings", "BaselineUri"); }),
            "Type mismatch when reading field BaselineUri from Mira");
  EXPECT_FALSE(cache_->isServerSettingsAvailable());
  // Seeding alone would change nothing for this cache, which does not ask again by itself; the
  // invalidation makes the next access read the page.
  rest_->seed(kBaseline, ConsolePage("Pending", true));
  cache_->invalidateNameSpace("TarnServerSettings");
  EXPECT_TRUE(cache_->isServerSettingsAvailable());
  EXPECT_EQ(cache_->getString("TarnServerSettings", "BaselineUri"), "None");
}

TEST_F(Cache, SettersSendOnlyAChange) {
  rest_->seed(kHelmTasks, R"({"TaskSettings":[]})");
  rest_->seed(kBaseline, ConsolePage("Pending", false));
  struct Case {
    const char* name;
    std::function<int(CRISInterface&)> set;
    std::vector<std::string> writes;
    const char* path;      // resource the change must reach; empty: none
    const char* property;  // and the property that must hold it
    const char* value;     // as JSON text
  };
  // The order of the cases matters because the pages keep their values: the same-integer case
  // needs the 60 that the next one replaces by 90. A property that is absent differs from one that
  // is false or empty, so setting either still sends. What is sent depends on the name space: a
  // single property, or the whole page or record.
  const Case cases[] = {
      {"same text",
       [](CRISInterface& c) { return c.setString("TARNQUILL", "Mode", "OnDemand"); },
       {},
       "",
       "",
       ""},
      {"new text: one property",
       [](CRISInterface& c) { return c.setString("TARNQUILL", "Mode", "AutoStage"); },
       {"PATCH /redfish/v1/systems/1/tarnquill/"},
       kRootPath,
       "Mode",
       "\"AutoStage\""},
      {"same integer",
       [](CRISInterface& c) { return c.setInt("TARNQUILL", "PollingIntervalInMinutes", 60); },
       {},
       "",
       "",
       ""},
      {"new integer",
       [](CRISInterface& c) { return c.setInt("TARNQUILL", "PollingIntervalInMinutes", 90); },
       {"PATCH /redfish/v1/systems/1/tarnquill/"},
       kRootPath,
       "PollingIntervalInMinutes",
       "90"},
      {"absent bool false is created",
       [](CRISInterface& c) { return c.setBool("Settings", "IgnoreWarnings", false); },
       {"PATCH /redfish/v1/systems/1/tarnquill/settings/"},
       kSettingsPath,
       "IgnoreWarnings",
       "false"},
      {"absent empty text is created",
       [](CRISInterface& c) { return c.setString("Settings", "UriBaselineVersion", ""); },
       {"PATCH /redfish/v1/systems/1/tarnquill/settings/"},
       kSettingsPath,
       "UriBaselineVersion",
       "\"\""},
      {"inventory: whole page",
       [](CRISInterface& c) { return c.setBool("SystemInventory", "HasFailedDependencies", true); },
       {"PUT /redfish/v1/systems/1/tarnquill/systeminventory/"},
       kInventoryPath,
       "HasFailedDependencies",
       "true"},
      {"console tasks: whole record",
       [](CRISInterface& c) { return c.setString("helmtasksettings", "Name", "tasks"); },
       {"PATCH /redfish/v1/systems/1/tarnserversettings/tasksettings/"},
       kHelmTasks,
       "Name",
       "\"tasks\""},
      {"console settings: one property",
       [](CRISInterface& c) {
         return c.setObject("TarnServerSettings", "InstallState",
                            CHIntent::fromJson(R"({"State":"Staging"})"));
       },
       {"PATCH /redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/"},
       kBaseline,
       "InstallState",
       R"({"State":"Staging"})"},
      {"task queue: nothing",
       [](CRISInterface& c) { return c.setString("updatetaskqueue", "X", "y"); },
       {},
       "",
       "",
       ""},
      {"unknown key: nothing",
       [](CRISInterface& c) { return c.setString("nosuchspace", "X", "y"); },
       {},
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    // Success is also returned when nothing was sent, including for the task queue and an unknown
    // key, so the result alone does not tell whether a value was stored. The write list does.
    EXPECT_EQ(c.set(cache), 0);
    EXPECT_EQ(requestLines(true), c.writes);
    if (*c.path) {
      EXPECT_EQ(rest_->read(c.path)[c.property], ParseJson(c.value));
    }
  }
  // The one-property body holds that property only.
  startOver();
  ASSERT_EQ(cache_->setString("Settings", "RequestStatus", "Pending"), 0);
  const auto requests = rest_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().body.getMemberNames(), std::vector<std::string>{"RequestStatus"});
}

// A failed send leaves the cache as the controller has it, so setting the same value
// again still reaches the controller.
TEST_F(Cache, ASetAfterAFailedSendReachesTheController) {
  struct Case {
    const char* name;
    std::function<int(CRISInterface&)> set;
    std::function<std::string(CRISInterface&)> get;
    // The same page appears in three spellings: a pattern for the fault, the stored path for
    // reading the page, and the path as sent for counting requests.
    const char* pattern;
    const char* path;
    const char* request;
    const char* property;
    const char* before;  // the cached value after the failure
  };
  const Case cases[] = {
      {"text", [](CRISInterface& c) { return c.setString("TARNQUILL", "Mode", "AutoDeploy"); },
       [](CRISInterface& c) { return c.getString("TARNQUILL", "Mode").toStdString(); }, "*/tarnquill",
       kRootPath, "/redfish/v1/systems/1/tarnquill/", "Mode", "OnDemand"},
      {"absent bool", [](CRISInterface& c) { return c.setBool("Settings", "IgnoreWarnings", true); },
       [](CRISInterface& c) {
         return std::string(c.hasProperty("Settings", "IgnoreWarnings") ? "present" : "absent");
       },
       "*/tarnquill/settings", kSettingsPath, "/redfish/v1/systems/1/tarnquill/settings/", "IgnoreWarnings",
       "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    // The three faults are used up by the three attempts of one send. With fewer the first set
    // would succeed, with more the second would fail as well.
    rest_->queueFault("PATCH", c.pattern, 500, 3);
    EXPECT_EQ(c.set(cache), ResultCode::kServerError);
    // If the cache kept the new value after the failure, the next set would look like no change
    // and send nothing, leaving the controller with the old value for good.
    EXPECT_EQ(c.get(cache), c.before);
    EXPECT_EQ(c.set(cache), 0);
    // Three attempts of the failed send, one of the retry.
    EXPECT_EQ(count("PATCH", c.request), 4u);
    EXPECT_FALSE(rest_->read(c.path)[c.property].isNull());
  }
}

// The refresh re-reads the groups asked for and decides who requested the operation.
TEST_F(Cache, TheRefreshDecidesTheRequestor) {
  struct Case {
    const char* name;
    const char* requestor;  // the root's OperationRequestor before
    const char* console;    // the console's settings; empty: none
    const char* expected;
    bool reset;  // the request properties of Settings were reset
  };
  // A console that is pending or staged makes TarnHelm the requestor; a console that is absent or
  // uninitialised hands the operation back to the host's administrator. The request properties are
  // reset in one case, where TarnHelm was the requestor and the console is uninitialised. A
  // console answering 404 changes the requestor but keeps the request.
  const Case cases[] = {
      {"console request pending", "OS Administrator", "Pending", "TarnHelm", false},
      {"console gone (404)", "TarnHelm", "", "OS Administrator", false},
      {"no console, host request", "OS Administrator", "", "OS Administrator", false},
      {"console back to uninitialised", "TarnHelm", "Uninitialized", "OS Administrator", true},
      {"host request, console uninitialised", "OS Administrator", "Uninitialized", "OS Administrator", false},
      {"queued updates on", "OS Administrator", "Staged", "TarnHelm", false},
  };
  // A console read that fails and may pass ends the refresh at once: the requestor stays.
  {
    CRISInterface& cache = startOver();
    Json::Value root = rest_->read(kRootPath);
    root["OperationRequestor"] = "TarnHelm";
    rest_->seed(kRootPath, root.toStyledString());
    rest_->queueFault("GET", "*/firmwaredriverbaselinesettings", 500, -1);
    EXPECT_EQ(cache.refreshNameSpaces(true, true, true, true), ResultCode::kServerError);
    // The root must not be patched at all: deciding with the console unknown could take a request
    // away from it during a short outage.
    EXPECT_EQ(count("PATCH", "/redfish/v1/systems/1/tarnquill/"), 0u);
    EXPECT_EQ(rest_->read(kRootPath)["OperationRequestor"].asString(), "TarnHelm");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    Json::Value root = rest_->read(kRootPath);
    root["OperationRequestor"] = c.requestor;
    rest_->seed(kRootPath, root.toStyledString());
    Json::Value settings = rest_->read(kSettingsPath);
    // Status and baseline are given values other than the defaults Idle and None, so that a reset
    // can be told from an untouched page.
    settings["RequestStatus"] = "Pending";
    settings["UriBaseline"] = "http://server/baseline.iso";
    rest_->seed(kSettingsPath, settings.toStyledString());
    // The queued-updates switch is turned on for the Staged case alone. Without a console the
    // fault answers 404, which lets the refresh finish with 0, unlike the 500 above.
    if (*c.console)
      rest_->seed(kBaseline, ConsolePage(c.console, std::string(c.console) == "Staged"));
    else
      rest_->queueFault("GET", "*/firmwaredriverbaselinesettings", 404, -1);
    EXPECT_EQ(cache.refreshNameSpaces(true, true, true, true), 0);
    EXPECT_EQ(rest_->read(kRootPath)["OperationRequestor"].asString(), c.expected);
    // The decision has to reach both the controller's page and the cached root, since later code
    // in the same process reads the cache.
    EXPECT_EQ(cache.getString("TARNQUILL", "OperationRequestor").toStdString(), c.expected);
    EXPECT_EQ(rest_->read(kSettingsPath)["UriBaseline"].asString(),
              c.reset ? "None" : "http://server/baseline.iso");
    EXPECT_EQ(rest_->read(kSettingsPath)["RequestStatus"].asString(), c.reset ? "Idle" : "Pending");
    // The fake clock's local time, in UTC to the second.
    EXPECT_EQ(rest_->read(kRootPath)["LastOperationTime"].asString(),
              clock_->currentDateTime().toUTC().toString(Qt::ISODate).toStdString());
  }
}

// In KESTREL mode the refresh also re-reads both task settings; a refresh never reads
// the inventory.
TEST_F(Cache, TheRefreshRereadsTaskSettingsOnlyInKestrelMode) {
  rest_->seed(kBaseline, ConsolePage("Idle", false));
  rest_->seed(kHelmTasks, R"({"TaskSettings":[]})");
  for (bool kestrel : {false, true}) {
    SCOPED_TRACE(kestrel ? "KESTREL" : "plain");
    startOver();
    // The fixture's cache is always made without KESTREL mode, so the test makes its own;
    // startOver() is called here to clear the faults and the request log.
    CRISInterface cache(adapter_.get(), kestrel);
    EXPECT_EQ(cache.refreshNameSpaces(true, true, false, false), 0);
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnquill/"), 1u);
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnquill/settings/"), 1u);
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/"), 1u);
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnquill/tasksettings/"), kestrel ? 1u : 0u);
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnserversettings/tasksettings/"), kestrel ? 1u : 0u);
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnquill/systeminventory/"), 0u);
    // With the last two arguments false the refresh reads but writes nothing: neither the
    // requestor nor the operation time is sent.
    EXPECT_EQ(requestLines(true), std::vector<std::string>{});
  }
}

// In KESTREL mode the console's task settings answering 404 (the console keeps none) is
// standing too and the refresh reaches the requestor; a failure that may pass ends it.
TEST_F(Cache, InKestrelModeTheConsolesTaskSettingsEndTheRefreshOnlyOnAPassingFailure) {
  struct Case {
    int status;
    const char* requestor;
  };
  // The console is pending, so a refresh that gets through changes the seeded OS Administrator to
  // TarnHelm. That happens after a 404 on the task settings; after a 500 the refresh stops earlier
  // and the seeded requestor is still there.
  for (const Case c : {Case{404, "TarnHelm"}, Case{500, "OS Administrator"}}) {
    SCOPED_TRACE(c.status);
    startOver();
    Json::Value root = rest_->read(kRootPath);
    root["OperationRequestor"] = "OS Administrator";
    rest_->seed(kRootPath, root.toStyledString());
    rest_->seed(kBaseline, ConsolePage("Pending", false));
    rest_->queueFault("GET", "*/tarnserversettings/tasksettings", c.status, -1);
    CRISInterface cache(adapter_.get(), true);
    cache.refreshNameSpaces(true, true, true, true);
    EXPECT_EQ(rest_->read(kRootPath)["OperationRequestor"].asString(), c.requestor);
  }
}

// The first tasksettings access copies the console's tasks in; invalid console tasks
// leave the product's own.
TEST_F(Cache, TaskSettingsTakeTheConsolesTasks) {
  const std::string task = quilltest::ValidTask();
  struct Case {
    const char* name;
    std::string console;  // empty: none
    size_t tasks;
    bool put;
  };
  // Two console tasks replace the empty list and are put to the product's page. A task with empty
  // properties fails the check, and then, as without a console, the empty list stays and no PUT is
  // sent.
  const Case cases[] = {
      {"valid console tasks", R"({"TaskSettings":[)" + task + "," + task + "]}", 2, true},
      {"invalid console tasks", R"({"TaskSettings":[{"Properties":{}}]})", 0, false},
      {"no console", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    // The product's own list is emptied for every case, because the first case leaves two tasks on
    // the page that the later ones would otherwise count.
    rest_->seed(kTasksPath,
                R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/tasksettings","TaskSettings":[]})");
    if (!c.console.empty())
      rest_->seed(kHelmTasks, c.console);
    else
      rest_->queueFault("GET", "*/tarnserversettings/tasksettings", 404, -1);
    EXPECT_EQ(cache.getList("tasksettings", "TaskSettings").size(), static_cast<int>(c.tasks));
    EXPECT_EQ(count("PUT", "/redfish/v1/systems/1/tarnquill/tasksettings/"), c.put ? 1u : 0u);
    EXPECT_EQ(rest_->read(kTasksPath)["TaskSettings"].size(), c.tasks);
  }
}

TEST_F(Cache, TheUpdateModeFollowsTheSwitchAndTheQueue) {
  struct Case {
    const char* name;
    bool settingsSwitch;
    const char* messageId;
    std::vector<std::string> queue;
    const char* console;  // the console's InstallState.State; empty: no console
    bool consoleSwitch;
    bool readConsole;           // the console was read before the detection
    const char* expandedFault;  // status of a failed expanded read; empty: none
    UpdateMode mode;
    bool expandedRead;
  };
  // The console's switch decides when the console has been read and is not uninitialised;
  // otherwise the one in Settings does. With the switch on, a running task outweighs a waiting
  // one, and a waiting one outweighs finished ones, so Complete, InProgress, Pending gives
  // kTaskRunning. When all are finished, the message or the console's state tells handled from
  // unhandled: installedpendingreboot gives kFinishedUnhandled even though the message says
  // completed. A failed expanded read gives kUndetermined even with the switch off.
  const Case cases[] = {
      {"switch off, a task waits", false, "", {"Pending"}, "", false, false, "", UpdateMode::kLegacy, true},
      {"switch on, empty queue", true, "", {}, "", false, false, "", UpdateMode::kQueueEmpty, false},
      {"a task runs",
       true,
       "",
       {"Complete", "InProgress", "Pending"},
       "",
       false,
       false,
       "",
       UpdateMode::kTaskRunning,
       true},
      {"a task waits, any case",
       true,
       "",
       {"Exception", "pending"},
       "",
       false,
       false,
       "",
       UpdateMode::kTaskWaiting,
       true},
      {"finished and handled",
       true,
       "MiraQueuedUpdateCompleted",
       {"Complete"},
       "",
       false,
       false,
       "",
       UpdateMode::kFinished,
       true},
      {"finished, not handled",
       true,
       "",
       {"Complete", "Complete"},
       "",
       false,
       false,
       "",
       UpdateMode::kFinishedUnhandled,
       true},
      {"console: pending reboot",
       false,
       "MiraQueuedUpdateCompleted",
       {"Complete"},
       "installedpendingreboot",
       true,
       true,
       "",
       UpdateMode::kFinishedUnhandled,
       true},
      {"console: activated",
       false,
       "",
       {"Complete"},
       "Activated",
       true,
       true,
       "",
       UpdateMode::kFinished,
       true},
      {"console uninitialised: the Settings switch",
       false,
       "",
       {"Pending"},
       "Uninitialized",
       true,
       true,
       "",
       UpdateMode::kLegacy,
       true},
      {"console never read: the Settings switch",
       false,
       "",
       {"Pending"},
       "Pending",
       true,
       false,
       "",
       UpdateMode::kLegacy,
       true},
      {"expanded read gives 1, switch off",
       false,
       "",
       {"Pending"},
       "",
       false,
       false,
       "200",
       UpdateMode::kUndetermined,
       true},
      {"expanded read answers 500",
       true,
       "",
       {"Pending"},
       "",
       false,
       false,
       "500",
       UpdateMode::kUndetermined,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRISInterface& cache = startOver();
    rest_->seed(kSettingsPath, SettingsPage(c.settingsSwitch, c.messageId));
    rest_->seed(kQueue, QueuePage(c.queue));
    if (*c.console)
      rest_->seed(kBaseline, ConsolePage(c.console, c.consoleSwitch));
    else
      rest_->queueFault("GET", "*/firmwaredriverbaselinesettings", 404, -1);
    // Status 200 stands for an answer that arrives but whose body is not valid JSON. It must end
    // in kUndetermined just as an error status does.
    if (std::string(c.expandedFault) == "200")
      rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", 200, -1, "{broken");
    else if (*c.expandedFault)
      rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", std::stoi(c.expandedFault), -1);
    // This access loads the console's settings into the cache. The detection does not load them
    // itself, which is why the case that skips this step falls back to the switch in Settings.
    if (c.readConsole) {
      EXPECT_TRUE(cache.isServerSettingsAvailable());
    }
    EXPECT_EQ(cache.detectUpdateMode(), c.mode);
    EXPECT_EQ(cache.getUpdateMode(), c.mode);
    // This follows the count of the plain queue page, so it holds even where the expanded read
    // failed and the mode is undetermined.
    EXPECT_EQ(cache.hasTaskQueueEntries(), !c.queue.empty());
    EXPECT_EQ(cache.isVellumMode(),
              c.mode == UpdateMode::kTaskWaiting || c.mode == UpdateMode::kFinishedUnhandled ||
                  c.mode == UpdateMode::kTaskRunning || c.mode == UpdateMode::kFinished);
    // The members are fetched whenever the queue has entries, even with the switch off; an empty
    // queue saves that second request.
    EXPECT_EQ(count("GET", kExpanded) > 0, c.expandedRead);
    EXPECT_EQ(count("GET", "/redfish/v1/updateService/updatetaskqueue/"), 1u);
    if (c.mode != UpdateMode::kUndetermined) {
      EXPECT_TRUE(log_->contains(QString::fromStdString(
          "Mira Task Queue contains " + std::to_string(c.queue.size()) + " number of entries.")));
    }
  }
}

// A queue that cannot be read counts as empty; a queue without its count throws; a
// Settings page without the switch throws and keeps the last mode.
TEST_F(Cache, TheUpdateModeWithoutItsInputs) {
  rest_->seed(kSettingsPath, SettingsPage(true, ""));
  // The switch is on, so the result shows that the failed queue read was taken as no entries
  // rather than as an undetermined mode.
  rest_->queueFault("GET", "*/updatetaskqueue", 500, -1);
  EXPECT_EQ(cache_->detectUpdateMode(), UpdateMode::kQueueEmpty);

  CRISInterface& cache = startOver();
  rest_->seed(kQueue, R"({"Members":[]})");
  EXPECT_EQ(ThrownText([&] { cache.detectUpdateMode(); }),
            "Type mismatch when reading field Members@odata.count from Mira");

  // A switch missing from the page reads as the default page's (off); one of another
  // type fails.
  CRISInterface& noSwitch = startOver();
  // The queue seeded before has no count and would throw first, so a readable empty one is needed
  // to reach the switch.
  rest_->seed(kQueue, QueuePage({}));
  Json::Value settings = rest_->read(kSettingsPath);
  settings.removeMember("EnableMiraQueuedUpdates");
  rest_->seed(kSettingsPath, settings.toStyledString());
  EXPECT_EQ(noSwitch.detectUpdateMode(), UpdateMode::kLegacy);
  EXPECT_EQ(log_->count(QStringLiteral("EnableMiraQueuedUpdates is missing from the Settings name space")),
            1);

  CRISInterface& textSwitch = startOver();
  // The text "true" is deliberately not converted: a wrong type must fail instead of being taken
  // for a switch that is on.
  settings["EnableMiraQueuedUpdates"] = "true";
  rest_->seed(kSettingsPath, settings.toStyledString());
  EXPECT_EQ(ThrownText([&] { textSwitch.detectUpdateMode(); }),
            "Type mismatch when reading field EnableMiraQueuedUpdates from Mira");
  // This cache is new and its one detection threw, so the throw must not leave kUndetermined or a
  // half-decided mode behind.
  EXPECT_EQ(textSwitch.getUpdateMode(), UpdateMode::kLegacy);
}

// The modes' numbers are printed in the logs and their names read in failures; each
// task-queue mode has its report message.
TEST(UpdateModeTable, EveryModeWithItsNumberNameAndMessage) {
  struct Case {
    UpdateMode mode;
    int number;
    const char* name;
    int message;  // 0: none
  };
  // The numbers are written out rather than taken from the enumeration, so that renumbering a mode
  // fails here. For the four task-queue modes the message code equals the mode's number.
  const Case cases[] = {
      {UpdateMode::kUndetermined, 1, "undetermined", 0},
      {UpdateMode::kQueueEmpty, 81, "Q", 0},
      {UpdateMode::kLegacy, 82, "R", 0},
      {UpdateMode::kTaskWaiting, 83, "S", 83},
      {UpdateMode::kFinishedUnhandled, 84, "T", 84},
      {UpdateMode::kTaskRunning, 85, "U", 85},
      {UpdateMode::kFinished, 86, "V", 86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.mode), c.number);
    EXPECT_EQ(UpdateModeName(c.mode), QLatin1String(c.name));
    const std::optional<MessageCode> message = QueueMessageOf(c.mode);
    EXPECT_EQ(message ? static_cast<int>(*message) : 0, c.message);
    // A mode is a task-queue mode exactly when it has a message; adding one to either function
    // without the other breaks this.
    EXPECT_EQ(IsVellumMode(c.mode), c.message != 0);
  }
}

}  // namespace

// The service status reads the root name space first: an unreadable root is the
// precondition error, a readable one leaves the status to the scripts and pid file.
TEST_F(Cache, ServiceStatusLoadsTheRootNameSpaceFirst) {
  {
    CRISInterface& cache = startOver();
    // The fault stays for every attempt, so the retries cannot rescue the read and the status call
    // has to throw before it looks at the host.
    rest_->queueFault("GET", "*/tarnquill", 500, -1);
    CTarnToolsLinuxServiceManager manager(&cache);
    EXPECT_NE(ThrownText([&] { manager.getServiceStatus(); }), "(nothing thrown)");
  }
  {
    CRISInterface& cache = startOver();
    CTarnToolsLinuxServiceManager manager(&cache);
    EXPECT_EQ(manager.getServiceStatus(), 10);  // no start-up script in this host root
    // One root read is enough for the whole status call; the rest of the answer comes from the
    // host.
    EXPECT_EQ(count("GET", "/redfish/v1/systems/1/tarnquill/"), 1u);
  }
}
