// The baseline of the BLOB and download benchmarks: bare HCHAN exchanges with the
// packet sizes of a real command (the simulator's sized-echo test command answers with
// a zeroed reply of the asked size and does no other work).
#pragma once

#include <cstdint>
#include <cstring>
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

// One operation against bare exchanges: `rounds` rounds of the operation (which moves
// `bytes` of payload and times itself into the Spent it is given, answering false when
// it failed) and of `trips` bare exchanges. Reports MB/s, the limit (`piece` payload
// bytes per round trip times the bare rate), the CPU per round trip of both and the
// per-round ratios: the operation's share of the limit. False when anything failed.
template <class Operation>
bool ShareOfLimit(benchmark::State& state, BareExchange& bare, int rounds, int trips, double bytes,
                  double piece, Operation&& operation) {
  bool failed = false;
  Spent subjectSpent, bareSpent;
  auto subject = [&](int) {
    const double before = subjectSpent.wall;
    failed |= !operation(&subjectSpent);
    return subjectSpent.wall - before;
  };
  auto baseline = [&](int) { return Timed(&bareSpent, [&] { failed |= !bare.run(trips); }); };
  Ratios ratios;
  for (auto _ : state) ratios = Interleave(rounds, subject, baseline, nullptr, bytes / (piece * trips));
  if (failed) return false;
  state.counters["MB_per_s"] = bytes * rounds / subjectSpent.wall / 1e6;
  state.counters["limit_MB_per_s"] = piece * trips * rounds / bareSpent.wall / 1e6;
  ReportCpu(state, subjectSpent, bareSpent, static_cast<double>(trips) * rounds);
  ratios.report(state);
  return true;
}

}  // namespace quillbench
