// Staging a 2 GiB Sheaf bundle of 300 components as the stage command does it (the tool
// kit's copies and proof, the components with their companions and configuration
// directories; the dry run left out), beside `cp -r` of the same tree on the same file
// system (tmpfs, as for every bench), in alternating batches whose order flips every
// round. Each batch starts with no output of either side left (removed outside the
// timing) and times its own work only. The per-round ratio of the two wall times (stage
// over cp) is printed as its median and spread: the product's own work should stay a
// small share on top of the copying itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "clearstagingdirectorycommandexecutor.h"
#ifdef QUILL_BENCH_CRYPTO_HOST
#include "cryptohost.h"
#endif
#include "constants/updatemanagertoolconstants.h"
#include "fakehost.h"
#include "global.h"
#include "interleaved.h"
#include "registeredproduct.h"
#include "risadapter.h"
#include "risinterface.h"
#include "securityutilitylinux.h"
#include "stagecommandexecutor.h"
#include "testbundle.h"

namespace {

constexpr int kComponents = 300;
// 300 packages of 7 MiB and a few of their configuration files: a little over 2 GiB.
constexpr size_t kComponentBytes = 7u << 20;
constexpr int kRounds = 6;

double CpuSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
         seconds(children.ru_stime);
}

struct Bench : quillbench::RegisteredProduct {
  Bench() : RegisteredProduct("quill") {
    if (!ready) {
      skipReason = "no controller or no database";
      return;
    }
    ready = false;
    if (!QFileInfo::exists(QStringLiteral(QUILL_TEST_TRUST_DIR))) {
      skipReason = "this build carries no test trust data: the tool-kit proof cannot pass";
      return;
    }
#ifdef QUILL_BENCH_CRYPTO_HOST
    quilltest::ProvideCryptoHost(root);
#endif
    if (CGlobal::loadOpenSSL() != 0) {
      skipReason = "libcrypto could not be loaded: the tool-kit proof cannot run";
      return;
    }
    bundle.reset(new quilltest::TestBundle(root.path("/bundle"), quilltest::FakeOrrery::Naming::kNewer));
    std::string payload(kComponentBytes, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int i = 0; i < kComponents; ++i) {
      const std::string name = "c" + std::to_string(i) + ".rpm";
      bundle->addComponent(quilltest::TestBundle::Component{name, payload, true, i % 10 == 0});
    }
    staging = root.path("/tmp/stagingdirectory");
    copy = root.path("/tmp/cpcopy");
    ready = true;
  }

  // Neither side's output left, an empty staging directory made: the state each batch
  // starts from, outside its timing.
  void clearOutputs() const {
    quilltest::RemoveTree(staging);
    quilltest::RemoveTree(copy);
    quilltest::MakeDirs(staging);
  }

  // The stage's copies and the tool kit's proof into the empty staging directory.
  bool stage() {
    CRISInterface ris(adapter.get(), false);
    const QSharedPointer<CClearStagingDirectoryCommandExecutor> clear(
        new CClearStagingDirectoryCommandExecutor(true, true, &ris, true, false));
    const QSharedPointer<CSecurityUtility> security(new CSecurityUtilityLinux);
    CStageCommandExecutor executor(true, true, adapter.get(), &ris, clear, security, false, false);
    const QString from = QString::fromStdString(bundle->root());
    const QString to = QString::fromStdString(staging);
    CGlobal::stageTimer.restart();
    HIntentList needed;
    bool none = false;
    const auto step = [this](bool done, const char* what) {
      if (!done) failedStep = what;
      return done;
    };
    return step(executor.copyOrreryFiles(from, to, true, umtool::toolKitList(true),
                                         umtool::restToolList(true)) == 0,
                "the tool-kit copy") &&
           step(executor.copyRemainingOrreryFiles(from, to, true, umtool::extraFilesList()) == 0,
                "the remaining tool-kit copy") &&
           step(security->verifyOrreryFiles(to) == 0, "the tool-kit proof") &&
           step(executor.copyComponents(from, to, needed, {}, false, true, none) == 33, "the component copy");
  }
  bool copyWithCp() const {
    return std::system(("cp -r '" + bundle->root() + "' '" + copy + "'").c_str()) == 0;
  }

  quilltest::FakeHost host{root};
  std::unique_ptr<quilltest::TestBundle> bundle;
  std::string staging;
  std::string copy;
  std::string skipReason;
  std::string failedStep;
};

// One side's batch: the state cleared, then its work timed (wall and CPU, this process
// and its children, so cp's own CPU counts).
template <class Work>
double Batch(Bench& b, std::vector<double>& cpu, Work&& work) {
  b.clearOutputs();
  const double c0 = CpuSeconds();
  const double wall = quillbench::Timed(work);
  cpu.push_back(CpuSeconds() - c0);
  return wall;
}

double Median(std::vector<double> v) {
  quillbench::Ratios r;
  for (double x : v) r.add(x);
  return r.median();
}

void BM_StageBesideCp(benchmark::State& state) {
  Bench b;
  if (!b.ready) {
    std::printf("umstage: skipped: %s\n", b.skipReason.c_str());
    state.SkipWithError(b.skipReason.c_str());
    return;
  }
  bool failed = false;
  std::vector<double> stageWall, stageCpu, cpWall, cpCpu;
  auto subject = [&](int) {
    const double wall = Batch(b, stageCpu, [&] {
      if (!failed && !b.stage()) {
        std::printf("umstage: %s failed\n", b.failedStep.c_str());
        failed = true;
      }
    });
    stageWall.push_back(wall);
    return wall;
  };
  auto baseline = [&](int) {
    const double wall = Batch(b, cpCpu, [&] {
      if (!failed && !b.copyWithCp()) {
        std::printf("umstage: cp -r failed\n");
        failed = true;
      }
    });
    cpWall.push_back(wall);
    return wall;
  };
  quillbench::Ratios ratios;
  for (auto _ : state)
    ratios = quillbench::Interleave(kRounds, subject, baseline, nullptr, 1.0, quillbench::Reading::kTime);
  b.clearOutputs();
  if (failed) {
    state.SkipWithError("a round failed");
    return;
  }
  ratios.report(state);
  state.counters["stage_wall_s"] = Median(stageWall);
  state.counters["stage_cpu_s"] = Median(stageCpu);
  state.counters["cp_wall_s"] = Median(cpWall);
  state.counters["cp_cpu_s"] = Median(cpCpu);
  std::printf(
      "umstage: stage %.2f s wall (%.2f s CPU), cp -r %.2f s wall (%.2f s CPU), medians of %d rounds; "
      "ratio %.3f (sd %.3f, %.3f-%.3f)\n",
      Median(stageWall), Median(stageCpu), Median(cpWall), Median(cpCpu), kRounds, ratios.median(),
      ratios.stddev(), ratios.min(), ratios.max());
}
BENCHMARK(BM_StageBesideCp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
