// The process clock: the system clock, or the one a test or a test build installed.
#include "processclock.h"

#include <atomic>

#include "support/clock.h"

namespace {

// The system clock of the Qt layers is the support library's real clock, so both
// layers sleep and read time the same way.
class SystemClock : public CProcessClock::Clock {
 public:
  qint64 monotonicMilliseconds() override { return quill::SystemClock().monotonicMilliseconds(); }
  QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }
  int sleepMilliseconds(int milliseconds) override {
    return quill::SystemClock().sleepMilliseconds(milliseconds);
  }
};

SystemClock g_systemClock;
std::atomic<CProcessClock::Clock*> g_clock{&g_systemClock};

// A clock a test installs here drives the support seam too, so the channel and the
// controller commands below the Qt layers wait on the same time.
class InstalledClockSeam : public quill::Clock {
 public:
  int64_t monotonicMilliseconds() override { return g_clock.load()->monotonicMilliseconds(); }
  int64_t wallMilliseconds() override { return g_clock.load()->currentDateTime().toMSecsSinceEpoch(); }
  int sleepMilliseconds(int milliseconds) override { return g_clock.load()->sleepMilliseconds(milliseconds); }
};

InstalledClockSeam g_installedClockSeam;

}  // namespace

void CProcessClock::install(Clock* clock) {
  g_clock.store(clock ? clock : &g_systemClock);
  quill::SetClock(clock ? &g_installedClockSeam : nullptr);
}

CProcessClock::Clock& CProcessClock::current() { return *g_clock.load(); }

int CProcessClock::sleepMilliseconds(int milliseconds) { return current().sleepMilliseconds(milliseconds); }

qint64 CProcessClock::monotonicMilliseconds() { return current().monotonicMilliseconds(); }

QDateTime CProcessClock::currentDateTime() { return current().currentDateTime(); }
