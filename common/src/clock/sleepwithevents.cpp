// The event-serving sleep of the application and the commands below it.
#include "sleepwithevents.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "processclock.h"

void SleepWithEvents(int milliseconds) {
  const qint64 start = CProcessClock::monotonicMilliseconds();
  do {
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds > 0 ? milliseconds : 0);
    }
    CProcessClock::sleepMilliseconds(milliseconds);
  } while (CProcessClock::monotonicMilliseconds() - start < milliseconds);
}
