// The product's component download against the simulator, as the queued pass calls it
// (`CRISAdapter::downloadComponent`: the controller lock, then `GetFileFromRepo` without a
// connection, so that it opens, prepares and on a generation-5 controller seals a channel
// of its own each time, and works out the file's SHA-256 as the pieces arrive), beside
// bare exchanges of the same packet sizes (152-byte request, 2,088-byte reply) on a
// channel of the same controller, sealed alike, in alternating batches: the limit is
// 2,048 payload bytes per round trip times the bare exchange rate, and "ratio" is the
// download's share of it (aim: 0.9 at no controller latency, 0.98 at 1 ms), its own
// channel's set-up included. The memory run reports how much the process grows while a
// 16 or a 64 MiB file comes down (aim: the same for both).
#include <benchmark/benchmark.h>

#include <QDir>
#include <memory>
#include <string>

#include "bareexchange.h"
#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "global.h"
#include "interleaved.h"
#include "risadapter.h"
#include "simulatorsession.h"
#include "testhostroot.h"

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr double kPiece = 2048;

// A controller of the generation with the bench's own connection (the bare exchanges'
// channel, type 0 as the download's), no traces; the product's controller access as the
// program sets it up (logger, database, registered records, the adapter).
struct Downloads {
  explicit Downloads(int generation) : sim(root, Options(generation)) {
    if (!sim.start() || !sim.ready()) return;
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    registerEntityClasses();
    CDBConnectionPool::instance().reset();
    if (CGlobal::startDatabase() != 0) return;
    adapter.reset(new CRISAdapter(QString::fromStdString(root.path("/opt/quill/bin")), false, true));
    ready = true;
  }
  ~Downloads() {
    adapter.reset();
    CDBConnectionPool::instance().reset();
    CGlobal::releaseGlobalLogger();
  }
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  static quilltest::SimulatorOptions Options(int generation) {
    quilltest::SimulatorOptions o = quilltest::SimulatorOptions::WithConnection(generation);
    o.trace = false;
    return o;
  }
  // A file of `size` bytes in the repository; answers the round trips its download
  // takes (full pieces, then a shorter or empty last one).
  int seed(size_t size) {
    sim.state().writeRepositoryPattern("bench.bin", size);
    return static_cast<int>(size / 2048) + 1;
  }
  bool download() {
    QByteArray sha256;
    return adapter->downloadComponent(QStringLiteral("bench.bin"), destination, &sha256) == 0 &&
           sha256.size() == 32;
  }

  quilltest::TestHostRoot root;
  quilltest::SimulatorSession sim;
  std::unique_ptr<CRISAdapter> adapter;
  QString destination = QString::fromStdString(root.path("/tmp/bench.bin"));
  bool ready = false;
};

// state.range(0): the controller generation (5: secured channels, 4: plain);
// state.range(1): the controller's latency per reply in ms.
void BM_DownloadToBare(benchmark::State& state) {
  Downloads d(static_cast<int>(state.range(0)));
  // The first call makes the adapter's REST client (it logs in): not a download's cost.
  d.seed(1);
  if (!d.ready || !d.download()) {
    state.SkipWithError("mirasim or the adapter did not start");
    return;
  }
  const int latency = static_cast<int>(state.range(1));
  const size_t size = (latency == 0 ? 8 : 1) * kMiB;
  const int rounds = latency == 0 ? 10 : 4;
  const int trips = d.seed(size);
  d.sim.sim().set("latency", std::to_string(latency));
  quillbench::BareExchange bare(d.sim.connection()->channel, 152, 2088);
  auto download = [&](quillbench::Side* side) {
    bool ok = false;
    side->timed([&] { ok = d.download(); });
    return ok;
  };
  if (!quillbench::ShareOfLimit(state, bare, d.sim.sim().pid(), rounds, trips, static_cast<double>(size),
                                kPiece, download))
    state.SkipWithError("download failed");
}

// state.range(0): the file's size in MiB, on a generation-5 controller. The high-water
// mark is reset before the download, so "grew_MiB" is what the download itself added.
void BM_DownloadMemory(benchmark::State& state) {
  Downloads d(5);
  d.seed(1);
  if (!d.ready || !d.download()) {
    state.SkipWithError("mirasim or the adapter did not start");
    return;
  }
  d.seed(static_cast<size_t>(state.range(0)) * kMiB);
  for (auto _ : state) {
    const double before = quillbench::RssMiB();
    quillbench::ResetPeakRss();
    if (!d.download()) {
      state.SkipWithError("download failed");
      return;
    }
    state.counters["grew_MiB"] = quillbench::PeakRssMiB() - before;
  }
}

BENCHMARK(BM_DownloadToBare)
    ->Args({5, 0})
    ->Args({5, 1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadMemory)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
