// The wait that keeps a Qt process's events flowing: pending events are served before
// each sleep, and the sleeps go through the process clock, so tests drive it.
#pragma once

// Waits at least that long; serves the application's pending events (for at most that
// time) before each sleep when a QCoreApplication exists.
void SleepWithEvents(int milliseconds);
