// CGlobal's logging set-up: the global logger, its rotated log file names and the audit
// record identity.
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <cstdio>

#include "crypto/cryptomodule.h"
#include "global.h"
#include "logger.h"

// ---- logger set-up and audit record support ----

namespace {
const qint64 kLogFileSizeLimit = 9999999;

// The library's cryptography reports a failed start here: channels that run without
// their security must show in the product's log, never pass unseen.
void LogCryptographyProblem(const char* message) {
  if (g_pLogger == nullptr) {
    std::fprintf(stderr, "quill: %s\n", message);
    return;
  }
  g_pLogger->logMessage(g_logFilePath, 2, __FILE__, __LINE__, QString::fromUtf8(message), 0, 3);
}
}  // namespace

void CGlobal::initGlobalLogger(const QString& baseName) {
  if (getTempPath()) createGlobalLogger(baseName);
}

void CGlobal::createGlobalLogger(const QString& baseName) {
  if (g_pLogger) return;
  g_pLogger = new CLogger(QStringLiteral("Global"), true, 3);
  if (!g_pLogger->init()) {
    printToConsole(QStringLiteral("ERROR :: Failed to initialize the global logger"), true);
    return;
  }
  g_logFilePath = nextLogFileName(tempDirectory().absolutePath(), baseName);
  g_pLogger->addLogFile(g_logFilePath, QStringLiteral("Quill Log"));
  tarnsrv::crypto::SetStartupReporter(LogCryptographyProblem);
}

QString CGlobal::nextLogFileName(const QString& directory, const QString& baseName) {
  QDir dir(directory);
  QString name = baseName + QStringLiteral("_1.log");
  const QStringList listed = dir.entryList(QStringList() << baseName + QStringLiteral("_*.log"),
                                           QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
  if (!listed.isEmpty()) {
    static const QRegularExpression indexPattern(QStringLiteral("quill[service]*_(\\d+).log"));
    QMap<quint64, QString> byIndex;
    for (const QString& entry : listed) {
      const QRegularExpressionMatch match = indexPattern.match(entry);
      bool ok = false;
      quint64 index = match.hasMatch() ? match.captured(1).toULongLong(&ok) : 0;
      if (!ok) index = 0;
      byIndex.insert(index, entry);
    }
    const quint64 newest = byIndex.lastKey();
    if (QFileInfo(dir.filePath(byIndex.last())).size() > kLogFileSizeLimit) {
      name = QStringLiteral("%1_%2.log").arg(baseName).arg(newest + 1);
      // Keep only the file just measured; failures leave a file for a later turn.
      while (byIndex.size() > 1) dir.remove(byIndex.take(byIndex.firstKey()));
    } else {
      name = byIndex.last();
    }
  }
  return dir.absolutePath() + QLatin1Char('/') + name;
}

void CGlobal::destroyGlobalLogger() {
  if (!g_pLogger) return;
  delete g_pLogger;
  g_pLogger = nullptr;
}

void CGlobal::releaseGlobalLogger() { destroyGlobalLogger(); }

QString CGlobal::auditRecordGuid() { return QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"); }
