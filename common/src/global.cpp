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

#include <QDirIterator>
#include <QFile>
#include <QRegExp>
#include <QTextStream>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "constants/shortconstants.h"
#include "zipextractor.h"

CGlobal::StageTimer CGlobal::stageTimer;

void CGlobal::StageTimer::start() { m_start = CGlobal::monotonicMilliseconds(); }

void CGlobal::StageTimer::restart() { start(); }

qint64 CGlobal::StageTimer::elapsed() const {
  return isValid() ? CGlobal::monotonicMilliseconds() - m_start : 0;
}

namespace {

const int kCopyFileTries = 3;
const int kCopyFileRetryMs = 2000;
const int kCopyDirectoryTries = 3;
// The time-out of a tree copy is looked at every this many files or sub-directories.
const int kTimeoutCheckInterval = 10;

// The files of a directory and its sub-directories, without names that begin with a
// dot: the listings the tree operations walk.
QStringList filesOf(const QDir& dir) { return dir.entryList(QDir::Files, QDir::Unsorted); }
QStringList subDirectoriesOf(const QDir& dir) {
  return dir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Empties a directory; a link to a directory is removed as a link, never followed, so
// a removal cannot reach outside the tree.
bool removeContents(const QString& path) {
  QDir dir(path);
  for (const QString& name : filesOf(dir))
    if (!QFile::remove(dir.filePath(name))) return false;
  for (const QString& name : subDirectoriesOf(dir)) {
    const QString sub = dir.filePath(name);
    const bool removed = QFileInfo(sub).isSymLink() ? QFile::remove(sub) : CGlobal::removeDirectoryTree(sub);
    if (!removed) return false;
  }
  return true;
}

}  // namespace

int CGlobal::readFileToBuffer(const QString& path, char*& buffer, int& length) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Could not open the file %1").arg(path), 0);
    return 1;
  }
  struct Closer {
    FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  if (std::fseek(file, 0, SEEK_END) != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed during fseek to the end of the file"), 0);
    return 1;
  }
  const long size = std::ftell(file);
  // The length is a 32-bit count; a larger file cannot be handed out.
  if (size < 0 || size >= INT_MAX) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed during fseek to the end of the file"), 0);
    return 1;
  }
  const int n = static_cast<int>(size);
  char* data = static_cast<char*>(std::calloc(static_cast<size_t>(n) + 1, 1));
  if (!data) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Error in allocating memory"), 0);
    return 1;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed during fseek to the start of the file"), 0);
    std::free(data);
    return 1;
  }
  const size_t got = std::fread(data, 1, static_cast<size_t>(n), file);
  length = static_cast<int>(got);
  if (got != static_cast<size_t>(n)) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Length of the file read is : %1").arg(got), 0);
    std::free(data);
    return 1;
  }
  buffer = data;
  return 0;
}

bool CGlobal::readTextFile(QString& text, const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  in.setCodec("UTF-8");
  text = in.readAll();
  return true;
}

bool CGlobal::writeFile(const QString& text, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return false;
  const int nul = text.indexOf(QChar(0));
  const QByteArray bytes = (nul < 0 ? text : text.left(nul)).toUtf8();
  // A short write (a full disk) is a failure, not a file to trust.
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  return written && file.error() == QFileDevice::NoError;
}

bool CGlobal::readLinesFromFile(const QString& path, QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Failed to open file [%1] in read only mode").arg(path), 0);
    return true;
  }
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().simplified();
    if (!line.isEmpty()) lines.append(line);
  }
  if (lines.isEmpty()) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Failed to read file [%1] or file is empty").arg(path), 0);
    return true;
  }
  return false;
}

bool CGlobal::createPath(QDir dir, QString path) {
  const QString productDir = hostPath(PRODUCT_DIR);
  const QString base = dir.absolutePath();
  if (path == base)
    path = QStringLiteral(".");
  else if (path.startsWith(productDir, Qt::CaseInsensitive))
    path.remove(productDir, Qt::CaseInsensitive);
  if (!base.startsWith(productDir, Qt::CaseInsensitive)) return dir.mkpath(path);
  // Under the product directory the path is made relative to the product directory's
  // own layout. The directory is joined instead of changing the working directory,
  // which other threads may be using.
  QString relativeBase = base;
  relativeBase.remove(productDir, Qt::CaseInsensitive);
  return QDir(productDir + relativeBase).mkpath(path);
}

bool CGlobal::removeFile(const QString& path) {
  if (path.isEmpty()) return false;
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  // Unlinking needs no rights on the file itself, so it is not made writable first.
  return QFile::remove(path);
}

bool CGlobal::copyFile(const QString& source, const QString& target, bool removeTarget) {
  if (!QFile::exists(source)) return false;
  if (removeTarget) QFile::remove(target);
  for (int attempt = 1; attempt <= kCopyFileTries; ++attempt) {
    if (QFile::copy(source, target)) return true;
    if (attempt < kCopyFileTries) sleepMilliseconds(kCopyFileRetryMs);
  }
  return false;
}

bool CGlobal::removeDirectoryTree(const QString& path) {
  QDir dir(path);
  if (path.isEmpty() || !dir.exists()) return false;
  if (!removeContents(path)) return false;
  // A file the listings do not show (a name beginning with a dot) keeps the directory.
  if (filesOf(dir).isEmpty()) return dir.rmdir(dir.absolutePath());
  return true;
}

bool CGlobal::clearDirectory(const QString& path) {
  if (path.isEmpty() || !QDir(path).exists()) return false;
  return removeContents(path);
}

bool CGlobal::removeOrreryTempDirectory(bool) {
  const QDir tmp(hostPath(QStringLiteral("/tmp")));
  if (tmp.entryList({QStringLiteral("TARNORRERY")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) return true;
  return removeDirectoryTree(hostPath(QStringLiteral("/tmp/TARNORRERY")));
}

bool CGlobal::copyDirectory(const QString& source, const QString& target, const QStringList& nameFilters,
                            bool recursive, bool ownerExecute, bool removeSource, const QStringList& exclusions,
                            int timeoutMs) {
  // 1. Source and target directories.
  QDir sourceDir(source);
  if (!sourceDir.exists()) return false;
  QDir targetDir(target);
  if (!targetDir.exists() && !QDir().mkdir(target)) return false;

  // Every 10th file or sub-directory: log and stop when the time is up. A copy cut
  // short is not a complete copy, so it answers false.
  int handled = 0;
  auto timedOut = [&]() {
    if (timeoutMs <= 0 || ++handled % kTimeoutCheckInterval != 0) return false;
    const qint64 elapsed = stageTimer.elapsed();
    QUILL_LOG(CLogger::Info,
              QStringLiteral("Count  =%1 Time elapsed = %2, TimeOut = %3")
                  .arg(kTimeoutCheckInterval).arg(elapsed).arg(timeoutMs),
              0);
    return elapsed > timeoutMs;
  };

  // 2. The matching files.
  for (const QString& name : sourceDir.entryList(nameFilters, QDir::Files, QDir::Unsorted)) {
    if (!exclusions.isEmpty() && exclusions.contains(name, Qt::CaseInsensitive)) {
      QUILL_LOG(CLogger::Info, QStringLiteral("File %1 present in exclusion List. Not copying it").arg(name), 0);
    } else {
      const QString from = source + '/' + name;
      const QString to = target + '/' + name;
      QUILL_LOG(CLogger::Info, QStringLiteral("copying file: %1").arg(from), 0);
      bool copied = false;
      for (int attempt = 0; attempt < kCopyDirectoryTries && !copied; ++attempt) {
        copied = QFile::copy(from, to);
        if (!copied)
          QUILL_LOG(CLogger::Info, QStringLiteral("File : %1 copy failed. Retrying the operation").arg(from), 0);
      }
      if (!copied) return false;
      QUILL_LOG(CLogger::Info, QStringLiteral("file succesfully copied"), 0);
      if (removeSource) QFile::remove(from);
      if (ownerExecute) QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
    }
    if (timedOut()) return false;
  }

  // 3. The sub-directories, whole.
  if (recursive) {
    handled = 0;
    for (const QString& name : subDirectoriesOf(sourceDir)) {
      if (!copyDirectory(source + '/' + name, target + '/' + name, nameFilters, true, ownerExecute, removeSource,
                         QStringList(), 0))
        return false;
      if (timedOut()) return false;
    }
  }
  return true;
}

void CGlobal::listFilesRecursively(const QString& dir, const QStringList& nameFilters, qint64& total) {
  QDir d(dir);
  if (!d.exists()) return;
  for (const QFileInfo& entry : d.entryInfoList(nameFilters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
    total += entry.size();
  for (const QString& name : subDirectoriesOf(d)) listFilesRecursively(dir + '/' + name, nameFilters, total);
}

bool CGlobal::extractZipFile(const QString& zipPath, const QString& targetDir) {
  return !CZipExtractor(zipPath, targetDir).extract();
}

void CGlobal::maskUriCredentials(QString& uri) {
  // Schemes and user info in any letter case; user info without a password counts.
  const QRegExp withCredentials(REGEX_URI_WITH_CREDENTIALS, Qt::CaseInsensitive);
  const QRegExp userInfo(QStringLiteral("htt[ps]+://[^/\\s]*@"), Qt::CaseInsensitive);
  if (withCredentials.indexIn(uri) < 0 && userInfo.indexIn(uri) < 0) return;
  // The user info ends at the last "@" before the path, so a password holding "@"
  // is masked whole; a text with no "@" there falls back to its first "@".
  int at = -1;
  const int scheme = uri.indexOf(QStringLiteral("://"));
  if (scheme >= 0) {
    int end = uri.indexOf('/', scheme + 3);
    if (end < 0) end = uri.size();
    at = uri.lastIndexOf('@', end - 1);
    if (at < scheme) at = -1;
  }
  if (at < 0) at = uri.indexOf('@');
  const QString rest = uri.mid(at + 1);
  const bool https = uri.contains(QStringLiteral("https"), Qt::CaseInsensitive) ||
                     !uri.contains(QStringLiteral("http"), Qt::CaseInsensitive);
  uri = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + CREDENTIALS_MASK + rest;
  QUILL_LOG(CLogger::Info, QStringLiteral("the masked uri is : %1").arg(uri), 0);
}

QString CGlobal::lastPathComponent(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

int CGlobal::readOrreryVersion(const QString& stagingDir, QStringList& versions) {
  // 1. The update manager's build files.
  const QStringList files = QDir(stagingDir).entryList({QStringLiteral("*orrery???_b*.txt")},
                                                        QDir::Files | QDir::NoDotAndDotDot);
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Staging directory: %1 and fileList is [%2]").arg(stagingDir, files.join("||")), 0);
  QUILL_LOG(CLogger::Info, QStringLiteral("Number of build files available are: %1 ").arg(files.size()), 0);
  // 2.-3. The digits between "orrery" and the first "_".
  QStringList found;
  for (const QString& name : files) {
    if (!name.contains('_')) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("The ORRERY build filename is not correctly formatted at stagingDirectory=[%1].")
                    .arg(stagingDir),
                0);
      continue;
    }
    const QStringList parts = name.split('_').first().split(QStringLiteral("orrery"));
    if (parts.size() >= 2) found.append(parts.at(1));
  }
  versions = found;
  // 4.-5. Builds above 799 use the newer file naming.
  int result = 77;
  for (const QString& v : found) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Version value is: %1 ").arg(v), 0);
    if (v.toInt() > 799) {
      result = 76;
      break;
    }
  }
  QUILL_LOG(CLogger::Info, QStringLiteral("RetCode from readOrreryVersion is: %1 ").arg(result), 0);
  return result;
}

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
