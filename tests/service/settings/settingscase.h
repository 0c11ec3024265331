// The fixture of the settings tests: a registered product whose root and Settings name
// spaces carry every setting the settings file holds, an adapter and a name-space cache
// over them, the console's printed text, and what the simulator saw written.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "global.h"
#include "mirarest.h"
#include "restadaptercase.h"
#include "risadapter.h"
#include "risinterface.h"

namespace quilltest {

constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";

// The product's root name space with every property the settings file reads.
inline Json::Value FullRoot() {
  Json::Value root;
  Json::Reader().parse(
      R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill","@odata.type":"#QUILL.v2_5_6.QUILL","Id":"tarnquill",
          "Name":"Quill","PollingIntervalInMinutes":60,"StagingDirectory":"/opt/quill/staging","Mode":"OnDemand",
          "OperationRequestor":"OS Administrator","ServiceState":"Stopped","ServiceVersion":"2.5.6.0",
          "IsSelfUpdate":false,"QUILLCompName":"quill-2.5.6","SelfUpdateStatus":"None","TARNORRERYPID":0,
          "Verify":"autoVerify"})",
      root);
  return root;
}

// The Settings name space with every property the settings file reads.
inline Json::Value FullSettings() {
  Json::Value settings;
  Json::Reader().parse(
      R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/settings",
          "@odata.type":"#QUILLSettings.v2_5_6.QUILLSettings","Id":"settings","UriBaseline":"None",
          "UriBaselineVersion":"2.0","AdditionalBaseline":"None","RequestStatus":"Idle","OperationMode":"Offline",
          "RebootOptions":{"DelaySeconds":60,"RebootMessage":"Rebooting this server","Action":"IfNeeded"},
          "RebootAllowed":true,"AdditionalMessageIDs":[],"MessageID":"","EnableMiraQueuedUpdates":false,
          "InstallationOptions":{"Downgrade":true,"Rewrite":false,"FirmwareOnly":false,"SoftwareOnly":true},
          "OptionalComponents":{"OWL":true,"SNMP":false,"WBEM":true},"IgnoreWarnings":false,"SaveLogs":true,
          "TpmByPassFlag":false,"StageRetryCount":3,"InstallOrStageOccurredViaMode":"None","DirectDeploy":false})",
      settings);
  return settings;
}

inline std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// A change to a seeded name-space page.
using Patch = std::function<void(Json::Value&)>;

class SettingsCase : public RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    CGlobal::setServiceMode(false);
    programDir_ = makeProgramDirectory();
    CGlobal::applicationDirectory().setPath(programDir_);
    adapter_.reset(new CRISAdapter(programDir_, false, true));
    MakeDirs(hostRoot().path("/opt/quill/staging"));
    hostRoot().writeFile("/opt/quill/staging/.quill-staging", "quill staging directory\n");
    seed();
  }
  void TearDown() override {
    cache_.reset();
    adapter_.reset();
    CGlobal::setServiceMode(false);
    CGlobal::applicationDirectory().setPath(QString());
    RestAdapterCase::TearDown();
  }

  // Seeds both name spaces (changed by the patches), makes a fresh cache, loads both into
  // it and forgets the requests so far. "Tarnex Helm" reaches the cache only by a write:
  // the root's reader refuses that spelling.
  CRISInterface& seed(const Patch& root = Patch(), const Patch& settings = Patch()) {
    Json::Value r = FullRoot();
    Json::Value s = FullSettings();
    if (root) root(r);
    if (settings) settings(s);
    const std::string requestor = r["OperationRequestor"].asString();
    const bool written = requestor == "Tarnex Helm";
    if (written) r["OperationRequestor"] = "TarnHelm";
    rest_->seed(kRootPath, JsonText(r));
    rest_->seed(kSettingsPath, JsonText(s));
    cache_.reset(new CRISInterface(adapter_.get(), false));
    cache_->getString("TARNQUILL", "Mode");
    cache_->getString("Settings", "RequestStatus");
    if (written) cache_->setString("TARNQUILL", "OperationRequestor", QString::fromStdString(requestor));
    rest_->clearRequests();
    return *cache_;
  }

  // The requests that changed something, as "METHOD path".
  std::vector<std::string> writes() const {
    std::vector<std::string> lines;
    for (const auto& r : rest_->requests())
      if (r.method != "GET") lines.push_back(r.method + " " + r.path);
    return lines;
  }
  Json::Value root() const { return rest_->read(kRootPath); }
  Json::Value settings() const { return rest_->read(kSettingsPath); }

  // Runs the callable with standard output captured and returns what it printed.
  // An exception from the callable ends the capture on its way out.
  template <typename F>
  static std::string Printed(F&& f) {
    struct Capture {
      Capture() { testing::internal::CaptureStdout(); }
      ~Capture() {
        if (!taken) testing::internal::GetCapturedStdout();
      }
      bool taken = false;
    } capture;
    f();
    capture.taken = true;
    return testing::internal::GetCapturedStdout();
  }

  // A path under the host root, as the product names it, and where it really lies.
  std::string real(const std::string& fixedPath) const { return hostRoot().path(fixedPath); }
  QString realQ(const std::string& fixedPath) const { return QString::fromStdString(real(fixedPath)); }

  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> cache_;
  QString programDir_;
};

// A "parameter" record as the command model makes them.
inline HSharedPtr Parameter(const QString& name, const QString& value, int index = -1) {
  HSharedPtr record(new CHIntent);
  record->setString(QStringLiteral("parameter_name"), name);
  record->setString(QStringLiteral("parameter_value"), value);
  record->setLongLong(QStringLiteral("parameter_index"), qlonglong(index));
  return record;
}

}  // namespace quilltest
