// The polling loop on the test clock: when passes come (the first at once, then the
// interval or the ten-minute rule), the hold while the product updates itself, a first
// pass that throws, and the service entry with its pid file and its stop on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

#include "servicecase.h"

namespace {

using quilltest::kRootPath;
using quilltest::kSettingsPath;

class ServiceLoop : public quilltest::ServiceCase {
 protected:
  void SetUp() override {
    ServiceCase::SetUp();
    // Settings already in use: no pass writes the default pages over the interval.
    merge(kSettingsPath, Parse(R"({"OperationMode":"Online"})"));
  }
  // Ticks and waits until the test clock has moved on by the given time.
  void runFor(qint64 milliseconds) {
    const qint64 end = clock_->monotonicMilliseconds() + milliseconds;
    while (clock_->monotonicMilliseconds() < end) {
      app_->pollingTick();
      app_->waitForPollingInterval();
    }
  }
  // Seconds from the test clock's start to each pass's time stamp at the controller.
  std::vector<qint64> passSeconds() const {
    std::vector<qint64> out;
    const QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 7)).toUTC();
    static const QRegularExpression stamp(QStringLiteral("Last Operation Time is set to (\\S+Z)"));
    auto it = stamp.globalMatch(QString::fromStdString(joinedLogs()));
    while (it.hasNext()) {
      const QDateTime at = QDateTime::fromString(it.next().captured(1), Qt::ISODate);
      out.push_back(start.secsTo(at));
    }
    return out;
  }
  void setInterval(int minutes) const {
    merge(kRootPath, Parse("{\"PollingIntervalInMinutes\":" + std::to_string(minutes) + "}"));
  }
};

TEST_F(ServiceLoop, PassesComeAtTheIntervalOrEveryTenMinutesWhileAScheduleWaits) {
  struct Case {
    const char* name;
    int interval;
    bool scheduleActive;
    qint64 gapSeconds;
  };
  const std::vector<Case> cases = {
      {"15 minutes, schedule pending", 15, true, 600},
      {"14 minutes, schedule pending", 14, true, 840},
      {"15 minutes, no schedule", 15, false, 900},
      {"2 minutes", 2, false, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setInterval(c.interval);
    makeApplication(false);
    // A scheduled deploy waiting for its time.
    app_->interface()->setScheduleStatus(c.scheduleActive ? 2 : 1);
    const size_t before = passSeconds().size();
    const size_t ruleLines = loggedCount("sync will happen in every 10 minutes.");
    const qint64 startedAt = (clock_->monotonicMilliseconds() - 1000000) / 1000;

    runFor((3 * c.gapSeconds + 30) * 1000);

    std::vector<qint64> passes = passSeconds();
    passes.erase(passes.begin(), passes.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(passes.size(), 4u);
    // The first pass at once, whatever the interval.
    EXPECT_LE(passes[0] - startedAt, 1);
    for (size_t i = 1; i < passes.size(); ++i) {
      EXPECT_GE(passes[i] - passes[i - 1], c.gapSeconds);
      // Ticks come about every five seconds.
      EXPECT_LE(passes[i] - passes[i - 1], c.gapSeconds + 6);
    }
    EXPECT_EQ(loggedCount("sync will happen in every 10 minutes.") > ruleLines,
              c.scheduleActive && c.interval > 14);
  }
}

// The wait spaces the ticks only: interval x 60 ms, in five-second steps.
TEST_F(ServiceLoop, TheWaitLastsTheIntervalInMillisecondsInFiveSecondSteps) {
  struct Case {
    int interval;
    bool stop;
    qint64 slept;
  };
  const std::vector<Case> cases = {
      {2, false, 5000}, {83, false, 5000}, {84, false, 10000}, {1440, false, 90000}, {1440, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    setInterval(c.interval);
    makeApplication(false);
    CTARNTOOLSApplication::resetStopRequest();
    if (c.stop) {
      CTARNTOOLSApplication::installSignalHandlers();
      ::raise(SIGTERM);
    }
    const qint64 before = clock_->sleptInLongWaits();
    app_->waitForPollingInterval();
    EXPECT_EQ(clock_->sleptInLongWaits() - before, c.slept);
  }
}

TEST_F(ServiceLoop, AFirstPassThatThrowsCountsAsDone) {
  setInterval(2);
  // The Settings page cannot be read for the first pass's three attempts.
  rest_->queueFault("GET", "*/tarnquill/settings", 500, 3);
  makeApplication(false);
  runFor(200 * 1000);
  EXPECT_EQ(loggedCount("Running automode on service start"), 1u);
  EXPECT_EQ(loggedCount("Application error: "), 1u);
  const std::vector<qint64> passes = passSeconds();
  ASSERT_EQ(passes.size(), 1u);
  // The full interval after the first pass, which spent its three attempts' waits.
  EXPECT_GE(passes[0], 120);
  EXPECT_LE(passes[0], 120 + 6 + 6);
}

TEST_F(ServiceLoop, PassesWaitWhileTheProductUpdatesItself) {
  setInterval(2);
  merge(kRootPath, Parse(R"({"SelfUpdateStatus":"InProgress"})"));
  makeApplication(false);

  runFor(10 * 60 * 1000);
  EXPECT_TRUE(passSeconds().empty());
  EXPECT_EQ(loggedCount("Running automode"), 0u);
  EXPECT_EQ(loggedCount("Self update is in progress; skipping automode execution"), 1u);
  // A re-check about every 30 seconds.
  const size_t rechecks = loggedCount(
      "Self update is in progress; waiting for completion before resuming normal auto mode execution.");
  EXPECT_GE(rechecks, 15u);
  EXPECT_LE(rechecks, 20u);

  // The update ends: the next re-check sees it and a pass runs at once.
  merge(kRootPath, Parse(R"({"SelfUpdateStatus":"None"})"));
  const qint64 endedAt = (clock_->monotonicMilliseconds() - 1000000) / 1000;
  runFor(60 * 1000);
  EXPECT_TRUE(
      logged("Self update process is completed and Quill Service is going to resume the normal mode of "
             "operation"));
  const std::vector<qint64> passes = passSeconds();
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_LE(passes[0] - endedAt, 36);
}

TEST_F(ServiceLoop, ASignalDuringAWaitStopsTheService) {
  struct Case {
    const char* name;
    int signal;
  };
  const std::vector<Case> cases = {{"SIGTERM", SIGTERM}, {"SIGUSR1", SIGUSR1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge(kRootPath,
          Parse(R"({"ServiceState":"Stopped","Mode":"AutoDeploy","PollingIntervalInMinutes":60})"));
    makeApplication(false);
    CTARNTOOLSApplication::resetStopRequest();
    rest_->clearRequests();
    std::string pidDuringWait;
    // Served by the first wait, after the first pass.
    QTimer::singleShot(0, [&] {
      pidDuringWait = hostRoot().readFile("/var/run/quilld.pid");
      ::raise(c.signal);
    });
    const qint64 sleptBefore = clock_->sleptInLongWaits();

    app_->startOnLinuxAsService();

    EXPECT_EQ(pidDuringWait, std::to_string(::getpid()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(realPath("/var/run/quilld.pid"))));
    // The wait ended without its five-second sleep.
    EXPECT_EQ(clock_->sleptInLongWaits(), sleptBefore);
    EXPECT_EQ(writes("tarnquill", "ServiceState"), (std::vector<std::string>{"Running", "Stopped"}));
    EXPECT_EQ(rest_->read(kRootPath)["ServiceState"].asString(), "Stopped");
    for (const char* text : {"Service started", "Starting polling loop", "Running automode on service start",
                             "In killSignalHandler(); received kill signal", "Service stopped"})
      EXPECT_TRUE(logged(text)) << text;
  }
}

TEST_F(ServiceLoop, WithoutAPidFileTheServiceDoesNotPoll) {
  // A directory where the pid file belongs cannot be written as one.
  quilltest::MakeDirs(realPath("/var/run/quilld.pid"));
  rest_->clearRequests();
  app_->startOnLinuxAsService();
  EXPECT_TRUE(logged("writeLinuxServicePidToFile:not able to create a pid file"));
  EXPECT_FALSE(logged("Starting polling loop"));
  EXPECT_TRUE(rest_->requests().empty());
}

}  // namespace
