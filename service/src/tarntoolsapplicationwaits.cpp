/*
 * Waits for a given time while Qt's pending events get a turn.
 */
#include <QCoreApplication>
#include <QEventLoop>

#include "global.h"
#include "tarntoolsapplication.h"

void CTARNTOOLSApplication::msleepWithEvents(int milliseconds) {
  const qint64 start = CGlobal::monotonicMilliseconds();
  // The body runs at least once, so a wait of 0 still handles pending events.
  do {
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds > 0 ? milliseconds : 0);
    }
    CGlobal::sleepMilliseconds(milliseconds);
  } while (CGlobal::monotonicMilliseconds() - start < milliseconds);
}
