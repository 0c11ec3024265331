// The fixture of the service's in-process tests: the application object over a
// registered simulator, the fake host tools, and an executor source that records what
// the pass asks for and answers with doubles (the program's executors are not needed).
#pragma once

#include <signal.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commandexecutor.h"
#include "fakehost.h"
#include "installedprogram.h"
#include "logcapture.h"
#include "restadaptercase.h"
#include "serviceexecutorsource.h"
#include "tarntoolsapplication.h"

namespace quilltest {

// An executor that answers a fixed result, after an optional effect.
class DoubleExecutor : public CCommandExecutor {
 public:
  DoubleExecutor(int result, std::function<void()> effect)
      : CCommandExecutor(true, true, nullptr), result_(result), effect_(std::move(effect)) {}
  int execute() override {
    if (effect_) effect_();
    return result_;
  }

 private:
  int result_;
  std::function<void()> effect_;
};

class RecordingSource : public CServiceExecutorSource {
 public:
  struct Request {
    int id = 0;
    Flags flags;
    // "name=value" per parameter record, "name" alone without a value.
    std::vector<std::string> parameters;
  };
  struct Answer {
    bool make = true;
    int result = 0;
    std::function<void()> effect;
  };

  RecordingSource() { install(this); }
  ~RecordingSource() override { install(nullptr); }

  QSharedPointer<CCommandExecutor> createExecutor(CRISAdapter* adapter, CRISInterface* names,
                                                  const Flags& flags, CommandId command,
                                                  const QList<HSharedPtr>& parameters) override {
    const int commandId = static_cast<int>(command);
    Request r;
    r.id = commandId;
    r.flags = flags;
    for (const HSharedPtr& p : parameters) {
      bool ok = false;
      std::string text = p->getString(QStringLiteral("parameter_name"), ok).toStdString();
      const QString value = p->getString(QStringLiteral("parameter_value"), ok);
      if (ok) text += "=" + value.toStdString();
      r.parameters.push_back(text);
    }
    requests.push_back(r);
    if (real.count(commandId))
      return CServiceExecutorSource::createExecutor(adapter, names, flags, command, parameters);
    const Answer a = answers.count(commandId) ? answers[commandId] : Answer();
    if (!a.make) return {};
    return QSharedPointer<CCommandExecutor>(new DoubleExecutor(a.result, a.effect));
  }
  int exportSettingsBackup(bool, const QString& fileName, CRISInterface*) override {
    exports.push_back(fileName.toStdString());
    if (exportEffect) exportEffect(fileName.toStdString());
    return exportResult;
  }

  std::map<int, Answer> answers;
  // The ids the factory's own executors answer.
  std::set<int> real;
  std::vector<Request> requests;
  std::vector<std::string> exports;
  int exportResult = 0;
  std::function<void(const std::string&)> exportEffect;
};

inline bool SameFlags(const CServiceExecutorSource::Flags& a, const CServiceExecutorSource::Flags& b) {
  return a.runByService == b.runByService && a.kestrel == b.kestrel && a.silent == b.silent &&
         a.queuedMode == b.queuedMode;
}

constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";

class ServiceCase : public RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    host_.reset(new FakeHost(hostRoot()));
    source_.reset(new RecordingSource);
    CTARNTOOLSApplication::resetStopRequest();
    // A console that has not taken over: the product's own settings decide.
    rest_->seed(kConsolePath, quilltest::kUntakenConsolePage);
    makeApplication(false);
  }
  void TearDown() override {
    app_.reset();
    source_.reset();
    host_.reset();
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGUSR1, SIG_DFL);
    CTARNTOOLSApplication::resetStopRequest();
    RestAdapterCase::TearDown();
  }

  void makeApplication(bool kestrel) {
    app_.reset();
    app_.reset(new CTARNTOOLSApplication(argc_, argv_, kestrel, true));
  }

  // Merges the members into the document at the simulator.
  void merge(const char* path, const Json::Value& members) const {
    Json::Value doc = rest_->read(path);
    for (const std::string& name : members.getMemberNames()) doc[name] = members[name];
    rest_->seed(path, doc.toStyledString());
  }
  static Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
  }
  // A queue of tasks in the given states.
  void seedQueue(const std::vector<std::string>& states) const {
    Json::Value queue = rest_->read(kQueuePath);
    Json::Value members(Json::arrayValue);
    int n = 0;
    for (const std::string& s : states) {
      Json::Value m;
      m["@odata.id"] = std::string(kQueuePath) + "/" + std::to_string(++n);
      m["State"] = s;
      members.append(m);
    }
    queue["Members"] = members;
    queue["Members@odata.count"] = static_cast<int>(states.size());
    rest_->seed(kQueuePath, queue.toStyledString());
  }

  // Every log file of the product so far.
  std::string logs() const {
    QDir dir(QString::fromStdString(hostRoot().path("/opt/quill/tmp")));
    std::string text;
    for (const QString& name : dir.entryList({"*.log"}, QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) text += f.readAll().toStdString();
    }
    return text;
  }
  // Long records are wrapped in the file: the texts are searched with the breaks taken out.
  std::string joinedLogs() const {
    std::string all = logs();
    all.erase(std::remove(all.begin(), all.end(), '\n'), all.end());
    return all;
  }
  bool logged(const std::string& text) const {
    return quilltest::LogHolds(QString::fromStdString(logs()), QString::fromStdString(text));
  }
  size_t loggedCount(const std::string& text) const {
    return static_cast<size_t>(
        quilltest::LogCount(QString::fromStdString(logs()), QString::fromStdString(text)));
  }

  // The values written to a property of the document at path, in order.
  std::vector<std::string> writes(const std::string& pathPart, const std::string& property) const {
    std::vector<std::string> out;
    for (const auto& r : rest_->requests()) {
      if ((r.method != "PATCH" && r.method != "PUT") || r.path.find(pathPart) == std::string::npos) continue;
      if (!r.body.isObject() || !r.body.isMember(property)) continue;
      const Json::Value& v = r.body[property];
      out.push_back(v.isString() ? v.asString() : v.toStyledString());
    }
    return out;
  }
  size_t count(const std::string& method, const std::string& pathPart) const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      if (r.method == method && r.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }

  std::string realPath(const char* fixedPath) const { return hostRoot().path(fixedPath); }

  char program_[32] = "/opt/quill/bin/quill";
  char service_[8] = "/svc";
  char* argv_[3] = {program_, service_, nullptr};
  int argc_ = 2;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<RecordingSource> source_;
  std::unique_ptr<CTARNTOOLSApplication> app_;
};

}  // namespace quilltest
