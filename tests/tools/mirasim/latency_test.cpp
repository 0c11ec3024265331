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

TEST(SimulatorLatency, ADelayedReplyLeavesWhenDueAndItsWaitCostsNoCpu) {
  SimulatorSession session(SimulatorOptions::WithConnection(4));
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(session.sim().set("latency", "200"));
  // The sized echo (0x0F01): 16 bytes asking for a 16-byte reply.
  uint8_t request[16] = {};
  const HCHANHDR header{16, 0x0101, 0x0F01, 0, 0};
  std::memcpy(request, &header, sizeof header);
  request[8] = 16;
  uint8_t reply[HCHAN_MAX_PACKET];
  const double cpuBefore = CpuSeconds(session.sim().pid());
  ASSERT_GE(cpuBefore, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, HchanPacketExchange(session.connection()->channel, request, reply, sizeof reply, 5000));
  const auto waited = std::chrono::steady_clock::now() - start;
  const double cpu = CpuSeconds(session.sim().pid()) - cpuBefore;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  // Spinning through the wait would take about 0.2 s of CPU.
  EXPECT_LT(cpu, 0.05);
}

}  // namespace
}  // namespace quilltest
