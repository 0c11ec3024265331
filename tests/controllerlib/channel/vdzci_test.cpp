// The channel device layer against the simulator's device sockets.
#include "channel/vdzci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "backendprobe.h"
#include "channelfixture.h"

namespace quilltest {
namespace {

// The device index of a trace line, -1 when it names none.
int DeviceOf(const std::string& line) {
  // "device=" is 7 characters long, and stoi stops at the first non-digit, so "device=12 x" gives
  // 12. The -1 lies below every device count, which lets lines without a device pass the
  // upper-bound check in the counting test.
  const size_t at = line.find("device=");
  return at == std::string::npos ? -1 : std::stoi(line.substr(at + 7));
}

class DeviceTest : public SimulatorTest {
 protected:
  // Handles are closed before the library loses its last reference. The terminate loop matters
  // because the device count outlives a single test: one reference left over would keep the next
  // test from scanning again.
  void TearDown() override {
    for (VDZCI_HANDLE* h : handles_) VdzCiClose(h);
    handles_.clear();
    while (initialised_ > 0) terminate();
    SimulatorTest::TearDown();
  }
  int initialise() {
    // Counted before the result is known, because an initialise that answers 1 still takes a
    // reference and needs its own terminate.
    ++initialised_;
    return VdzCiInitialize(nullptr);
  }
  void terminate() {
    --initialised_;
    VdzCiTerminate();
  }
  int create(VDZCI_HANDLE** h) {
    const int status = VdzCiCreate(nullptr, h, 2, 4096, 2, 4096, 0);
    // Only a handle really given out is kept for TearDown; a refused create leaves the pointer
    // null.
    if (*h != nullptr) handles_.push_back(*h);
    return status;
  }
  // The device indexes that the trace shows for lines starting with prefix.
  std::multiset<int> devicesIn(const std::string& prefix) {
    // A multiset keeps duplicates, so a device tried twice shows up as a difference.
    std::multiset<int> out;
    for (const std::string& line : sim().traceLines(prefix)) out.insert(DeviceOf(line));
    return out;
  }
  std::vector<VDZCI_HANDLE*> handles_;
  int initialised_ = 0;
};

TEST_F(DeviceTest, OpensAGrantedDeviceAndMovesAPacket) {
  startSimulator();
  ASSERT_EQ(0, initialise());
  EXPECT_EQ(8, VdzCiDeviceCount());
  VDZCI_HANDLE* h = nullptr;
  ASSERT_EQ(VDZCI_SUCCESS, create(&h));
  int status = -1;
  EXPECT_GE(VdzCiGetChannelNumber(h, &status), 0);
  EXPECT_EQ(VDZCI_SUCCESS, status);
  const std::vector<uint8_t> request = Request(64, 7);
  EXPECT_EQ(64u, VdzCiSend(h, request.data(), 64, &status));
  EXPECT_EQ(VDZCI_SUCCESS, status);
  std::vector<uint8_t> reply(4096);
  const int timeout = 2000;
  EXPECT_EQ(64u, VdzCiRecv(h, reply.data(), 4096, &status, &timeout));
  EXPECT_EQ(VDZCI_SUCCESS, status);
  // The buffer was larger than the packet; it is cut to the received length so that the two
  // vectors can be compared whole.
  reply.resize(64);
  EXPECT_EQ(request, reply);
}

// Devices are counted consecutively from index 0 at the first initialisation; only
// counted devices are ever opened.
TEST(DeviceCount, CountsConsecutiveDevicesFromZero) {
  struct Case {
    const char* name;
    int devices;
    std::vector<int> list;
    int answer;
    int count;
  } cases[] = {
      {"eight devices", 8, {}, 0, 8},
      {"a gap after 1 ends the count", 0, {0, 1, 3}, 0, 2},
      {"twenty-five devices, 24 counted", 25, {}, 0, 24},
      {"no device 0", 0, {1, 2}, 1, 0},
      {"no devices", 0, {}, 1, 0},
  };
  // Each round has its own simulator and its own initialise and terminate pair, so the devices are
  // scanned afresh every time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorOptions options;
    options.devices = c.devices;
    options.deviceList = c.list;
    SimulatorSession session(options);
    ASSERT_TRUE(session.start());
    MiraSim& sim = session.sim();
    EXPECT_EQ(c.answer, VdzCiInitialize(nullptr));
    EXPECT_EQ(c.count, VdzCiDeviceCount());
    // Hold every counted device: one more open finds none, and uncounted ones are never tried.
    std::vector<VDZCI_HANDLE*> held;
    for (int i = 0; i < c.count; ++i) {
      VDZCI_HANDLE* h = nullptr;
      EXPECT_EQ(VDZCI_SUCCESS, VdzCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0));
      held.push_back(h);
    }
    // The lines so far are set aside for the final check, then the trace is cleared so that the
    // "busy" lines below come from the extra create alone.
    std::vector<std::string> lines = sim.trace();
    sim.clearTrace();
    // A non-null start value shows that the failing create itself writes null into the handle.
    VDZCI_HANDLE* extra = reinterpret_cast<VDZCI_HANDLE*>(1);
    EXPECT_EQ(c.count == 0 ? VDZCI_NO_DEVICE : VDZCI_NO_CHANNEL,
              VdzCiCreate(nullptr, &extra, 2, 4096, 2, 4096, 0));
    EXPECT_EQ(nullptr, extra);
    std::multiset<int> tried;  // each counted device once
    for (const std::string& line : sim.traceLines("busy ")) tried.insert(DeviceOf(line));
    std::multiset<int> counted;
    for (int i = 0; i < c.count; ++i) counted.insert(i);
    // Equality asks for each counted device exactly once, in any order. With devices 0, 1 and 3
    // the count is 2, so the tries must be {0, 1}.
    EXPECT_EQ(counted, tried);
    for (const std::string& line : sim.trace()) lines.push_back(line);
    // Covers the scan, the opens and the extra create together. With twenty-five devices the count
    // is 24, so a line naming index 24 would fail.
    for (const std::string& line : lines) EXPECT_LT(DeviceOf(line), c.count) << line;
    for (VDZCI_HANDLE* h : held) EXPECT_EQ(VDZCI_SUCCESS, VdzCiClose(h));
    // Needed even where initialise answered 1, or the next round would inherit this round's count.
    VdzCiTerminate();
  }
}

TEST_F(DeviceTest, AllBusyTriesEveryDeviceOnceThenAnswers12) {
  SimulatorOptions options;
  options.settings = {"busy=0,1,2,3,4,5,6,7"};
  startSimulator(options);
  ASSERT_EQ(0, initialise());
  VDZCI_HANDLE* h = nullptr;
  EXPECT_EQ(VDZCI_NO_CHANNEL, create(&h));
  EXPECT_EQ(nullptr, h);
  // A busy device moves the search on to the next one, so all eight appear, none of them twice.
  EXPECT_EQ((std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7}), devicesIn("busy "));
  EXPECT_TRUE(sim().traceLines("open ").empty());
}

TEST_F(DeviceTest, AccessDeniedStopsAtTheFirstDeviceTried) {
  SimulatorOptions options;
  // Every device is denied, so the result does not depend on which one the search begins with.
  options.settings = {"denied=0,1,2,3,4,5,6,7"};
  startSimulator(options);
  ASSERT_EQ(0, initialise());
  VDZCI_HANDLE* h = nullptr;
  EXPECT_EQ(VDZCI_ACCESS_DENIED, create(&h));
  EXPECT_EQ(nullptr, h);
  // Unlike busy, a denial ends the search: one "denied" line, although seven devices were left to
  // try.
  EXPECT_EQ(1u, sim().traceLines("denied ").size());
  EXPECT_TRUE(sim().traceLines("busy ").empty());
  EXPECT_TRUE(sim().traceLines("open ").empty());
}

TEST_F(DeviceTest, ADeviceHeldByAnotherChannelIsSkipped) {
  SimulatorOptions options;
  options.devices = 2;
  startSimulator(options);
  ASSERT_EQ(0, initialise());
  VDZCI_HANDLE* a = nullptr;
  VDZCI_HANDLE* b = nullptr;
  VDZCI_HANDLE* c = nullptr;
  ASSERT_EQ(VDZCI_SUCCESS, create(&a));
  ASSERT_EQ(VDZCI_SUCCESS, create(&b));
  // Different channel numbers show that the second create passed over the device held by a; with
  // both held, the third finds nothing.
  EXPECT_NE(VdzCiGetChannelNumber(a, nullptr), VdzCiGetChannelNumber(b, nullptr));
  EXPECT_EQ(VDZCI_NO_CHANNEL, create(&c));
}

TEST_F(DeviceTest, SendLengthMustLieIn8To4096) {
  startSimulator();
  ASSERT_EQ(0, initialise());
  VDZCI_HANDLE* h = nullptr;
  ASSERT_EQ(VDZCI_SUCCESS, create(&h));
  struct Case {
    uint32_t length;
    uint32_t written;
    int status;
  } cases[] = {
      {7, 0, VDZCI_INVALID}, {4097, 0, VDZCI_INVALID}, {8, 8, VDZCI_SUCCESS}, {4096, 4096, VDZCI_SUCCESS}};
  // Larger than the longest length tried, so even the rejected 4097 lies within the buffer.
  std::vector<uint8_t> packet(5000, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The header's size field, low byte first, is kept equal to the length passed: 4096 becomes
    // 0x00, 0x10. The length is then the only thing that differs between the cases.
    packet[0] = static_cast<uint8_t>(c.length);
    packet[1] = static_cast<uint8_t>(c.length >> 8);
    int status = -1;
    EXPECT_EQ(c.written, VdzCiSend(h, packet.data(), c.length, &status));
    EXPECT_EQ(c.status, status);
  }
  // The simulator saw exactly the two valid packets, whole.
  for (int i = 0; i < 100 && sim().traceLines("request ").size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits up to 100 times 10 ms, since a send can return before the simulator has
  // traced the packet. Exactly two lines also means that the refused lengths never reached the
  // device.
  const std::vector<std::string> requests = sim().traceLines("request ");
  ASSERT_EQ(2u, requests.size());
  EXPECT_NE(std::string::npos, requests[0].find(" bytes=8"));
  EXPECT_NE(std::string::npos, requests[1].find(" bytes=4096"));
}

// Without poll support every receive is a number of blocking reads, each counting as
// the driver's 2 s wait.
TEST_F(DeviceTest, ReadModeMakesOneAttemptPerTwoSecondsPlusOne) {
  startSimulator();
  BackendProbe probe;
  // Has to be set before the first create, which is where poll support is probed.
  probe.noPoll = true;
  ASSERT_EQ(0, initialise());
  VDZCI_HANDLE* h = nullptr;
  ASSERT_EQ(VDZCI_SUCCESS, create(&h));
  EXPECT_EQ(1, probe.polls.load());  // the one probe, which failed
  // From here on reads yield no data, so each receive runs through all its attempts and the
  // counter shows how many there were.
  probe.readAgain = true;
  struct Case {
    const char* name;
    const int* timeout;
    int reads;
  };
  const int t1999 = 1999, t2000 = 2000, t6000 = 6000;
  // The expected reads are the time-out divided by 2,000, rounded down, plus one: 1,999 gives 0 +
  // 1 and 6,000 gives 3 + 1. A null time-out behaves like zero.
  const Case cases[] = {{"null time-out", nullptr, 1},
                        {"1,999 ms", &t1999, 1},
                        {"2,000 ms", &t2000, 2},
                        {"6,000 ms", &t6000, 4}};
  uint8_t buffer[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe.reads = 0;
    int status = -1;
    EXPECT_EQ(0u, VdzCiRecv(h, buffer, sizeof(buffer), &status, c.timeout));
    EXPECT_EQ(VDZCI_NOTHING_TO_READ, status);
    EXPECT_EQ(c.reads, probe.reads.load());
  }
  // Still the single probe from create: the receives remembered its result and did not poll again.
  EXPECT_EQ(1, probe.polls.load());
}

TEST_F(DeviceTest, PollModeIsProbedOnceAndWaitsWithoutReading) {
  startSimulator();
  BackendProbe probe;
  ASSERT_EQ(0, initialise());
  VDZCI_HANDLE* a = nullptr;
  VDZCI_HANDLE* b = nullptr;
  ASSERT_EQ(VDZCI_SUCCESS, create(&a));
  ASSERT_EQ(VDZCI_SUCCESS, create(&b));
  // Two creates but one poll: the second handle reuses what the first one found out.
  EXPECT_EQ(1, probe.polls.load());
  uint8_t buffer[64];
  int status = -1;
  const int timeout = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, VdzCiRecv(a, buffer, sizeof(buffer), &status, &timeout));
  EXPECT_EQ(VDZCI_NOTHING_TO_READ, status);
  // The bound is 10 ms under the time-out, leaving a little room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  // The whole wait took place in poll; no read is attempted when nothing has arrived.
  EXPECT_EQ(0, probe.reads.load());
}

TEST_F(DeviceTest, ASecondInitialiseAfterNoDevicesDoesNotScanAgain) {
  BackendProbe probe;
  EXPECT_EQ(1, initialise());
  // Device 0 is missing, so the scan ends after a single stat.
  EXPECT_EQ(1, probe.stats.load());
  startSimulator();  // devices appear, but the count holds until the last terminate
  EXPECT_EQ(1, initialise());
  EXPECT_EQ(1, probe.stats.load());
  // Two terminates match the two initialises, although both answered 1; only after the second does
  // the next initialise scan again and find the eight devices.
  terminate();
  terminate();
  EXPECT_EQ(0, initialise());
  EXPECT_EQ(8, VdzCiDeviceCount());
}

TEST_F(DeviceTest, TerminateWithoutInitialiseKeepsTheCountAtZero) {
  startSimulator();
  // Called directly and not through terminate(), which would take the fixture's own counter below
  // zero. Were the library's count to drop to -1 here, the initialise below would not be the first
  // reference and would not scan.
  VdzCiTerminate();
  ASSERT_EQ(0, initialise());  // the first reference again: a real scan
  EXPECT_EQ(8, VdzCiDeviceCount());
  terminate();
  EXPECT_EQ(0, VdzCiDeviceCount());
}

// Runs without a simulator or an initialise, so these answers have to come from the argument
// checks alone.
TEST(DeviceHandle, InvalidHandlesAnswer39AndOpenIsNotImplemented) {
  int status = -1;
  EXPECT_EQ(VDZCI_INVALID, VdzCiClose(nullptr));
  EXPECT_EQ(-1, VdzCiGetChannelNumber(nullptr, &status));
  EXPECT_EQ(VDZCI_INVALID, status);
  // The packet is a valid 8 bytes with a matching size field, which leaves the null handle as the
  // only reason to refuse it.
  uint8_t packet[8] = {8, 0};
  EXPECT_EQ(0u, VdzCiSend(nullptr, packet, 8, &status));
  EXPECT_EQ(VDZCI_INVALID, status);
  EXPECT_EQ(0u, VdzCiRecv(nullptr, packet, 8, &status, nullptr));
  EXPECT_EQ(VDZCI_INVALID, status);
  // As in the counting test, a non-null start value proves that the call clears the handle.
  VDZCI_HANDLE* h = reinterpret_cast<VDZCI_HANDLE*>(1);
  EXPECT_EQ(VDZCI_NOT_IMPLEMENTED, VdzCiOpen(nullptr, &h));
  EXPECT_EQ(nullptr, h);
}

}  // namespace
}  // namespace quilltest
