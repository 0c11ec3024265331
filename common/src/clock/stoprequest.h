// The process's stop request: the service's signal handler sets it, and the polling loop,
// its waits and the long steps of a pass read it, so a stop is honoured soon.
#pragma once

class CStopRequest {
 public:
  // Async-signal-safe: the one thing a signal handler does. Each call counts.
  static void set();
  static bool isSet();
  // A stop was asked for again after the first: the work that the first one lets
  // finish is to end now.
  static bool isRepeated();
  // Only a test that runs the service loop more than once needs it.
  static void clear();
};
