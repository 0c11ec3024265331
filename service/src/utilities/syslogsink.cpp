// The real syslog behind CSyslogSink, and the switch that tests use.
#include "syslogsink.h"

#include <syslog.h>

#include <atomic>

namespace {

class SystemSyslog : public CSyslogSink {
 public:
  // ident must outlive the open log: callers pass a literal.
  void open(const char* ident, int options, int facility) override { ::openlog(ident, options, facility); }
  void write(int priority, const QByteArray& line) override { ::syslog(priority, "%s", line.constData()); }
  void close() override { ::closelog(); }
};

SystemSyslog g_systemSyslog;
std::atomic<CSyslogSink*> g_sink{&g_systemSyslog};

}  // namespace

CSyslogSink& CSyslogSink::current() { return *g_sink.load(); }

void CSyslogSink::install(CSyslogSink* sink) { g_sink.store(sink ? sink : &g_systemSyslog); }
