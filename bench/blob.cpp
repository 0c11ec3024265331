// BLOB writes and reads against the simulator, beside bare exchanges of the same packet
// sizes in alternating batches (a write piece: 4,016-byte request, 12-byte reply; a read
// piece: 4,016-byte request, 3,836-byte reply). The limit is 3,820 payload bytes per
// round trip times the bare exchange rate, and "ratio" is the operation's share of it
// (aim: 0.9 at no controller latency, 0.98 at 1 ms). The memory runs report how much
// the process grows beyond the caller's own data while a BLOB goes up or comes down.
#include "smif/blob.h"

#include <benchmark/benchmark.h>

#include <string>

#include "bareexchange.h"
#include "interleaved.h"
#include "simulatorsession.h"
#include "support/bytebuffer.h"

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr double kPiece = 3820;
constexpr const char* kNamespace = "bench";
constexpr const char* kKey = "data";

// The BLOB's size and the rounds of a case.
struct Shape {
  size_t size = 0;
  int rounds = 0;
};

struct Blobs {
  quilltest::SimulatorSession sim{quillbench::QuietPlainController()};  // plain channel, no traces
  bool started = sim.start();
  std::string data;

  bool ready() const { return sim.ready(); }
  // Data of `size` bytes; answers the round trips of its pieces.
  int prepare(size_t size) {
    data = quilltest::PatternBytes(size);
    return static_cast<int>((size + 3819) / 3820);
  }
  bool create() { return Mira::BLOB::Create(sim.connection(), kNamespace, kKey, nullptr, nullptr) == 0; }
  bool write() {
    return Mira::BLOB::Write(sim.connection(), kNamespace, kKey, data.data(), data.size(), nullptr,
                             nullptr) == 0;
  }
  // Sets a ratio case up (state.range(0): the controller's latency per reply in ms):
  // its data, the BLOB itself when seeded, then the latency. False (the case skipped)
  // when something failed.
  bool begin(benchmark::State& state, bool seeded, Shape* shape, int* trips) {
    if (!ready()) {
      state.SkipWithError("mirasim did not start");
      return false;
    }
    const bool latency = state.range(0) != 0;
    *shape = latency ? Shape{kMiB, 4} : Shape{8 * kMiB, 10};
    *trips = prepare(shape->size);
    if (seeded && (!create() || !write())) {
      state.SkipWithError("seeding the BLOB failed");
      return false;
    }
    sim.sim().set("latency", std::to_string(state.range(0)));
    return true;
  }
  bool read(tarnsrv::ByteBuffer& out) {
    return Mira::BLOB::Read(sim.connection(), kNamespace, kKey, out, nullptr, nullptr) == 0 &&
           out.length == data.size();
  }
};

// state.range(0): the controller's latency per reply in ms.
void BM_BlobWriteToBare(benchmark::State& state) {
  Blobs b;
  Shape shape;
  int trips = 0;
  if (!b.begin(state, false, &shape, &trips)) return;
  quillbench::BareExchange bare(b.sim.connection()->channel, 4016, 12);
  // The create before each write is outside the timing.
  auto write = [&](quillbench::Side* side) {
    bool ok = b.create();
    side->timed([&] { ok = b.write() && ok; });
    return ok;
  };
  if (!quillbench::ShareOfLimit(state, bare, b.sim.sim().pid(), shape.rounds, trips,
                                static_cast<double>(shape.size), kPiece, write))
    state.SkipWithError("write failed");
}

void BM_BlobReadToBare(benchmark::State& state) {
  Blobs b;
  Shape shape;
  int trips = 0;
  if (!b.begin(state, true, &shape, &trips)) return;
  quillbench::BareExchange bare(b.sim.connection()->channel, 4016, 3836);
  tarnsrv::ByteBuffer out;
  auto read = [&](quillbench::Side* side) {
    bool ok = false;
    side->timed([&] { ok = b.read(out); });
    return ok;
  };
  if (!quillbench::ShareOfLimit(state, bare, b.sim.sim().pid(), shape.rounds, trips,
                                static_cast<double>(shape.size), kPiece, read))
    state.SkipWithError("read failed");
}

// state.range(0): the BLOB's size in MiB. "write_grew_MiB": what a write adds to the
// process beyond the caller's data; "read_grew_MiB": what a read adds beyond the BLOB
// it returns (reads are refused above 32 MiB, so the 64 MiB run reads nothing).
void BM_BlobMemory(benchmark::State& state) {
  Blobs b;
  if (!b.ready()) {
    state.SkipWithError("mirasim did not start");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0)) * kMiB;
  b.prepare(size);
  for (auto _ : state) {
    if (!b.create()) {
      state.SkipWithError("create failed");
      return;
    }
    double before = quillbench::RssMiB();
    quillbench::ResetPeakRss();
    if (!b.write()) {
      state.SkipWithError("write failed");
      return;
    }
    state.counters["write_grew_MiB"] = quillbench::PeakRssMiB() - before;
    if (size > 32 * kMiB) continue;
    tarnsrv::ByteBuffer out;
    before = quillbench::RssMiB();
    quillbench::ResetPeakRss();
    if (!b.read(out)) {
      state.SkipWithError("read failed");
      return;
    }
    state.counters["read_grew_MiB"] = quillbench::PeakRssMiB() - before - static_cast<double>(size) / kMiB;
  }
}

BENCHMARK(BM_BlobWriteToBare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadToBare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobMemory)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
