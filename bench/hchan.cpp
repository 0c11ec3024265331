// HCHAN exchanges against the simulator, beside raw write/read round trips of the same
// sizes on the same kind of socket to the same simulator, in alternating batches: the
// difference is the channel library's own cost per exchange.
#include "channel/hchan.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interleaved.h"
#include "simulatorsession.h"
#include "support/unixsocketpath.h"

namespace {

constexpr uint16_t kEchoCommand = 0x0F00;  // the simulator answers with the request itself

std::vector<uint8_t> Request(uint16_t size) {
  std::vector<uint8_t> p(size, 0x5A);
  HCHANHDR h{size, 0x0100, kEchoCommand, 0, 0};
  std::memcpy(p.data(), &h, sizeof(h));
  return p;
}

// One simulator for the whole run (no trace, so it costs the same for both sides).
struct Bench {
  std::unique_ptr<quilltest::SimulatorSession> session;
  quilltest::MiraSim* sim = nullptr;
  HCHANNEL channel = nullptr;
  int raw = -1;

  bool start() {
    quilltest::SimulatorOptions options;
    options.trace = false;
    options.settings = {"generation=4"};  // plain: channel security has its own benchmark
    session = std::make_unique<quilltest::SimulatorSession>(options);
    sim = &session->sim();
    if (!session->start()) return false;
    HchanInitialize(nullptr);
    if (HchanCreate(&channel, 0) != 0 || HchanPing(channel) != 0) return false;
    // The raw side takes any device the channel does not hold.
    for (int i = 0; i < 8 && raw < 0; ++i) raw = connectRaw(sim->devicePath(i));
    return raw >= 0;
  }
  ~Bench() {
    if (raw >= 0) ::close(raw);
    if (channel != nullptr) HchanClose(channel);
    HchanTerminate();
  }
  static int connectRaw(const std::string& path) {
    const quill::UnixSocketPath address(path);
    const int fd = address.valid() ? ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0) : -1;
    if (fd < 0) return -1;
    unsigned char grant = 0xFF;
    if (::connect(fd, address.address(), address.size()) != 0 || ::read(fd, &grant, 1) != 1 || grant != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
};

Bench* g_bench = nullptr;

constexpr int kRounds = 20;
constexpr int kBatch = 1000;

// HCHAN exchanges and raw write/read round trips of one size in alternating batches;
// "ratio" is HCHAN exchanges per second over raw round trips per second (aim: 0.9 or
// more at every size).
void BM_HchanToRaw(benchmark::State& state) {
  const std::vector<uint8_t> request = Request(static_cast<uint16_t>(state.range(0)));
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  bool failed = false;
  auto hchan = [&](int) {
    return quillbench::Timed([&] {
      for (int i = 0; i < kBatch && !failed; ++i)
        failed = HchanPacketExchange(g_bench->channel, request.data(), reply.data(), HCHAN_MAX_PACKET) != 0;
    });
  };
  auto raw = [&](int) {
    return quillbench::Timed([&] {
      for (int i = 0; i < kBatch && !failed; ++i)
        failed =
            ::write(g_bench->raw, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            ::read(g_bench->raw, reply.data(), reply.size()) != static_cast<ssize_t>(request.size());
    });
  };
  quillbench::Sides seconds;
  quillbench::Ratios ratios;
  for (auto _ : state) ratios = quillbench::Interleave(kRounds, hchan, raw, &seconds);
  if (failed) {
    state.SkipWithError("exchange failed");
    return;
  }
  const double exchanges = static_cast<double>(kRounds) * kBatch;
  state.counters["hchan_us"] = seconds.subject / exchanges * 1e6;
  state.counters["raw_us"] = seconds.baseline / exchanges * 1e6;
  ratios.report(state);
}

BENCHMARK(BM_HchanToRaw)->Arg(16)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.start()) {
    std::fprintf(stderr, "bench_hchan: the simulator did not come up\n%s\n",
                 bench.sim ? bench.sim->log().c_str() : "");
    return 1;
  }
  g_bench = &bench;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_bench = nullptr;
  return 0;
}
