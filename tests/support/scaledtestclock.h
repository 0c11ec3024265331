// A test clock that runs faster than real time by a fixed factor and records the sleeps
// it served: tool runs with their watcher thread and child processes need time that
// passes, yet a test must not wait minutes for a 30-second pause or a 1-hour time-out.
#pragma once

#include <mutex>
#include <vector>

#include "global.h"
#include "scaledclock.h"

namespace quilltest {

class ScaledTestClock : public CScaledClock {
 public:
  explicit ScaledTestClock(double scale) : CScaledClock(scale) { CGlobal::setClock(this); }
  ~ScaledTestClock() override { CGlobal::setClock(nullptr); }
  ScaledTestClock(const ScaledTestClock&) = delete;
  ScaledTestClock& operator=(const ScaledTestClock&) = delete;

  int sleepMilliseconds(int milliseconds) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeps_.push_back(milliseconds);
    }
    return CScaledClock::sleepMilliseconds(milliseconds);
  }
  // Every sleep served so far, in clock milliseconds, oldest first.
  std::vector<int> sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  int countOf(int milliseconds) const {
    int n = 0;
    for (int s : sleeps())
      if (s == milliseconds) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> sleeps_;
};

}  // namespace quilltest
