// The adapter's name-space reads and writes against the simulated controller: the path
// of each name space, what a 404 or a 204 turns into, reads and writes refused by their
// checks, one-property patches and the default pages, as the simulator saw them.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "global.h"
#include "logcapture.h"
#include "mirarest.h"
#include "mirasimcase.h"
#include "mirataskqueuens.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"
#include "tasksettingsns.h"

namespace {

using quilltest::MiraRest;

const QString kProgramDir = QStringLiteral(QUILL_SOURCE_DIR "/service");
const char kBaseline[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
const char kHelmTasks[] = "/redfish/v1/Systems/1/tarnserversettings/tasksettings";

HSharedPtr Json(const std::string& text) {
  HSharedPtr record = CHIntent::fromJson(QString::fromStdString(text));
  EXPECT_TRUE(record) << text;
  return record;
}

std::string Text(const CHIntent& record, const char* name) {
  bool ok = false;
  return record.getString(QLatin1String(name), ok).toStdString();
}

// Seeds and reads name the store's own directories ("Systems"): the state directory is
// case-sensitive where the simulator's lookups are not.
class NameSpaces : public quilltest::MiraSimCase {
 protected:
  std::vector<std::string> simulatorSettings() const override {
    return {"generation=4", "firmware=2.30", "stores.start=registered"};
  }
  void SetUp() override {
    MiraSimCase::SetUp();
    log_.reset(new quilltest::LogCapture);
    clock_.reset(new quilltest::FakeClock);
    rest_.reset(new MiraRest(state()));
    adapter_.reset(new CRISAdapter(kProgramDir, false, true));
  }
  void TearDown() override {
    adapter_.reset();
    rest_.reset();
    clock_.reset();
    log_.reset();
    MiraSimCase::TearDown();
  }
  void startOver() {
    rest_->clear();
    rest_->clearRequests();
  }
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& r : rest_->requests()) lines.push_back(r.method + " " + r.path);
    return lines;
  }

  std::unique_ptr<quilltest::LogCapture> log_;
  std::unique_ptr<quilltest::FakeClock> clock_;
  std::unique_ptr<MiraRest> rest_;
  std::unique_ptr<CRISAdapter> adapter_;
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
  CTarnToolsNS root;
  CTarnToolsSettingsNS settings;
  CTaskSettingsNS tasks;
  CMIRATaskQueueNS queue;
  CHIntent other;
  const Case cases[] = {
      {"root", [&] { return a.readRootNameSpace(root); }, "/redfish/v1/systems/1/tarnquill/"},
      {"settings", [&] { return a.readSettings(settings); }, "/redfish/v1/systems/1/tarnquill/settings/"},
      {"tasksettings", [&] { return a.readTaskSettings(tasks); }, "/redfish/v1/systems/1/tarnquill/tasksettings/"},
      {"inventory", [&] { return a.readSystemInventory(other); }, "/redfish/v1/systems/1/tarnquill/systeminventory/"},
      {"console baseline", [&] { return a.readBaselineSettings(other); },
       "/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/"},
      {"console tasks", [&] { return a.readHelmTaskSettings(other); },
       "/redfish/v1/systems/1/tarnserversettings/tasksettings/"},
      {"console tasks in any case", [&] { return a.readNameSpace("tarnserversettings", other, "HelmTaskSettings"); },
       "/redfish/v1/systems/1/tarnserversettings/tasksettings/"},
      {"task queue", [&] { return a.readTaskQueue(queue); }, "/redfish/v1/updateService/updatetaskqueue/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    EXPECT_EQ(c.read(), 0);
    EXPECT_EQ(requestLines(), std::vector<std::string>{std::string("GET ") + c.path});
  }
  EXPECT_EQ(Text(root, "OperationRequestor"), "OS Administrator");
  EXPECT_EQ(Text(settings, "OperationMode"), "Offline");
  bool ok = false;
  EXPECT_EQ(queue.getLongLong("Members@odata.count", ok), 0);
  EXPECT_TRUE(ok);
}

// Only the product's own name spaces are made by a registration.
TEST_F(NameSpaces, NotFoundRegistersOnlyForTheProductsNameSpaces) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* space;
    const char* sub;
    size_t gets;  // three attempts per read: a 404 is retried
    bool registers;
  };
  const Case cases[] = {
      {"root", "*/tarnquill", "", "", 6, true},
      {"settings", "*/tarnquill/settings", "settings", "", 6, true},
      {"inventory", "*/tarnquill/systeminventory", "systeminventory", "", 6, true},
      {"tasksettings", "*/tarnquill/tasksettings", "tasksettings", "", 6, true},
      {"task queue", "*/updatetaskqueue", "updatetaskqueue", "", 3, false},
      {"console baseline", "*/firmwaredriverbaselinesettings", "tarnserversettings", "firmwaredriverbaselinesettings",
       3, false},
      {"console tasks", "*/tarnserversettings/tasksettings", "tarnserversettings", "helmtasksettings", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    rest_->queueFault("GET", c.pattern, 404, -1);
    const int registrations = log_->count("Provider registration");
    CHIntent record;
    record.setString("Kept", "yes");
    EXPECT_EQ(adapter_->readNameSpace(c.space, record, c.sub), ResultCode::kNotFound);
    EXPECT_EQ(rest_->requests().size(), c.gets);
    EXPECT_EQ(log_->count("Provider registration") - registrations, c.registers ? 1 : 0);
    EXPECT_EQ(Text(record, "Kept"), "yes");
  }
}

TEST_F(NameSpaces, ValidatedReadsTakeOnlyGoodPages) {
  struct Case {
    const char* name;
    const char* path;
    const char* document;  // seeded; null: the registered one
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
    if (c.document) rest_->seed(c.path, c.document);
    if (c.status > 0) rest_->queueFault("GET", "*/tarnquill", c.status, -1);
    if (c.status == -1) rest_->queueFault("GET", "*/tarnquill", 200, -1, "[]");
    if (c.status == -2)
      rest_->queueFault("GET", "*/tarnquill", 200, -1,
                        R"(answer: {"PollingIntervalInMinutes":60,"StagingDirectory":"/tmp/s","Mode":"OnDemand",)"
                        R"("OperationRequestor":"TarnHelm"})");
    CTarnToolsNS record;
    record.setString("Kept", "yes");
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
  CTarnToolsNS root(*Json(R"({"PollingIntervalInMinutes":30,"StagingDirectory":"/tmp/s","Mode":"AutoStage",)"
                          R"("OperationRequestor":"TarnHelm"})"));
  CTarnToolsNS badRoot(*Json(R"({"PollingIntervalInMinutes":1,"StagingDirectory":"/tmp/s","Mode":"AutoStage",)"
                             R"("OperationRequestor":"TarnHelm"})"));
  CTarnToolsSettingsNS badSettings(*Json(R"({"UriBaseline":"None"})"));
  const HSharedPtr inventory = Json(R"({"HasFailedDependencies":false})");
  const HSharedPtr helm = Json(R"({"TaskSettings":[{"Id":"1"}]})");
  struct Case {
    const char* name;
    std::function<int()> write;
    int result;
    std::vector<std::string> requests;
    const char* line;
  };
  rest_->seed(kHelmTasks, R"({"TaskSettings":[]})");
  CRISAdapter& a = *adapter_;
  const Case cases[] = {
      {"root", [&] { return a.putRootNameSpace(root); }, 0, {"PUT /redfish/v1/systems/1/tarnquill/"}, ""},
      {"root failing its check", [&] { return a.putRootNameSpace(badRoot); }, 1, {},
       "Failed to put into tarnquill name space"},
      {"settings failing its check", [&] { return a.putSettings(badSettings); }, 1, {},
       "Failed to put into quill settings name space"},
      {"inventory", [&] { return a.putSystemInventory(*inventory); }, 0,
       {"PUT /redfish/v1/systems/1/tarnquill/systeminventory/"}, ""},
      {"console tasks", [&] { return a.patchHelmTaskSettings(*helm); }, 0,
       {"PATCH /redfish/v1/systems/1/tarnserversettings/tasksettings/"}, ""},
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
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill")["PollingIntervalInMinutes"].asInt(), 30);
  EXPECT_FALSE(rest_->read("/redfish/v1/Systems/1/tarnquill/systeminventory")["HasFailedDependencies"].asBool());

  // A write answered 204 passes the 19 up.
  startOver();
  rest_->queueFault("PUT", "*/tarnquill", 204, -1);
  EXPECT_EQ(a.putRootNameSpace(root), ResultCode::kNoContent);
}

TEST_F(NameSpaces, OnePropertyPatches) {
  const HSharedPtr source = Json(
      R"({"Big":4294967297,"Name":"n","Flag":true,"Count":5,"Ratio":0.5,"Options":{"DelaySeconds":60},)"
      R"("List":[{"A":1},{"A":2}]})");
  struct Case {
    const char* name;
    CRISAdapter::PatchTarget target;
    const char* property;
    int kind;
    int result;
    const char* path;   // null: nothing sent
    const char* body;   // the JSON the simulator received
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
       "/redfish/v1/systems/1/tarnserversettings/firmwaredriverbaselinesettings/", R"({"Options":{"DelaySeconds":60}})"},
      {"record list", CRISAdapter::kPatchRoot, "List", 6, 0, root, R"({"List":[{"A":1},{"A":2}]})"},
      {"missing property", CRISAdapter::kPatchRoot, "Absent", 3, 1, nullptr, ""},
      {"unknown kind", CRISAdapter::kPatchRoot, "Name", 9, 1, nullptr, ""},
  };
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
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].path, c.path);
    Json::Value expected;
    Json::Reader().parse(c.body, expected);
    EXPECT_EQ(requests[0].body, expected) << requests[0].body.toStyledString();
  }
}

TEST_F(NameSpaces, DefaultPages) {
  CTarnToolsNS root;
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
  EXPECT_EQ(Text(root, "StagingDirectory"), "/tmp/stagingdirectory");
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill/settings")["RebootOptions"]["Action"].asString(), "IfNeeded");

  // Defaults that fail their check, or a file that is missing or no JSON, send nothing.
  struct Case {
    const char* name;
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
    quilltest::RemoveTree(hostRoot().path("/opt/quill/data"));
    quilltest::MakeDirs(hostRoot().path("/opt/quill/bin"));
    if (c.content) hostRoot().writeFile("/opt/quill/data/QUILL.json", c.content);
    CRISAdapter local(QString::fromStdString(hostRoot().path("/opt/quill/bin")), false, true);
    const int lines = log_->count(c.line);
    CTarnToolsNS record;
    EXPECT_EQ(local.putDefaultRootNameSpace(record), 1);
    EXPECT_TRUE(rest_->requests().empty());
    EXPECT_EQ(log_->count(c.line), lines + 1);
  }
}

}  // namespace
