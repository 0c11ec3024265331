// A process clock that runs faster than real time by a fixed factor: elapsed time and
// the date move that many times faster and every sleep is that many times shorter.
// Test builds install it from the environment so the demo and the benchmarks can run
// the real program through hours of polling in minutes; shipped builds never do.
#pragma once

#include <QDateTime>

#include "processclock.h"

class CScaledClock : public CProcessClock::Clock {
 public:
  // scale above 0; 1 runs at real speed.
  explicit CScaledClock(double scale);

  qint64 monotonicMilliseconds() override;
  QDateTime currentDateTime() override;
  int sleepMilliseconds(int milliseconds) override;

  // The factor QUILL_CLOCK_SCALE names, 0 when it is unset or not a number above 0.
  static double scaleFromEnvironment();

 private:
  double m_scale;
  qint64 m_realStart;
  QDateTime m_wallStart;
};
