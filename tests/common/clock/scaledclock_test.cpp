// The faster process clock of test builds: time moves by the factor, sleeps shrink by it,
// and a signal still cuts a sleep short.
#include "scaledclock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <thread>

namespace {

// Measures CScaledClock against a real timer, interrupts one of its sleeps with a signal and reads
// its factor from the environment. Ignore is the signal's handler: it does nothing, but with it
// installed SIGUSR2 interrupts the sleep instead of ending the process.
void Ignore(int) {}

TEST(ScaledClock, TimeRunsByTheFactor) {
  struct Case {
    double scale;
    int sleepMs;
  };
  // Each row takes about 50 ms of real time: 3000 / 60 and 30000 / 600 both give 50.
  const Case cases[] = {{1, 50}, {60, 3000}, {600, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    CScaledClock clock(c.scale);
    QElapsedTimer real;
    real.start();
    const qint64 before = clock.monotonicMilliseconds();
    const QDateTime wallBefore = clock.currentDateTime();
    EXPECT_EQ(clock.sleepMilliseconds(c.sleepMs), 0);
    const qint64 moved = clock.monotonicMilliseconds() - before;
    EXPECT_GE(moved, c.sleepMs);
    // Allows 200 ms of real delay, which the factor multiplies: at 60 the limit is 3000 + 12000
    // ms.
    EXPECT_LT(moved, c.sleepMs + 200 * c.scale);
    EXPECT_GE(wallBefore.msecsTo(clock.currentDateTime()), c.sleepMs);
    // The real time is the scaled-down sleep.
    EXPECT_GE(real.elapsed(), c.sleepMs / c.scale - 1);
    EXPECT_LT(real.elapsed(), c.sleepMs / c.scale + 200);
  }
}

TEST(ScaledClock, ASignalCutsASleepShort) {
  struct sigaction action {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGUSR2, &action, &previous);
  CScaledClock clock(2);
  const pthread_t self = pthread_self();
  std::thread signaller([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(self, SIGUSR2);
  });
  QElapsedTimer real;
  real.start();
  // At factor 2 this sleep would last 10 real seconds, so returning within 5 shows that the signal
  // ended it.
  EXPECT_EQ(clock.sleepMilliseconds(20000), -1);
  EXPECT_LT(real.elapsed(), 5000);
  // Joined before the old action is restored, so the signal cannot arrive under that action.
  signaller.join();
  sigaction(SIGUSR2, &previous, nullptr);
}

TEST(ScaledClock, TheFactorFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    double scale;
  };
  // Zero, negative, non-numeric and unset values all give 0, while a fraction such as 0.5 is
  // accepted.
  const Case cases[] = {{"60", 60}, {"0.5", 0.5}, {"0", 0}, {"-3", 0}, {"fast", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      ::setenv("QUILL_CLOCK_SCALE", c.value, 1);
    else
      ::unsetenv("QUILL_CLOCK_SCALE");
    EXPECT_DOUBLE_EQ(CScaledClock::scaleFromEnvironment(), c.scale);
  }
  ::unsetenv("QUILL_CLOCK_SCALE");
}

}  // namespace
