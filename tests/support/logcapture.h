// The process logger for one test, writing under the test's host root, and what it
// wrote: for tests that assert the records a component logs.
#pragma once

#include <QFile>
#include <QString>

#include "common/src/global.h"
#include "common/src/logger.h"

namespace quilltest {

class LogCapture {
 public:
  // Needs the host root to be set already (declare after the TestHostRoot).
  LogCapture() { CGlobal::initGlobalLogger(QStringLiteral("quill")); }
  ~LogCapture() { CGlobal::releaseGlobalLogger(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The main log file so far.
  QString text() const {
    QFile f(g_logFilePath);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
  }
  bool contains(const QString& message) const { return text().contains(message); }
  // How many records hold the message.
  int count(const QString& message) const { return text().count(message); }
};

}  // namespace quilltest
