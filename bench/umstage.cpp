// Staging a 2 GiB Sheaf bundle of 300 components as the stage command does it (the tool
// kit's copies and proof, the components with their companions and configuration
// directories; the dry run left out), beside `cp -r` of the same tree on the same disk,
// in alternating batches. The ratio of the two wall times is printed: the product's own
// work should stay a small share on top of the copying itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "clearstagingdirectorycommandexecutor.h"
#ifdef QUILL_BENCH_CRYPTO_HOST
#include "cryptohost.h"
#endif
#include "constants/updatemanagertoolconstants.h"
#include "fakehost.h"
#include "global.h"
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

  // The stage's copies and the tool kit's proof into an empty staging directory.
  bool stage() {
    quilltest::RemoveTree(staging);
    quilltest::MakeDirs(staging);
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
  bool copyWithCp() {
    quilltest::RemoveTree(copy);
    return std::system(("cp -r '" + bundle->root() + "' '" + copy + "'").c_str()) == 0;
  }

  quilltest::FakeHost host{root};
  std::unique_ptr<quilltest::TestBundle> bundle;
  std::string staging;
  std::string copy;
  std::string skipReason;
  std::string failedStep;
};

void BM_StageBesideCp(benchmark::State& state) {
  Bench b;
  if (!b.ready) {
    std::printf("umstage: skipped: %s\n", b.skipReason.c_str());
    state.SkipWithError(b.skipReason.c_str());
    return;
  }
  double stageWall = 0, stageCpu = 0, cpWall = 0, cpCpu = 0;
  int rounds = 0;
  for (auto _ : state) {
    // Alternating batches, so that both see the same state of the disk and its cache.
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    if (!b.stage()) {
      std::printf("umstage: %s failed\n", b.failedStep.c_str());
      state.SkipWithError("the stage's copies failed");
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = CpuSeconds();
    if (!b.copyWithCp()) state.SkipWithError("cp -r failed");
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = CpuSeconds();
    stageWall += std::chrono::duration<double>(t1 - t0).count();
    cpWall += std::chrono::duration<double>(t2 - t1).count();
    stageCpu += c1 - c0;
    cpCpu += c2 - c1;
    ++rounds;
  }
  if (rounds == 0) return;
  state.counters["stage_wall_s"] = stageWall / rounds;
  state.counters["stage_cpu_s"] = stageCpu / rounds;
  state.counters["cp_wall_s"] = cpWall / rounds;
  state.counters["cp_cpu_s"] = cpCpu / rounds;
  std::printf("umstage: stage %.2f s wall (%.2f s CPU), cp -r %.2f s wall (%.2f s CPU), ratio %.2f\n",
              stageWall / rounds, stageCpu / rounds, cpWall / rounds, cpCpu / rounds,
              cpWall > 0 ? stageWall / cpWall : 0.0);
}
BENCHMARK(BM_StageBesideCp)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
