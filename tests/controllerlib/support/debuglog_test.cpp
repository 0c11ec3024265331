// The library trace: off unless opened, levels from the environment, the off switch.
#include "support/debuglog.h"
#include "testhostroot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    tarnsrv::DebugLogReset();
    ::unsetenv("TARNEXDEBUGLOG");
    ::unsetenv("TARNEXDEBUGLEVEL");
  }
  void TearDown() override {
    tarnsrv::DebugLogReset();
    ::unsetenv("TARNEXDEBUGLOG");
    ::unsetenv("TARNEXDEBUGLEVEL");
  }
  quilltest::TestHostRoot root_;
};

TEST_F(DebugLog, NeverOpenedWritesNothing) {
  const std::string path = root_.path("/tmp/trace.log");
  ::setenv("TARNEXDEBUGLOG", path.c_str(), 1);
  EXPECT_FALSE(tarnsrv::DebugLogEnabled(2));
  tarnsrv::DebugPrint("HchanPacketExchange: nothing\n");
  EXPECT_EQ(root_.readFile("/tmp/trace.log"), "");
  EXPECT_EQ(root_.readFile("/tmp/server.debug.log"), "");
}

TEST_F(DebugLog, LevelsFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* level;  // nullptr: unset
    int highestWritten;
  } cases[] = {{"letter W", "W", 4}, {"lower case e", "e", 2}, {"number 12", "12", 12},
               {"number masked", "18", 2}, {"unset", nullptr, 15}, {"unknown word", "verbose", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarnsrv::DebugLogReset();
    if (c.level) ::setenv("TARNEXDEBUGLEVEL", c.level, 1);
    else ::unsetenv("TARNEXDEBUGLEVEL");
    tarnsrv::DebugLogOpen(nullptr, nullptr, nullptr);
    for (int level = 0; level <= 15; ++level)
      EXPECT_EQ(tarnsrv::DebugLogEnabled(level), level <= c.highestWritten) << level;
  }
}

TEST_F(DebugLog, WritesBannerAndRecordsToTheDefaultPath) {
  ::setenv("TARNEXDEBUGLEVEL", "W", 1);
  tarnsrv::DebugLogOpen(nullptr, nullptr, nullptr);
  if (tarnsrv::DebugLogEnabled(4)) tarnsrv::DebugPrint("VdzCiCreate: No channel available\n");
  if (tarnsrv::DebugLogEnabled(6)) tarnsrv::DebugPrint("dropped\n");
  tarnsrv::DebugDumpHex("AB", 2);
  tarnsrv::DebugLogReset();
  const std::string text = root_.readFile("/tmp/server.debug.log");
  EXPECT_EQ(text.rfind(std::string(79, '-') + "\n\n\t\tDebug Log\n\n\t\t", 0), 0u) << text;
  EXPECT_NE(text.find(" VdzCiCreate: No channel available\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find(" 0000:  41 42" + std::string(42, ' ') + "  AB" + std::string(14, ' ') + "\n"),
            std::string::npos);
}

TEST_F(DebugLog, NullInCapitalsSwitchesOff) {
  const char* values[] = {"NULL", "none", "Nul", "/DEV/NULL"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    tarnsrv::DebugLogReset();
    ::setenv("TARNEXDEBUGLOG", v, 1);
    tarnsrv::DebugLogOpen(nullptr, nullptr, nullptr);
    EXPECT_FALSE(tarnsrv::DebugLogEnabled(0));
  }
}

TEST_F(DebugLog, OwnPrefixNamesVariablesAndMarksRecords) {
  ::setenv("QUILLTESTDEBUGLEVEL", "E", 1);
  tarnsrv::DebugLogOpen("QUILLTEST", "/tmp/own.log", "Own");
  EXPECT_TRUE(tarnsrv::DebugLogEnabled(2));
  EXPECT_FALSE(tarnsrv::DebugLogEnabled(4));
  tarnsrv::DebugPrint("x\n");
  tarnsrv::DebugLogReset();
  ::unsetenv("QUILLTESTDEBUGLEVEL");
  const std::string text = root_.readFile("/tmp/own.log");
  EXPECT_NE(text.find("\t\tOwn\n"), std::string::npos);
  EXPECT_NE(text.find(" <QUILLTEST> x\n"), std::string::npos);
}

}  // namespace
