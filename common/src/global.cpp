// CGlobal's static members.
#include "global.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextCodec>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "dbconnectionpool.h"
#include "hintent.h"
#include "logger.h"
#include "messagename.h"
#include "support/hostroot.h"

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

// ---- message ids ----

int CGlobal::buildMessageId(qint32 code, QString& messageId) {
  messageId = QStringLiteral("quill.2.5.6.") + messageName(code);
  return 0;
}

// ---- child processes and shell commands ----

namespace {

const int kStartWaitMs = 30000;
const int kShellWaitMs = 30000;

// Kills a child that is still running when the runner returns, and reaps it.
struct ProcessGuard {
  std::unique_ptr<QProcess> process{new QProcess()};
  ~ProcessGuard() {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(-1);
    }
  }
};

enum class ProcessMode { Separate, Merged };

// Starts the program, waits for its start and end; false when it did not start or
// did not finish in time. The guard keeps the process for the caller to read.
bool runToEnd(ProcessGuard& guard, const QString& workingDirectory, const QString& program,
              const QStringList& arguments, int timeoutMs, ProcessMode mode,
              const QByteArray* inputLine = nullptr) {
  QProcess& process = *guard.process;
  if (mode == ProcessMode::Merged) process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments, QIODevice::ReadWrite);
  if (!process.waitForStarted(kStartWaitMs)) return false;
  if (inputLine) {
    process.write(*inputLine + '\n');
    process.waitForBytesWritten(kStartWaitMs);
  }
  // waitForFinished also answers false for a child that ended while its input was
  // written, so the state decides. A child killed by a signal did not run to its end.
  process.waitForFinished(timeoutMs);
  return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
}

void logTimeout(int timeoutMs) {
  QUILL_LOG(CLogger::Info, QStringLiteral("Timeout occurred = %1 \n").arg(timeoutMs), 0);
}

const char* const kOrreryServiceNames[] = {"tarnorrery_service_x86", "orrery_service_x86",
                                           "tarnorrery_service_x64", "orrery_service_x64"};

}  // namespace

bool CGlobal::runProcessForOutput(const QString& workingDirectory, const QString& program,
                                  const QStringList& arguments, QByteArray& output, int timeoutMs) {
  ProcessGuard guard;
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate)) return false;
  output = guard.process->readAllStandardOutput().trimmed();
  return true;
}

bool CGlobal::runProcessForOutputAndError(const QString& workingDirectory, const QString& program,
                                          const QStringList& arguments, QByteArray& output, QByteArray& error,
                                          int timeoutMs) {
  ProcessGuard guard;
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Merged)) return false;
  output = guard.process->readAllStandardOutput().trimmed();
  error = guard.process->readAllStandardError().trimmed();
  return true;
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, QByteArray& output, QByteArray& error,
                         qint32& exitCode, int timeoutMs) {
  ProcessGuard guard;
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate)) {
    if (guard.process->state() != QProcess::NotRunning) logTimeout(timeoutMs);
    return false;
  }
  output = guard.process->readAllStandardOutput().trimmed();
  error = guard.process->readAllStandardError().trimmed();
  exitCode = guard.process->exitCode();
  return true;
}

bool CGlobal::runOrrery(const QString& workingDirectory, const QString& program, const QStringList& arguments,
                        const QByteArray& inputLine, QByteArray& output, QByteArray& error, qint32& exitCode,
                        int timeoutMs, const QString& rootPath, bool newNaming) {
  ProcessGuard guard;
  if (!rootPath.isEmpty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(newNaming ? QStringLiteral("ORRERY_ROOT") : QStringLiteral("TARNORRERY_ROOT"),
                       rootPath);
    guard.process->setProcessEnvironment(environment);
  }
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate, &inputLine)) {
    if (guard.process->state() != QProcess::NotRunning) logTimeout(timeoutMs);
    return false;
  }
  output = guard.process->readAllStandardOutput().trimmed();
  error = guard.process->readAllStandardError().trimmed();
  exitCode = guard.process->exitCode();
  return true;
}

bool CGlobal::startDetachedProcess(const QString& workingDirectory, const QString& program,
                                   const QStringList& arguments, qint64& processId) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingDirectory);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached(&processId);
}

bool CGlobal::runShellCommand(const QString& commandLine, QByteArray& output) {
  QUILL_LOG(CLogger::Debug, QStringLiteral("exec command: %1").arg(commandLine), 0);
  ProcessGuard guard;
  QProcess& process = *guard.process;
  process.start(QStringLiteral("sh"), QStringList() << QStringLiteral("-c") << commandLine);
  process.waitForFinished(kShellWaitMs);
  if (process.error() == QProcess::FailedToStart || process.state() != QProcess::NotRunning ||
      process.exitStatus() != QProcess::NormalExit) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to exec %1.").arg(commandLine), 0);
    return false;
  }
  output = process.readAllStandardOutput().trimmed();
  if (process.exitCode() != 0 || output.isEmpty()) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("The command %1 failed with return code (%2)")
                  .arg(commandLine)
                  .arg(process.exitCode()),
              0);
    return false;
  }
  return true;
}

int CGlobal::decodeSystemStatus(int rawStatus) {
  const int low = rawStatus & 0x7f;
  if (low == 0) return (rawStatus >> 8) & 0xff;
  if (low != 0x7f) return low;
  return 1;  // stopped, or system() itself failed (-1)
}

int CGlobal::runSystemCommand(const QString& commandLine, bool log) {
  // UTF-8, not Latin-1: a character outside Latin-1 must not turn into a "?" glob.
  const int raw = ::system(commandLine.toUtf8().constData());
  if (log)
    QUILL_LOG(CLogger::Info, QStringLiteral("System command completed with return code (%1)").arg(raw), 0);
  const int result = decodeSystemStatus(raw);
  if (log) QUILL_LOG(CLogger::Info, QStringLiteral("The operation return code is : (%1)").arg(result), 0);
  return result;
}

bool CGlobal::runCommandIntoFile(QString& commandLine, QByteArray& fileBytes, const QString& outputFile,
                                 const QStringList&, bool removeFile) {
  const bool removable = removeFile && outputFile != QLatin1String("/dev/null");
  if (removable) QFile::remove(outputFile);
  commandLine += QStringLiteral(" > %1").arg(shellQuote(outputFile));
  (void)::system(commandLine.toUtf8().constData());
  QFile file(outputFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Could not open the file : ") + outputFile, 0);
    return false;
  }
  fileBytes = file.readAll();
  file.close();
  if (removable) QFile::remove(outputFile);
  return true;
}

QString CGlobal::shellQuote(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool CGlobal::isProcessRunning(const QString& processName) {
  // The list comes through a pipe: a fixed list file would be shared by the service
  // and commands running at once.
  QByteArray list;
  if (!runProcessForOutput(QString(), QStringLiteral("ps"), QStringList(), list, kShellWaitMs)) return false;
  const QRegularExpression pattern(QRegularExpression::escape(processName) + QStringLiteral("($|\\s)"));
  for (const QByteArray& line : list.split('\n')) {
    if (pattern.match(QString::fromUtf8(line).trimmed()).hasMatch()) return true;
  }
  return false;
}

bool CGlobal::isOrreryServiceRunning() {
  for (const char* name : kOrreryServiceNames) {
    if (isProcessRunning(QString::fromLatin1(name))) return true;
  }
  return false;
}

bool CGlobal::countRunningInstances(qint32& serviceCount, qint32& onDemandCount) {
  QByteArray list;
  const bool listed = runProcessForOutput(QString(), QStringLiteral("ps"),
                                          QStringList() << QStringLiteral("-fC") << QStringLiteral("quill"),
                                          list, kShellWaitMs);
  serviceCount = 0;
  onDemandCount = 0;
  if (!listed) return false;
  for (const QByteArray& raw : list.split('\n')) {
    const QString line = QString::fromUtf8(raw).simplified();
    const int at = line.lastIndexOf(QLatin1String("quill"), -1, Qt::CaseInsensitive);
    if (at < 0) continue;
    const QString tail = line.mid(at).trimmed();
    const QStringList bySlash = tail.split(QLatin1Char('/'));
    if (bySlash.size() >= 2) {
      if (bySlash.at(0).trimmed() == QLatin1String("quill") &&
          bySlash.at(1).trimmed() == QLatin1String("svc"))
        ++serviceCount;
    } else {
      const QStringList byDash = tail.split(QLatin1Char('-'));
      if (byDash.size() >= 2 && byDash.at(0).trimmed() == QLatin1String("quill")) ++onDemandCount;
    }
  }
  return true;
}

bool CGlobal::checkRunningInstances() {
  qint32 serviceCount = 0;
  qint32 onDemandCount = 0;
  countRunningInstances(serviceCount, onDemandCount);
  return true;
}

// ---- files and directory trees ----

// ---- host facts, devices and mounts ----

// ---- OpenSSL loading, AES and text encodings ----

// ---- signature verification ----

// ---- versions, console input and start-up services ----

int CGlobal::startDatabase() {
  const QString path = hostPath("/opt/quill/vital/quill.pdb");
  const bool ready = CDBConnectionPool::instance().open(path);
  const bool tables = CHIntent::createAllTables();
  if (g_pLogger) g_pLogger->addLogFile(hostPath("/opt/quill/tmp") + "/database.log", "Database Log");
  // Without the database the stored controller credentials are missing: say so in the
  // log, not only on standard output, and let the caller decide.
  if (!ready || !tables) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Database %1 could not be opened or its tables set up; stored controller "
                             "credentials are unavailable. Check the file and its directory.")
                  .arg(path),
              0);
    return 1;
  }
  return 0;
}
