// A test clock that changes the fake host at the moment the image mounter waits for the
// host to notice an inserted image, so the host sees the new drive only after the insert.
#pragma once

#include <functional>

#include "fakeclock.h"

namespace quilltest {

class HostClock : public FakeClock {
 public:
  // The mounter's wait for the host to detect the device.
  static constexpr int kDetectionWaitMs = 15000;
  std::function<void()> onDetectionWait;
  int sleepMilliseconds(int milliseconds) override {
    if (milliseconds == kDetectionWaitMs && onDetectionWait) onDetectionWait();
    return FakeClock::sleepMilliseconds(milliseconds);
  }
};

}  // namespace quilltest
