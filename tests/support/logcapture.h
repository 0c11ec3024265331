// The process logger for one test, writing under the test's host root, and what it
// wrote: for tests that assert the records a component logs.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include "global.h"
#include "logger.h"

namespace quilltest {

// The logger wraps long records at a fixed width and trims the pieces, so where a path
// (of the test's temporary directory, say) breaks depends on its length. A message is
// found wherever its text stands with such breaks in it: a line end may follow any
// character, and a blank may be a break whose blanks were trimmed.
inline QRegularExpression WrappedPattern(const QString& message) {
  QString pattern;
  for (int i = 0; i < message.size();) {
    if (message.at(i) == QLatin1Char(' ')) {
      while (i < message.size() && message.at(i) == QLatin1Char(' ')) ++i;
      pattern += QStringLiteral("(?: +| *\\n *)");
      continue;
    }
    const int length = message.at(i).isHighSurrogate() && i + 1 < message.size() ? 2 : 1;
    pattern += QRegularExpression::escape(message.mid(i, length)) + QStringLiteral("\\n?");
    i += length;
  }
  return QRegularExpression(pattern);
}
inline bool LogHolds(const QString& log, const QString& message) {
  return WrappedPattern(message).match(log).hasMatch();
}
inline int LogCount(const QString& log, const QString& message) {
  int n = 0;
  for (QRegularExpressionMatchIterator it = WrappedPattern(message).globalMatch(log); it.hasNext(); it.next())
    ++n;
  return n;
}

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
  // Whether a record holds the message, wrapped or not (LogHolds).
  bool contains(const QString& message) const { return LogHolds(text(), message); }
  // How many records hold the message.
  int count(const QString& message) const { return LogCount(text(), message); }
};

}  // namespace quilltest
