// The fixture of the queued-update pass tests: a registered product on the simulated
// controller with the console's pages, the fake host tools, a queue seeded per case,
// components served from the repository, and one pass at a time as a new process makes
// it, with the bodies and Settings writes it sent read back from the simulator.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QSharedPointer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "fakehost.h"
#include "global.h"
#include "miraqueuedupdateexecutor.h"
#include "mirarest.h"
#include "rebootcommandexecutor.h"
#include "restadaptercase.h"
#include "risadapter.h"
#include "risinterface.h"

namespace quilltest {

constexpr char kStagingOnHost[] = "/var/tmp/quill/stagingdirectory";

const char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
const char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
const char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
const char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
const char kConsoleTasksPath[] = "/redfish/v1/Systems/1/tarnserversettings/tasksettings";
const char kDateTime[] = "/redfish/v1/Managers/1/DateTime";
const char kRepositoryPath[] = "/redfish/v1/updateService/ComponentRepository";
const char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";

// A step the pass runs (clear staging, reboot), counting its runs.
class CountingStep : public CCommandExecutor {
 public:
  CountingStep() : CCommandExecutor(true, true, nullptr) {}
  int execute() override {
    ++runs;
    if (onRun) onRun();
    return result;
  }
  bool isCommandAllowed() override { return true; }
  int runs = 0;
  int result = 0;
  std::function<void()> onRun;
};

// Runs a test's change of the controller on the pass's 30-second polls, and a test's
// step on any wait of a second or more (a retry's).
class PollClock : public quilltest::FakeClock {
 public:
  std::function<void(int)> onPoll;
  std::function<void()> onLongSleep;
  int polls = 0;
  int sleepMilliseconds(int milliseconds) override {
    if (milliseconds == 30000 && onPoll) onPoll(++polls);
    if (milliseconds >= 1000 && onLongSleep) onLongSleep();
    return FakeClock::sleepMilliseconds(milliseconds);
  }
};

// The product database in the test's host root, as the program opens it at start: the
// pass keeps there what it has not yet written to the controller.
inline void OpenProductDatabase() {
  CDBConnectionPool::instance().reset();
  registerEntityClasses();
  CGlobal::startDatabase();
}

struct Item {
  std::string state = "Pending";
  std::string command = "Wait";
  std::vector<std::string> updatableBy = {"RuntimeAgent"};
  std::string filename = "item.zip";
  std::string extra;  // more JSON members, each with a leading comma
};

class QueuedUpdate : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    clock_.reset();
    clock_.reset(pollClock_ = new PollClock);
    host_.reset(new quilltest::FakeHost(hostRoot()));
    OpenProductDatabase();
    adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
    staging_ = hostRoot().path(kStagingOnHost);
    quilltest::MakeDirs(staging_);
    Json::Value root = rest_->read(kRootPath);
    // The controller holds the host's path; staging_ is where it is in this test's root.
    root["StagingDirectory"] = kStagingOnHost;
    root["OperationRequestor"] = "OS Administrator";
    rest_->seed(kRootPath, root.toStyledString());
    Json::Value settings = rest_->read(kSettingsPath);
    settings["OperationMode"] = "Online";
    settings["RequestStatus"] = "Staged";
    settings["EnableMiraQueuedUpdates"] = true;
    settings["RebootOptions"]["Action"] = "Never";
    rest_->seed(kSettingsPath, settings.toStyledString());
    rest_->seed(kDateTime, R"({"DateTime":"2026-12-16T14:05:07+00:00"})");
    // The console's pages, as Helm leaves them before it drives anything: the pass's
    // refresh reads them.
    rest_->seed(kConsolePath, R"({"BaselineUri":"None","InstallState":{"State":"Uninitialized"}})");
    rest_->seed(kConsoleTasksPath, "{}");
    host_->setUptimeMicroseconds(3600ull * 1000000);
    Json::Value inventory = rest_->read(kInventoryPath);
    inventory["HasFailedDependencies"] = false;
    rest_->seed(kInventoryPath, inventory.toStyledString());
  }
  void TearDown() override {
    executor_.reset();
    interface_.reset();
    adapter_.reset();
    host_.reset();
    CDBConnectionPool::instance().reset();
    RestAdapterCase::TearDown();
  }

  // Who asked for the update and the state of the request.
  void setRequest(const char* requestor, const char* requestStatus) const {
    Json::Value root = rest_->read(kRootPath);
    root["OperationRequestor"] = requestor;
    rest_->seed(kRootPath, root.toStyledString());
    Json::Value settings = rest_->read(kSettingsPath);
    settings["RequestStatus"] = requestStatus;
    rest_->seed(kSettingsPath, settings.toStyledString());
  }

  void seedQueue(const std::vector<Item>& items) const {
    Json::Value queue;
    queue["Members@odata.count"] = static_cast<int>(items.size());
    queue["Members"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string path = itemPath(i);
      Json::Value member;
      member["@odata.id"] = path;
      member["State"] = items[i].state;
      queue["Members"].append(member);
      std::string by;
      for (const std::string& u : items[i].updatableBy) by += (by.empty() ? "\"" : ",\"") + u + "\"";
      rest_->seed(path, "{\"@odata.id\":\"" + path + "\",\"State\":\"" + items[i].state +
                            "\",\"Command\":\"" + items[i].command + "\",\"UpdatableBy\":[" + by +
                            "],\"Filename\":\"" + items[i].filename + "\"" + items[i].extra + "}");
    }
    rest_->seed(kQueuePath, queue.toStyledString());
  }
  static std::string itemPath(size_t i) { return std::string(kQueuePath) + "/" + std::to_string(i + 1); }

  // After the nth esxcli install from now the simulator takes this knob line (a fault of
  // the requests that follow the install, say); rest_->clear() takes it back.
  void afterNextInstall(const std::string& knobLine, int nth = 1) const {
    const std::string dir = hostRoot().path("/afterinstall");
    quilltest::MakeDirs(dir);
    const std::string count = dir + "/count";
    ::unlink(count.c_str());
    quilltest::WriteWholeFile(dir + "/esxcli",
                              "#!/bin/sh\n\"" + std::string(QUILL_FAKEHOST_DIR) +
                                  "/esxcli\" \"$@\"\nrc=$?\n"
                                  "case \"$*\" in *\"component apply\"* | *\"vib install\"*)\n"
                                  "  n=$(($(cat '" +
                                  count + "' 2>/dev/null || echo 0) + 1)); echo $n > '" + count +
                                  "'\n"
                                  "  [ \"$n\" = " +
                                  std::to_string(nth) + " ] && echo '" + knobLine + "' >> '" + state().dir() +
                                  "/knobs.conf' ;;\nesac\nexit $rc\n");
    ::chmod((dir + "/esxcli").c_str(), 0755);
    // The fake host tools' fixture puts its own PATH back when it goes.
    const std::string path = std::getenv("PATH");
    if (path.rfind(dir + ":", 0) != 0) ::setenv("PATH", (dir + ":" + path).c_str(), 1);
  }

  // One pass as a new process makes it: for the service or the command line, with the
  // counting reboot step or the real activation reboot over the fake esxcli.
  struct PassOptions {
    bool rebootAllowed = false;
    bool offline = false;
    QString returnCode;
    bool byService = true;
    bool realReboot = false;
  };
  // The installs and reboots the fake esxcli was asked for.
  size_t installs() const {
    size_t n = 0;
    for (const quilltest::FakeHost::Call& call : host_->callsOf("esxcli"))
      if (call.size() > 3 && call[1] == "software" && (call[2] == "component" || call[2] == "vib") &&
          (call[3] == "apply" || call[3] == "install"))
        ++n;
    return n;
  }
  size_t reboots() const {
    size_t n = 0;
    for (const quilltest::FakeHost::Call& call : host_->callsOf("esxcli"))
      if (call.size() > 3 && call[1] == "system" && call[2] == "shutdown" && call[3] == "reboot") ++n;
    return n;
  }
  int pass(bool rebootAllowed = false, bool offline = false, const QString& returnCode = QString()) {
    PassOptions o;
    o.rebootAllowed = rebootAllowed;
    o.offline = offline;
    o.returnCode = returnCode;
    return pass(o);
  }
  int pass(const PassOptions& o) {
    executor_.reset();
    interface_.reset(new CRISInterface(adapter_.get(), o.offline));
    interface_->detectUpdateMode();
    rest_->clearRequests();
    clear_.reset(new CountingStep);
    reboot_.reset(new CountingStep);
    if (prepareSteps_) prepareSteps_(*clear_);
    QSharedPointer<CCommandExecutor> reboot = reboot_;
    if (o.realReboot)
      reboot.reset(new CRebootCommandExecutor(o.byService, true, interface_.get(), false, true));
    executor_.reset(new CMIRAQueuedUpdateExecutor(o.byService, true, interface_.get(), adapter_.get(), clear_,
                                                  reboot, QSharedPointer<CSecurityUtility>(), o.rebootAllowed,
                                                  o.offline, o.returnCode));
    return executor_->execute();
  }

  // An owned ApplyUpdate item for a component whose file the repository serves; change
  // holds members that replace or add to the component record's.
  Item component(int n, const std::string& fileName, const std::string& bytes,
                 const Json::Value& change = Json::Value(Json::objectValue)) const {
    const std::string uri = std::string(kRepositoryPath) + "/" + std::to_string(n);
    state().writeRepositoryFile(fileName, bytes);
    Json::Value record;
    record["@odata.id"] = uri;
    record["Name"] = "component " + std::to_string(n);
    record["Filename"] = fileName;
    record["Version"] = "1.0";
    record["UpdatableBy"].append("RuntimeAgent");
    record["SizeBytes"] = static_cast<Json::UInt64>(bytes.size());
    for (const std::string& name : change.getMemberNames()) record[name] = change[name];
    rest_->seed(uri, record.toStyledString());
    Item item;
    item.command = "ApplyUpdate";
    item.filename = fileName;
    item.extra = R"(,"Component":")" + uri + "\"";
    return item;
  }

  // The PATCHes to one item as "State Result.MessageId" (the id left out when absent).
  std::vector<std::string> results(size_t i) const {
    std::vector<std::string> out;
    for (const Json::Value& body : patchBodies(i)) {
      std::string line = body["State"].asString();
      if (body.isMember("Result")) line += " " + body["Result"]["MessageId"].asString();
      out.push_back(line);
    }
    return out;
  }
  std::vector<Json::Value> patchBodies(size_t i) const {
    std::vector<Json::Value> bodies;
    for (const auto& r : rest_->requests()) {
      if (r.method != "PATCH") continue;
      if (!SameResource(r.path, itemPath(i))) continue;
      bodies.push_back(r.body);
    }
    return bodies;
  }
  // The Settings members the pass wrote that an administrator reads, "Name=Value" in order.
  std::vector<std::string> settingsLog() const {
    std::vector<std::string> out;
    for (const std::string& line : writeLog())
      if (line.rfind("item ", 0) != 0) out.push_back(line);
    return out;
  }
  // The same, and between them each PATCH to a queue item as "item N State Result.MessageId"
  // (N from 1), in the order the controller took them.
  std::vector<std::string> writeLog() const {
    std::vector<std::string> out;
    for (const auto& r : rest_->requests()) {
      if (r.method != "PATCH") continue;
      for (size_t i = 0; i < kItemsLogged; ++i) {
        if (!SameResource(r.path, itemPath(i))) continue;
        std::string line = "item " + std::to_string(i + 1) + " " + r.body["State"].asString();
        if (r.body.isMember("Result")) line += " " + r.body["Result"]["MessageId"].asString();
        out.push_back(line);
      }
      if (!SameResource(r.path, kSettingsPath)) continue;
      for (const char* name : {"InstallOrStageOccurredViaMode", "MessageID", "AdditionalMessageIDs"}) {
        if (!r.body.isMember(name)) continue;
        const Json::Value& v = r.body[name];
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        // A list of message records reads as its first id.
        const bool records = v.isArray() && !v.empty() && v[0].isObject();
        const std::string text = v.isString() ? v.asString()
                                 : records    ? v[0]["MessageID"].asString()
                                              : Json::writeString(w, v);
        out.push_back(std::string(name) + "=" + text);
      }
    }
    return out;
  }
  static constexpr size_t kItemsLogged = 9;
  static bool SameResource(const std::string& a, const std::string& b) {
    auto trim = [](std::string p) {
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      return QString::fromStdString(p);
    };
    return trim(a).compare(trim(b), Qt::CaseInsensitive) == 0;
  }

  // The bodies PATCHed to one item, in order, as compact JSON.
  std::vector<std::string> patches(size_t i) const {
    std::vector<std::string> bodies;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    for (const auto& r : rest_->requests()) {
      if (r.method != "PATCH") continue;
      if (QString::fromStdString(r.path).compare(QString::fromStdString(itemPath(i)), Qt::CaseInsensitive) !=
              0 &&
          QString::fromStdString(r.path).compare(QString::fromStdString(itemPath(i) + "/"),
                                                 Qt::CaseInsensitive) != 0)
        continue;
      bodies.push_back(Json::writeString(w, r.body));
    }
    return bodies;
  }
  std::string settingsValue(const char* name) const { return rest_->read(kSettingsPath)[name].asString(); }
  // Settings members written in this pass, one name per member of each PATCH body.
  std::vector<std::string> settingsWrites() const {
    std::vector<std::string> names;
    for (const auto& r : rest_->requests()) {
      if (r.method != "PATCH") continue;
      if (QString::fromStdString(r.path).compare("/redfish/v1/systems/1/tarnquill/settings/",
                                                 Qt::CaseInsensitive) != 0)
        continue;
      for (const std::string& name : r.body.getMemberNames()) names.push_back(name);
    }
    return names;
  }

  std::unique_ptr<quilltest::FakeHost> host_;
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> interface_;
  std::unique_ptr<CMIRAQueuedUpdateExecutor> executor_;
  // Arms the clear-staging step of the next passes (a test's fault at that point).
  std::function<void(CountingStep&)> prepareSteps_;
  QSharedPointer<CountingStep> clear_;
  QSharedPointer<CountingStep> reboot_;
  PollClock* pollClock_ = nullptr;
  std::string staging_;
};

constexpr char kTaken[] = R"({"ResultLog":"!QUILL!","State":"InProgress"})";

}  // namespace quilltest
