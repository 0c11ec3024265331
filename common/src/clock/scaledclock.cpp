// The faster process clock of test builds.
#include "scaledclock.h"

#include <time.h>

#include <QByteArray>
#include <cmath>

namespace {

qint64 RealMonotonicMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

CScaledClock::CScaledClock(double scale)
    : m_scale(scale > 0 ? scale : 1),
      m_realStart(RealMonotonicMs()),
      m_wallStart(QDateTime::currentDateTime()) {}

qint64 CScaledClock::monotonicMilliseconds() {
  return m_realStart + static_cast<qint64>(std::llround((RealMonotonicMs() - m_realStart) * m_scale));
}

QDateTime CScaledClock::currentDateTime() {
  return m_wallStart.addMSecs(monotonicMilliseconds() - m_realStart);
}

int CScaledClock::sleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return 0;
  const qint64 nanoseconds = std::llround(milliseconds * 1e6 / m_scale);
  struct timespec request {};
  request.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  request.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  // Cut short by a signal like the real sleep, so a stop request ends a wait at once.
  return ::nanosleep(&request, nullptr);
}

double CScaledClock::scaleFromEnvironment() {
  bool ok = false;
  const double scale = qEnvironmentVariable("QUILL_CLOCK_SCALE").toDouble(&ok);
  return ok && scale > 0 ? scale : 0;
}
