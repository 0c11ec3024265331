// A device backend for tests: passes every call to the platform backend, counts the
// calls, and can make reads, writes and polls answer as a driver would in corner cases
// the simulator cannot produce from its side (a busy write queue, a driver without poll).
#pragma once

#include <atomic>

#include "channel/vdzcibackend.h"

namespace quilltest {

struct BackendProbe {
  std::atomic<int> stats{0}, opens{0}, reads{0}, writes{0}, polls{0};
  std::atomic<bool> writeBusy{false};  // every write fails with EBUSY
  std::atomic<bool> noPoll{false};     // poll fails: the layer falls back to reads
  std::atomic<bool> readAgain{false};  // every read fails at once with EAGAIN

  // Installs the probe for the lifetime of the object (one at a time).
  BackendProbe();
  ~BackendProbe();
  BackendProbe(const BackendProbe&) = delete;
  BackendProbe& operator=(const BackendProbe&) = delete;
};

}  // namespace quilltest
