// The one clock and sleep seam of the product: the channel, the device layer, the
// controller commands and the application layers above them sleep and read time
// through it, so a test can install a clock of its own and run long waits at once.
#pragma once

#include <cstdint>

namespace quill {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a steady clock with an arbitrary origin: for elapsed time only.
  virtual int64_t monotonicMilliseconds() = 0;
  // Milliseconds since 1970-01-01 UTC, for time stamps.
  virtual int64_t wallMilliseconds() = 0;
  // 0, or -1 when a signal cut the sleep short.
  virtual int sleepMilliseconds(int milliseconds) = 0;
};

// The real clock: steady_clock, the system time and one nanosleep per sleep.
Clock& SystemClock();
// Installs a clock (not owned; it must outlive its use). Null restores the real clock.
void SetClock(Clock* clock);
Clock& CurrentClock();

// Shorthands for the installed clock.
int64_t MonotonicMilliseconds();
int SleepMilliseconds(int milliseconds);

}  // namespace quill
