// Channel security's cost against the simulator as a generation-5 controller: 4,096-byte
// packets through a secured channel (AES-256-GCM both ways) beside the same size on a
// plain channel of the same controller, their ratio, and the opening of a channel with
// the full handshake against the fixed sleep that its preparation holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "channel/hchansec.h"
#include "crypto/credentials.h"
#include "simulatorsession.h"

namespace {

constexpr uint16_t kEcho = 0x0F00;
constexpr uint16_t kPlainSize = 4096;    // a full packet on a plain channel
constexpr uint16_t kSecuredSize = 4048;  // a full packet on the wire once sealed
// The preparation of a new channel sleeps 100 ms before it drains the device (a reset
// of an open one sleeps another 100 ms first).
constexpr double kFixedSleepsMs = 100.0;

// One simulator and one HCHAN module for the whole run.
struct Controller {
  std::unique_ptr<quilltest::SimulatorSession> sim;
  HCHANNEL secured = nullptr;
  HCHANNEL plain = nullptr;
  bool ready = false;

  Controller() {
    quilltest::SimulatorOptions options;
    options.trace = false;
    options.generation = 5;
    options.settings = {"securitystate=3", "security.user=bench", "security.password=bench-pw"};
    options.initializeChannel = true;
    sim = std::make_unique<quilltest::SimulatorSession>(options);
    if (!sim->start()) return;
    tarnsrv::Credentials c{};
    c.type = tarnsrv::CREDENTIALS_USER_PLAIN;
    c.slots.userName = "bench";
    c.slots.password = "bench-pw";
    if (HchanUseCredentials(&c) != 0) return;
    // Type 0 is secured on this controller; type 8 stays plain.
    ready = HchanCreate(&secured, 0) == 0 && HchanCreate(&plain, 8) == 0 && HchanPing(secured) == 0 &&
            HchanPing(plain) == 0;
  }
  ~Controller() {
    if (secured != nullptr) HchanClose(secured);
    if (plain != nullptr) HchanClose(plain);
    sim->stop();
  }
};

Controller& Sim() {
  static Controller controller;
  return controller;
}

std::vector<uint8_t> EchoRequest(uint16_t size) {
  std::vector<uint8_t> p(size, 0x5A);
  HCHANHDR h{size, 0x4242, kEcho, 0, 0};
  std::memcpy(p.data(), &h, sizeof h);
  return p;
}

bool Exchange(HCHANNEL channel, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  return HchanPacketExchange(channel, request.data(), reply.data(), static_cast<uint32_t>(reply.size())) == 0;
}

void Echo(benchmark::State& state, bool secured) {
  Controller& c = Sim();
  if (!c.ready) {
    state.SkipWithError("simulator not available");
    return;
  }
  const uint16_t size = secured ? kSecuredSize : kPlainSize;
  const std::vector<uint8_t> request = EchoRequest(size);
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  HCHANNEL channel = secured ? c.secured : c.plain;
  for (auto _ : state) {
    if (!Exchange(channel, request, reply)) {
      state.SkipWithError("exchange failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size) * 2);
}

void BM_Echo4096Plain(benchmark::State& state) { Echo(state, false); }
void BM_Echo4096Secured(benchmark::State& state) { Echo(state, true); }

// Both kinds in turn inside one measurement, so that load on the machine falls on both
// alike: "ratio" is secured exchanges per second over plain ones (aim: 0.85 or more).
// state.range(0): the controller's latency per reply in ms (0: only the host, the
// simulator and the socket; real controllers answer in about a millisecond).
void BM_SecuredToPlainRatio(benchmark::State& state) {
  Controller& c = Sim();
  if (!c.ready) {
    state.SkipWithError("simulator not available");
    return;
  }
  c.sim->sim().set("latency", std::to_string(state.range(0)));
  const std::vector<uint8_t> plainRequest = EchoRequest(kPlainSize);
  const std::vector<uint8_t> securedRequest = EchoRequest(kSecuredSize);
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  using Clock = std::chrono::steady_clock;
  Clock::duration plainTime{}, securedTime{};
  const int kBatch = state.range(0) == 0 ? 50 : 5;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) Exchange(c.plain, plainRequest, reply);
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) Exchange(c.secured, securedRequest, reply);
    Clock::time_point t2 = Clock::now();
    plainTime += t1 - t0;
    securedTime += t2 - t1;
  }
  const double exchanges = static_cast<double>(state.iterations()) * kBatch;
  const double plainUs = std::chrono::duration<double, std::micro>(plainTime).count() / exchanges;
  const double securedUs = std::chrono::duration<double, std::micro>(securedTime).count() / exchanges;
  state.counters["plain_us"] = plainUs;
  state.counters["secured_us"] = securedUs;
  state.counters["ratio"] = securedUs > 0 ? plainUs / securedUs : 0;
  c.sim->sim().set("latency", "0");
}

// A new channel each time: device open, drain, status, certificate, key agreement,
// login, one ping, logout and close.
void BM_OpenWithHandshake(benchmark::State& state) {
  Controller& c = Sim();
  if (!c.ready) {
    state.SkipWithError("simulator not available");
    return;
  }
  for (auto _ : state) {
    HCHANNEL channel = nullptr;
    if (HchanCreate(&channel, 0) != 0 || HchanPing(channel) != 0) {
      state.SkipWithError("open failed");
      if (channel != nullptr) HchanClose(channel);
      return;
    }
    HchanClose(channel);
  }
  state.counters["fixed_sleeps_ms"] = kFixedSleepsMs;
}

BENCHMARK(BM_Echo4096Plain);
BENCHMARK(BM_Echo4096Secured);
BENCHMARK(BM_SecuredToPlainRatio)->Arg(0)->Iterations(40);
BENCHMARK(BM_SecuredToPlainRatio)->Arg(1)->Iterations(20);
BENCHMARK(BM_OpenWithHandshake)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
