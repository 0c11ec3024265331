// The one door to the host's syslog: the audit log writes through it, and tests put a
// recording sink in its place.
#pragma once

#include <QByteArray>

class CSyslogSink {
 public:
  virtual ~CSyslogSink() = default;
  virtual void open(const char* ident, int options, int facility) = 0;
  virtual void write(int priority, const QByteArray& line) = 0;
  virtual void close() = 0;

  // The sink in use: the real syslog unless a test installed its own (not owned).
  static CSyslogSink& current();
  static void install(CSyslogSink* sink);
};
