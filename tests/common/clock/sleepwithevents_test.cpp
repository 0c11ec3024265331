// The event-serving sleep: it lasts at least its time on the process clock and serves the
// events posted before it, with or without an application object.
#include "sleepwithevents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>

#include "fakeclock.h"

namespace {

TEST(SleepWithEvents, LastsItsTimeAndServesPostedEvents) {
  struct Case {
    const char* name;
    bool application;
    int milliseconds;
  };
  const Case cases[] = {
      {"no wait", true, 0},
      {"one millisecond", true, 1},
      {"twenty seconds", true, 20000},
      {"without an application", false, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int argc = 1;
    char program[] = "sleepwithevents_test";
    char* argv[] = {program, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (c.application) application = std::make_unique<QCoreApplication>(argc, argv);
    quilltest::FakeClock clock;
    QObject receiver;
    bool served = false;
    QMetaObject::invokeMethod(
        &receiver, [&served] { served = true; }, Qt::QueuedConnection);

    const qint64 before = clock.monotonicMilliseconds();
    SleepWithEvents(c.milliseconds);
    const qint64 waited = clock.monotonicMilliseconds() - before;
    EXPECT_EQ(served, c.application);
    EXPECT_GE(waited, c.milliseconds);
    EXPECT_LT(waited, 2 * c.milliseconds + 1);
  }
}

}  // namespace
