// The polling tick: decides from timers of its own when an automatic pass is due, and
// holds the passes back while the product updates itself. All time comes from the
// process clock's monotonic milliseconds, so a day-long interval is reached and a clock
// change on the host moves nothing.
#include <exception>

#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "risinterface.h"
#include "tarntoolsapplication.h"

namespace {

constexpr int kIntervalOnError = 2;
constexpr qint64 kScheduledLimitMs = 600000;
// The ten-minute rule starts at 15 minutes; at 14 or below the plain interval applies.
constexpr int kScheduleRuleAbove = 14;
constexpr qint64 kSelfUpdateRecheckMs = 30000;
// One millisecond short of six hours (6 * 3600000 = 21600000). Compared with "greater than", the
// hold ends once six full hours have passed.
constexpr qint64 kSelfUpdateHoldMs = 21599999;

// The tick's guards report and go on.
template <typename Step>
bool Guarded(Step step) {
  // Catches everything, so one failing step cannot end the polling loop; the result tells whether
  // the step ran through.
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())), 0);
  } catch (...) {
    LogInfo(QStringLiteral("Unknown application error\n"));
  }
  return false;
}

// First runs a pass at once and Skip only logs; both restart the pass timer. Due leaves timer and
// pass to runDueTest.
enum class Branch { First, Skip, Due };

}  // namespace

// A negative start means the timer was never started, which reads as no time elapsed.
qint64 CTARNTOOLSApplication::passTimerElapsed() const {
  if (m_tick.passTimerStart < 0) return 0;
  return CGlobal::monotonicMilliseconds() - m_tick.passTimerStart;
}

// Picks a branch from the self-update state, acts on it, and then lets runDueTest start a pass if
// enough time has gone by. The elapsed time is stored at the end, so the decisions of one tick use
// the value the previous tick left.
void CTARNTOOLSApplication::pollingTick() {
  m_adapter.refreshMiraCredentials();

  // Stays in force only if the read below throws. If a later step of the choice fails, the
  // interval already read is kept.
  int interval = kIntervalOnError;
  Branch branch = Branch::Due;
  bool passNow = false;
  const bool chosen = Guarded([&] {
    interval = m_interface.getInt(NS_ROOT, QStringLiteral("PollingIntervalInMinutes"));
    const bool inProgress = isSelfUpdateInProgress();
    // Zero occurs only before the first tick has finished, since each tick stores at least 1.
    const bool fresh = m_tick.sinceLastPass == 0;
    if (!m_tick.waiting && !inProgress) {
      branch = fresh ? Branch::First : Branch::Due;
    } else if (!m_tick.waiting) {
      // A self update begins: hold the passes back from here.
      m_tick.selfUpdateTimerStart = CGlobal::monotonicMilliseconds();
      m_tick.firstWait = false;
      m_tick.waiting = true;
      branch = fresh ? Branch::Skip : Branch::Due;
    } else if (!inProgress ||
               CGlobal::monotonicMilliseconds() - m_tick.selfUpdateTimerStart > kSelfUpdateHoldMs) {
      // The hold ends when the self update does, or after six hours. If the update is still in
      // progress then, the next tick begins a new hold with a new timer.
      m_tick.waiting = false;
      branch = fresh ? Branch::First : Branch::Due;
    } else if (m_tick.sinceLastPass >= kSelfUpdateRecheckMs) {
      recheckSelfUpdate(passNow);
      branch = Branch::Due;
    } else {
      branch = fresh ? Branch::Skip : Branch::Due;
    }
  });
  if (!chosen) {
    const bool fresh = m_tick.sinceLastPass == 0;
    // When the state could not be read, the choice rests on the stored flags alone: a first tick
    // still runs its pass unless a hold is on.
    branch = fresh ? (m_tick.waiting ? Branch::Skip : Branch::First) : Branch::Due;
    passNow = false;
  }

  if (branch == Branch::First) {
    // A first pass that throws still counts as done: the next one waits the full interval.
    Guarded([&] {
      LogInfo(QStringLiteral("Running automode on service start\n"));
      logSystemDetails();
      runAutoMode();
    });
  } else if (branch == Branch::Skip) {
    Guarded([] { LogInfo(QStringLiteral("Self update is in progress; skipping automode execution\n")); });
  }
  if (branch != Branch::Due) {
    LogInfo(QStringLiteral("PollingIntervalInMinutes=%1 minutes\n").arg(interval));
    // Taken after the pass, so the interval counts from its end and a long pass does not shorten
    // the pause.
    m_tick.passTimerStart = CGlobal::monotonicMilliseconds();
  }
  runDueTest(interval, passNow);
  // The added 1 keeps the value above zero, so a later tick is not taken for the first.
  m_tick.sinceLastPass = passTimerElapsed() + 1;
}

// Renews the root name space before asking again, as the earlier answer may rest on old values.
// Still in progress, it restarts the pass timer, which puts the next recheck 30 seconds off;
// finished, it ends the hold and asks for a pass at once.
void CTARNTOOLSApplication::recheckSelfUpdate(bool& passNow) {
  m_interface.refreshNameSpaces(true, false, false, false);
  if (isSelfUpdateInProgress()) {
    LogInfo(
        QStringLiteral("Self update is in progress; waiting for completion before resuming normal auto mode "
                       "execution.\n"));
    m_tick.passTimerStart = CGlobal::monotonicMilliseconds();
    return;
  }
  LogInfo(
      QStringLiteral("Self update process is completed and Quill Service is going to resume the normal mode "
                     "of operation"));
  m_tick.waiting = false;
  passNow = true;
}

// A limit of 0 makes a requested pass due immediately. Otherwise an interval of 60 gives 3600000
// ms, or 600000 ms while a schedule is active.
void CTARNTOOLSApplication::runDueTest(int interval, bool passNow) {
  qint64 limit = 0;
  if (!passNow) {
    if (interval > kScheduleRuleAbove && m_interface.isScheduleActive()) {
      LogInfo(
          QStringLiteral("Polling interval is %1 and there is a schedule deploy pending, sync will happen "
                         "in every 10 minutes.")
              .arg(interval));
      limit = kScheduledLimitMs;
    } else {
      limit = static_cast<qint64>(interval) * 60000;
    }
  }
  if (m_tick.sinceLastPass < limit) return;
  Guarded([&] {
    LogInfo(QStringLiteral("Polling interval reached\n"));
    if (!m_tick.waiting) {
      LogInfo(QStringLiteral("Running automode\n"));
      runAutoMode();
    }
  });
  // Restarted even when the pass failed or was held back, so the next attempt waits a full limit.
  m_tick.passTimerStart = CGlobal::monotonicMilliseconds();
}
