// The wait of deploy-finish for an update-manager tool that outlived the program: one
// hour of waiting per round (the offline limit, 360 polls of 10 s) on a clock whose
// sleeps return at once, with a live fake tool, as waitForToolAndFinish runs it. The
// baseline does the same waits through the same clock with a signal-0 test of the same
// process each poll. Figures: the CPU seconds (this process and its children: the process
// listings) per hour of waiting of both sides, and "ratio", subject over baseline (time),
// over 6 alternating rounds.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "constants/deployfinishconstants.h"
#include "fakeclock.h"
#include "fakehost.h"
#include "fakeorrery.h"
#include "global.h"
#include "installfinishcommandexecutor.h"
#include "interleaved.h"
#include "registeredproduct.h"
#include "risinterface.h"
#include "sleepwithevents.h"

namespace {

constexpr int kRounds = 6;
constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";

// CPU seconds of this process and of its reaped children, user and system.
double ProcessCpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// A registered product on a simulated controller whose root names a live fake tool.
struct Waiting : quillbench::RegisteredProduct {
  Waiting() : RegisteredProduct("quillservice") {
    if (!ready) return;
    ready = false;
    host.reset(new quilltest::FakeHost(root));
    orrery.reset(new quilltest::FakeOrrery(*host));
    tool = orrery->startLingering(quilltest::FakeOrrery::install(root.path("/opt/tool"), "orrery_bin_x64"));
    Json::Value page = rest->read(kRootPath);
    page["TARNORRERYPID"] = static_cast<Json::Int>(tool->pid());
    page["IsSelfUpdate"] = true;
    page["StagingDirectory"] = "/tmp/stagingdirectory";
    rest->seed(kRootPath, Json::writeString(Json::StreamWriterBuilder(), page));
    ready = true;
  }
  ~Waiting() {
    tool.reset();
    orrery.reset();
    host.reset();
  }

  std::unique_ptr<quilltest::FakeHost> host;
  std::unique_ptr<quilltest::FakeOrrery> orrery;
  std::unique_ptr<quilltest::FakeOrrery::Process> tool;
};

void BM_DeployFinishWaitPerHour(benchmark::State& state) {
  Waiting w;
  if (!w.ready) {
    state.SkipWithError("no controller or no fake tool");
    return;
  }
  const qint64 polls = deployfinish::kToolWaitLimitOfflineMs / deployfinish::kToolPollMs;
  quillbench::Sides cpu;
  quillbench::Ratios ratios;
  for (auto _ : state) {
    quilltest::FakeClock clock;
    bool stillWaiting = true;
    ratios = quillbench::Interleave(
        kRounds,
        [&](int) {
          CRISInterface ris(w.adapter.get(), false);
          // Run by the service and offline: nothing printed, the one-hour limit.
          CInstallFinishCommandExecutor finish(true, true, &ris, w.adapter.get(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr, QStringLiteral("1"), false, false, true,
                                               nullptr);
          const double before = ProcessCpuSeconds();
          stillWaiting = finish.waitForToolAndFinish() == 1 && stillWaiting;
          return ProcessCpuSeconds() - before;
        },
        [&](int) {
          const double before = ProcessCpuSeconds();
          for (qint64 i = 0; i < polls && ::kill(w.tool->pid(), 0) == 0; ++i)
            SleepWithEvents(deployfinish::kToolPollMs);
          return ProcessCpuSeconds() - before;
        },
        &cpu, 1.0, quillbench::Reading::kTime);
    if (!stillWaiting || w.tool->ended()) state.SkipWithError("the wait did not last its hour");
  }
  state.counters["cpu_s_per_hour"] = cpu.subject / kRounds;
  state.counters["bare_cpu_s_per_hour"] = cpu.baseline / kRounds;
  state.counters["polls_per_hour"] = static_cast<double>(polls);
  ratios.report(state);
}
BENCHMARK(BM_DeployFinishWaitPerHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
