// The process-wide logger's public face: level handling, the call site and the time
// stamp of each record; the files and buffers are kept by CLoggerPrivate.
#include "logger.h"

#include <atomic>
#include <cstring>

#include "loggerprivate.h"
#include "processclock.h"

namespace {
// Filters records by level, settles their Blackbox type and call site, and hands them to the
// private part, which finds the open file by category. Nothing reaches a file until init has made
// that part and addLogFile has registered a path; before that, records are dropped without an
// error. The free functions at the end pass g_logFilePath as the category, so it must equal the
// registered path. A copied logger takes over the settings, but not the open files or buffers.
std::atomic<AuditLogFactory> g_auditLogFactory{nullptr};

// The audit log goes first: its clean-up unregisters the Blackbox feeder and logs
// through this logger, so one feeder is held per logger, never one per pass. Deleted
// here, not deferred to an event loop the service never runs.
void releasePrivate(CLoggerPrivate*& d) {
  if (!d) return;
  d->releaseAuditLog();
  d->closeAllFiles();
  delete d;
  // Cleared last: records the audit log writes during its clean-up still reach the files through
  // the owner's pointer.
  d = nullptr;
}
}  // namespace

CLogger::CLogger() : CLogger(QStringLiteral("General"), true, 3) {}

CLogger::CLogger(const QString& name, bool withSource, int layout)
    : m_name(name), m_layout(layout), m_withSource(withSource) {}

CLogger::CLogger(const CLogger& other)
    : m_name(other.m_name),
      m_layout(other.m_layout),
      m_debug(other.m_debug),
      m_withSource(other.m_withSource) {
  m_widths[0] = other.m_widths[0];
  m_widths[1] = other.m_widths[1];
}

// The target drops its own files and audit log and takes only the settings, so it writes nothing
// until init and addLogFile run again. The self check keeps a logger assigned to itself from
// closing its files.
CLogger& CLogger::operator=(const CLogger& other) {
  if (this == &other) return *this;
  releasePrivate(m_d);
  m_name = other.m_name;
  m_layout = other.m_layout;
  m_widths[0] = other.m_widths[0];
  m_widths[1] = other.m_widths[1];
  m_debug = other.m_debug;
  m_withSource = other.m_withSource;
  return *this;
}

CLogger::~CLogger() { releasePrivate(m_d); }

// May be called again: open files stay, and widths and layout are passed on anew. A later
// setLayout or setColumnWidth takes effect only through another init.
bool CLogger::init() {
  if (!m_d) m_d = new CLoggerPrivate();
  m_d->setWidths(m_widths[0], m_widths[1]);
  m_d->setLayout(m_layout);
  return true;
}

void CLogger::logMessage(const QString& category, int level, const char* sourceFile, int line,
                         const QString& message, int blackboxType, int /*reserved*/) {
  if (level == Debug && !m_debug) return;
  int type = blackboxType;
  // Warnings and errors without a type go to the Blackbox as 7; info and debug records keep 0,
  // which means file only.
  if (type == 0 && (level == Warn || level == Error)) type = 7;
  if (!m_d) return;

  QString source;
  if (m_withSource) {
    const char* file = sourceFile ? sourceFile : "";
    const char* slash = std::strrchr(file, '/');
    source = QStringLiteral("%1:%2").arg(QString::fromUtf8(slash ? slash + 1 : file)).arg(line);
  }
  m_d->write(category, levelName(level), CProcessClock::currentDateTime(), source, message, type);
}

bool CLogger::addLogFile(const QString& path, const QString& title) {
  if (path.isEmpty() || !m_d) return false;
  return m_d->addLogFile(path, title);
}

void CLogger::removeLogFile(const QString& path) {
  if (m_d) m_d->removeLogFile(path);
}

void CLogger::writeAuditRecord(const QString& message, int value, const QString& name, bool isEvent,
                               int destinations, int reserved) {
  if (m_d) m_d->writeAuditRecord(message, value, name, isEvent, destinations, reserved);
}

void CLogger::flushBlackbox() {
  if (m_d) m_d->flushBlackbox();
}

QString CLogger::levelName(int level) {
  switch (level) {
    case Info:
      return QStringLiteral("[INFO]");
    case Warn:
      return QStringLiteral("[WARN]");
    case Error:
      return QStringLiteral("[ERROR]");
    case Debug:
      return QStringLiteral("[DEBUG]");
    default:
      return QStringLiteral("UNKNOWN");
  }
}

// A logger that already holds an audit log keeps it, whatever is registered later.
void CLogger::setAuditLogFactory(AuditLogFactory factory) { g_auditLogFactory.store(factory); }

AuditLogFactory CLogger::auditLogFactory() { return g_auditLogFactory.load(); }

void CLogger::setColumnWidth(int column, int width) {
  if (column == 0 || column == 1) m_widths[column] = width;
}

int CLogger::columnWidth(int column) const { return (column == 0 || column == 1) ? m_widths[column] : 0; }

CLogger* g_pLogger = nullptr;
QString g_logFilePath;

namespace {

void LogAt(CLogger::Level level, const QString& text, int blackboxType, const char* file, int line) {
  if (g_pLogger) g_pLogger->logMessage(g_logFilePath, level, file, line, text, blackboxType, 3);
}

}  // namespace

// The defaults of file and line are evaluated at the caller, so they must be handed down for the
// record to name that place.
void LogInfo(const QString& text, int blackboxType, const char* file, int line) {
  LogAt(CLogger::Info, text, blackboxType, file, line);
}

void LogWarn(const QString& text, int blackboxType, const char* file, int line) {
  LogAt(CLogger::Warn, text, blackboxType, file, line);
}

void LogError(const QString& text, int blackboxType, const char* file, int line) {
  LogAt(CLogger::Error, text, blackboxType, file, line);
}

void LogDebug(const QString& text, int blackboxType, const char* file, int line) {
  LogAt(CLogger::Debug, text, blackboxType, file, line);
}
