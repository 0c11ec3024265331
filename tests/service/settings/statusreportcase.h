// The fixture of the status report and status command tests: a registered product on
// the simulated controller whose name spaces a case seeds from small JSON changes, the
// program directory with the product's data files, the update manager's registry in the
// staging directory, stdout capture and golden-file comparison with a printed diff.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QString>
#include <iostream>
#include <memory>
#include <sstream>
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
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
constexpr char kConsoleTasksPath[] = "/redfish/v1/Systems/1/tarnserversettings/tasksettings";
constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
constexpr char kRepositoryPath[] = "/redfish/v1/updateService/ComponentRepository";
constexpr char kCertificateAuthPath[] = "/redfish/v1/Managers/1/SecurityService/CertificateAuthentication";
constexpr char kStagingDirectory[] = "/opt/quill/staging";

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) ADD_FAILURE() << "bad JSON in test: " << text;
  return value;
}

inline std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Both texts line by line, the differing lines marked "-" (expected) and "+" (actual).
inline std::string LineDiff(const std::string& expected, const std::string& actual) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::vector<std::string> e = lines(expected), a = lines(actual);
  std::ostringstream diff;
  for (size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    const bool he = i < e.size(), ha = i < a.size();
    if (he && ha && e[i] == a[i]) {
      diff << "  " << e[i] << "|\n";
      continue;
    }
    if (he) diff << "- " << e[i] << "|\n";
    if (ha) diff << "+ " << a[i] << "|\n";
  }
  return diff.str();
}

// One key-value line of the status output as the administrator sees it: the label
// filled with full stops to 40 characters, ": ", the value filled with blanks to 40.
inline std::string KeyValueLine(std::string label, std::string value) {
  if (label.size() < 40) label.append(40 - label.size(), '.');
  if (value.size() < 40) value.append(40 - value.size(), ' ');
  return label + ": " + value + "\n";
}

inline std::string GoldenFile(const std::string& name) {
  return ReadWholeFile(std::string(QUILL_SOURCE_DIR "/tests/service/settings/golden/") + name);
}

#define EXPECT_MATCHES_GOLDEN(name, actual)                                                        \
  do {                                                                                             \
    const std::string golden_ = quilltest::GoldenFile(name);                                       \
    ASSERT_FALSE(golden_.empty()) << "missing golden file " << (name);                             \
    EXPECT_TRUE(golden_ == (actual)) << "output differs from " << (name) << " (lines end at |):\n" \
                                     << quilltest::LineDiff(golden_, (actual));                    \
  } while (0)

class StatusReportCase : public RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    program_ = makeProgramDirectory();
    // The product's registry is found beside the program, as in an installed product.
    CGlobal::applicationDirectory().setPath(program_);
    hostRoot().writeFile(
        std::string(kStagingDirectory) + "/ORRERYRegistryEN.json",
        ReadWholeFile(QUILL_SOURCE_DIR "/tests/service/settings/data/ORRERYRegistryEN.json"));
    adapter_.reset(new CRISAdapter(program_, false, true));
    rootPage_ = rest_->read(kRootPath);
    settingsPage_ = rest_->read(kSettingsPath);
    // A product past its first initialisation, online, with nothing requested.
    merge(settingsPage_, R"({"OperationMode":"Online","UriBaselineVersion":"","DirectDeploy":false})");
  }
  void TearDown() override {
    cache_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }

  static void merge(Json::Value& target, const std::string& change) {
    const Json::Value patch = ParseJson(change);
    for (const std::string& name : patch.getMemberNames()) target[name] = patch[name];
  }
  // The product's pages with the changes merged, written to the controller.
  void seedProduct(const std::string& rootChange, const std::string& settingsChange) {
    Json::Value root = rootPage_, settings = settingsPage_;
    merge(root, rootChange);
    merge(settings, settingsChange);
    rest_->seed(kRootPath, JsonText(root));
    rest_->seed(kSettingsPath, JsonText(settings));
  }
  // The legacy-mode product of report_staged.txt: a console request staged, with a
  // schedule, credentials in both addresses and every kind of inventory record.
  void seedStagedReport() {
    seedProduct(
        R"({"OperationRequestor":"TarnHelm","Mode":"OnDemand"})",
        R"({"RequestStatus":"Staged","UriBaseline":"HTTPS://User:Pass@repo.example/baseline.iso",)"
        R"("UriBaselineVersion":"2026.01.0","InstallationOptions":{"Rewrite":false,"Downgrade":true},)"
        R"("OptionalComponents":{"OWL":true,"SNMP":false,"WBEM":true},)"
        R"("Schedule":{"DateTime":"2026-01-05T10:30:00+00:00","ScheduleStatus":"Waiting"}})");
    rest_->seed(
        kConsolePath,
        R"({"ApplianceUri":"HTTPS://admin:secret@helm.example/api","InstallType":"FirmwareAndSoftware",)"
        R"("BaselineUri":"None","ForceInstall":false,"InstallState":{"State":"Uninitialized"}})");
    rest_->seed(kInventoryPath,
                R"({"HasFailedDependencies":true,"HasOmittedComponents":false,)"
                R"("RebootRequiredAfterDeploy":true,"ComponentCount":3,)"
                R"("SoftwareAndDriverComponentCount":2,"FirmwareComponentCount":1,)"
                R"("ComponentInventory":[)"
                R"({"ComponentFileName":"Tarn-nic-driver_1.4.2.zip","ComponentName":"NIC driver",)"
                R"("ComponentType":"Driver","DeploymentResult":"NotYet","InstalledVersion":"1.4.0",)"
                R"("PreviousInstalledVersion":"1.3.9","VersionInBaseline":"1.4.2","RebootRequired":"Yes"},)"
                R"({"ComponentFileName":"Tarn-option-rom.bin","ComponentName":"Option ROM",)"
                R"("ComponentType":"bios","InstalledVersion":"1.0","RebootRequired":"Yes"},)"
                R"({"ComponentFileName":"Tarn-agent-tools_2.0.zip","ComponentName":"Agent tools",)"
                R"("ComponentType":"software","RebootRequired":"No"},)"
                R"({"ComponentFileName":"Tarn-bios_3.10.vmexe64","ComponentName":"System BIOS",)"
                R"("ComponentType":"firmware","InstalledVersion":"3.08","VersionInBaseline":"3.10",)"
                R"("RebootRequired":"Yes"}],)"
                R"("FailedDependencyComponents":[{"ComponentFileName":"Tarn-raid-tool_5.1.zip",)"
                R"("ComponentName":"RAID tool","VersionInBaseline":"5.1",)"
                R"("ReasonForFailedDependency":"libstorage,,libraid"}]})");
  }
  // A new process's cache, with the update mode decided as the on-demand run decides it.
  CRISInterface& newCache(bool kestrel = false, bool detectMode = false) {
    cache_.reset(new CRISInterface(adapter_.get(), kestrel));
    if (detectMode) cache_->detectUpdateMode();
    return *cache_;
  }

  // Another controller in this case's host root; the REST control and the adapter follow it.
  void restartSimulator(const SimulatorOptions& options) {
    cache_.reset();
    adapter_.reset();
    rest_.reset();
    startSimulator(options);
    rest_.reset(new MiraRest(state()));
    adapter_.reset(new CRISAdapter(program_, false, true));
  }

  QString program_;
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> cache_;
  Json::Value rootPage_;
  Json::Value settingsPage_;
};

// Captures what the body prints to standard output.
// Captures what the body prints to standard output; an exception leaves after the
// capture has ended, so the next case can capture again.
template <typename Body>
std::string CapturedOutput(Body body) {
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (...) {
    std::cerr << testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

}  // namespace quilltest
