// The HCHAN module against the simulator: exchanges, pings, status replies, error
// replies, faults, resets and the lifetime of channel handles.
#include "channel/hchan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "backendprobe.h"
#include "channelfixture.h"
#include "fakesteadyclock.h"

namespace quilltest {
namespace {

TEST_F(ChannelTest, PingOpensADeviceAndIsAnswered) {
  EXPECT_EQ(0, HchanPing(channel_));
  EXPECT_GE(HchanGetChannelNumber(channel_), 0);
  const std::vector<std::string> requests = sim().traceLines("request ");
  ASSERT_EQ(1u, requests.size());
  EXPECT_NE(std::string::npos,
            requests[0].find("length=16 sequence=ffee command=0fff service=0 flags=0 bytes=16"));
}

TEST_F(ChannelTest, ExchangesCarryWholePacketsOfEverySize) {
  for (uint16_t size : {8, 16, 1024, 4095, 4096}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> reply;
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
  std::vector<uint8_t> reply(100, 0xAA);
  ASSERT_EQ(0, HchanPacketExchange(channel_, request.data(), reply.data(), 100));
  EXPECT_EQ(100, U16(reply, 0));
  EXPECT_EQ(0x1234, U16(reply, 2));
  EXPECT_EQ(0u, reply[8] | reply[9] | reply[10] | reply[11]);
  EXPECT_EQ(7, reply[16]);
  EXPECT_EQ(2, reply[17]);
  const uint16_t date = U16(reply, 20);
  EXPECT_EQ(20, (date >> 1) & 0x1F);
  EXPECT_EQ(11, (date >> 6) & 0x0F);
  EXPECT_EQ(2026, 1990 + (date >> 10));
  EXPECT_EQ(7, reply[68]);
  EXPECT_EQ(4, reply[71]);
  EXPECT_EQ(5, reply[72]);
}

TEST_F(ChannelTest, AGenerationFourControllerGivesAPlainChannelWithoutSession) {
  // No certificate is asked for and no session exists.
  uint8_t key[32];
  uint32_t length = sizeof(key);
  EXPECT_EQ(0, HchanPing(channel_));
  EXPECT_EQ(EOPNOTSUPP, HchanGetSessionKey(channel_, key, &length));
  const std::vector<std::string> requests = sim().traceLines("request ");
  ASSERT_EQ(1u, requests.size());
  EXPECT_NE(std::string::npos, requests[0].find("sequence=ffee command=0fff"));
}

TEST(HchanModule, CreateBeforeInitialiseAnswers84) {
  HCHANNEL channel = reinterpret_cast<HCHANNEL>(1);
  EXPECT_EQ(HCHAN_NOT_INITIALIZED, HchanCreate(&channel, 0));
  EXPECT_EQ(nullptr, channel);
}

TEST(HchanModule, TerminateWithoutInitialiseKeepsTheCountAtZero) {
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
  EXPECT_NE(kept, channel_);
  EXPECT_EQ(EINVAL, HchanPing(kept));
  EXPECT_EQ(EINVAL, HchanReset(kept, 1));
  EXPECT_EQ(EINVAL, HchanClose(kept));
  EXPECT_EQ(0, HchanPing(channel_));
}

}  // namespace
}  // namespace quilltest

namespace quilltest {
namespace {

// What the controller does to one exchange, and what the host answers. Every case ends
// by checking that the channel carries the next exchange (after a reset where the
// failure marked it).
TEST_F(ChannelTest, RepliesAndFaultsOfOneExchange) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    uint16_t command;
    uint16_t size;
    uint32_t room;
    int timeoutMs;
    int expected;
    bool marksReset;
  } cases[] = {
      {"reply in order", {}, kEchoCommand, 64, 4096, 0, 0, false},
      {"header-only request", {}, kEchoCommand, 8, 4096, 0, 0, false},
      {"one wrong sequence first", {"fault.wrongseq=1"}, kEchoCommand, 64, 4096, 0, 0, false},
      {"two wrong sequences first", {"fault.wrongseq=2"}, kEchoCommand, 64, 4096, 0, 0, false},
      {"three wrong sequences", {"fault.wrongseq=3"}, kEchoCommand, 64, 4096, 0, EPROTO, false},
      {"access denied error reply", {"fault.error=0xFFFF0004"}, kEchoCommand, 64, 4096, 0, EACCES, false},
      {"other error reply", {"fault.error=0xFFFF0001"}, kEchoCommand, 64, 4096, 0, ENOEXEC, false},
      {"access denied code in an 11-byte error reply",
       {"fault.error=0xFFFF0004", "fault.errorlength=11"},
       kEchoCommand,
       64,
       4096,
       0,
       ENOEXEC,
       false},
      {"8-byte error reply",
       {"fault.error=0xFFFF0004", "fault.errorlength=8"},
       kEchoCommand,
       64,
       4096,
       0,
       ENOEXEC,
       false},
      {"unknown command", {}, 0x7777, 64, 4096, 0, ENOEXEC, false},
      {"length field 4,097 into 4,096 bytes",
       {"fault.overlong=4097"},
       kEchoCommand,
       64,
       4096,
       0,
       ERANGE,
       false},
      {"reply longer than the buffer", {}, kEchoCommand, 64, 32, 0, ERANGE, false},
      {"reply shorter than its length field", {"fault.short=40"}, kEchoCommand, 64, 4096, 0, EPROTO, false},
      {"runt reply", {"fault.short=7"}, kEchoCommand, 64, 4096, 0, EPROTO, false},
      {"device dropped instead of a reply", {"fault.close=1"}, kEchoCommand, 64, 4096, 0, EPIPE, true},
      {"no reply within the time-out", {"fault.noreply=1"}, kEchoCommand, 64, 4096, 1000, EAGAIN, false},
  };
  ASSERT_EQ(0, HchanPing(channel_));
  uint16_t sequence = 0x2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : c.faults) {
      const size_t eq = f.find('=');
      ASSERT_TRUE(sim().set(f.substr(0, eq), f.substr(eq + 1)));
    }
    std::vector<uint8_t> request = Request(c.size, ++sequence, c.command);
    // Filled with 0xFF, so that a reply shorter than a field it needs cannot borrow
    // the field's missing bytes from the buffer.
    std::vector<uint8_t> reply(c.room, 0xFF);
    EXPECT_EQ(c.expected, HchanPacketExchange(channel_, request.data(), reply.data(), c.room, c.timeoutMs));
    if (c.expected == 0) {
      EXPECT_TRUE(std::equal(request.begin(), request.end(), reply.begin()));
    }
    ASSERT_TRUE(sim().reset());
    EXPECT_EQ(c.marksReset ? 1 : 0, HchanNeedsReset(channel_));
    // A dropped device is opened afresh by the next exchange itself.
    EXPECT_EQ(0, exchange(64, ++sequence, &reply));
    EXPECT_EQ(0, HchanNeedsReset(channel_));
  }
}

TEST_F(ChannelTest, RequestLengthsOutside8To4096AreRefused) {
  std::vector<uint8_t> request = Request(4096, 1);
  request[0] = 0x01;  // length 4,097
  request[1] = 0x10;
  std::vector<uint8_t> reply(4096);
  EXPECT_EQ(EINVAL, HchanPacketExchange(channel_, request.data(), reply.data(), 4096));
  request[0] = 7;
  request[1] = 0;
  EXPECT_EQ(EINVAL, HchanPacketExchange(channel_, request.data(), reply.data(), 4096));
  EXPECT_EQ(EINVAL, HchanPacketExchange(channel_, request.data(), reply.data(), 7));
  EXPECT_EQ(EINVAL, HchanPacketExchange(channel_, request.data(), reply.data(), 4096, -1));
  EXPECT_TRUE(sim().traceLines("request ").empty());
}

TEST_F(ChannelTest, BusyOnSendTriesElevenTimesThenNeedsAReset) {
  ASSERT_EQ(0, HchanPing(channel_));
  BackendProbe probe;
  probe.writeBusy = true;
  std::vector<uint8_t> reply;
  FakeSteadyClock clock;
  EXPECT_EQ(EBUSY, exchange(64, 1, &reply));
  EXPECT_EQ(11, probe.writes.load());
  EXPECT_EQ(std::vector<int>(10, 50), clock.sleeps());
  EXPECT_EQ(1, HchanNeedsReset(channel_));
  probe.writeBusy = false;
  EXPECT_EQ(EPIPE, exchange(64, 2, &reply));  // nothing is sent until the caller resets
  EXPECT_EQ(11, probe.writes.load());
  EXPECT_EQ(0, HchanReset(channel_, 0));
  EXPECT_EQ(0, exchange(64, 3, &reply));
}

class OneDeviceChannelTest : public ChannelTest {
 protected:
  MiraSim::Options options() override {
    MiraSim::Options o;
    o.devices = 1;
    return o;
  }
};

// The channel's device is the only one: the fresh open fails while the channel still
// holds it, so the old device is closed and opened again.
TEST_F(OneDeviceChannelTest, AForcedResetClosesTheOnlyDeviceAndOpensItAgain) {
  ASSERT_EQ(0, HchanPing(channel_));
  FakeSteadyClock clock;
  sim().clearTrace();
  EXPECT_EQ(0, HchanReset(channel_, 1));
  EXPECT_EQ(0, HchanGetChannelNumber(channel_));
  // Five busy answers at least (the simulator may see the close a moment late).
  EXPECT_GE(sim().traceLines("busy device=0").size(), 5u);
  EXPECT_EQ(1u, sim().traceLines("close ").size());
  EXPECT_EQ(1u, sim().traceLines("open ").size());
  EXPECT_GE(clock.count(2000), 4);
  std::vector<uint8_t> reply;
  EXPECT_EQ(0, exchange(64, 1, &reply));
}

// Three replies of an earlier user wait on the device: drained by the preparation, they
// never reach the first exchange (which would give up after three wrong sequences).
TEST_F(ChannelTest, ThePreparationDrainsStaleReplies) {
  ASSERT_TRUE(sim().set("fault.stale", "3"));
  std::vector<uint8_t> reply;
  EXPECT_EQ(0, exchange(64, 1, &reply));
  EXPECT_EQ(3u, sim().traceLines("stale ").size());
  EXPECT_EQ(1u, sim().traceLines("request ").size());
}

TEST_F(ChannelTest, AutoResetPreparesAgainAndRepeatsTheExchangeOnce) {
  ASSERT_EQ(0, HchanSetAutoReset(channel_, 1));
  ASSERT_EQ(0, HchanPing(channel_));
  ASSERT_TRUE(sim().set("fault.close", "1"));
  std::vector<uint8_t> reply;
  EXPECT_EQ(0, exchange(64, 9, &reply));
  EXPECT_EQ(2u, sim().traceLines("open ").size());
  EXPECT_EQ(2u, sim().traceLines("request ").size() - 1);  // the ping, then the request twice
}

TEST_F(ChannelTest, LatencyDelaysButDoesNotBreakAnExchange) {
  ASSERT_TRUE(sim().set("latency", "150"));
  std::vector<uint8_t> reply;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, exchange(1024, 5, &reply));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(ChannelTest, SendAndRecvAreTheTwoHalvesOfAnExchange) {
  const std::vector<uint8_t> request = Request(8, 0x55);
  ASSERT_EQ(0, HchanSend(channel_, request.data()));
  std::vector<uint8_t> reply(64);
  EXPECT_EQ(0, HchanRecv(channel_, reply.data(), 64, 2000));
  EXPECT_EQ(0x55, U16(reply, 2));
  EXPECT_EQ(EINVAL, HchanRecv(channel_, reply.data(), 7, 2000));
}

int ResetFromCallback(HCHANNEL channel, void* user) {
  *static_cast<int*>(user) = HchanReset(channel, 1);
  return 0;
}

TEST_F(ChannelTest, ResetFromInsideTheInitCallbackIsRefused) {
  int answer = -1;
  ASSERT_EQ(0, HchanSetInitCallback(channel_, ResetFromCallback, &answer));
  EXPECT_EQ(0, HchanPing(channel_));
  EXPECT_EQ(EINVAL, answer);
}

int FailingCallback(HCHANNEL, void*) { return EIO; }

TEST_F(ChannelTest, AFailedInitCallbackFailsThePreparationAndClosesTheDevice) {
  ASSERT_EQ(0, HchanSetInitCallback(channel_, FailingCallback, nullptr));
  EXPECT_EQ(EPIPE, HchanPing(channel_));
  EXPECT_EQ(1, HchanNeedsReset(channel_));
  EXPECT_EQ(-1, HchanGetChannelNumber(channel_));
  EXPECT_EQ(1u, sim().traceLines("close ").size());
}

// A controller that stops answering, dies, and comes back: reset-and-verify gives up
// after its limit while nothing answers, and succeeds once the controller is back.
TEST_F(ChannelTest, ResetAndVerifyAgainstASilentThenRestartedController) {
  ASSERT_EQ(0, HchanPing(channel_));
  ASSERT_TRUE(sim().set("fault.noreply", "-1"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ETIMEDOUT, HchanResetAndVerify(channel_, 2));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  sim().kill();
  FakeSteadyClock clock;
  std::vector<uint8_t> reply;
  EXPECT_EQ(EPIPE, exchange(64, 1, &reply));  // the device failed under the channel
  EXPECT_EQ(1, HchanNeedsReset(channel_));
  // The next exchange prepares once: five opens 2 s apart, the old device closed, five
  // more; later exchanges wait for the caller's reset.
  EXPECT_EQ(ENOENT, exchange(64, 2, &reply));
  EXPECT_EQ(8, clock.count(2000));
  EXPECT_EQ(EPIPE, exchange(64, 3, &reply));
  EXPECT_EQ(8, clock.count(2000));

  ASSERT_TRUE(sim().start());
  EXPECT_EQ(0, HchanResetAndVerify(channel_, 30));
  EXPECT_EQ(0, HchanNeedsReset(channel_));
  EXPECT_EQ(0, exchange(64, 4, &reply));
}

}  // namespace
}  // namespace quilltest

namespace quilltest {
namespace {

// A component that keeps its channel while another one drops the last module
// reference (the Blackbox client's position): its calls are refused, never run on a
// freed channel, and stay refused after the module is initialised again.
TEST_F(ChannelTest, TerminateUnderAnotherThreadsExchangesIsRefusedNotFreedUnderIt) {
  ASSERT_EQ(0, HchanPing(channel_));
  std::atomic<bool> stop{false};
  std::atomic<int> succeeded{0}, refused{0}, other{0};
  const HCHANNEL kept = channel_;
  std::thread user([&] {
    uint16_t sequence = 0;
    while (!stop) {
      const std::vector<uint8_t> request = Request(256, ++sequence);
      std::vector<uint8_t> reply(4096);
      const int r = HchanPacketExchange(kept, request.data(), reply.data(), 4096);
      if (r == 0)
        ++succeeded;
      else if (r == EINVAL || r == HCHAN_NOT_INITIALIZED)
        ++refused;
      else
        ++other;
    }
  });
  while (succeeded < 20) std::this_thread::yield();
  HchanTerminate();
  channel_ = nullptr;
  while (refused < 5) std::this_thread::yield();
  HchanInitialize(nullptr);
  const int before = refused;
  while (refused < before + 5) std::this_thread::yield();
  stop = true;
  user.join();
  EXPECT_EQ(0, other.load());
  EXPECT_EQ(EINVAL, HchanClose(kept));
  ASSERT_EQ(0, HchanCreate(&channel_, 0));
  EXPECT_EQ(0, HchanPing(channel_));
}

}  // namespace
}  // namespace quilltest

namespace quilltest {
namespace {

class QuietChannelTest : public ChannelTest {
 protected:
  SimulatorOptions options() override {
    SimulatorOptions o;
    o.devices = 4;
    o.trace = false;
    return o;
  }
};

// Many full-size exchanges in a row on one channel: every reply is the request's own
// bytes, with nothing lost, reordered or left over.
TEST_F(QuietChannelTest, TenThousandExchangesOf4096Bytes) {
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  for (int i = 0; i < 10000; ++i) {
    const std::vector<uint8_t> request = Request(4096, static_cast<uint16_t>(i));
    ASSERT_EQ(0, HchanPacketExchange(channel_, request.data(), reply.data(), HCHAN_MAX_PACKET)) << i;
    ASSERT_EQ(request, reply) << i;
  }
  // One connection held throughout; the requests beyond these are the create's status query.
  const std::string stats = sim().control("stats");
  EXPECT_EQ(0u, stats.rfind("ok connections=1 requests=", 0)) << stats;
  EXPECT_GE(std::stoi(stats.substr(stats.rfind('=') + 1)), 10000) << stats;
  EXPECT_LE(std::stoi(stats.substr(stats.rfind('=') + 1)), 10001) << stats;
}

TEST_F(ChannelTest, SimulatorRefusesUnknownSettingsAndFaultSwitches) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"set fault.wrongseq=2", true},
      {"set fault.nosuch=1", false},
      {"set fault.noreply=many", false},
      {"set nosuchmodule.key=1", false},
      {"set generation=4", true},
      {"set novalue", false},
      {"frobnicate", false},
      {"reset", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string answer = sim().control(c.line);
    EXPECT_EQ(c.ok, answer.compare(0, 2, "ok") == 0) << answer;
  }
  EXPECT_EQ("ok 4", sim().control("get generation"));
  std::vector<uint8_t> reply;
  EXPECT_EQ(0, exchange(64, 1, &reply));  // the reset cleared the wrong sequences
  EXPECT_EQ(1u, sim().traceLines("reply ").size());
}

}  // namespace
}  // namespace quilltest
