// A clock for tests: sleeps return at once and move the time on, so waits of minutes
// or hours run instantly; install it with CGlobal::setClock through the guard.
#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <mutex>

#include "global.h"

namespace quilltest {

class FakeClock : public CGlobal::Clock {
 public:
  // The wall time starts at start (local time); the steady time at an arbitrary origin.
  explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 7, 123)))
      : start_(start) {
    CGlobal::setClock(this);
  }
  ~FakeClock() override { CGlobal::setClock(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  qint64 monotonicMilliseconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return kOrigin + elapsed_;
  }
  QDateTime currentDateTime() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_.addMSecs(elapsed_);
  }
  int sleepMilliseconds(int milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (milliseconds > 0) {
      elapsed_ += milliseconds;
      slept_ += milliseconds;
      if (milliseconds >= kLongSleepMs) sleptLong_ += milliseconds;
    }
    ++sleeps_;
    return 0;
  }

  // Moves the time on without a sleep (work that took time).
  void advance(qint64 milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    elapsed_ += milliseconds;
  }
  qint64 sleptMilliseconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slept_;
  }
  // Only the waits of a second or more: a caller's retry waits, without the channel's own
  // short settling sleeps that run through the same seam.
  qint64 sleptInLongWaits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleptLong_;
  }
  int sleepCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  static constexpr qint64 kOrigin = 1000000;
  static constexpr int kLongSleepMs = 1000;
  mutable std::mutex mutex_;
  QDateTime start_;
  qint64 elapsed_ = 0;
  qint64 sleptLong_ = 0;
  qint64 slept_ = 0;
  int sleeps_ = 0;
};

}  // namespace quilltest
