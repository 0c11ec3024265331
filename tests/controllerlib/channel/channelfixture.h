// The channel tests' fixtures over the simulator fixture, and packet helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/hchan.h"
#include "channel/hchansec.h"
#include "simulatorfixture.h"

namespace quilltest {

// The simulator's echo command: the reply is the request itself.
constexpr uint16_t kEchoCommand = 0x0F00;
constexpr uint16_t kGetStatusCommand = 2;

// A request of size bytes (header included) with a recognisable body.
inline std::vector<uint8_t> Request(uint16_t size, uint16_t sequence, uint16_t command = kEchoCommand) {
  std::vector<uint8_t> p(size, 0);
  HCHANHDR h{size, sequence, command, 0, 0};
  std::memcpy(p.data(), &h, sizeof(h));
  for (size_t i = sizeof(h); i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + sequence);
  return p;
}

inline uint16_t U16(const std::vector<uint8_t>& p, size_t offset) {
  return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}

// Each case: its own root and simulator, started by the case; the HCHAN module is
// initialised by the test.
class SimulatorTest : public SimulatorFixture {
 protected:
  bool startInSetUp() const override { return false; }
  // A controller without channel security (generation 4), so that the channel's own
  // behaviour is seen plain; a test's settings come after and may change it.
  void startSimulator(SimulatorOptions options = SimulatorOptions()) {
    if (options.generation == 0) options.generation = 4;
    SimulatorFixture::startSimulator(std::move(options));
    sim_ = simulatorRunning() ? &sim() : nullptr;
  }

  // The old name of sim(), while cases still use it.
  MiraSim* sim_ = nullptr;
};

// The module initialised over a running simulator, with one channel of type 0.
class ChannelTest : public SimulatorTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSimulator(options()));
    HchanInitialize(nullptr);
    ASSERT_EQ(0, HchanCreate(&channel_, 0));
    // The create asked the controller's generation on a channel of its own; the tests
    // look at their own traffic only, so that channel's close is awaited first (the
    // simulator notices it a moment later).
    for (int i = 0; i < 200 && sim().traceLines("close ").size() < sim().traceLines("open ").size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim().clearTrace();
  }
  void TearDown() override {
    if (channel_ != nullptr) HchanClose(channel_);
    HchanTerminate();
    SimulatorFixture::TearDown();
  }
  virtual SimulatorOptions options() { return SimulatorOptions(); }

  int exchange(uint16_t size, uint16_t sequence, std::vector<uint8_t>* reply,
               uint32_t room = HCHAN_MAX_PACKET, int timeoutMs = 0) {
    const std::vector<uint8_t> request = Request(size, sequence);
    reply->assign(room, 0);
    return HchanPacketExchange(channel_, request.data(), reply->data(), room, timeoutMs);
  }

  HCHANNEL channel_ = nullptr;
};

}  // namespace quilltest
