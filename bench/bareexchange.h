// The baseline of the BLOB and download benchmarks: bare HCHAN exchanges with the
// packet sizes of a real command (the simulator's sized-echo test command answers with
// a zeroed reply of the asked size and does no other work).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "interleaved.h"
#include "simulatoroptions.h"

namespace quillbench {

// A generation-4 (plain) controller with one SMIF connection and no trace files, so the
// simulator costs the same for the measured side and its baseline.
inline quilltest::SimulatorOptions QuietPlainController() {
  quilltest::SimulatorOptions o = quilltest::SimulatorOptions::WithConnection(4);
  o.trace = false;
  return o;
}

class BareExchange {
 public:
  BareExchange(HCHANNEL channel, uint16_t requestSize, uint16_t replySize)
      : channel_(channel), request_(requestSize, 0), reply_(HCHAN_MAX_PACKET) {
    HCHANHDR h{requestSize, 0x0101, kSizedEcho, 0, 0};
    std::memcpy(request_.data(), &h, sizeof h);
    request_[8] = static_cast<uint8_t>(replySize);
    request_[9] = static_cast<uint8_t>(replySize >> 8);
  }
  // count exchanges; false when one failed.
  bool run(int count) {
    for (int i = 0; i < count; ++i)
      if (HchanPacketExchange(channel_, request_.data(), reply_.data(), HCHAN_MAX_PACKET) != 0) return false;
    return true;
  }

 private:
  static constexpr uint16_t kSizedEcho = 0x0F01;
  HCHANNEL channel_;
  std::vector<uint8_t> request_;
  std::vector<uint8_t> reply_;
};

// The CPU seconds (user + system) the simulator's process has spent so far, from the
// scheduler's own count (nanoseconds, unlike the clock ticks of /proc/<pid>/stat); the
// simulator serves from one thread. 0 when it cannot be read.
inline double SimulatorCpuSeconds(pid_t simulator) {
  std::ifstream in("/proc/" + std::to_string(simulator) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

// One side's batches: the host thread's wall and CPU time and the simulator's CPU time
// spent inside what it timed.
class Side {
 public:
  explicit Side(pid_t simulator) : simulator_(simulator) {}
  // Times f; answers its wall seconds.
  template <class F>
  double timed(F&& f) {
    const double before = SimulatorCpuSeconds(simulator_);
    const double wall = Timed(&spent_, f);
    simulatorCpu_ += SimulatorCpuSeconds(simulator_) - before;
    return wall;
  }
  const Spent& spent() const { return spent_; }
  double simulatorCpu() const { return simulatorCpu_; }

 private:
  pid_t simulator_;
  Spent spent_;
  double simulatorCpu_ = 0;
};

// One operation against bare exchanges: `rounds` rounds of the operation (which moves
// `bytes` of payload and times itself through the Side it is given, answering false when
// it failed) and of `trips` bare exchanges. Reports MB/s, the limit (`piece` payload
// bytes per round trip times the bare rate), the CPU per round trip of both, on the host
// thread and in the simulator, and the per-round ratios: the operation's share of the
// limit. False when anything failed.
template <class Operation>
bool ShareOfLimit(benchmark::State& state, BareExchange& bare, pid_t simulator, int rounds, int trips,
                  double bytes, double piece, Operation&& operation) {
  bool failed = false;
  Side subjectSide(simulator), bareSide(simulator);
  auto subject = [&](int) {
    const double before = subjectSide.spent().wall;
    failed |= !operation(&subjectSide);
    return subjectSide.spent().wall - before;
  };
  auto baseline = [&](int) { return bareSide.timed([&] { failed |= !bare.run(trips); }); };
  Ratios ratios;
  for (auto _ : state) ratios = Interleave(rounds, subject, baseline, nullptr, bytes / (piece * trips));
  if (failed) return false;
  const double allTrips = static_cast<double>(trips) * rounds;
  state.counters["MB_per_s"] = bytes * rounds / subjectSide.spent().wall / 1e6;
  state.counters["limit_MB_per_s"] = piece * allTrips / bareSide.spent().wall / 1e6;
  ReportCpu(state, subjectSide.spent(), bareSide.spent(), allTrips);
  // The simulator's work per piece beyond its work per bare exchange.
  state.counters["sim_cpu_us"] = subjectSide.simulatorCpu() / allTrips * 1e6;
  state.counters["sim_bare_cpu_us"] = bareSide.simulatorCpu() / allTrips * 1e6;
  state.counters["sim_added_cpu_us"] =
      (subjectSide.simulatorCpu() - bareSide.simulatorCpu()) / allTrips * 1e6;
  ratios.report(state);
  return true;
}

}  // namespace quillbench
