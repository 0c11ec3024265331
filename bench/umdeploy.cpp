// A deploy of the update-manager path from "Staged" as the deploy command runs it: the
// gate, the staged content checked and proven again, the tool's version and install runs
// (a fake tool that ends at once) and the completion, on a clock 1000 times faster than
// real time. Reported beside the wall time: the product's own wall and CPU time beyond
// the fixed waits it serves, the CPU of its children (the tool and the host tools of the
// proof), and the controller requests the deploy made. The host root lies on tmpfs, as
// for every bench.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>

#include "applicationoperations.h"
#include "commandexecutor.h"
#include "cryptohost.h"
#include "fakehost.h"
#include "fakeorrery.h"
#include "global.h"
#include "installcommandexecutor.h"
#include "installdetails.h"
#include "interleaved.h"
#include "mirarest.h"
#include "mirastate.h"
#include "provenkit.h"
#include "registeredproduct.h"
#include "risadapter.h"
#include "risinterface.h"
#include "scaledtestclock.h"
#include "securityutilitylinux.h"
#include "tarnorreryadapter.h"

namespace {

constexpr double kClockScale = 1000;
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";
constexpr char kStaging[] = "/tmp/stagingdirectory";

// The steps the deploy chains: nothing to do in a deploy that needs no reboot or stage.
class Step : public CCommandExecutor {
 public:
  Step() : CCommandExecutor(true, true, nullptr) {}
  int execute() override { return 33; }
  bool isCommandAllowed() override { return true; }
};

// No settings backup here: the bench's process has no product directories to write it to.
class Operations : public CApplicationOperations {
 public:
  int importSettingsFromBackup(bool, CRISInterface*, CRISAdapter*, bool, const QString&, bool) override {
    return 1;
  }
  int restoreInstallingSettingsBackup(bool, CRISInterface*, CRISAdapter*, bool) override { return 1; }
  int runMiraQueuedUpdate(bool, CRISInterface*, CRISAdapter*, bool, const QString&) override { return 1; }
};

void MergeInto(quilltest::MiraRest& rest, const char* path, const std::string& json) {
  Json::Value page = rest.read(path);
  Json::Value members;
  Json::Reader().parse(json, members);
  for (const std::string& name : members.getMemberNames()) page[name] = members[name];
  rest.seed(path, Json::writeString(Json::StreamWriterBuilder(), page));
}

double CpuMilliseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A registered product on a simulated controller with a staged, proven kit and one
// component, as a stage leaves them.
struct Staged : quillbench::RegisteredProduct {
  Staged() : RegisteredProduct("quill") {
    if (!ready) return;
    ready = false;
    quilltest::ProvideCryptoHost(root);
    if (CGlobal::loadOpenSSL() != 0) return;
    quilltest::MakeDirs(root.path("/opt/quill/bin"));
    // The product's default pages, which fill what the controller's pages leave out.
    quilltest::MakeDirs(root.path("/opt/quill/data"));
    const QDir data(QStringLiteral(QUILL_SOURCE_DIR "/data"));
    for (const QString& name : data.entryList(QDir::Files))
      QFile::copy(data.filePath(name), QString::fromStdString(root.path("/opt/quill/data/")) + name);
    quilltest::MakeDirs(root.path("/var/log/orrery/localhost"));
    quilltest::MakeDirs(root.path("/opt/quill/tmp/logs"));
    host.reset(new quilltest::FakeHost(root));
    host->setInstalledPackage("2.5.6", "9");
    orrery.reset(new quilltest::FakeOrrery(*host));
    const std::string staging = root.path(kStaging);
    quilltest::ProvenKit::lay(staging, quilltest::FakeOrrery::Naming::kNewer);
    quilltest::WriteWholeFile(staging + "/a.rpm", "component\n");
    orrery->set("deploy.install_details",
                orrery->putFile("details.xml", quilltest::InstallDetails("1", {{"a.rpm", "1", "2"}})));
    MergeInto(
        *rest, kRootPath,
        std::string(R"({"StagingDirectory":")") + kStaging +
            R"(","Verify":"autoVerify","Mode":"autodeploy","IsSelfUpdate":false,"SelfUpdateStatus":""})");
    ready = true;
  }
  ~Staged() {
    orrery.reset();
    host.reset();
  }

  // Back to "Staged" with the component waiting, no report of the last install left.
  void reset() const {
    MergeInto(*rest, kSettingsPath,
              R"({"OperationMode":"Online","RequestStatus":"Staged","SaveLogs":false,"DirectDeploy":false,)"
              R"("UriBaselineVersion":"2026.12","WaitTimeInSeconds":0})");
    rest->seed(
        kInventoryPath,
        R"({"ComponentInventory":[{"ComponentFileName":"a.rpm","DeploymentResult":"ReadyToDeploy"}]})");
    CTarnOrreryAdapter::removeInstallDetailsFile(true);
    rest->clearRequests();
  }

  std::unique_ptr<quilltest::FakeHost> host;
  std::unique_ptr<quilltest::FakeOrrery> orrery;
};

void BM_DeployFromStaged(benchmark::State& state) {
  Staged s;
  if (!s.ready) {
    state.SkipWithError("no controller");
    return;
  }
  quilltest::ScaledTestClock clock(kClockScale);
  Operations operations;
  const QSharedPointer<Step> step(new Step);
  double wallMs = 0, waitsMs = 0, ownCpuMs = 0, childCpuMs = 0, requests = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    CRISInterface ris(s.adapter.get(), false);
    CInstallCommandExecutor deploy(false, true, &ris, s.adapter.get(), step, step, step, step,
                                   QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux), false, false,
                                   &operations);
    const std::vector<int> sleepsBefore = clock.sleeps();
    const double cpuBefore = CpuMilliseconds(RUSAGE_SELF);
    const double childrenBefore = CpuMilliseconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    if (deploy.execute() != 33) state.SkipWithError("the deploy did not finish");
    state.PauseTiming();
    const auto end = std::chrono::steady_clock::now();
    const std::vector<int> sleeps = clock.sleeps();
    const double waited =
        std::accumulate(sleeps.begin() + static_cast<long>(sleepsBefore.size()), sleeps.end(), 0.0);
    wallMs += std::chrono::duration<double, std::milli>(end - start).count();
    waitsMs += waited;
    ownCpuMs += CpuMilliseconds(RUSAGE_SELF) - cpuBefore;
    childCpuMs += CpuMilliseconds(RUSAGE_CHILDREN) - childrenBefore;
    requests += static_cast<double>(s.rest->requests().size());
    ++runs;
    state.ResumeTiming();
  }
  if (runs == 0) return;
  // The fixed waits pass 1000 times faster than they would: their real share is taken out.
  state.counters["own_wall_ms"] = (wallMs - waitsMs / kClockScale) / runs;
  state.counters["fixed_waits_s"] = waitsMs / 1000 / runs;
  state.counters["own_cpu_ms"] = ownCpuMs / runs;
  state.counters["children_cpu_ms"] = childCpuMs / runs;
  state.counters["requests"] = requests / runs;
}
BENCHMARK(BM_DeployFromStaged)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
