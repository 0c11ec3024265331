// The simulator fixture as the tests rely on it: its options reach the simulator in
// their order, fault switches hold from the first request, a refused one fails the
// start, and the host side it set up is undone with it.
#include "simulatorfixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel/hchan.h"

namespace quilltest {
namespace {

TEST(SimulatorSession, OptionsReachTheSimulatorInOrder) {
  struct Case {
    const char* name;
    SimulatorOptions options;
    const char* key;
    const char* answer;
  };
  SimulatorOptions plain;
  plain.generation = 4;
  SimulatorOptions overridden;
  overridden.generation = 4;
  overridden.settings = {"generation=5"};
  SimulatorOptions required;
  required.security = SecurityMode::Required;
  const Case cases[] = {
      {"none given: left to the simulator", SimulatorOptions(), "generation", "ok "},
      {"generation 4", plain, "generation", "ok 4"},
      {"a test's setting comes after", overridden, "generation", "ok 5"},
      {"security required", required, "security.required", "ok 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorSession session(c.options);
    ASSERT_TRUE(session.start());
    EXPECT_EQ(session.sim().control(std::string("get ") + c.key), c.answer);
  }
}

TEST(SimulatorSession, FaultSwitchesHoldFromTheFirstRequest) {
  SimulatorOptions options;
  options.generation = 4;
  options.faults = {{"fault.close", "1"}};
  options.initializeChannel = true;
  SimulatorSession session(options);
  ASSERT_TRUE(session.start());
  HCHANNEL channel = nullptr;
  ASSERT_EQ(0, HchanCreate(&channel, 0));
  // Whether the ping or the create's own status query meets the fault depends on what
  // the module already knows of the controller; either way the very first request does.
  const int ping = HchanPing(channel);
  EXPECT_TRUE(ping == 0 || ping == EPIPE) << ping;
  EXPECT_EQ(0, HchanClose(channel));
  const std::vector<std::string> trace = session.sim().trace();
  size_t first = 0;
  while (first < trace.size() && trace[first].compare(0, 8, "request ") != 0) ++first;
  ASSERT_LT(first + 1, trace.size());
  EXPECT_EQ(0u, trace[first + 1].find("fault close")) << trace[first + 1];
  EXPECT_EQ(1u, session.sim().traceLines("fault close").size());
}

TEST(SimulatorSession, ARefusedFaultSwitchFailsTheStart) {
  SimulatorOptions options;
  options.faults = {{"fault.nosuchswitch", "1"}};
  SimulatorSession session(options);
  EXPECT_FALSE(session.start());
  EXPECT_FALSE(session.started());
}

TEST(SimulatorSession, StopUndoesTheHostSide) {
  std::string root;
  {
    SimulatorSession session(SimulatorOptions::WithConnection(4));
    ASSERT_TRUE(session.start());
    EXPECT_TRUE(session.ready());
    EXPECT_NE(nullptr, session.connection()->channel);
    // The session's own root is the host root while it lives.
    root = session.hostRoot().root();
    ASSERT_NE(nullptr, std::getenv("QUILL_HOST_ROOT"));
    EXPECT_EQ(root, std::getenv("QUILL_HOST_ROOT"));
    EXPECT_EQ(root + "/mirasim", session.sim().stateDir());
  }
  // The connection closed and the module terminated: this process holds no reference.
  HCHANNEL channel = nullptr;
  EXPECT_EQ(HCHAN_NOT_INITIALIZED, HchanCreate(&channel, 0));
}

// A suite whose cases pick their controller in the body.
class PickedController : public SimulatorFixture {
 protected:
  bool startInSetUp() const override { return false; }
};

TEST_F(PickedController, ASecondStartReplacesTheFirstSimulator) {
  EXPECT_FALSE(simulatorRunning());
  SimulatorOptions first;
  first.generation = 4;
  ASSERT_NO_FATAL_FAILURE(startSimulator(first));
  const pid_t firstPid = sim().pid();
  SimulatorOptions second;
  second.generation = 5;
  ASSERT_NO_FATAL_FAILURE(startSimulator(second));
  EXPECT_NE(firstPid, sim().pid());
  EXPECT_EQ("ok 5", sim().control("get generation"));
  // Both ran in the case's own root.
  EXPECT_EQ(hostRoot().root() + "/mirasim", sim().stateDir());
}

}  // namespace
}  // namespace quilltest
