// The adapter's name-space reads and writes against the simulated controller: the path
// of each name space, what a 404 or a 204 turns into, reads and writes refused by their
// checks, one-property patches and the default pages, as the simulator saw them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "fakehost.h"
#include "global.h"
#include "logcapture.h"
#include "mirarest.h"
#include "mirataskqueuens.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"
#include "tasksettingsns.h"

namespace {

using quilltest::MiraRest;

// A page of the console. A registration doesn't make it, so a test that needs it to answer seeds
// it first.
const char kBaseline[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
// Logged when a registration begins because of a missing page; the tests count it to see whether
// one was started.
const char kRegistering[] = "Quill is not registered in Mira. Registering as a provider";
const char kHelmTasks[] = "/redfish/v1/Systems/1/tarnserversettings/tasksettings";

// The text has to be a valid JSON object, since callers dereference the result. EXPECT is used
// because ASSERT can't be in a function that returns a value; a bad literal is printed with the
// failure.
HSharedPtr Json(const std::string& text) {
  HSharedPtr record = CHIntent::fromJson(QString::fromStdString(text));
  EXPECT_TRUE(record) << text;
  return record;
}

// The flag for a missing property is dropped and the text is then empty, which the tests use to
// see that a property has gone from a record.
std::string Text(const CHIntent& record, const char* name) {
  bool ok = false;
  return record.getString(QLatin1String(name), ok).toStdString();
}

// Seeds and reads name the store's own directories ("Systems"): the state directory is
// case-sensitive where the simulator's lookups are not.
class NameSpaces : public quilltest::RestAdapterCase {
 protected:
  // The adapter is made after the base SetUp has a simulator to talk to, and TearDown drops it
  // before the base's clean-up.
  void SetUp() override {
    RestAdapterCase::SetUp();
    programDir_ = makeProgramDirectory();
    adapter_.reset(new CRISAdapter(programDir_, false, true));
  }
  void TearDown() override {
    adapter_.reset();
    RestAdapterCase::TearDown();
  }
  // Drops the injected faults and the recorded requests. Seeded pages stay, and so does what an
  // adapter remembers, so a test that needs an adapter without memory makes a new one.
  void startOver() {
    rest_->clear();
    rest_->clearRequests();
  }
  // Compares the whole path, trailing slash included: "/redfish/v1/Providers/" and
  // "/redfish/v1/Providers" are counted apart.
  size_t count(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : rest_->requests()) n += r.method == method && r.path == path;
    return n;
  }
  // Keeps the order and the repeats, so comparing the whole list also catches an extra request or
  // one sent too early.
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& r : rest_->requests()) lines.push_back(r.method + " " + r.path);
    return lines;
  }

  std::unique_ptr<CRISAdapter> adapter_;
  QString programDir_;
};

TEST_F(NameSpaces, EachReadGetsItsPath) {
  rest_->seed(kBaseline, R"({"InstallType":"FirmwareOnly"})");
  rest_->seed(kHelmTasks, R"({"TaskSettings":[]})");
  CRISAdapter& a = *adapter_;
  struct Case {
    const char* name;
    std::function<int()> read;
    const char* path;
  };
  // The records live outside the table because the lambdas capture them by reference and their
  // contents are checked after the loop.
  CTarnToolsNS root;
  CTarnToolsSettingsNS settings;
  CTaskSettingsNS tasks;
  CMIRATaskQueueNS queue;
  CHIntent other;
  const Case cases[] = {
      {"root", [&] { return a.readRootNameSpace(root); }, "/redfish/v1/systems/1/tarnquill/"},
      {"settings", [&] { return a.readSettings(settings); }, "/redfish/v1/systems/1/tarnquill/settings/"},
      {"tasksettings", [&] { return a.readTaskSettings(tasks); },
       "/redfish/v1/systems/1/tarnquill/tasksettings/"},
      {"inventory", [&] { return a.readSystemInventory(other); },
       "/redfish/v1/systems/1/tarnquill/systeminventory/"},
      {"console baseline", [&] { return a.readBaselineSettings(other); },
       "/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/"},
      {"console tasks", [&] { return a.readHelmTaskSettings(other); },
       "/redfish/v1/systems/1/tarnserversettings/tasksettings/"},
      {"console tasks in any case",
       [&] { return a.readNameSpace("tarnserversettings", other, "HelmTaskSettings"); },
       "/redfish/v1/systems/1/tarnserversettings/tasksettings/"},
      {"task queue", [&] { return a.readTaskQueue(queue); }, "/redfish/v1/updateService/updatetaskqueue/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    EXPECT_EQ(c.read(), 0);
    // The one-element list means a read costs a single GET, with no lookup before it. The adapter
    // asks in lower case and with a trailing slash for these pages.
    EXPECT_EQ(requestLines(), std::vector<std::string>{std::string("GET ") + c.path});
  }
  EXPECT_EQ(Text(root, "OperationRequestor"), "OS Administrator");
  EXPECT_EQ(Text(settings, "OperationMode"), "Offline");
  bool ok = false;
  // A count of 0 would look the same as a missing property, so the flag is checked as well.
  EXPECT_EQ(queue.getLongLong("Members@odata.count", ok), 0);
  EXPECT_TRUE(ok);
}

// Only the product's own name spaces are made by a registration. A 404 of a console
// resource is its standing answer and asked once, as is one of a product page while the
// controller lists no provider entry of the product; a page of a listed product may come
// back, so its 404 is attempted three times more before the registration. The page is
// then asked for once during the registration and once after it.
TEST_F(NameSpaces, NotFoundRegistersOnlyForTheProductsNameSpaces) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* space;
    const char* sub;
    // For a product page 6 is the first GET, three more attempts, one during the registration and
    // one after it; without the provider entry the three attempts fall away and 3 remain. The task
    // queue also gives 3, but for it no registration is made and the list makes no difference.
    size_t listedGets;    // GETs answered 404 with the product's provider entry listed
    size_t unlistedGets;  // without it
    bool registers;
  };
  const Case cases[] = {
      {"root", "*/tarnquill", "", "", 6, 3, true},
      {"settings", "*/tarnquill/settings", "settings", "", 6, 3, true},
      {"inventory", "*/tarnquill/systeminventory", "systeminventory", "", 6, 3, true},
      {"tasksettings", "*/tarnquill/tasksettings", "tasksettings", "", 6, 3, true},
      {"task queue", "*/updatetaskqueue", "updatetaskqueue", "", 3, 3, false},
      {"console baseline", "*/firmwaredriverbaselinesettings", "tarnserversettings",
       "firmwaredriverbaselinesettings", 1, 1, false},
      {"console tasks", "*/tarnserversettings/tasksettings", "tarnserversettings", "helmtasksettings", 1, 1,
       false},
  };
  // The listed round has to come first, because startOver() doesn't undo the seeded provider list.
  // In the second round the list is seeded again for each case, as a registration in the case
  // before has posted a provider.
  for (bool listed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (listed ? ", product listed" : ", product not listed"));
      startOver();
      // The controller's own provider list, without the product's entry.
      if (!listed)
        rest_->seed("/redfish/v1/Providers",
                    R"({"Members":[{"@odata.id":"/redfish/v1/Providers/1"}],"Members@odata.count":1})");
      // The fault has no end (-1), so even after a registration the page is still a 404 and the
      // read has to give up with kNotFound.
      rest_->queueFault("GET", c.pattern, 404, -1);
      const int registrations = log_->count(kRegistering);
      // An adapter that has registered doesn't do so again unasked, so each case needs a new one.
      CRISAdapter a(programDir_, false, true);
      CHIntent record;
      // A marker in the caller's record: a failed read must leave the record as it was.
      record.setString("Kept", "yes");
      EXPECT_EQ(a.readNameSpace(c.space, record, c.sub), ResultCode::kNotFound);
      size_t gets = 0;
      // Goes by the status and not by the path, so a 404 on some other page would upset the count
      // too.
      for (const auto& r : rest_->requests()) gets += r.method == "GET" && r.status == 404;
      EXPECT_EQ(gets, listed ? c.listedGets : c.unlistedGets);
      EXPECT_EQ(log_->count(kRegistering) - registrations, c.registers ? 1 : 0);
      EXPECT_EQ(count("POST", "/redfish/v1/Providers/"), c.registers ? 1u : 0u);
      EXPECT_EQ(Text(record, "Kept"), "yes");
    }
  }
}

TEST_F(NameSpaces, ValidatedReadsTakeOnlyGoodPages) {
  struct Case {
    const char* name;
    const char* path;
    const char* document;  // seeded; null: the registered one
    // The two negative values belong to this test: -1 answers 200 with an array, -2 answers 200
    // with text in front of a good object. The array is refused; the object after the text is
    // found and taken.
    int status;            // injected on GET, 0: none
    int result;
    const char* line;
  };
  const char* root = "/redfish/v1/Systems/1/tarnquill";
  const Case cases[] = {
      {"good root", root, nullptr, 0, 0, ""},
      {"root answers 204", root, nullptr, 204, 19, "Failed to get data from quill name space"},
      {"root fails its check", root,
       R"({"PollingIntervalInMinutes":1441,"StagingDirectory":"/tmp/s","Mode":"OnDemand",)"
       R"("OperationRequestor":"TarnHelm"})",
       0, 1, "PollingIntervalInMinutes value 1441 is invalid"},
      {"root names a system directory for staging", root,
       R"({"PollingIntervalInMinutes":60,"StagingDirectory":"/etc","Mode":"OnDemand",)"
       R"("OperationRequestor":"TarnHelm"})",
       0, 1, "Staging directory value /etc is invalid"},
      {"root answers 500", root, nullptr, 500, 1, "Failed to get data from quill name space"},
      {"root answers an array", root, nullptr, -1, 1, "Failed to get data from quill name space"},
      {"text before the object", root, nullptr, -2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    // A seeded page is still there for the rows after it, but those rows get their answer from a
    // fault, so it isn't read again.
    if (c.document) rest_->seed(c.path, c.document);
    if (c.status > 0) rest_->queueFault("GET", "*/tarnquill", c.status, -1);
    if (c.status == -1) rest_->queueFault("GET", "*/tarnquill", 200, -1, "[]");
    if (c.status == -2)
      rest_->queueFault(
          "GET", "*/tarnquill", 200, -1,
          R"(answer: {"PollingIntervalInMinutes":60,"StagingDirectory":"/tmp/s","Mode":"OnDemand",)"
          R"("OperationRequestor":"TarnHelm"})");
    CTarnToolsNS record;
    // A good read replaces the whole record, so the marker disappears; a refused one, 204
    // included, leaves it in place. That way a caller never holds a half-read page.
    record.setString("Kept", "yes");
    // Rows with no expected message skip the count, since there is no text to look for.
    const int lines = c.line[0] ? log_->count(c.line) : 0;
    EXPECT_EQ(adapter_->readRootNameSpace(record), c.result);
    if (c.line[0]) {
      EXPECT_EQ(log_->count(c.line), lines + 1);
    }
    EXPECT_EQ(Text(record, "Kept"), c.result == 0 ? "" : "yes");
    if (c.result == 0) {
      EXPECT_EQ(Text(record, "Mode"), "OnDemand");
    }
  }

  // An empty Settings or tasksettings page is 19 as well, not a failure.
  rest_->queueFault("GET", "*/tarnquill/settings", 204, -1);
  // The 204 reaches the caller as kNoContent, so an empty page can be told from a failed read,
  // which gives 1. A message is logged all the same.
  rest_->queueFault("GET", "*/tarnquill/tasksettings", 204, -1);
  CTarnToolsSettingsNS settings;
  CTaskSettingsNS tasks;
  EXPECT_EQ(adapter_->readSettings(settings), ResultCode::kNoContent);
  EXPECT_EQ(adapter_->readTaskSettings(tasks), ResultCode::kNoContent);
  EXPECT_TRUE(log_->contains("Failed to get data from quill settings name space"));
  EXPECT_TRUE(log_->contains("Failed to get data from quill tasksettings name space"));
  EXPECT_TRUE(settings.attributeNames().isEmpty());
}

TEST_F(NameSpaces, WritesGoWhereTheyBelongAfterTheirChecks) {
  // The good root and the bad one differ in the polling interval alone, 30 against 1, so that
  // value is what the check refuses.
  CTarnToolsNS root(*Json(R"({"PollingIntervalInMinutes":30,"StagingDirectory":"/tmp/s","Mode":"AutoStage",)"
                          R"("OperationRequestor":"TarnHelm"})"));
  CTarnToolsNS badRoot(
      *Json(R"({"PollingIntervalInMinutes":1,"StagingDirectory":"/tmp/s","Mode":"AutoStage",)"
            R"("OperationRequestor":"TarnHelm"})"));
  // Not a complete settings page, so it fails the check before anything is sent.
  CTarnToolsSettingsNS badSettings(*Json(R"({"UriBaseline":"None"})"));
  const HSharedPtr inventory = Json(R"({"HasFailedDependencies":false})");
  const HSharedPtr helm = Json(R"({"TaskSettings":[{"Id":"1"}]})");
  struct Case {
    const char* name;
    std::function<int()> write;
    int result;
    // Empty for the rows that fail their check: the page is judged before the first request, so a
    // bad one can't replace a good one on the controller.
    std::vector<std::string> requests;
    const char* line;
  };
  rest_->seed(kHelmTasks, R"({"TaskSettings":[]})");
  CRISAdapter& a = *adapter_;
  const Case cases[] = {
      {"root", [&] { return a.putRootNameSpace(root); }, 0, {"PUT /redfish/v1/systems/1/tarnquill/"}, ""},
      {"root failing its check",
       [&] { return a.putRootNameSpace(badRoot); },
       1,
       {},
       "Failed to put into tarnquill name space"},
      {"settings failing its check",
       [&] { return a.putSettings(badSettings); },
       1,
       {},
       "Failed to put into quill settings name space"},
      {"inventory",
       [&] { return a.putSystemInventory(*inventory); },
       0,
       {"PUT /redfish/v1/systems/1/tarnquill/systeminventory/"},
       ""},
      {"console tasks",
       [&] { return a.patchHelmTaskSettings(*helm); },
       0,
       {"PATCH /redfish/v1/systems/1/tarnserversettings/tasksettings/"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    const int lines = c.line[0] ? log_->count(c.line) : 0;
    EXPECT_EQ(c.write(), c.result);
    EXPECT_EQ(requestLines(), c.requests);
    if (c.line[0]) {
      EXPECT_EQ(log_->count(c.line), lines + 1);
    }
  }
  // Read from the simulator's store and not from the record, to show that the body arrived: 30 is
  // the good root's value, and the refused root with 1 left no trace.
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill")["PollingIntervalInMinutes"].asInt(), 30);
  EXPECT_FALSE(
      rest_->read("/redfish/v1/Systems/1/tarnquill/systeminventory")["HasFailedDependencies"].asBool());

  // A write answered 204 passes the 19 up.
  startOver();
  // The nonzero result here doesn't mean that the write was refused, so a caller that treats
  // anything but 0 as failure has to look at this code separately.
  rest_->queueFault("PUT", "*/tarnquill", 204, -1);
  EXPECT_EQ(a.putRootNameSpace(root), ResultCode::kNoContent);
}

TEST_F(NameSpaces, OnePropertyPatches) {
  // 4294967297 is 2^32 + 1. Read as a 32-bit integer its low half is left, which is the 1 expected
  // in the first row.
  const HSharedPtr source =
      Json(R"({"Big":4294967297,"Name":"n","Flag":true,"Count":5,"Ratio":0.5,"Options":{"DelaySeconds":60},)"
           R"("List":[{"A":1},{"A":2}]})");
  struct Case {
    const char* name;
    CRISAdapter::PatchTarget target;
    const char* property;
    // Selects how the property is read and sent: 0 flag, 1 32-bit integer, 2 double, 3 text, 4
    // 64-bit integer, 5 record, 6 list of records. Another number, like a property the source
    // lacks, gives 1 and sends nothing.
    int kind;
    int result;
    const char* path;  // null: nothing sent
    const char* body;  // the JSON the simulator received
  };
  const char* root = "/redfish/v1/systems/1/tarnquill/";
  const Case cases[] = {
      {"32-bit integer is cut", CRISAdapter::kPatchRoot, "Big", 1, 0, root, R"({"Big":1})"},
      {"64-bit integer", CRISAdapter::kPatchRoot, "Count", 4, 0, root, R"({"Count":5})"},
      {"text", CRISAdapter::kPatchSettings, "Name", 3, 0, "/redfish/v1/systems/1/tarnquill/settings/",
       R"({"Name":"n"})"},
      {"number read as text", CRISAdapter::kPatchRoot, "Count", 3, 0, root, R"({"Count":"5"})"},
      {"flag", CRISAdapter::kPatchTaskSettings, "Flag", 0, 0, "/redfish/v1/systems/1/tarnquill/tasksettings/",
       R"({"Flag":true})"},
      {"double", CRISAdapter::kPatchRoot, "Ratio", 2, 0, root, R"({"Ratio":0.5})"},
      {"record", CRISAdapter::kPatchBaselineSettings, "Options", 5, 0,
       "/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/",
       R"({"Options":{"DelaySeconds":60}})"},
      {"record list", CRISAdapter::kPatchRoot, "List", 6, 0, root, R"({"List":[{"A":1},{"A":2}]})"},
      {"missing property", CRISAdapter::kPatchRoot, "Absent", 3, 1, nullptr, ""},
      {"unknown kind", CRISAdapter::kPatchRoot, "Name", 9, 1, nullptr, ""},
  };
  // The baseline page is not among those a registration makes, so it has to exist before the
  // "record" row can patch it.
  rest_->seed(kBaseline, R"({"InstallType":"FirmwareOnly"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    EXPECT_EQ(adapter_->patchProperty(c.target, *source, c.property, c.kind), c.result);
    const auto requests = rest_->requests();
    if (!c.path) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    // The body is looked at next, so the test stops here unless there is exactly one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].path, c.path);
    // Both sides are compared as parsed JSON, so spacing and key order don't matter but the type
    // does: the text "5" is not the number 5.
    Json::Value expected;
    Json::Reader().parse(c.body, expected);
    EXPECT_EQ(requests[0].body, expected) << requests[0].body.toStyledString();
  }
}

TEST_F(NameSpaces, DefaultPages) {
  CTarnToolsNS root;
  // The three calls are made in the order the request list below expects.
  ASSERT_EQ(adapter_->putDefaultRootNameSpace(root), 0);
  CTarnToolsSettingsNS settings;
  ASSERT_EQ(adapter_->putDefaultSettings(settings), 0);
  CTaskSettingsNS tasks;
  ASSERT_EQ(adapter_->putDefaultTaskSettings(tasks), 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"PUT /redfish/v1/systems/1/tarnquill/",
                                                      "PUT /redfish/v1/systems/1/tarnquill/settings/",
                                                      "PUT /redfish/v1/systems/1/tarnquill/tasksettings/"}));
  const Json::Value stored = rest_->read("/redfish/v1/Systems/1/tarnquill");
  EXPECT_EQ(stored["StagingDirectory"].asString(), "/tmp/stagingdirectory");
  EXPECT_EQ(stored["ServiceVersion"].asString(), "2.5.6.0");
  // The caller's record is filled with the defaults as well, so it matches what was sent without
  // another read.
  EXPECT_EQ(Text(root, "StagingDirectory"), "/tmp/stagingdirectory");
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill/settings")["RebootOptions"]["Action"].asString(),
            "IfNeeded");

  // Defaults that fail their check, or a file that is missing or no JSON, send nothing.
  struct Case {
    const char* name;
    // Null and "not json" end with the same message. A file that parses but holds bad values gets
    // as far as the check and fails there with the message of a refused write.
    const char* content;  // of QUILL.json; null: no file
    const char* line;
  };
  const Case cases[] = {
      {"polling out of range",
       R"({"PollingIntervalInMinutes":1441,"Mode":"OnDemand","OperationRequestor":"TarnHelm"})",
       "Failed to put into tarnquill name space"},
      {"no JSON", "not json", "Failed to read initial values from "},
      {"no file", nullptr, "Failed to read initial values from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    // Takes away the data files of the set-up and of the case before, so that "no file" really
    // finds none.
    quilltest::RemoveTree(hostRoot().path("/opt/quill/data"));
    quilltest::MakeDirs(hostRoot().path("/opt/quill/bin"));
    if (c.content) hostRoot().writeFile("/opt/quill/data/QUILL.json", c.content);
    // The adapter is given the bin directory and finds QUILL.json in the data directory beside it.
    CRISAdapter local(QString::fromStdString(hostRoot().path("/opt/quill/bin")), false, true);
    const int lines = log_->count(c.line);
    CTarnToolsNS record;
    EXPECT_EQ(local.putDefaultRootNameSpace(record), 1);
    EXPECT_TRUE(rest_->requests().empty());
    EXPECT_EQ(log_->count(c.line), lines + 1);
  }
}

// The member for each media type: Floppy/USBStick is member 1, CD/DVD member 2.
TEST_F(NameSpaces, VirtualMediaMemberPerMediaType) {
  const std::string vm = "/redfish/v1/Managers/1/VirtualMedia/";
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
    std::vector<std::string> requests;
    const char* body;  // of the PATCH; empty: none
  };
  CRISAdapter& a = *adapter_;
  // The walk to a member: the managers, the first manager, its virtual media collection, then
  // member 1. The type is known once a member has been read, so a Floppy is settled here and a DVD
  // needs member 2 as well.
  const std::vector<std::string> walk = {"GET /redfish/v1/Managers/", "GET /redfish/v1/Managers/1",
                                         "GET /redfish/v1/Managers/1/VirtualMedia", "GET " + vm + "1"};
  // Member 1 is read and passed over before member 2 is found to take a DVD. A single PATCH then
  // does the mount.
  std::vector<std::string> dvdWalk = walk;
  dvdWalk.push_back("GET " + vm + "2");
  dvdWalk.push_back("PATCH " + vm + "2");
  std::vector<std::string> floppyWalk = walk;
  floppyWalk.push_back("PATCH " + vm + "1");
  // The rows run in this order on one adapter and lean on each other. The first DVD row walks;
  // later DVD rows send just the PATCH. The Floppy walks once for itself, and after that both
  // members are remembered side by side, so the two ejects need no walk. An unknown type reads
  // both members and patches neither.
  const Case cases[] = {
      {"dvd in lower case", [&] { return a.mountVirtualMedia("http://h/b.iso", "dvd"); }, 0, dvdWalk,
       R"({"Image":"http://h/b.iso","Oem":{"Tarnex":{"BootOnNextServerReset":false}}})"},
      {"DVD again asks nothing more",
       [&] { return a.mountVirtualMedia("http://h/c.iso", "DVD"); },
       0,
       {"PATCH " + vm + "2"},
       R"({"Image":"http://h/c.iso","Oem":{"Tarnex":{"BootOnNextServerReset":false}}})"},
      // A Floppy after a DVD goes to the Floppy member, not the remembered DVD one.
      {"Floppy after a DVD", [&] { return a.mountVirtualMedia("http://h/f.img", "Floppy"); }, 0, floppyWalk,
       R"({"Image":"http://h/f.img"})"},
      {"eject the DVD",
       [&] { return a.unmountVirtualMedia("DVD"); },
       0,
       {"PATCH " + vm + "2"},
       R"({"Image":null})"},
      {"eject the Floppy",
       [&] { return a.unmountVirtualMedia("floppy"); },
       0,
       {"PATCH " + vm + "1"},
       R"({"Image":null})"},
      {"no member for the type",
       [&] { return a.mountVirtualMedia("http://h/b.iso", "Tape"); },
       1,
       {"GET /redfish/v1/Managers/", "GET /redfish/v1/Managers/1", "GET /redfish/v1/Managers/1/VirtualMedia",
        "GET " + vm + "1", "GET " + vm + "2"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(requestLines(), c.requests);
    // The mount or eject is the last request of a row, so its body is the one to compare. The row
    // that finds no member sends no body and is skipped.
    if (c.body[0]) {
      Json::Value expected;
      Json::Reader().parse(c.body, expected);
      EXPECT_EQ(rest_->requests().back().body, expected) << rest_->requests().back().body.toStyledString();
    }
  }
  // A default Json::Value is null: the eject has emptied the Floppy member in the store as well.
  EXPECT_EQ(rest_->read("/redfish/v1/Managers/1/VirtualMedia/1")["Image"], Json::Value());
}

TEST_F(NameSpaces, VirtualMediaAnswers) {
  // A manager without virtual media is passed over.
  rest_->seed("/redfish/v1/Managers", R"({"Members":[{"@odata.id":"/redfish/v1/Managers/2"},)"
                                      R"({"@odata.id":"/redfish/v1/Managers/1"}]})");
  // This manager has no virtual media link and stands first in the list, so the search has to go
  // on to the next one.
  rest_->seed("/redfish/v1/Managers/2", R"({"Id":"2"})");
  // Member 2 alone is marked as inserted, so the DVD is reported as mounted and the Floppy is not.
  rest_->seed("/redfish/v1/Managers/1/VirtualMedia/2", R"({"MediaTypes":["CD","DVD"],"Inserted":true})");
  EXPECT_TRUE(adapter_->isVirtualMediaInserted("DVD"));
  EXPECT_TRUE(log_->contains("Mira Virtual media is mounted :YES"));
  EXPECT_FALSE(adapter_->isVirtualMediaInserted("Floppy"));

  struct Case {
    const char* name;
    int status;
    const char* body;
    int result;
  };
  // A 400 becomes "busy" by the text of its message, compared without regard to case. A 400 with
  // another message stays kBadRequest, and a 500 stays kServerError.
  const Case cases[] = {
      {"busy in another case", 400,
       R"({"error":{"code":"Base.1.0.GeneralError","message":"MAXIMUM number of connections are already )"
       R"(ESTABLISHED"}})",
       ResultCode::kVirtualMediaBusy},
      {"another 400", 400, R"({"error":{"message":"Bad image"}})", ResultCode::kBadRequest},
      {"500", 500, "", ResultCode::kServerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    // The adapter already knows the DVD member from the check above, so the mount goes to the
    // PATCH and meets the fault there.
    rest_->queueFault("PATCH", "*/VirtualMedia/*", c.status, -1, c.body);
    EXPECT_EQ(adapter_->mountVirtualMedia("http://h/b.iso", "DVD"), c.result);
  }
  // No member found anywhere: the managers collection itself fails.
  CRISAdapter fresh(programDir_, false, true);
  startOver();
  // Needs the new adapter: one that remembers a member would not ask for the managers and would
  // miss this fault.
  rest_->queueFault("GET", "/redfish/v1/Managers", 500, -1);
  QString path = "unchanged";
  // The search hands up the controller's own error and leaves the caller's path alone. The eject
  // that uses it turns any such error into 1.
  EXPECT_EQ(fresh.findVirtualMediaPath(path, "DVD"), ResultCode::kServerError);
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(fresh.unmountVirtualMedia("DVD"), 1);
  EXPECT_TRUE(log_->contains("Not able to retreive the virtual media path"));
  // The connection test fails while the managers can't be read, and succeeds once startOver() has
  // removed the fault.
  EXPECT_FALSE(fresh.testMiraConnection());
  startOver();
  EXPECT_TRUE(fresh.testMiraConnection());
}

TEST_F(NameSpaces, ControllerTimeAndCertificateLogin) {
  EXPECT_EQ(adapter_->readMiraDateTime(), "2026-01-05T10:00:00+00:00");
  rest_->queueFault("GET", "*/DateTime", 500, -1);
  // A failed read of the time gives an empty text and a log line, with no error code, so callers
  // have to test for empty.
  EXPECT_EQ(adapter_->readMiraDateTime(), "");
  EXPECT_TRUE(log_->contains("Unable to get Mira Time at this moment."));

  rest_->seed("/redfish/v1/Managers/1/SecurityService/CertificateAuthentication",
              R"({"CertificateLoginEnabled":true,"StrictCACModeEnabled":false})");
  // Both start as the opposite of what is seeded, so an output that was not set would show.
  bool certificate = false, strict = true;
  EXPECT_EQ(adapter_->getCertificateAuthenticationState(certificate, strict), 0);
  EXPECT_TRUE(certificate);
  EXPECT_FALSE(strict);
  EXPECT_TRUE(log_->contains("isCertificateLoginEnabled is - 1 and isStrictCACModeEnabled is - 0"));
  rest_->queueFault("GET", "*/CertificateAuthentication", 404, -1);
  // Set back to false first, so that a value written in spite of the 404 would show.
  certificate = false;
  EXPECT_EQ(adapter_->getCertificateAuthenticationState(certificate, strict), ResultCode::kNotFound);
  EXPECT_FALSE(certificate);
}

TEST_F(NameSpaces, PreconditionTexts) {
  quilltest::FakeHost host(hostRoot());
  // Starts in lower case because two texts continue a sentence with it. The high security text
  // starts a new sentence, so substr(4) cuts "use " off and "Use " is put in its place.
  const std::string credentials =
      "use quill -set mirausername=<username> mirapassword=<password> to set the Mira credentials. If Mira "
      "is in CAC "
      "mode, then use quill -addcertificate <path_to_certificate_file> to set the certificate details";
  struct Case {
    const char* name;
    const char* generation;  // below 5 every controller reads as Production
    const char* firmware;
    bool driver;
    bool service;
    const char* securityState;
    std::string text;
  };
  // The first three rows have one precondition wrong and the others right, so the text must name
  // that one. With the preconditions met the security state decides: state 4 asks for credentials
  // outright, while 3 and the unknown 9 share the more careful text.
  const Case cases[] = {
      {"firmware too old", "4", "2.29", true, true, "3",
       "Current Mira version is less than v2.30. Upgrade Mira firmware to v2.30 or higher"},
      {"no driver", "4", "2.30", false, true, "3",
       "Mira Channel Interface Driver is not installed; Quill cannot function with out Mira Channel "
       "Interface Driver"},
      {"service not running", "4", "2.30", true, false, "3",
       "Quill service is not running. Execute '/etc/init.d/quill restart' and retry the command."},
      {"high security", "5", "2.30", true, true, "4",
       "Mira is in a higher security mode. Quill needs credentials to communicate with Mira. Use " +
           credentials.substr(4)},
      {"production", "5", "2.30", true, true, "3",
       "Communication to Mira failed. If Mira is configured in any of the higher security modes, then " +
           credentials},
      {"security state unknown", "5", "2.30", true, true, "9",
       "Communication to Mira failed. If Mira is configured in any of the higher security modes, then " +
           credentials},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim().set("generation", c.generation));
    ASSERT_TRUE(sim().set("firmware", c.firmware));
    ASSERT_TRUE(sim().set("securitystate", c.securityState));
    // The exit code of the package query stands for the driver: 0 installed, 1 not.
    host.answer("esxcli", "software vib get", "", c.driver ? 0 : 1);
    // The service is taken as running by its pid file, so a row without the service has to remove
    // the file the row before may have left.
    const std::string pid = hostRoot().path("/var/run/vmware/daemon-quill-quill.pid");
    if (c.service)
      hostRoot().writeFile("/var/run/vmware/daemon-quill-quill.pid", "1\n");
    else
      std::remove(pid.c_str());
    try {
      // The text is delivered by throwing. A plain return would be a failure of its own, which
      // ADD_FAILURE() reports.
      adapter_->preconditionErrorText();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

// A controller that has never seen the product, and a program directory of its own
// (the recovery file is written beside the data files).
class Registration : public NameSpaces {
 protected:
  // Overridden because the simulator needs its options when the base SetUp starts it. The fresh
  // stores hold none of the product's pages, so the first read meets a 404.
  quilltest::SimulatorOptions simulatorOptions() const override {
    quilltest::SimulatorOptions o = quilltest::SimulatorOptions::WithConnection(4);
    o.settings = {"firmware=2.30", "stores.start=fresh"};
    return o;
  }
  // A missing file reads as empty text, which is what the rows without a recovery file expect. Use
  // hasRecoveryFile() where an empty file and a missing one must be told apart.
  std::string recoveryFile() const {
    return hostRoot().readFile("/opt/quill/data/QUILLRegisterSequence.json");
  }
  bool hasRecoveryFile() const {
    return QFile::exists(
        QString::fromStdString(hostRoot().path("/opt/quill/data/QUILLRegisterSequence.json")));
  }
  // Leaves the GETs out, so the order of the changes can be checked without fixing how often the
  // adapter reads in between.
  std::vector<std::string> writes() const {
    std::vector<std::string> lines;
    for (const auto& r : rest_->requests())
      if (r.method != "GET") lines.push_back(r.method + " " + r.path);
    return lines;
  }
  // Counts the requests below a path whatever follows it. The prefix "/" takes in the whole
  // method.
  size_t countPrefix(const std::string& method, const std::string& prefix) const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      n += r.method == method && r.path.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

// What a registration sends once its four pages are written, in the expected order.
const std::vector<std::string> kUploads = quilltest::RegistrationUploads();

TEST_F(Registration, TheFirstReadOfAFreshControllerRegisters) {
  CRISAdapter a(programDir_, false, true);
  CTarnToolsNS root;
  // The caller sees a plain success although the first GET was a 404: the adapter registers and
  // reads the page again before it returns.
  ASSERT_EQ(a.readRootNameSpace(root), 0);
  bool ok = false;
  EXPECT_EQ(root.getLongLong("PollingIntervalInMinutes", ok), 60);
  EXPECT_EQ(Text(root, "StagingDirectory"), "/tmp/stagingdirectory");
  // The provider entry comes first and the pages after it, root to tasksettings. The uploads come
  // last, so a page that fails keeps them from being sent.
  std::vector<std::string> expected = {"POST /redfish/v1/Providers/", "PUT /redfish/v1/systems/1/tarnquill/",
                                       "PUT /redfish/v1/systems/1/tarnquill/settings/",
                                       "PUT /redfish/v1/systems/1/tarnquill/systeminventory/",
                                       "PUT /redfish/v1/systems/1/tarnquill/tasksettings/"};
  expected.insert(expected.end(), kUploads.begin(), kUploads.end());
  EXPECT_EQ(writes(), expected);
  const auto requests = rest_->requests();
  ASSERT_FALSE(requests.empty());
  // The first request is the read that failed and the last one the same page read again, with the
  // registration in between.
  EXPECT_EQ(requests.front().status, 404);
  EXPECT_EQ(requests.back().method + " " + requests.back().path, "GET /redfish/v1/systems/1/tarnquill/");
  EXPECT_EQ(requests.back().status, 200);
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill/systeminventory")["@odata.context"].asString(),
            "/redfish/v1/$metadata#quill.quill/");
  EXPECT_TRUE(a.isRegistered());

  // Registered: a later call asks nothing, unless forced.
  startOver();
  // The adapter remembers that it registered, so this costs no request at all. Forcing goes past
  // that memory and posts the entry again.
  EXPECT_EQ(a.registerProvider(false), 0);
  EXPECT_TRUE(rest_->requests().empty());
  EXPECT_EQ(a.registerProvider(true), 0);
  EXPECT_TRUE(log_->contains("Overwriting Quill registration"));
  EXPECT_EQ(count("POST", "/redfish/v1/Providers/"), 1u);

  // The product's entry is found and removed.
  startOver();
  QString provider;
  ASSERT_EQ(a.findProviderPath(provider), 0);
  EXPECT_FALSE(provider.isEmpty());
  EXPECT_EQ(a.deregisterProvider(), 0);
  // The DELETE goes to the path the search found, since the controller chooses the name of the
  // entry.
  EXPECT_EQ(count("DELETE", provider.toStdString()), 1u);
}

TEST_F(Registration, AFailedPageUndoesTheRegistration) {
  struct Case {
    const char* name;
    const char* page;  // PUT fault pattern
    bool deleteFails;
    const char* text;
    // Written when the entry could not be removed again. The number falls as the registration gets
    // further: 5 at the root, 4 at the settings, 2 at the tasksettings.
    const char* file;  // recovery file content; empty: none
  };
  const char* undone =
      "Internal error occurred while Quill provider registration, Quill provider deregistered successfully";
  const char* stuck =
      "Internal error occurred while Quill provider registration, but not able to deregister Quill provider";
  const Case cases[] = {
      {"root, removed", "*/tarnquill", false, undone, ""},
      {"root, not removed", "*/tarnquill", true, stuck, R"({"RegisterSequence":5})"},
      {"settings, not removed", "*/tarnquill/settings", true, stuck, R"({"RegisterSequence":4})"},
      {"tasksettings, removed", "*/tarnquill/tasksettings", false, undone, ""},
      {"tasksettings, not removed", "*/tarnquill/tasksettings", true, stuck, R"({"RegisterSequence":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    // A file left by the row before would otherwise be taken for this row's, above all where none
    // is expected.
    std::remove(hostRoot().path("/opt/quill/data/QUILLRegisterSequence.json").c_str());
    rest_->queueFault("PUT", c.page, 500, -1);
    if (c.deleteFails) rest_->queueFault("DELETE", "/redfish/v1/Providers/*", 500, -1);
    CRISAdapter a(programDir_, false, true);
    try {
      a.registerProvider(false);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_FALSE(a.isRegistered());
    EXPECT_EQ(recoveryFile(), c.file);
    // A DELETE that keeps failing is attempted three times before the adapter gives up; one that
    // works is sent once.
    EXPECT_EQ(countPrefix("DELETE", "/redfish/v1/Providers/"), c.deleteFails ? 3u : 1u);
    // No registry file goes out after a failed page.
    EXPECT_EQ(countPrefix("PUT", "/redfish/v1/registrystore/"), 0u);
  }
  // The next registration that completes replays the uploads and removes the file.
  startOver();
  // The last row left a recovery file with sequence 2. This registration makes its own uploads and
  // then replays those of the file, so the counts are double: 2 + 2 registry files and 8 + 8
  // schemas.
  CRISAdapter a(programDir_, false, true);
  EXPECT_EQ(a.registerProvider(false), 0);
  EXPECT_EQ(countPrefix("PUT", "/redfish/v1/registrystore/"), 4u);
  EXPECT_EQ(countPrefix("PUT", "/redfish/v1/schemastore/"), 16u);
  EXPECT_FALSE(hasRecoveryFile());
}

TEST_F(Registration, RecoveryReplays) {
  struct Case {
    const char* name;
    const char* file;
    const char* fault;  // PUT fault pattern, empty: none
    // A full replay is 2 registry files, then 8 schemas. Sequence 1 skips the registries. A
    // registry that fails stops the replay after its one PUT and the file stays for another
    // attempt; a schema that fails stops it as well, but the file is removed.
    size_t registryPuts;
    size_t schemaPuts;
    bool fileKept;
  };
  const Case cases[] = {
      {"sequence 1: schemas only", R"({"RegisterSequence":1})", "", 0, 8, false},
      {"sequence 2: both", R"({"RegisterSequence":2})", "", 2, 8, false},
      {"no sequence: both", R"({"Other":1})", "", 2, 8, false},
      {"registry fails again: kept", R"({"RegisterSequence":2})", "*/registries/en/*", 1, 0, true},
      {"schema fails: removed", R"({"RegisterSequence":4})", "*/schemastore/*", 2, 1, false},
      {"not JSON: kept", "broken", "", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    // Written anew for each row, since most replays remove it.
    hostRoot().writeFile("/opt/quill/data/QUILLRegisterSequence.json", c.file);
    if (c.fault[0]) rest_->queueFault("PUT", c.fault, 500, -1);
    CRISAdapter a(programDir_, false, true);
    a.recoverRegistration();
    EXPECT_EQ(countPrefix("PUT", "/redfish/v1/registrystore/"), c.registryPuts);
    EXPECT_EQ(countPrefix("PUT", "/redfish/v1/schemastore/"), c.schemaPuts);
    EXPECT_EQ(hasRecoveryFile(), c.fileKept);
  }
}

TEST_F(Registration, ProvidersWalk) {
  CRISAdapter a(programDir_, false, true);
  // Only the console is registered: nothing to remove, nothing sent but the walk.
  EXPECT_EQ(a.deregisterProvider(), 0);
  // No provider entry of the product counts as success, so deregistering twice does no harm.
  EXPECT_EQ(countPrefix("DELETE", "/"), 0u);

  // A member listing the console's resource first is not the product's.
  rest_->seed("/redfish/v1/Providers", R"({"Members":[{"@odata.id":"/redfish/v1/Providers/1"},)"
                                       R"({"@odata.id":"/redfish/v1/Providers/2"}]})");
  rest_->seed("/redfish/v1/Providers/2",
              R"({"Resources":[{"href":"/redfish/v1/systems/1/tarnserversettings/"},)"
              R"({"href":"/redfish/v1/systems/1/tarnquill/","Type":"#QUILL.v2_5_6.QUILL"}]})");
  // The old value must be cleared. "No entry" is reported as 0 with an empty path, so a caller has
  // to look at the path as well as the result.
  QString provider = "old";
  EXPECT_EQ(a.findProviderPath(provider), 0);
  EXPECT_TRUE(provider.isEmpty());

  // A walk that cannot be made is a failure, not "no entry".
  rest_->seed("/redfish/v1/Providers/2",
              R"({"Resources":[{"href":"/redfish/v1/systems/1/tarnquill/","Type":"#QUILL.v2_5_6.QUILL"}]})");
  struct Case {
    const char* name;
    const char* pattern;
    int result;
  };
  // If the list or the product's own member can't be read, the entry may still be there, so the
  // error is passed up and nothing is deleted. A failure at the console's member is passed over,
  // and the product's entry is still found and removed.
  const Case cases[] = {
      {"collection fails", "/redfish/v1/Providers", ResultCode::kServerError},
      {"product member fails", "/redfish/v1/Providers/2", ResultCode::kServerError},
      {"console member fails", "/redfish/v1/Providers/1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    rest_->queueFault("GET", c.pattern, 500, -1);
    EXPECT_EQ(a.deregisterProvider(), c.result);
    EXPECT_EQ(countPrefix("DELETE", "/"), c.result == 0 ? 1u : 0u);
    // A row that succeeds has deleted the entry, so it is put back for the next one.
    rest_->seed(
        "/redfish/v1/Providers/2",
        R"({"Resources":[{"href":"/redfish/v1/systems/1/tarnquill/","Type":"#QUILL.v2_5_6.QUILL"}]})");
  }
}

TEST_F(Registration, AFailedPostSendsNoPage) {
  rest_->queueFault("POST", "/redfish/v1/Providers", 500, -1);
  CRISAdapter a(programDir_, false, true);
  // The provider entry is posted before any page. When that fails the registration ends in an
  // exception even if forced, and the adapter doesn't count as registered.
  EXPECT_THROW(a.registerProvider(true), std::runtime_error);
  EXPECT_EQ(countPrefix("PUT", "/"), 0u);
  EXPECT_FALSE(a.isRegistered());
}

// One missing page registers again, but the administrator's other pages stay.
TEST_F(NameSpaces, ARegistrationForOneMissingPageKeepsTheOthers) {
  rest_->seed("/redfish/v1/Systems/1/tarnquill",
              R"({"PollingIntervalInMinutes":30,"StagingDirectory":"/opt/quill/staging","Mode":"AutoStage",)"
              R"("OperationRequestor":"OS Administrator"})");
  rest_->queueFault("GET", "*/tarnquill/settings", 404, -1);
  CTarnToolsSettingsNS settings;
  // The fault outlasts the registration, so the settings are still missing when read again.
  // readSettings() reports that as 1, where readNameSpace() gives kNotFound.
  EXPECT_EQ(adapter_->readSettings(settings), 1);
  EXPECT_EQ(count("POST", "/redfish/v1/Providers/"), 1u);
  // The stored root passes its check, so it is left alone and the polling interval of 30 survives.
  // The settings page is the one written.
  EXPECT_EQ(count("PUT", "/redfish/v1/systems/1/tarnquill/"), 0u);
  EXPECT_EQ(count("PUT", "/redfish/v1/systems/1/tarnquill/settings/"), 1u);
  EXPECT_EQ(count("PUT", "/redfish/v1/systems/1/tarnquill/tasksettings/"), 0u);
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill")["PollingIntervalInMinutes"].asInt(), 30);

  // A root that fails its check is replaced; a forced registration rewrites every page.
  startOver();
  rest_->seed("/redfish/v1/Systems/1/tarnquill", R"({"PollingIntervalInMinutes":1})");
  // A new adapter, because the old one has already registered and would return without looking at
  // the bad root.
  CRISAdapter a(programDir_, false, true);
  EXPECT_EQ(a.registerProvider(false), 0);
  EXPECT_EQ(count("PUT", "/redfish/v1/systems/1/tarnquill/"), 1u);
  EXPECT_EQ(count("PUT", "/redfish/v1/systems/1/tarnquill/settings/"), 0u);
  startOver();
  EXPECT_EQ(a.registerProvider(true), 0);
  // The prefix is 31 characters long and takes in the root and what lies below it: the root,
  // settings, systeminventory and tasksettings pages make the 4.
  size_t pages = 0;
  for (const auto& r : rest_->requests())
    pages += r.method == "PUT" && r.path.compare(0, 31, "/redfish/v1/systems/1/tarnquill") == 0;
  EXPECT_EQ(pages, 4u);
}

// A forced registration (the first work after the product's installer ran) writes every
// page, keeping the product's values over the defaults: only the page's description and
// the running version are the defaults', and a value of another type than the default's,
// or a page whose values fail its check, gets the defaults.
TEST_F(NameSpaces, AForcedRegistrationKeepsTheProductsValues) {
  const char* root = "/redfish/v1/Systems/1/tarnquill";
  const char* settings = "/redfish/v1/Systems/1/tarnquill/settings";
  const char* inventory = "/redfish/v1/Systems/1/tarnquill/systeminventory";
  struct Case {
    const char* name;
    std::string rootPage;
    const char* mode;  // the root's Mode afterwards
    int processId;     // its TARNORRERYPID
    int interval;      // its PollingIntervalInMinutes
  };
  // Ends in a comma on purpose: the first two rows add the process id and the closing brace.
  const std::string product =
      R"({"@odata.type":"#QUILL.v2_5_5.QUILL","Name":"Old","ServiceVersion":"2.5.5.0","Mode":"AutoStage",)"
      R"("OperationRequestor":"OS Administrator","StagingDirectory":"/opt/quill/staging",)"
      R"("PollingIntervalInMinutes":30,"IsSelfUpdate":true,)";
  // The number 77 is kept, while the text "77" has the wrong type and gives way to the default 0
  // without affecting the other values. In the last row the interval of 1 fails the check of the
  // whole page, so the mode and the process id fall back to their defaults too.
  const Case cases[] = {
      {"the product's values", product + R"("TARNORRERYPID":77})", "AutoStage", 77, 30},
      {"a value of another type", product + R"("TARNORRERYPID":"77"})", "AutoStage", 0, 30},
      {"values that fail the page's check",
       R"({"PollingIntervalInMinutes":1,"Mode":"AutoStage","TARNORRERYPID":77})", "OnDemand", 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->seed(root, c.rootPage);
    // The same good settings and inventory in every row: they must survive even when the root
    // falls back to its defaults, as each page is judged by itself.
    rest_->seed(settings, R"({"RequestStatus":"Installing","OperationMode":"Online","RebootAllowed":false,)"
                          R"("StageRetryCount":3,"UriBaseline":"None","Name":"Old settings"})");
    rest_->seed(inventory,
                R"({"ComponentInventory":[{"ComponentFileName":"a.rpm","DeploymentResult":"Success"}]})");
    CRISAdapter a(programDir_, false, true);
    EXPECT_EQ(a.registerProvider(true), 0);
    const Json::Value rootAfter = rest_->read(root);
    EXPECT_EQ(rootAfter["Mode"].asString(), c.mode);
    EXPECT_EQ(rootAfter["TARNORRERYPID"].asInt(), c.processId);
    EXPECT_EQ(rootAfter["PollingIntervalInMinutes"].asInt(), c.interval);
    // The version, the type and the name come from the defaults even in the rows that keep the
    // product's values, so a page written by 2.5.5 is marked as 2.5.6 afterwards.
    EXPECT_EQ(rootAfter["ServiceVersion"].asString(), "2.5.6.0");
    EXPECT_EQ(rootAfter["@odata.type"].asString(), "#QUILL.v2_5_6.QUILL");
    EXPECT_EQ(rootAfter["Name"].asString(), "Quill");
    const Json::Value settingsAfter = rest_->read(settings);
    EXPECT_EQ(settingsAfter["RequestStatus"].asString(), "Installing");
    EXPECT_EQ(settingsAfter["OperationMode"].asString(), "Online");
    EXPECT_FALSE(settingsAfter["RebootAllowed"].asBool());
    EXPECT_EQ(settingsAfter["Name"].asString(), "Quill Settings");
    // The default page doesn't know this component, so finding its result here shows that the list
    // was carried over with its records.
    EXPECT_EQ(rest_->read(inventory)["ComponentInventory"][0]["DeploymentResult"].asString(), "Success");
  }
}

}  // namespace
