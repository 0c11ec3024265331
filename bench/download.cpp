// Component download throughput against the simulator: MB/s and round trips per MiB of
// a streamed download, beside the raw exchange rate of the same run (the limit is
// 2,048 payload bytes per round trip), and the peak RSS as the file grows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>

#include "simulatorsession.h"
#include "smif/blob.h"
#include "smif/cmdgetoem.h"
#include "smif/fields.h"

namespace {

constexpr size_t kMiB = 1 << 20;

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Round trips per second of the download's own request (a 2,048-byte piece of the
// same file), without writing anything.
double RawExchangeRate(SMIF::CONNECTION* connection, const char* name, int count) {
  SMIF::CMD::GetOEM c(connection);
  c.ClearBody();
  c.retryFlag = false;
  SMIF::Field::PutU32(c.request + 8, 7);
  SMIF::Field::PutText(c.request + 24, 128, name);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    SMIF::Field::PutU32(c.request + 16, static_cast<uint32_t>((i % 1024) * 2048));
    if (!c.Transaction(0)) return 0;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return count / took.count();
}

void BM_Download(benchmark::State& bench) {
  size_t size = static_cast<size_t>(bench.range(0)) * kMiB;
  // A generation-4 controller: a plain channel, as the download figures are meant for.
  quilltest::SimulatorSession sim(quilltest::SimulatorOptions::WithConnection(4));
  if (!sim.start()) {
    bench.SkipWithError("mirasim did not start");
    return;
  }
  sim.state().writeRepositoryPattern("bench.bin", size);
  std::string destination = sim.hostRoot().path("/tmp/bench.bin");
  double seconds = 0;
  double rawSeconds = 0;
  double roundTrips = 0;
  for (auto _ : bench) {
    sim.state().clearTraces();
    auto start = std::chrono::steady_clock::now();
    if (Mira::GetFileFromRepo(sim.connection(), "bench.bin", destination.c_str())) {
      bench.SkipWithError("download failed");
      return;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    bench.SetIterationTime(took.count());
    roundTrips = static_cast<double>(sim.state().traceCount("repository.trace"));
    // The raw exchanges run right after each download, as many as it took, so that
    // both figures see the same machine load.
    bench.PauseTiming();
    double r = RawExchangeRate(sim.connection(), "bench.bin", static_cast<int>(roundTrips));
    if (r > 0) rawSeconds += roundTrips / r;
    bench.ResumeTiming();
  }
  double rate = rawSeconds > 0 ? roundTrips * static_cast<double>(bench.iterations()) / rawSeconds : 0;
  double mbps = static_cast<double>(size) * static_cast<double>(bench.iterations()) / seconds / 1e6;
  double limit = rate * 2048 / 1e6;
  bench.SetBytesProcessed(static_cast<int64_t>(size) * bench.iterations());
  bench.counters["MB_per_s"] = mbps;
  bench.counters["round_trips_per_MiB"] = roundTrips / static_cast<double>(size / kMiB);
  bench.counters["raw_exchanges_per_s"] = rate;
  bench.counters["limit_MB_per_s"] = limit;
  bench.counters["share_of_limit"] = limit > 0 ? mbps / limit : 0;
  // The process's high-water mark: the 16 MiB run comes first, so a 64 MiB run that
  // reports the same figure shows that the download does not grow with the file.
  bench.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}

BENCHMARK(BM_Download)->Arg(16)->Arg(64)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
