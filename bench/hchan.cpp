// HCHAN exchanges against the simulator, beside raw write/read round trips of the same
// sizes on the same kind of socket to the same simulator: the difference is the
// channel library's own cost per exchange.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "simulatorsession.h"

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
  std::unique_ptr<quilltest::SimulatorSession> sim;
  HCHANNEL channel = nullptr;
  int raw = -1;

  bool start() {
    quilltest::SimulatorOptions options;
    options.trace = false;
    options.generation = 4;  // plain: channel security has its own benchmark
    options.initializeChannel = true;
    sim = std::make_unique<quilltest::SimulatorSession>(options);
    if (!sim->start()) return false;
    if (HchanCreate(&channel, 0) != 0 || HchanPing(channel) != 0) return false;
    // The raw side takes any device the channel does not hold.
    for (int i = 0; i < 8 && raw < 0; ++i) raw = connectRaw(sim->sim().devicePath(i));
    return raw >= 0;
  }
  ~Bench() {
    if (raw >= 0) ::close(raw);
    if (channel != nullptr) HchanClose(channel);
  }
  static int connectRaw(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    unsigned char grant = 0xFF;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::read(fd, &grant, 1) != 1 ||
        grant != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
};

Bench* g_bench = nullptr;

void BM_HchanExchange(benchmark::State& state) {
  const std::vector<uint8_t> request = Request(static_cast<uint16_t>(state.range(0)));
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  for (auto _ : state) {
    if (HchanPacketExchange(g_bench->channel, request.data(), reply.data(), HCHAN_MAX_PACKET) != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawRoundTrip(benchmark::State& state) {
  const std::vector<uint8_t> request = Request(static_cast<uint16_t>(state.range(0)));
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  for (auto _ : state) {
    if (::write(g_bench->raw, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        ::read(g_bench->raw, reply.data(), reply.size()) != static_cast<ssize_t>(request.size())) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HchanExchange)->Arg(16)->Arg(1024)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RawRoundTrip)->Arg(16)->Arg(1024)->Arg(4096)->UseRealTime();

// Prints, after the usual table, HCHAN exchanges per second over raw round trips per
// second for each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const std::string size = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
      (name.compare(0, slash, "BM_HchanExchange") == 0 ? hchan_ : raw_)[size] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& kv : hchan_) {
      auto raw = raw_.find(kv.first);
      if (raw == raw_.end() || kv.second <= 0) continue;
      std::printf("%5s bytes: HCHAN %.0f exchanges/s, raw %.0f round trips/s, ratio %.2f\n", kv.first.c_str(),
                  1e9 / kv.second, 1e9 / raw->second, raw->second / kv.second);
    }
  }

 private:
  std::map<std::string, double> hchan_, raw_;  // nanoseconds per exchange by size
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.start()) {
    std::fprintf(stderr, "bench_hchan: the simulator did not come up\n%s\n", bench.sim ? bench.sim->sim().log().c_str() : "");
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_bench = nullptr;
  return 0;
}
