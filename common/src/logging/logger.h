// The process-wide diagnostic log: every component writes its records through
// g_pLogger into rotated files under /opt/quill/tmp, and copies reach the Blackbox log.
#pragma once

#include <QString>

#include "auditloginterface.h"

class CLoggerPrivate;

class CLogger {
 public:
  enum Level { Info = 0, Warn = 1, Error = 2, Debug = 3 };

  CLogger();
  CLogger(const QString& name, bool withSource, int layout);
  // A copy shares nothing with the original: it has no private part until init.
  CLogger(const CLogger& other);
  CLogger& operator=(const CLogger& other);
  ~CLogger();

  bool init();

  // Writes one record to the file registered under category; never fails for the caller.
  void logMessage(const QString& category, int level, const char* sourceFile, int line,
                  const QString& message, int blackboxType = 0, int reserved = 3);
  bool addLogFile(const QString& path, const QString& title);
  void removeLogFile(const QString& path);
  void writeAuditRecord(const QString& message, int value, const QString& name, bool isEvent,
                        int destinations, int reserved);
  void flushBlackbox();

  static QString levelName(int level);

  // The audit log lives above this library; the application registers how to make it.
  static void setAuditLogFactory(AuditLogFactory factory);
  static AuditLogFactory auditLogFactory();

  QString name() const { return m_name; }
  void setDebug(bool on) { m_debug = on; }
  bool isDebug() const { return m_debug; }
  void setColumnWidth(int column, int width);
  int columnWidth(int column) const;
  void setLayout(int layout) { m_layout = layout; }
  int layout() const { return m_layout; }

 private:
  CLoggerPrivate* m_d = nullptr;  // owned
  QString m_name;
  int m_layout;
  int m_widths[2] = {33, 90};
  bool m_debug = false;
  bool m_withSource;
};

// The process logger (null before CGlobal::initGlobalLogger and after its release)
// and the path of the main log file, which every log call passes as its category.
extern CLogger* g_pLogger;
extern QString g_logFilePath;

// The usual log call: the main log file, the call site, reserved 3.
#define QUILL_LOG(level, message, blackboxType)                                                        \
  do {                                                                                                 \
    if (g_pLogger)                                                                                     \
      g_pLogger->logMessage(g_logFilePath, (level), __FILE__, __LINE__, (message), (blackboxType), 3); \
  } while (0)

// The log calls of every component: a record for the main log file with the caller's file
// and line, and its Blackbox type (0: the logger's default).
void LogInfo(const QString& text, int blackboxType = 0, const char* file = __builtin_FILE(),
             int line = __builtin_LINE());
void LogWarn(const QString& text, int blackboxType = 0, const char* file = __builtin_FILE(),
             int line = __builtin_LINE());
void LogError(const QString& text, int blackboxType = 0, const char* file = __builtin_FILE(),
              int line = __builtin_LINE());
void LogDebug(const QString& text, int blackboxType = 0, const char* file = __builtin_FILE(),
              int line = __builtin_LINE());
