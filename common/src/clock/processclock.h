// The process clock of the Qt layers: every sleep and every elapsed-time read of the
// product goes through it, so a test can install a clock of its own and run long waits at
// once. It sits below the logger and the store, which stamp and pause with it.
#pragma once

#include <QDateTime>
#include <QtGlobal>

class CProcessClock {
 public:
  class Clock {
   public:
    virtual ~Clock() = default;
    // Milliseconds on a steady clock with an arbitrary origin: for elapsed time only.
    virtual qint64 monotonicMilliseconds() = 0;
    // The local date and time, for time stamps that people read.
    virtual QDateTime currentDateTime() = 0;
    // 0, or -1 when a signal cut the sleep short.
    virtual int sleepMilliseconds(int milliseconds) = 0;
  };
  // Installs a clock (not owned; it must outlive its use). Null restores the system clock.
  // The installed clock drives the support library's clock seam too.
  static void install(Clock* clock);
  static Clock& current();

  static int sleepMilliseconds(int milliseconds);
  static qint64 monotonicMilliseconds();
  static QDateTime currentDateTime();
};
