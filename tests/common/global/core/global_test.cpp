// The utility class's base: the replaceable clock, console output and temporary paths.
#include "global.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <QDir>

#include "fakeclock.h"
#include "support/clock.h"
#include "testhostroot.h"

namespace {

// Exercises the process-wide services that CGlobal offers as static calls: time and sleep,
// temporary paths, console output and flags. The clock tests first measure real sleeps, then keep
// a FakeClock alive for one scope, during which both CGlobal and the quill clock functions follow
// it. The state belongs to the process and not to a fixture, so the tests that swap the clock or
// the signal handler put the old one back at their end.
extern "C" void onAlarm(int) {}

TEST(GlobalClock, SystemSleepLastsItsTime) {
  const qint64 start = CGlobal::monotonicMilliseconds();
  EXPECT_EQ(0, CGlobal::sleepMilliseconds(1500));
  const qint64 elapsed = CGlobal::monotonicMilliseconds() - start;
  EXPECT_GE(elapsed, 1500);
  // Twice the requested time leaves a busy machine some room, yet still catches a sleep that runs
  // far too long.
  EXPECT_LT(elapsed, 3000);
}

TEST(GlobalClock, SignalEndsSleepEarly) {
  struct sigaction action = {};
  action.sa_handler = onAlarm;  // no SA_RESTART: the sleep must see the signal
  struct sigaction previous = {};
  ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));
  struct itimerval timer = {};
  // One shot after 200 ms, as it_interval stays zero. The 1400 ms bound below lies under the 1500
  // ms asked for, so a sleep that ran to its end would break it.
  timer.it_value.tv_usec = 200000;
  ASSERT_EQ(0, setitimer(ITIMER_REAL, &timer, nullptr));
  const qint64 start = CGlobal::monotonicMilliseconds();
  EXPECT_EQ(-1, CGlobal::sleepMilliseconds(1500));
  EXPECT_LT(CGlobal::monotonicMilliseconds() - start, 1400);
  sigaction(SIGALRM, &previous, nullptr);
}

TEST(GlobalClock, FakeClockRunsLongWaitsAtOnce) {
  const qint64 realStart = CGlobal::monotonicMilliseconds();
  {
    quilltest::FakeClock fake;
    const qint64 start = CGlobal::monotonicMilliseconds();
    const QDateTime wallStart = CGlobal::currentDateTime();
    // 720 sleeps of 30000 ms add up to 21600000 ms; the monotonic and the wall clock must both
    // have moved by exactly that sum.
    for (int i = 0; i < 720; ++i) EXPECT_EQ(0, CGlobal::sleepMilliseconds(30000));  // six hours
    EXPECT_EQ(21600000, CGlobal::monotonicMilliseconds() - start);
    EXPECT_EQ(21600000, wallStart.msecsTo(CGlobal::currentDateTime()));
    EXPECT_EQ(720, fake.sleepCount());
  }
  // The system clock is back once the fake is gone.
  EXPECT_LT(CGlobal::monotonicMilliseconds() - realStart, 5000);
  EXPECT_GE(CGlobal::monotonicMilliseconds(), realStart);
}

// The controller library below sleeps and reads time through the support seam: a clock
// installed here drives it too, and the real one is back after.
TEST(GlobalClock, InstalledClockDrivesTheControllerLibrarySeam) {
  {
    quilltest::FakeClock fake;
    const int64_t start = quill::MonotonicMilliseconds();
    const int64_t wallStart = quill::CurrentClock().wallMilliseconds();
    EXPECT_EQ(0, quill::SleepMilliseconds(2500));
    EXPECT_EQ(2500, quill::MonotonicMilliseconds() - start);
    EXPECT_EQ(2500, quill::CurrentClock().wallMilliseconds() - wallStart);
    EXPECT_EQ(1, fake.sleepCount());
  }
  EXPECT_EQ(&quill::SystemClock(), &quill::CurrentClock());
}

TEST(GlobalPaths, TempPathPointsBothDirectoriesEvenWhenMissing) {
  quilltest::TestHostRoot root;
  // The call must set both directories without needing the path to exist and without creating it,
  // so the tree is removed first.
  quilltest::RemoveTree(root.path("/opt/quill/tmp"));
  EXPECT_TRUE(CGlobal::getTempPath());
  EXPECT_EQ(QString::fromStdString(root.path("/opt/quill/tmp")), CGlobal::logDirectory().path());
  EXPECT_EQ(QString::fromStdString(root.path("/opt/quill/tmp")), CGlobal::tempDirectory().path());
  EXPECT_FALSE(QDir(CGlobal::logDirectory()).exists());

  // The old text shows that the call replaces what the caller's string held.
  QString system = QStringLiteral("old");
  QString alternate;
  EXPECT_TRUE(CGlobal::getSystemTempPath(system));
  EXPECT_TRUE(CGlobal::getAlternateTempPath(alternate));
  EXPECT_EQ(QString::fromStdString(root.path("/tmp")), system);
  EXPECT_EQ(system, alternate);
}

TEST(GlobalConsole, PrintsUtf8WithOrWithoutLineEnd) {
  struct Case {
    const char* name;
    QString text;
    bool newline;
    std::string expected;
  };
  const Case cases[] = {
      {"no line end", QStringLiteral("abc"), false, "abc"},
      {"line end", QStringLiteral("abc"), true, "abc\n"},
      {"utf-8", QString::fromUtf8("gr\xc3\xbc\xc3\x9f"), false, "gr\xc3\xbc\xc3\x9f"},
      {"stops at a zero character", QString::fromUtf8("ab\0cd", 5), true, "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    CGlobal::printToConsole(c.text, c.newline);
    EXPECT_EQ(c.expected, testing::internal::GetCapturedStdout());
  }
}

TEST(GlobalState, FlagsAndSelfUpdateReset) {
  CGlobal::setServiceMode(true);
  EXPECT_TRUE(CGlobal::isServiceMode());
  CGlobal::setServiceMode(false);
  EXPECT_FALSE(CGlobal::isServiceMode());
  CGlobal::setSelfUpdateAnswer(true);
  EXPECT_TRUE(CGlobal::selfUpdateCheckDone());
  EXPECT_TRUE(CGlobal::selfUpdateAnswer());
  // The reset clears the answer as well as the done mark. The answer was set to true before, so a
  // leftover would show.
  CGlobal::resetSelfUpdateCheck();
  EXPECT_FALSE(CGlobal::selfUpdateCheckDone());
  EXPECT_FALSE(CGlobal::selfUpdateAnswer());
}

}  // namespace
