// The idle update service: the quill program run as "quill /svc" against the simulator on
// the faster clock of test builds (QUILL_CLOCK_SCALE 60), polling every 2 minutes with
// nothing to do, for two hours of its clock (60 passes) in four rounds. Per round the
// service's CPU, passes and controller requests are read from /proc and the simulator's
// request log; after each round the bench itself sends the same requests over the bare
// Redfish client as the baseline. Figures: CPU seconds per pass and per idle hour (aim:
// under 1 per hour), resident memory per round, peak and final (aim: under 30 MB and
// flat), requests per pass, and "ratio", the service's CPU per request over the bare
// client's (time ratio).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installedprogram.h"
#include "interleaved.h"
#include "mirarest.h"
#include "redfish/client.h"
#include "redfish/response.h"
#include "simulatorsession.h"

namespace {

constexpr double kScale = 60;
constexpr int kRounds = 4;
// Half an hour of the service's clock per round, two hours in all.
constexpr double kRoundScaledSeconds = 1800;
constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";

struct Sample {
  double cpu = 0;  // seconds, user + system
  double rssMiB = 0;
  double peakMiB = 0;
};

Sample Read(qint64 pid) {
  Sample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  s.cpu = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssMiB = std::stod(line.substr(6)) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) s.peakMiB = std::stod(line.substr(6)) / 1024;
  }
  return s;
}

class IdleService {
 public:
  IdleService() : session_(root_, Options()) {}
  ~IdleService() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
      if (!process_.waitForFinished(10000)) process_.kill();
      process_.waitForFinished(10000);
    }
  }

  bool start() {
    if (!session_.start()) return false;
    rest_.reset(new quilltest::MiraRest(session_.state()));
    const std::string bin = quilltest::InstallProgram(root_, QUILL_BENCH_PROGRAM, QUILL_BENCH_DATA_DIR,
                                                      QUILL_BENCH_MULTIARCH_LIBDIR);
    if (bin.empty()) return false;
    // Settings in use, the shortest interval, a console that has not taken over.
    merge(kRootPath, R"({"PollingIntervalInMinutes":2,"Mode":"AutoDeploy"})");
    merge(kSettingsPath, R"({"OperationMode":"Online"})");
    rest_->seed(kConsolePath, quilltest::kUntakenConsolePage);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILL_CLOCK_SCALE", QString::number(kScale));
    env.insert("PATH", QStringLiteral(QUILL_BENCH_FAKEHOST_DIR ":") + env.value("PATH"));
    env.insert("QUILL_FAKEHOST_STATE", QString::fromStdString(root_.path("/fakehost")));
    quilltest::MakeDirs(root_.path("/fakehost"));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QString::fromStdString(bin), {"/svc"});
    return process_.waitForStarted(30000);
  }

  qint64 pid() const { return process_.processId(); }
  bool running() const { return process_.state() == QProcess::Running; }

  // Requests so far and the passes among them (one LastOperationTime write each).
  void requests(size_t& count, size_t& passes, std::vector<std::string>* paths = nullptr,
                size_t from = 0) const {
    const auto all = rest_->requests();
    count = all.size();
    passes = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const auto& r = all[i];
      if (r.method == "PATCH" && r.body.isObject() && r.body.isMember("LastOperationTime")) ++passes;
      if (paths && i >= from) paths->push_back(r.path);
    }
  }

 private:
  static quilltest::SimulatorOptions Options() {
    quilltest::SimulatorOptions o;
    o.settings = {"stores.start=registered"};
    o.trace = false;
    o.initializeChannel = true;  // the baseline's Redfish client
    return o;
  }
  void merge(const char* path, const std::string& members) const {
    quilltest::MergeResource(*rest_, path, members);
  }

  quilltest::TestHostRoot root_;
  quilltest::SimulatorSession session_;
  std::unique_ptr<quilltest::MiraRest> rest_;
  QProcess process_;
};

// The bare client's CPU for the same requests, each sent as a GET of its path.
double BareCpu(const std::vector<std::string>& paths) {
  redfish::Client client("local:");
  const double before = quillbench::CpuSeconds();
  for (const std::string& path : paths) {
    redfish::Response response;
    client.Execute("GET", path.c_str(), nullptr, nullptr, 0, response);
  }
  return quillbench::CpuSeconds() - before;
}

void BM_IdleService(benchmark::State& state) {
  for (auto _ : state) {
    IdleService service;
    if (!service.start()) {
      state.SkipWithError("the simulator or the service did not start");
      return;
    }
    // The first pass, with its start-up, is not part of the idle figures.
    for (int i = 0; i < 300; ++i) {
      size_t count = 0, passes = 0;
      service.requests(count, passes);
      if (passes >= 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    quillbench::Ratios ratios;
    double cpu = 0, peak = 0, firstRss = 0, lastRss = 0;
    size_t passes = 0, requests = 0;
    Sample startSample = Read(service.pid());
    size_t startCount = 0, startPasses = 0;
    service.requests(startCount, startPasses);
    for (int round = 0; round < kRounds && service.running(); ++round) {
      std::this_thread::sleep_for(std::chrono::duration<double>(kRoundScaledSeconds / kScale));
      const Sample end = Read(service.pid());
      size_t endCount = 0, endPasses = 0;
      std::vector<std::string> paths;
      service.requests(endCount, endPasses, &paths, startCount);
      const double roundCpu = end.cpu - startSample.cpu;
      cpu += roundCpu;
      passes += endPasses - startPasses;
      requests += endCount - startCount;
      peak = std::max(peak, end.peakMiB);
      if (round == 0) firstRss = end.rssMiB;
      lastRss = end.rssMiB;
      state.counters["rss_MiB_round" + std::to_string(round + 1)] = end.rssMiB;
      // The baseline: the same requests from this process over the bare client.
      const double bare = BareCpu(paths);
      if (!paths.empty() && bare > 0)
        ratios.add((roundCpu / static_cast<double>(paths.size())) /
                   (bare / static_cast<double>(paths.size())));
      // The next round starts after the baseline, so its requests are not the service's.
      startSample = Read(service.pid());
      service.requests(startCount, startPasses);
    }
    const double hours = kRounds * kRoundScaledSeconds / 3600;
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["cpu_s_per_pass"] = passes ? cpu / static_cast<double>(passes) : 0;
    state.counters["cpu_s_per_idle_hour"] = cpu / hours;
    state.counters["requests_per_pass"] =
        passes ? static_cast<double>(requests) / static_cast<double>(passes) : 0;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["final_rss_MiB"] = lastRss;
    state.counters["rss_growth_MiB"] = lastRss - firstRss;
    ratios.report(state);
  }
}

}  // namespace

BENCHMARK(BM_IdleService)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
