// The wall time of on-demand commands against the simulator: "-version" (no gate) and
// "-clearstaging" (every gate: credentials, recovery file, preparation of the settings,
// update mode; then its executor). In the application object, each command's time is
// split into the fixed waits the product makes through its clock seams (channel
// settling, REST retries, the commands' own waits) and the rest, the product's own work
// (aim: under 100 ms a command); the baseline is one plain REST GET of the product's root
// through the same adapter, so "ratio" reads as the command's cost in such round trips. As
// a process, the built program runs the same commands beside a bare process start
// (/bin/true), so "ratio" there reads as the cost over starting any program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "auditlog.h"
#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "fakehost.h"
#include "global.h"
#include "installedprogram.h"
#include "interleaved.h"
#include "logger.h"
#include "mirarest.h"
#include "registeredproduct.h"
#include "risadapter.h"
#include "simulatorsession.h"
#include "support/clock.h"
#include "tarntoolsapplication.h"

namespace {

// Sleeps for real through both clock seams and adds up how long they slept.
std::atomic<qint64> g_waitedMs{0};

class MeasuringProductClock : public CGlobal::Clock {
 public:
  qint64 monotonicMilliseconds() override { return quill::SystemClock().monotonicMilliseconds(); }
  QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }
  int sleepMilliseconds(int milliseconds) override {
    const qint64 start = quill::SystemClock().monotonicMilliseconds();
    const int result = quill::SystemClock().sleepMilliseconds(milliseconds);
    g_waitedMs += quill::SystemClock().monotonicMilliseconds() - start;
    return result;
  }
};

class MeasuringLibraryClock : public quill::Clock {
 public:
  int64_t monotonicMilliseconds() override { return quill::SystemClock().monotonicMilliseconds(); }
  int64_t wallMilliseconds() override { return quill::SystemClock().wallMilliseconds(); }
  int sleepMilliseconds(int milliseconds) override {
    const int64_t start = quill::SystemClock().monotonicMilliseconds();
    const int result = quill::SystemClock().sleepMilliseconds(milliseconds);
    g_waitedMs += quill::SystemClock().monotonicMilliseconds() - start;
    return result;
  }
};

// Standard output goes nowhere while the object lives: the commands print their answers.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

std::string MultiarchLibDir() {
  for (const char* dir :
       {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"})
    if (QFile::exists(QString::fromLatin1(dir) + "/libcrypto.so.3")) return dir;
  return "/usr/lib";
}

// One host root, one simulated controller and one application object for the whole
// run, prepared the way the program's start-up prepares them.
struct Host {
  quilltest::TestHostRoot root;
  quilltest::FakeHost fakeHost{root};  // the host's tools: lspci shows the controller
  quilltest::SimulatorSession sim{root, quillbench::RegisteredProduct::Options()};
  bool started = sim.start();
  std::unique_ptr<quilltest::MiraRest> rest;
  char program[64] = "/opt/quill/bin/quill";
  char verb[64] = "-version";
  char* argv[3] = {program, verb, nullptr};
  int argc = 2;
  std::unique_ptr<CTARNTOOLSApplication> application;
  bool used = false;  // a command ran: the session and the channel are open
  MeasuringProductClock productClock;
  MeasuringLibraryClock libraryClock;

  Host() {
    if (!started) return;
    rest.reset(new quilltest::MiraRest(sim.state()));
    // The console's server settings, as a controller managed by the console holds them.
    rest->seed("/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings",
               quilltest::kUntakenConsolePage);
    quilltest::InstallProgram(root, QUILL_PROGRAM, QUILL_SOURCE_DIR "/data", MultiarchLibDir().c_str());

    CGlobal::setServiceMode(false);
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    CAuditLog::registerWithLogger();
    registerEntityClasses();
    application.reset(new CTARNTOOLSApplication(argc, argv, false, true));
    CGlobal::loadOpenSSL();
    CGlobal::startDatabase();
    CGlobal::setClock(&productClock);
    quill::SetClock(&libraryClock);
  }
  ~Host() {
    quill::SetClock(nullptr);
    CGlobal::setClock(nullptr);
    application.reset();
    CDBConnectionPool::instance().reset();
    CGlobal::releaseGlobalLogger();
  }

  // One command in the application object; answers its result.
  int runCommand(const char* line) {
    std::snprintf(verb, sizeof verb, "%s", line);
    used = true;
    QuietStdout quiet;
    try {
      return application->runOnDemandCommand();
    } catch (const std::exception&) {
      return -1;
    }
  }
  // One command as a process of its own; answers its exit status.
  int runProgram(const char* line) const {
    QProcess process;
    process.start(QString::fromStdString(root.path("/opt/quill/bin/quill")), {QString::fromLatin1(line)});
    if (!process.waitForFinished(60000)) return -1;
    return process.exitCode();
  }
};

Host& TheHost() {
  static Host host;
  return host;
}

// The host when its simulator runs; else the case is skipped and null answered.
Host* ReadyHost(benchmark::State& state) {
  Host& h = TheHost();
  if (h.started) return &h;
  state.SkipWithError("mirasim did not start");
  return nullptr;
}

const char* const kCommands[] = {"-version", "-clearstaging"};

// The first command of a process: the channel is prepared and the session opened, as in
// every run of the program. Runs once, before any other case of this binary.
void BM_OnDemandFirstCommand(benchmark::State& state) {
  Host& h = TheHost();
  if (!h.started || h.used) {
    state.SkipWithError(h.started ? "the host ran a command already: run this case first"
                                  : "mirasim did not start");
    return;
  }
  state.SetLabel("-clearstaging");
  double seconds = 0;
  qint64 waited = 0;
  int result = 0;
  for (auto _ : state) {
    const qint64 before = g_waitedMs;
    seconds = quillbench::Timed([&] { result = h.runCommand("-clearstaging"); });
    waited = g_waitedMs - before;
  }
  if (result != 1) state.SkipWithError("the stand-in did not answer 1");
  state.counters["wall_ms"] = seconds * 1e3;
  state.counters["waits_ms"] = static_cast<double>(waited);
  state.counters["work_ms"] = seconds * 1e3 - static_cast<double>(waited);
}

// state.range(0): index into kCommands. The session and the channel are open already.
void BM_OnDemandCommand(benchmark::State& state) {
  Host* host = ReadyHost(state);
  if (host == nullptr) return;
  Host& h = *host;
  const char* command = kCommands[state.range(0)];
  state.SetLabel(command);
  constexpr int kRounds = 10;
  constexpr int kBatch = 5;
  double commandSeconds = 0;
  qint64 waited = 0;
  bool failed = false;
  for (auto _ : state) {
    const quillbench::Ratios ratios = quillbench::Interleave(
        kRounds,
        [&](int) {
          const qint64 before = g_waitedMs;
          const double s = quillbench::Timed([&] {
            for (int i = 0; i < kBatch; ++i) failed |= h.runCommand(command) < 0;
          });
          waited += g_waitedMs - before;
          commandSeconds += s;
          return s;
        },
        [&](int) {
          return quillbench::Timed([&] {
            for (int i = 0; i < kBatch; ++i) {
              HSharedPtr root;
              failed |= h.application->adapter()->readResource(
                            QStringLiteral("/redfish/v1/systems/1/tarnquill/"), root) != 0;
            }
          });
        },
        nullptr, 1.0, quillbench::Reading::kTime);
    ratios.report(state);
  }
  if (failed) state.SkipWithError("a command or a read failed");
  const double commands = kRounds * kBatch;
  const double wallMs = commandSeconds / commands * 1e3;
  const double waitsMs = static_cast<double>(waited) / commands;
  state.counters["wall_ms"] = wallMs;
  state.counters["waits_ms"] = waitsMs;
  state.counters["work_ms"] = wallMs - waitsMs;
}

void BM_OnDemandProgram(benchmark::State& state) {
  Host* host = ReadyHost(state);
  if (host == nullptr) return;
  Host& h = *host;
  const char* command = kCommands[state.range(0)];
  state.SetLabel(command);
  constexpr int kRounds = 6;
  double programSeconds = 0;
  double startSeconds = 0;
  bool failed = false;
  for (auto _ : state) {
    quillbench::Sides sides;
    const quillbench::Ratios ratios = quillbench::Interleave(
        kRounds, [&](int) { return quillbench::Timed([&] { failed |= h.runProgram(command) < 0; }); },
        [&](int) {
          return quillbench::Timed([&] {
            QProcess process;
            process.start(QStringLiteral("/bin/true"), QStringList());
            failed |= !process.waitForFinished(60000);
          });
        },
        &sides, 1.0, quillbench::Reading::kTime);
    programSeconds += sides.subject;
    startSeconds += sides.baseline;
    ratios.report(state);
  }
  if (failed) state.SkipWithError("a run failed");
  state.counters["wall_ms"] = programSeconds / kRounds * 1e3;
  state.counters["start_ms"] = startSeconds / kRounds * 1e3;
}

// The controller states the program meets, as processes on a host of their own: a server
// the console manages (its server settings there), one it does not manage (no console
// resources: the common standing state) and a fresh controller the product never
// registered on (no pages, no console).
enum class Controller { kManaged = 0, kUnmanaged = 1, kFresh = 2 };
const char* const kControllerNames[] = {"console manages it", "no console", "fresh"};

struct ProgramHost {
  quilltest::TestHostRoot root;
  quilltest::FakeHost fakeHost{root};
  quilltest::SimulatorSession sim;
  bool started;

  explicit ProgramHost(Controller controller) : sim(root, Options(controller)), started(sim.start()) {
    if (!started) return;
    if (controller == Controller::kManaged)
      quilltest::MiraRest(sim.state())
          .seed("/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings",
                quilltest::kUntakenConsolePage);
    started =
        !quilltest::InstallProgram(root, QUILL_PROGRAM, QUILL_SOURCE_DIR "/data", MultiarchLibDir().c_str())
             .empty();
  }
  static quilltest::SimulatorOptions Options(Controller controller) {
    quilltest::SimulatorOptions o = quillbench::RegisteredProduct::Options();
    if (controller == Controller::kFresh) o.settings = {"firmware=2.30", "stores.start=fresh"};
    return o;
  }
  // One command line (words split at blanks) as a process; its exit status.
  int run(const QString& line) const {
    QProcess process;
    process.start(QString::fromStdString(root.path("/opt/quill/bin/quill")), line.split(QLatin1Char(' ')));
    if (!process.waitForFinished(120000)) return -1;
    return process.exitCode();
  }
};

// The command of the case; -set changes the interval every round, so the value is sent.
QString ProgramCommand(int command, int round) {
  if (command == 0) return QStringLiteral("-status");
  return QStringLiteral("-set pollingintervalinminutes=%1").arg(60 + round % 2);
}
const char* const kProgramCommands[] = {"-status", "-set"};

// state.range(0): the controller (Controller); state.range(1): index into
// kProgramCommands. The program runs the command beside "quill -version" on the same host,
// so "over_version_ms" reads as what the command adds to a start of the program: the
// channel's start-up, the controller's answers and the product's work.
void BM_OnDemandProgramOnController(benchmark::State& state) {
  const int command = static_cast<int>(state.range(1));
  state.SetLabel(std::string(kControllerNames[state.range(0)]) + ": " + kProgramCommands[command]);
  ProgramHost host(static_cast<Controller>(state.range(0)));
  if (!host.started) {
    state.SkipWithError("mirasim did not start or the program could not be installed");
    return;
  }
  // The first command registers on a fresh controller; the rounds measure the later ones.
  bool failed = host.run(QStringLiteral("-status")) != 0;
  constexpr int kRounds = 6;
  quillbench::Sides sides;
  for (auto _ : state) {
    const quillbench::Ratios ratios = quillbench::Interleave(
        kRounds,
        [&](int round) {
          return quillbench::Timed([&] { failed |= host.run(ProgramCommand(command, round)) != 0; });
        },
        [&](int) { return quillbench::Timed([&] { failed |= host.run(QStringLiteral("-version")) != 0; }); },
        &sides, 1.0, quillbench::Reading::kTime);
    ratios.report(state);
  }
  if (failed) state.SkipWithError("a run did not end with exit status 0");
  state.counters["wall_ms"] = sides.subject / kRounds * 1e3;
  state.counters["version_ms"] = sides.baseline / kRounds * 1e3;
  state.counters["over_version_ms"] = (sides.subject - sides.baseline) / kRounds * 1e3;
}

// The first command on a controller the product never registered on: "quill -status"
// registers the provider and writes the default pages before it answers. Each round has a
// fresh controller of its own; "quill -version" runs after it on the same host.
void BM_OnDemandFirstCommandOnFreshController(benchmark::State& state) {
  state.SetLabel("fresh: first -status");
  constexpr int kRounds = 3;
  double statusSeconds = 0;
  double versionSeconds = 0;
  double slowest = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      ProgramHost host(Controller::kFresh);
      if (!host.started) {
        state.SkipWithError("mirasim did not start or the program could not be installed");
        return;
      }
      const double s = quillbench::Timed([&] { failed |= host.run(QStringLiteral("-status")) != 0; });
      statusSeconds += s;
      slowest = std::max(slowest, s);
      versionSeconds += quillbench::Timed([&] { failed |= host.run(QStringLiteral("-version")) != 0; });
    }
  }
  if (failed) state.SkipWithError("a run did not end with exit status 0");
  state.counters["wall_ms"] = statusSeconds / kRounds * 1e3;
  state.counters["max_wall_ms"] = slowest * 1e3;
  state.counters["version_ms"] = versionSeconds / kRounds * 1e3;
}

}  // namespace

BENCHMARK(BM_OnDemandFirstCommand)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnDemandCommand)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnDemandProgram)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnDemandProgramOnController)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnDemandFirstCommandOnFreshController)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
