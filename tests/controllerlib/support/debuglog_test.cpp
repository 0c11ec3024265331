// The library trace: off unless opened, levels from the environment, the off switch.
#include "support/debuglog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testhostroot.h"

namespace {

// Drives the trace log, whose state is shared by the whole process, through opening, printing and
// resetting, and reads the resulting files back through root_. Because the log and the environment
// outlive a test, SetUp and TearDown both reset the one and clear the other; leftovers would
// decide the next test's levels. A test sets its variables before DebugLogOpen, which is when they
// take effect, and resets the log before it reads a file that was written.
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

// Setting the path variable alone starts nothing: without DebugLogOpen even level 2 stays off, and
// neither the named file nor the default one receives text.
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
  } cases[] = {{"letter W", "W", 4},       {"lower case e", "e", 2}, {"number 12", "12", 12},
               {"number masked", "18", 2}, {"unset", nullptr, 15},   {"unknown word", "verbose", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh start so that the following open picks up the level just changed.
    tarnsrv::DebugLogReset();
    if (c.level)
      ::setenv("TARNEXDEBUGLEVEL", c.level, 1);
    else
      ::unsetenv("TARNEXDEBUGLEVEL");
    // Three nulls select the defaults: the TARNEX variables, /tmp/server.debug.log and the title
    // "Debug Log".
    tarnsrv::DebugLogOpen(nullptr, nullptr, nullptr);
    // Levels run from 0 to 15 and everything up to the limit is on. A number keeps just its low
    // four bits, so 18 becomes 2; a missing or unknown level enables all of them.
    for (int level = 0; level <= 15; ++level)
      EXPECT_EQ(tarnsrv::DebugLogEnabled(level), level <= c.highestWritten) << level;
  }
}

TEST_F(DebugLog, WritesBannerAndRecordsToTheDefaultPath) {
  ::setenv("TARNEXDEBUGLEVEL", "W", 1);
  tarnsrv::DebugLogOpen(nullptr, nullptr, nullptr);
  // DebugPrint takes no level, so filtering is up to the caller: with W the limit is 4, and the
  // record of level 6 is never handed over.
  if (tarnsrv::DebugLogEnabled(4)) tarnsrv::DebugPrint("VdzCiCreate: No channel available\n");
  if (tarnsrv::DebugLogEnabled(6)) tarnsrv::DebugPrint("dropped\n");
  tarnsrv::DebugDumpHex("AB", 2);
  tarnsrv::DebugLogReset();
  const std::string text = root_.readFile("/tmp/server.debug.log");
  // rfind with position 0 is a starts-with test; what follows the title in the banner is left
  // unchecked.
  EXPECT_EQ(text.rfind(std::string(79, '-') + "\n\n\t\tDebug Log\n\n\t\t", 0), 0u) << text;
  EXPECT_NE(text.find(" VdzCiCreate: No channel available\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  // A full row has 16 columns of 3 characters. Two bytes leave 14 empty, so 14 * 3 = 42 blanks pad
  // the hex part and 14 the text part.
  EXPECT_NE(text.find(" 0000:  41 42" + std::string(42, ' ') + "  AB" + std::string(14, ' ') + "\n"),
            std::string::npos);
}

// The default trace file lies in a directory anyone can write: a link planted at its name
// is not followed, and the file is owner-only, new or not.
TEST_F(DebugLog, DefaultFileIsOwnerOnlyAndNeverOpenedThroughALink) {
  struct Case {
    const char* name;
    const char* before;  // "link", "file" (mode 0644) or "none"
  } cases[] = {{"planted link", "link"}, {"earlier file of mode 0644", "file"}, {"no file", "none"}};
  const std::string path = root_.path("/tmp/server.debug.log");
  const std::string victim = root_.path("/tmp/victim");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarnsrv::DebugLogReset();
    ::unlink(path.c_str());
    root_.writeFile("/tmp/victim", "untouched", 0644);
    if (std::string(c.before) == "link") {
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    }
    if (std::string(c.before) == "file") root_.writeFile("/tmp/server.debug.log", "earlier\n", 0644);
    // With the mask cleared, the mode found later is the one the log set itself; a strict mask
    // could otherwise hide a mode that is too wide.
    const mode_t old = ::umask(0);
    // The refusal is reported on stderr, so capturing has to start before the open.
    testing::internal::CaptureStderr();
    tarnsrv::DebugLogOpen(nullptr, nullptr, nullptr);
    tarnsrv::DebugPrint("HchanPacketExchange: traced\n");
    tarnsrv::DebugLogReset();
    const std::string err = testing::internal::GetCapturedStderr();
    ::umask(old);
    EXPECT_EQ(root_.readFile("/tmp/victim"), "untouched");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and describe the victim.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (std::string(c.before) == "link") {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(err, "Failed to open log file: " + path + "\n");
      continue;
    }
    // This also holds for the earlier 0644 file, whose mode an open call alone would leave
    // unchanged, since its mode argument applies to new files.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(root_.readFile("/tmp/server.debug.log").find("HchanPacketExchange: traced"), std::string::npos);
  }
}

// These spellings mix upper and lower case. Level 0 is probed because it is the last to go: any
// open log would have it on.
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
  // The first argument replaces TARNEX in the variable names and also marks each record. The
  // fixture doesn't know this variable, so the test has to unset it itself.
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
