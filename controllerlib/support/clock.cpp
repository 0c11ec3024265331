// The real clock and the installed one.
#include "support/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace quill {

namespace {

// Supplies time and sleep from the operating system, and lets another Clock take its place through
// one atomic pointer. The shorthand functions look that pointer up on each call, so a newly
// installed clock takes effect from the next call on.
class RealClock : public Clock {
 public:
  int64_t monotonicMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t wallMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int sleepMilliseconds(int milliseconds) override {
    struct timespec request;
    // nanosleep wants the nanoseconds below one second: 1500 ms becomes 1 s and 500,000,000 ns.
    request.tv_sec = milliseconds / 1000;
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    return ::nanosleep(&request, nullptr);
  }
};

RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};

}  // namespace

Clock& SystemClock() { return g_realClock; }

void SetClock(Clock* clock) {
  // Release pairs with the acquire in CurrentClock, so a thread that sees the new pointer also
  // sees the clock fully constructed.
  g_clock.store(clock != nullptr ? clock : &g_realClock, std::memory_order_release);
}

Clock& CurrentClock() { return *g_clock.load(std::memory_order_acquire); }

int64_t MonotonicMilliseconds() { return CurrentClock().monotonicMilliseconds(); }

int SleepMilliseconds(int milliseconds) { return CurrentClock().sleepMilliseconds(milliseconds); }

}  // namespace quill
