// The deploy results of a 500-component install-details report merged into the system
// inventory as the deploy completion does it: read the inventory from the controller,
// merge the results, write the whole record back; with the bytes and requests of that
// write as the simulator saw them.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <string>

#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "global.h"
#include "mirarest.h"
#include "registeredproduct.h"
#include "risadapter.h"
#include "risinterface.h"
#include "simulatorsession.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"
#include "testhostroot.h"

namespace {

constexpr int kComponents = 500;
constexpr char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";

std::string InstallDetails() {
  std::string x =
      "<InstallDetails><IsInstallerSuccess>true</IsInstallerSuccess><HasOmittedComponents>false"
      "</HasOmittedComponents><NodeReturnCode>1</NodeReturnCode><ComponentCount>500</ComponentCount>"
      "<ComponentResults>";
  // Every entry reports a move from 2.0.0 to 2.1.0, the installed and baseline versions that
  // Inventory() gives the component of the same file name.
  for (int i = 0; i < kComponents; ++i)
    x += "<Component><ComponentName>c" + std::to_string(i) +
         ".rpm</ComponentName><ComponentDescription>Component " + std::to_string(i) +
         "</ComponentDescription><PreviousVersion>2.0.0</PreviousVersion><InstalledVersion>2.1.0"
         "</InstalledVersion><ComponentReturnCode>SuccessRebootRequired</ComponentReturnCode><ComponentSize>"
         "1048576</ComponentSize><ComponentInstallTimeInSecs>12</"
         "ComponentInstallTimeInSecs><ComponentStartTime>"
         "20261216140000</ComponentStartTime><ComponentEndTime>20261216140012</ComponentEndTime>"
         "<IsComponentSuccess>true</IsComponentSuccess><ResultCode>1</ResultCode></Component>";
  return x + "</ComponentResults></InstallDetails>";
}

std::string Inventory() {
  Json::Value inventory;
  inventory["FirmwareComponentCount"] = 200;
  inventory["SoftwareAndDriverComponentCount"] = 300;
  for (int i = 0; i < kComponents; ++i) {
    Json::Value c;
    c["ComponentFileName"] = "c" + std::to_string(i) + ".rpm";
    c["ComponentName"] = "Component " + std::to_string(i);
    c["ComponentType"] = i % 3 ? "Software" : "Firmware";
    c["VersionInBaseline"] = "2.1.0";
    c["InstalledVersion"] = "2.0.0";
    c["RebootRequired"] = "Yes";
    // The record starts in its state before the deploy, so the merge has a result to bring in for
    // each component.
    c["DeploymentResult"] = "ReadyToDeploy";
    inventory["ComponentInventory"].append(c);
  }
  return Json::writeString(Json::StreamWriterBuilder(), inventory);
}

// A registered product on a simulated controller with the inventory and the tool's
// install details of the bench.
struct Results : quillbench::RegisteredProduct {
  Results() : RegisteredProduct("quill") {
    if (!ready) return;
    // The base class has already set ready; it is withdrawn until the rest of the setup succeeds,
    // so the early return below leaves the benchmark to skip.
    ready = false;
    inventory = Inventory();
    // The settings are read, changed in one field and seeded back whole, which keeps the other
    // values the controller already holds.
    Json::Value settings = rest->read("/redfish/v1/Systems/1/tarnquill/settings");
    settings["DirectDeploy"] = false;
    rest->seed("/redfish/v1/Systems/1/tarnquill/settings",
               Json::writeString(Json::StreamWriterBuilder(), settings));
    const QString details = CTarnOrreryAdapter::installDetailsFilePath(true);
    // Sections 0 to -2 drop the file name, so /a/b/c.xml gives /a/b. QFile creates no directories,
    // so the path must exist before the open.
    QDir().mkpath(details.section(QLatin1Char('/'), 0, -2));
    QFile file(details);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(InstallDetails())) < 0)
      return;
    ready = true;
  }

  // Kept as text so that each iteration can seed the same starting record again.
  std::string inventory;
};

void BM_DeployResultsIntoTheInventory(benchmark::State& state) {
  Results r;
  if (!r.ready) {
    state.SkipWithError("no controller");
    return;
  }
  const QString staging = QString::fromStdString(r.root.path("/tmp/stagingdirectory"));
  double putBytes = 0;
  double putRequests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration wrote its merged record back; without this reset, later iterations
    // would merge into components that are already updated.
    r.rest->seed(kInventoryPath, r.inventory);
    CRISInterface ris(r.adapter.get(), false);
    // Cleared last before timing resumes, so requests logged during the setup stay out of the
    // write counters.
    r.rest->clearRequests();
    state.ResumeTiming();
    CTarnToolsSystemInventoryNS inventory;
    if (ris.readSystemInventory(inventory) != 0) state.SkipWithError("inventory not read");
    CTarnOrreryAdapter adapter(staging, staging, &ris, r.adapter.get(), false, true);
    if (adapter.updateDeployResults(inventory) != OrreryResult::kSuccessRebootRequired)
      state.SkipWithError("results not merged");
    if (ris.putSystemInventory(inventory) != 0) state.SkipWithError("inventory not written");
    state.PauseTiming();
    // Reset in each iteration, so the counters report the last iteration's write and not a sum
    // over all five.
    putBytes = putRequests = 0;
    for (const auto& request : r.rest->requests()) {
      // Reading the inventory is part of the timed work too, but its GET requests are not writes.
      if (request.method == "GET") continue;
      ++putRequests;
      // The size is that of the body serialized again with jsoncpp's default writer, without
      // headers, so it can differ from the bytes sent.
      putBytes += static_cast<double>(Json::writeString(Json::StreamWriterBuilder(), request.body).size());
    }
    state.ResumeTiming();
  }
  state.counters["write_requests"] = putRequests;
  state.counters["write_KiB"] = putBytes / 1024;
}
BENCHMARK(BM_DeployResultsIntoTheInventory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
