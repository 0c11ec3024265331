// The HCHAN module against the simulator: exchanges, pings, status replies, error
// replies, faults, resets and the lifetime of channel handles.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "channel/hchan.h"
#include "channelfixture.h"

namespace quilltest {
namespace {

// Drives the channel calls against the simulated controller and checks the returned status, the
// reply bytes and the simulator's own trace of requests. Fixture cases work on channel_, while the
// HchanModule cases call HchanInitialize and HchanTerminate themselves because they test what
// holds around that pair. A channel can be created only between the two calls, and its handle is
// good until it is closed or the module is terminated.
TEST_F(ChannelTest, PingOpensADeviceAndIsAnswered) {
  EXPECT_EQ(0, HchanPing(channel_));
  EXPECT_GE(HchanGetChannelNumber(channel_), 0);
  const std::vector<std::string> requests = sim().traceLines("request ");
  // Exactly one traced request shows that opening the device on the first ping sends no packet of
  // its own.
  ASSERT_EQ(1u, requests.size());
  EXPECT_NE(std::string::npos, requests[0].find("length=16 sequence=ffee command=0fff service=0 flags=0 bytes=16"));
}

TEST_F(ChannelTest, ExchangesCarryWholePacketsOfEverySize) {
  for (uint16_t size : {8, 16, 1024, 4095, 4096}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> reply;
    // The sequence differs per size, from 0x108 for 8 bytes to 0x1100 for 4096, so a reply left
    // over from an earlier round would not compare equal.
    const uint16_t sequence = static_cast<uint16_t>(0x100 + size);
    ASSERT_EQ(0, exchange(size, sequence, &reply));
    reply.resize(size);
    EXPECT_EQ(Request(size, sequence), reply);
  }
}

TEST_F(ChannelTest, GetStatusReportsTheConfiguredController) {
  ASSERT_TRUE(sim().set("generation", "4"));
  ASSERT_TRUE(sim().set("firmware", "2.07"));
  ASSERT_TRUE(sim().set("firmwaredate", "2026-11-20"));
  ASSERT_TRUE(sim().set("securitystate", "5"));
  std::vector<uint8_t> request = Request(8, 0x1234, kGetStatusCommand);
  // The 0xAA filling makes the checks below pass only on bytes that the reply really wrote, the
  // zero status included.
  std::vector<uint8_t> reply(100, 0xAA);
  ASSERT_EQ(0, HchanPacketExchange(channel_, request.data(), reply.data(), 100));
  EXPECT_EQ(100, U16(reply, 0));
  EXPECT_EQ(0x1234, U16(reply, 2));
  EXPECT_EQ(0u, reply[8] | reply[9] | reply[10] | reply[11]);
  // Firmware 2.07 is split over two bytes, the minor number 7 before the major number 2.
  EXPECT_EQ(7, reply[16]);
  EXPECT_EQ(2, reply[17]);
  // The date is packed as day from bit 1, month from bit 6 and years since 1990 from bit 10, so
  // 2026-11-20 has 20, 11 and 36 in these fields.
  const uint16_t date = U16(reply, 20);
  EXPECT_EQ(20, (date >> 1) & 0x1F);
  EXPECT_EQ(11, (date >> 6) & 0x0F);
  EXPECT_EQ(2026, 1990 + (date >> 10));
  EXPECT_EQ(7, reply[68]);
  EXPECT_EQ(4, reply[71]);
  EXPECT_EQ(5, reply[72]);
}

TEST_F(ChannelTest, ChannelSecurityReportsItselfUnavailable) {
  // Security is off until the cryptography arrives: no session, no status query sent.
  uint8_t key[32];
  uint32_t length = sizeof(key);
  EXPECT_EQ(EOPNOTSUPP, HchanGetSessionKey(channel_, key, &length));
  EXPECT_EQ(0, HchanPing(channel_));
  EXPECT_TRUE(sim().traceLines("request ").size() == 1);
}

TEST(HchanModule, CreateBeforeInitialiseAnswers84) {
  // The non-null start value proves that a refused create clears the handle.
  HCHANNEL channel = reinterpret_cast<HCHANNEL>(1);
  EXPECT_EQ(HCHAN_NOT_INITIALIZED, HchanCreate(&channel, 0));
  EXPECT_EQ(nullptr, channel);
}

TEST(HchanModule, TerminateWithoutInitialiseKeepsTheCountAtZero) {
  // If this call took the count below zero, the single initialise further down would only bring it
  // back to zero and the create after it would still be refused.
  HchanTerminate();
  HCHANNEL channel = nullptr;
  EXPECT_EQ(HCHAN_NOT_INITIALIZED, HchanCreate(&channel, 0));
  HchanInitialize(nullptr);
  EXPECT_EQ(0, HchanCreate(&channel, 0));
  HchanTerminate();
  EXPECT_EQ(HCHAN_NOT_INITIALIZED, HchanCreate(&channel, 0));
}

TEST(HchanModule, NoDeviceAnswers19OnTheFirstExchangeWithoutRetrying) {
  TestHostRoot root;
  HchanInitialize(nullptr);
  HCHANNEL channel = nullptr;
  ASSERT_EQ(0, HchanCreate(&channel, 0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ENODEV, HchanPing(channel));
  // The limit of one second tells an immediate refusal from a retry loop that waits between
  // attempts.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(0, HchanClose(channel));
  HchanTerminate();
}

}  // namespace
}  // namespace quilltest

namespace quilltest {
namespace {

// A handle kept after its channel was closed, or after the module was terminated and
// initialised again, is refused and never reaches freed memory.
TEST_F(ChannelTest, StaleHandlesAreRefused) {
  ASSERT_EQ(0, HchanPing(channel_));
  HCHANNEL stale = channel_;
  ASSERT_EQ(0, HchanClose(channel_));
  channel_ = nullptr;
  uint8_t reply[16];
  const std::vector<uint8_t> request = Request(16, 1);
  EXPECT_EQ(EINVAL, HchanPacketExchange(stale, request.data(), reply, sizeof(reply)));
  EXPECT_EQ(EINVAL, HchanClose(stale));

  HCHANNEL kept = nullptr;
  ASSERT_EQ(0, HchanCreate(&kept, 0));
  ASSERT_EQ(0, HchanPing(kept));
  HchanTerminate();  // closes every channel
  HchanInitialize(nullptr);
  ASSERT_EQ(0, HchanCreate(&channel_, 0));
  // The new handle must differ in value, or the old one would be accepted as the new channel.
  EXPECT_NE(kept, channel_);
  EXPECT_EQ(EINVAL, HchanPing(kept));
  EXPECT_EQ(EINVAL, HchanReset(kept, 1));
  EXPECT_EQ(EINVAL, HchanClose(kept));
  EXPECT_EQ(0, HchanPing(channel_));
}

}  // namespace
}  // namespace quilltest
