// The queued-update pass's Wait items and the wait for the items others carry out.
#include "waititem.h"

#include <QDateTime>

#include "global.h"
#include "miraupdatetask.h"
#include "queueditem.h"
#include "resultcodes.h"
#include "stoprequest.h"
#include "taskqueueport.h"

namespace {

using namespace queuedpass;

constexpr int kPollPauseMs = 30000;
constexpr qint64 kWaitLimitMs = 3600000;
constexpr qint64 kNotFoundGraceMs = 300000;
// A Wait item asks for seconds; a day at most, so a wrong value cannot hold the
// service for ever.
constexpr qint64 kLongestWaitSeconds = 86400;

qint64 WaitSeconds(const HSharedPtr& item) {
  bool ok = false;
  const qint64 seconds = Text(item, QStringLiteral("waittimeseconds")).trimmed().toLongLong(&ok, 10);
  if (!ok || seconds <= 0) return 0;
  return qMin(seconds, kLongestWaitSeconds);
}

// A Wait item sleeps in steps of this, so that a stop of the service ends it soon (a
// signal cuts only the step it arrives in short).
constexpr qint64 kStopCheckMs = 1000;

// Sleeps for the time asked unless the service is asked to stop first: false then.
bool SleepUnlessStopped(qint64 milliseconds) {
  for (;;) {
    if (CStopRequest::isSet()) return false;
    if (milliseconds <= 0) return true;
    const qint64 step = qMin(milliseconds, kStopCheckMs);
    CGlobal::sleepMilliseconds(static_cast<int>(step));
    milliseconds -= step;
  }
}

// The outcome of a Wait item: complete, or left for the next start when the service stops.
CItemOutcome WaitOutcome(const CQueuedPass& pass, bool served) {
  CItemOutcome outcome;
  if (!served) {
    pass.showInfo(
        QStringLiteral("The service is stopping: the rest of the wait is served after the next start"));
    outcome.stopped = true;
    return outcome;
  }
  outcome.body = CQueuedItem::body(QStringLiteral("Complete"), kMarker, QStringLiteral("Success"));
  return outcome;
}

}  // namespace

CItemOutcome CWaitItem::run(const HSharedPtr& item) {
  m_pass.showInfo(QStringLiteral("Processing wait request, waiting for %1 number of seconds")
                      .arg(Text(item, QStringLiteral("waittimeseconds"))),
                  7);
  return WaitOutcome(m_pass, SleepUnlessStopped(WaitSeconds(item) * 1000));
}

CItemOutcome CWaitItem::resume(const HSharedPtr& item) {
  // Only this agent finishes its own wait: an earlier run stopped during it, so the
  // rest of the wait is served and the item completed.
  const qint64 asked = WaitSeconds(item);
  const QDateTime started = QDateTime::fromString(Text(item, QStringLiteral("modified")), Qt::ISODate);
  QDateTime now = m_pass.controllerTime();
  if (!now.isValid()) now = CGlobal::currentDateTime();
  const qint64 done = started.isValid() ? qMax<qint64>(0, started.secsTo(now)) : asked;
  const qint64 remaining = qMax<qint64>(0, asked - done);
  m_pass.showInfo(QStringLiteral("Wait for the Wait task to be completed"));
  return WaitOutcome(m_pass, SleepUnlessStopped(remaining * 1000));
}

CWaitItem::Waited CWaitItem::waitForTaskItem(const QString& itemUri) {
  Waited waited;
  const qint64 start = CGlobal::monotonicMilliseconds();
  qint64 limit = kWaitLimitMs;
  bool graceUsed = false;
  int polls = 1;
  HSharedPtr item;
  int read = 0;
  for (;;) {
    HSharedPtr fresh;
    read = m_pass.tasks.readTaskItem(itemUri, fresh);
    const qint64 elapsed = CGlobal::monotonicMilliseconds() - start;
    if (read == ResultCode::kNotFound && !graceUsed) {
      limit = elapsed + kNotFoundGraceMs;
      graceUsed = true;
    } else if (read == 0) {
      item = fresh;
      limit = kWaitLimitMs;
      bool ok = false;
      const qint64 state = item ? item->getLongLong(QStringLiteral("state"), ok) : 0;
      if (ok && (state == CMIRAUpdateTask::kComplete || state == CMIRAUpdateTask::kExpired ||
                 state == CMIRAUpdateTask::kException))
        break;
    }
    if (read != 0) item.reset();
    // A stop signal cuts the pause short; one that came during the read ends the wait at once.
    bool stopping = CStopRequest::isSet();
    if (!stopping) {
      CGlobal::sleepMilliseconds(kPollPauseMs);
      stopping = CStopRequest::isSet();
    }
    if (stopping) {
      m_pass.showInfo(QStringLiteral("The service is stopping: the wait for %1 ends").arg(itemUri));
      waited.stopped = true;
      waited.result = 1;
      return waited;
    }
    ++polls;
    if (polls % 20 == 0)
      m_pass.showInfo(QStringLiteral("Waited for the Mira task queue for %1 minutes").arg(polls * 30 / 60));
    if (CGlobal::monotonicMilliseconds() - start > limit) {
      if (read == ResultCode::kNotFound)
        m_pass.showError(
            QStringLiteral("GET command for %1 failed with return code 404, Task queue URI might have "
                           "deleted. Please retry the operation to update other pending task queue items.")
                .arg(itemUri));
      else
        m_pass.showError(QStringLiteral("Component %1 not completed within one hour timeout period")
                             .arg(Text(item, QStringLiteral("Filename"))));
      waited.result = 1;
      return waited;
    }
  }
  m_pass.showError(
      QStringLiteral("Component [%1] deployment completed").arg(Text(item, QStringLiteral("Filename"))));
  waited.item = item;
  return waited;
}
