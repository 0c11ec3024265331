// Component download against the simulator, beside bare exchanges of the same packet
// sizes (152-byte request, 2,088-byte reply) in alternating batches: the limit is 2,048
// payload bytes per round trip times the bare exchange rate, and "ratio" is the
// download's share of it (aim: 0.9 at no controller latency, 0.98 at 1 ms). The memory
// run reports how much the process grows while a 16 or a 64 MiB file comes down (aim:
// the same for both).
#include <benchmark/benchmark.h>

#include <string>

#include "bareexchange.h"
#include "interleaved.h"
#include "simulatorsession.h"
#include "smif/blob.h"

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr double kPiece = 2048;

struct Downloads {
  quilltest::SimulatorSession sim{quillbench::QuietPlainController()};  // plain channel, no traces
  bool started = sim.start();
  std::string destination = sim.hostRoot().path("/tmp/bench.bin");

  bool ready() const { return sim.ready(); }
  // A file of `size` bytes in the repository; answers the round trips its download
  // takes (full pieces, then a shorter or empty last one).
  int seed(size_t size) {
    sim.state().writeRepositoryPattern("bench.bin", size);
    return static_cast<int>(size / 2048) + 1;
  }
  bool download() { return !Mira::GetFileFromRepo(sim.connection(), "bench.bin", destination.c_str()); }
};

// state.range(0): the controller's latency per reply in ms.
void BM_DownloadToBare(benchmark::State& state) {
  Downloads d;
  if (!d.ready()) {
    state.SkipWithError("mirasim did not start");
    return;
  }
  const int latency = static_cast<int>(state.range(0));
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

// state.range(0): the file's size in MiB. The high-water mark is reset before the
// download, so "grew_MiB" is what the download itself added.
void BM_DownloadMemory(benchmark::State& state) {
  Downloads d;
  if (!d.ready()) {
    state.SkipWithError("mirasim did not start");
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

BENCHMARK(BM_DownloadToBare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadMemory)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
