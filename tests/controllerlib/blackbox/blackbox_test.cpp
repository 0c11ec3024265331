// The Blackbox client against the simulator: requests and their validation, the
// broken-channel retry, the library's life, and its channel outliving the HCHAN
// references of other components.
#include "blackbox/blackbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blackboxdump.h"
#include "channel/hchan.h"
#include "simulatorfixture.h"

namespace quilltest {
namespace {

// A simulator, the HCHAN module held as the REST layer holds it, and the Blackbox
// library with one class and feeder.
class BlackboxTest : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override {
    SimulatorOptions o;
    o.initializeChannel = true;
    return o;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimulatorFixture::SetUp());
    ASSERT_EQ(1, InitBlackboxLibrary());
    classNumber_ = AllocateBlackboxClass("Quill");
    ASSERT_GT(classNumber_, 0);
    ASSERT_EQ(0, RegisterBlackboxFeeder("Quill", classNumber_, 0x2000000, 976, &handle_));
    ASSERT_NE(0u, handle_);
  }
  void TearDown() override {
    TerminateBlackboxLibrary();
    SimulatorFixture::TearDown();
  }
  size_t requests() { return sim().traceLines("request ").size(); }

  int classNumber_ = 0;
  BlackboxFeederHandle handle_ = 0;
};

TEST_F(BlackboxTest, RegistersAndLogsOnService17) {
  const std::vector<uint8_t> data(976, 0x5A);
  ASSERT_EQ(0, SetBlackboxFeederCode(handle_, 3));
  EXPECT_EQ(0, LogBlackboxData(handle_, data.data(), 976));

  const BlackboxDump dump = BlackboxDump::Read(sim());
  ASSERT_EQ(1u, dump.feeders.size());
  EXPECT_EQ("Quill", dump.feeders[0].name);
  EXPECT_EQ("0x2000000", dump.feeders[0].flags);
  EXPECT_EQ(976u, dump.feeders[0].recordSize);
  EXPECT_EQ(static_cast<uint32_t>(classNumber_), dump.classes.at("Quill"));
  ASSERT_EQ(1u, dump.records.size());
  EXPECT_EQ(3u, dump.records[0].code);
  EXPECT_EQ(std::string(976, 0x5A), dump.records[0].bytes);
  // Every request is 1,008 bytes of service 17, never encrypted.
  for (const std::string& line : sim().traceLines("request ")) {
    if (line.find("service=17") == std::string::npos) continue;
    EXPECT_NE(std::string::npos, line.find("length=1008")) << line;
    EXPECT_NE(std::string::npos, line.find("flags=0")) << line;
  }
}

TEST_F(BlackboxTest, RefusedParametersSendNothing) {
  const std::vector<uint8_t> buffer(977, 1);
  BlackboxFeederHandle other = 0;
  const size_t before = requests();
  struct Case {
    const char* name;
    int answer;
  };
  const Case cases[] = {
      {"977 data bytes", LogBlackboxData(handle_, buffer.data(), 977)},
      {"negative size", LogBlackboxData(handle_, buffer.data(), -1)},
      {"null data", LogBlackboxData(handle_, nullptr, 4)},
      {"handle 0", LogBlackboxData(0, buffer.data(), 4)},
      {"class 0", RegisterBlackboxFeeder("Quill", 0, 0x2000000, 976, &other)},
      {"class 256", RegisterBlackboxFeeder("Quill", 256, 0x2000000, 976, &other)},
      {"array flag", RegisterBlackboxFeeder("Quill", classNumber_, 0x08000000, 976, &other)},
      {"record size 0", RegisterBlackboxFeeder("Quill", classNumber_, 0, 0, &other)},
      {"null name", RegisterBlackboxFeeder(nullptr, classNumber_, 0, 976, &other)},
      {"code 256", SetBlackboxFeederCode(handle_, 256)},
      {"describe 95 bytes", DescribeBlackboxCode(handle_, 95, buffer.data())},
      {"describe 97 bytes", DescribeBlackboxCode(handle_, 97, buffer.data())},
      {"describe null", DescribeBlackboxField(handle_, 96, nullptr)},
      {"describe eleven", DescribeBlackboxField(handle_, 96 * 11, std::vector<uint8_t>(96 * 11).data())},
      {"unregister 0", UnregisterBlackboxFeeder(0)},
      {"allocate null", AllocateBlackboxClass(nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(-1, c.answer);
  }
  EXPECT_EQ(before, requests());
}

TEST_F(BlackboxTest, DescriptorsReachTheirCodes) {
  std::vector<uint8_t> code(96, 0);
  code[0] = 0x84;
  code[1] = static_cast<uint8_t>(classNumber_);
  code[2] = 4;
  code[6] = 1;
  std::vector<uint8_t> fields(96 * 2, 0);
  for (int i = 0; i < 2; ++i) {
    fields[96 * i] = 0x8C;
    fields[96 * i + 2] = 4;
    fields[96 * i + 3] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(0, DescribeBlackboxCode(handle_, 96, code.data()));
  EXPECT_EQ(0, DescribeBlackboxField(handle_, 192, fields.data()));
  const BlackboxDump dump = BlackboxDump::Read(sim());
  ASSERT_EQ(1u, dump.codes.size());
  EXPECT_EQ(std::string(code.begin(), code.end()), dump.codes[0].bytes);
  ASSERT_EQ(2u, dump.fields.size());
  EXPECT_EQ(1u, dump.fields[1].index);
}

TEST_F(BlackboxTest, UnknownHandleIsTheControllersAnswer) {
  EXPECT_EQ(0, UnregisterBlackboxFeeder(handle_));
  EXPECT_EQ(5, SetBlackboxFeederCode(handle_, 2));
  EXPECT_EQ(5, UnregisterBlackboxFeeder(handle_));
  EXPECT_EQ(0u, BlackboxDump::Read(sim()).registered());
  handle_ = 0;
}

TEST_F(BlackboxTest, BrokenChannelIsResetOnceThenGivesUp) {
  const uint8_t data[4] = {1, 2, 3, 4};
  // The controller drops the connection once: the request is carried after the reset.
  ASSERT_TRUE(sim().set("fault.close", "1"));
  EXPECT_EQ(0, LogBlackboxData(handle_, data, 4));
  EXPECT_EQ(1u, BlackboxDump::Read(sim()).records.size());
  // It keeps dropping every connection: one reset, then -1.
  ASSERT_TRUE(sim().set("fault.close", "100"));
  EXPECT_EQ(-1, LogBlackboxData(handle_, data, 4));
  ASSERT_TRUE(sim().set("fault.close", "0"));
  EXPECT_EQ(0, LogBlackboxData(handle_, data, 4));
  EXPECT_EQ(2u, BlackboxDump::Read(sim()).records.size());
}

// The REST layer ends its HCHAN use at every session end; the Blackbox channel stays
// the client's own, and never names a channel that the module has freed.
TEST_F(BlackboxTest, ChannelOutlivesTheLastOtherTerminate) {
  const uint8_t data[4] = {1, 2, 3, 4};
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    HchanTerminate();  // the other component's last reference
    EXPECT_EQ(0, LogBlackboxData(handle_, data, 4));
    HchanInitialize(nullptr);  // its next session
    HCHANNEL rest = nullptr;
    ASSERT_EQ(0, HchanCreate(&rest, 0));
    EXPECT_EQ(0, HchanPing(rest));
    EXPECT_EQ(0, LogBlackboxData(handle_, data, 4));
    EXPECT_EQ(0, HchanClose(rest));
  }
  EXPECT_EQ(6u, BlackboxDump::Read(sim()).records.size());
}

TEST(BlackboxLibrary, InitWithoutHchanFailsUntilEveryReferenceIsDropped) {
  SimulatorSession sim;
  ASSERT_TRUE(sim.start());
  EXPECT_EQ(0, InitBlackboxLibrary());  // HchanCreate answers 84
  HchanInitialize(nullptr);
  EXPECT_EQ(0, InitBlackboxLibrary());  // no second try while referenced
  EXPECT_EQ(-1, AllocateBlackboxClass("Quill"));
  TerminateBlackboxLibrary();
  TerminateBlackboxLibrary();
  TerminateBlackboxLibrary();  // below zero: nothing happens
  EXPECT_EQ(1, InitBlackboxLibrary());
  EXPECT_GT(AllocateBlackboxClass("Quill"), 0);
  TerminateBlackboxLibrary();
  // The library's own HCHAN reference went with it: the module is ours alone again.
  HchanTerminate();
  HCHANNEL channel = nullptr;
  EXPECT_EQ(HCHAN_NOT_INITIALIZED, HchanCreate(&channel, 0));
}

}  // namespace
}  // namespace quilltest
