// A clock for the controller-library tests (no Qt): sleeps return at once and move the
// time on, while real time keeps running underneath, so device reads that really wait
// still count towards a time-out. Installed into the support library's clock seam for
// the object's lifetime.
#pragma once

#include <mutex>
#include <vector>

#include "support/clock.h"

namespace quilltest {

class FakeSteadyClock : public quill::Clock {
 public:
  FakeSteadyClock() { quill::SetClock(this); }
  ~FakeSteadyClock() override { quill::SetClock(nullptr); }
  FakeSteadyClock(const FakeSteadyClock&) = delete;
  FakeSteadyClock& operator=(const FakeSteadyClock&) = delete;

  int64_t monotonicMilliseconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return quill::SystemClock().monotonicMilliseconds() + skipped_;
  }
  int64_t wallMilliseconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return quill::SystemClock().wallMilliseconds() + skipped_;
  }
  int sleepMilliseconds(int milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (milliseconds > 0) skipped_ += milliseconds;
    sleeps_.push_back(milliseconds);
    return 0;
  }

  // Every sleep asked for, in order.
  std::vector<int> sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  // How many sleeps of exactly this length were asked for.
  int count(int milliseconds) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (int s : sleeps_) n += s == milliseconds;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.clear();
  }

 private:
  mutable std::mutex mutex_;
  int64_t skipped_ = 0;
  std::vector<int> sleeps_;
};

}  // namespace quilltest
