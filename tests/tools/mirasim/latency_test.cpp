// The simulator's reply latency: a delayed reply leaves no sooner than asked, and the
// simulator sleeps through the wait instead of spinning (it shares the CPUs with the
// host side it serves).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "channel/hchan.h"
#include "simulatorsession.h"

namespace quilltest {
namespace {

// The CPU seconds a process has used so far, from the scheduler's own count.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  in >> ns;
  return ns / 1e9;
}

TEST(SimulatorLatency, DelayedRepliesLeaveWhenDueAndTheirWaitsCostNoCpu) {
  SimulatorSession session(SimulatorOptions::WithConnection(4));
  ASSERT_TRUE(session.start());
  constexpr int kExchanges = 100;
  // The sized echo (0x0F01): 16 bytes asking for a 16-byte reply.
  uint8_t request[16] = {};
  const HCHANHDR header{16, 0x0101, 0x0F01, 0, 0};
  std::memcpy(request, &header, sizeof header);
  request[8] = 16;
  uint8_t reply[HCHAN_MAX_PACKET];
  // The simulator's CPU seconds for the exchanges, and their wall time.
  auto exchanges = [&](std::chrono::steady_clock::duration* waited) {
    const double cpu = CpuSeconds(session.sim().pid());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kExchanges; ++i)
      if (HchanPacketExchange(session.connection()->channel, request, reply, sizeof reply, 5000) != 0)
        return -1.0;
    *waited = std::chrono::steady_clock::now() - start;
    return CpuSeconds(session.sim().pid()) - cpu;
  };
  std::chrono::steady_clock::duration waited{};
  const double plain = exchanges(&waited);
  ASSERT_GE(plain, 0);
  // Short waits, where a wait cut to whole milliseconds is spun through all along.
  ASSERT_TRUE(session.sim().set("latency", "1"));
  const double delayed = exchanges(&waited);
  ASSERT_GE(delayed, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(kExchanges));
  // Spinning through the waits adds their 0.1 s of CPU; sleeping, a wake-up each.
  EXPECT_LT(delayed - plain, 0.04);
}

}  // namespace
}  // namespace quilltest
