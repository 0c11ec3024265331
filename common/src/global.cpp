// CGlobal's static members.
#include "global.h"

#include "support/hostroot.h"
#include "logger.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTextCodec>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

QString CGlobal::hostPath(const QString& fixedPath) {
  return QString::fromStdString(quill::HostPath(fixedPath.toStdString()));
}

// ---- process-wide state, console output, clock, temporary paths ----

namespace {

class SystemClock : public CGlobal::Clock {
 public:
  qint64 monotonicMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }
  int sleepMilliseconds(int milliseconds) override {
    struct timespec request;
    request.tv_sec = milliseconds / 1000;
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    return ::nanosleep(&request, nullptr);
  }
};

SystemClock g_systemClock;
std::atomic<CGlobal::Clock*> g_clock{&g_systemClock};

bool g_serviceMode = false;
bool g_selfUpdateCheckDone = false;
bool g_selfUpdateAnswer = false;

const char kQuillTempDir[] = "/opt/quill/tmp";
const char kSystemTempDir[] = "/tmp";

}  // namespace

void CGlobal::setClock(Clock* clock) { g_clock.store(clock ? clock : &g_systemClock); }

CGlobal::Clock& CGlobal::clock() { return *g_clock.load(); }

bool CGlobal::isServiceMode() { return g_serviceMode; }

void CGlobal::setServiceMode(bool serviceMode) { g_serviceMode = serviceMode; }

void CGlobal::resetSelfUpdateCheck() {
  g_selfUpdateCheckDone = false;
  g_selfUpdateAnswer = false;
}

bool CGlobal::selfUpdateCheckDone() { return g_selfUpdateCheckDone; }

bool CGlobal::selfUpdateAnswer() { return g_selfUpdateAnswer; }

void CGlobal::setSelfUpdateAnswer(bool available) {
  g_selfUpdateAnswer = available;
  g_selfUpdateCheckDone = true;
}

void CGlobal::printToConsole(const QString& text, bool newline) {
  QByteArray bytes = text.toUtf8();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  if (newline) std::fputc('\n', stdout);
  std::fflush(stdout);
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

int CGlobal::sleepMilliseconds(int milliseconds) { return clock().sleepMilliseconds(milliseconds); }

qint64 CGlobal::monotonicMilliseconds() { return clock().monotonicMilliseconds(); }

QDateTime CGlobal::currentDateTime() { return clock().currentDateTime(); }

QDir& CGlobal::applicationDirectory() {
  static QDir dir;
  return dir;
}

QDir& CGlobal::tempDirectory() {
  static QDir dir;
  return dir;
}

QDir& CGlobal::installDirectory() {
  static QDir dir;
  return dir;
}

QDir& CGlobal::logDirectory() {
  static QDir dir;
  return dir;
}

bool CGlobal::initTempDirectory(const QString&) {
  tempDirectory().setPath(hostPath(kQuillTempDir));
  return true;
}

bool CGlobal::getTempPath(const QString&) {
  logDirectory().setPath(hostPath(kQuillTempDir));
  return initTempDirectory();
}

bool CGlobal::getSystemTempPath(QString& path) {
  path = hostPath(kSystemTempDir);
  return true;
}

bool CGlobal::getAlternateTempPath(QString& path) {
  path = hostPath(kSystemTempDir);
  return true;
}

// ---- logger set-up and audit record support ----

CLogger* g_pLogger = nullptr;
QString g_logFilePath;

namespace {
const qint64 kLogFileSizeLimit = 9999999;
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
}

QString CGlobal::nextLogFileName(const QString& directory, const QString& baseName) {
  QDir dir(directory);
  QString name = baseName + QStringLiteral("_1.log");
  const QStringList listed =
      dir.entryList(QStringList() << baseName + QStringLiteral("_*.log"), QDir::Files | QDir::CaseSensitive,
                    QDir::Unsorted);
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

// ---- message ids ----

// ---- child processes and shell commands ----

// ---- files and directory trees ----

// ---- host facts, devices and mounts ----

// ---- OpenSSL loading, AES and text encodings ----

// ---- signature verification ----

// ---- versions, console input and start-up services ----
