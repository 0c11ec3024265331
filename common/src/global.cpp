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
#include "crypto/cryptomodule.h"
#include "support/base64.h"
#include "support/clock.h"
#include "support/hostroot.h"
#include "constants/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTime>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Provides the process-wide helpers the rest of the program calls: replaceable time, logging,
// child processes, file and tree work, host and device queries, run-time loaded OpenSSL, version
// checks and start-up steps. State lives in statics, so calls build on each other:
// initGlobalLogger sets the temporary directory before it names the log file, and loadOpenSSL has
// to succeed before the AES and signature methods can work. Commands run either through a guarded
// QProcess with a time-out or through system() without one. Return conventions differ:
// readLinesFromFile, findComponentFile, findLibcryptoCandidates and lockFileForConcurrency answer
// true on failure, so look at each method before testing its result.
QString CGlobal::hostPath(const QString& fixedPath) {
  return QString::fromStdString(quill::HostPath(fixedPath.toStdString()));
}

// ---- process-wide state, console output, clock, temporary paths ----

namespace {

// The system clock of the Qt layers is the support library's real clock, so both
// layers sleep and read time the same way.
class SystemClock : public CGlobal::Clock {
 public:
  qint64 monotonicMilliseconds() override { return quill::SystemClock().monotonicMilliseconds(); }
  QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }
  int sleepMilliseconds(int milliseconds) override { return quill::SystemClock().sleepMilliseconds(milliseconds); }
};

SystemClock g_systemClock;
// Starts at the real clock, and setClock stores the real clock in place of null, so readers
// dereference it without a check. The atomic covers the pointer alone; an installed clock is not
// owned here and has to outlive its use.
std::atomic<CGlobal::Clock*> g_clock{&g_systemClock};

// A clock a test installs here drives the support seam too, so the channel and the
// controller commands below the Qt layers wait on the same time.
class InstalledClockSeam : public quill::Clock {
 public:
  // Each method loads g_clock anew instead of keeping a pointer, so one seam object serves
  // whichever clock setClock installed last.
  int64_t monotonicMilliseconds() override { return g_clock.load()->monotonicMilliseconds(); }
  int64_t wallMilliseconds() override { return g_clock.load()->currentDateTime().toMSecsSinceEpoch(); }
  int sleepMilliseconds(int milliseconds) override { return g_clock.load()->sleepMilliseconds(milliseconds); }
};

// Has static storage because setClock hands its address to the support library, which may keep
// using it after setClock returns.
InstalledClockSeam g_installedClockSeam;

bool g_serviceMode = false;
// Tells "not asked yet" apart from a settled "no": g_selfUpdateAnswer is false in both cases, so
// isSelfUpdateAvailable has to test this flag first.
bool g_selfUpdateCheckDone = false;
bool g_selfUpdateAnswer = false;

const char kQuillTempDir[] = "/opt/quill/tmp";
const char kSystemTempDir[] = "/tmp";

}  // namespace

void CGlobal::setClock(Clock* clock) {
  // The Qt-side pointer changes before the support library receives the seam, so the seam already
  // forwards to the new clock when it is first used. Null puts both sides back: g_clock to the
  // system clock, and the support library to whatever it does without an installed clock.
  g_clock.store(clock ? clock : &g_systemClock);
  quill::SetClock(clock ? &g_installedClockSeam : nullptr);
}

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
  // The answer is stored before the flag that declares it settled. From then on
  // isSelfUpdateAvailable returns this value without looking at the package or at rpm, until
  // resetSelfUpdateCheck clears both.
  g_selfUpdateAnswer = available;
  g_selfUpdateCheckDone = true;
}

void CGlobal::printToConsole(const QString& text, bool newline) {
  QByteArray bytes = text.toUtf8();
  const int nul = bytes.indexOf('\0');
  // Text ends at its first zero byte, as a C string would: "ab", a zero byte and "cd" print as
  // "ab". writeFile cuts its text by the same rule.
  if (nul >= 0) bytes.truncate(nul);
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  if (newline) std::fputc('\n', stdout);
  // Flushed on each call, so a prompt printed without a newline is visible before the program
  // waits for input.
  std::fflush(stdout);
  // A process-wide side effect: from the first call on, Qt's local 8-bit conversions use UTF-8,
  // among them loaderError and the library name that loadOpenSSL passes to dlopen. It comes after
  // the write and does not change the bytes just printed, which were UTF-8 already.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

int CGlobal::sleepMilliseconds(int milliseconds) { return clock().sleepMilliseconds(milliseconds); }

qint64 CGlobal::monotonicMilliseconds() { return clock().monotonicMilliseconds(); }

QDateTime CGlobal::currentDateTime() { return clock().currentDateTime(); }

QDir& CGlobal::applicationDirectory() {
  // Built on the first call, which avoids any dependence on the order of static initialisation.
  // Callers get a reference to the shared object, so a setPath through it is seen by the whole
  // process; until one is made, the default QDir means the current directory. The three accessors
  // below work the same way.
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
  // Sets the path only: the directory is not created or checked here, and true does not say that
  // it exists. The argument is ignored.
  tempDirectory().setPath(hostPath(kQuillTempDir));
  return true;
}

bool CGlobal::getTempPath(const QString&) {
  // Logs and temporary files share one directory. Both QDir objects are set here, so
  // initGlobalLogger can go straight on to createGlobalLogger once this has answered.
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
// Names the log file in calls to logMessage. It is empty until createGlobalLogger fills it and
// keeps its text after destroyGlobalLogger.
QString g_logFilePath;

namespace {
// The comparison is strict: a file of exactly 9,999,999 bytes is still continued, and one of
// 10,000,000 bytes makes nextLogFileName start a new file.
const qint64 kLogFileSizeLimit = 9999999;

// The library's cryptography reports a failed start here: channels that run without
// their security must show in the product's log, never pass unseen.
void LogCryptographyProblem(const char* message) {
  // The reporter stays registered after the logger has been destroyed, so a missing logger is a
  // normal case here and the message goes to standard error instead.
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
  // A second call changes nothing, so several start-up paths may call this. To get a new logger
  // under another base name, destroyGlobalLogger has to run first.
  if (g_pLogger) return;
  g_pLogger = new CLogger(QStringLiteral("Global"), true, 3);
  if (!g_pLogger->init()) {
    printToConsole(QStringLiteral("ERROR :: Failed to initialize the global logger"), true);
    return;
  }
  // tempDirectory must be set by now, which initGlobalLogger sees to through getTempPath. Called
  // on its own with no path set, this would pick the current directory.
  g_logFilePath = nextLogFileName(tempDirectory().absolutePath(), baseName);
  g_pLogger->addLogFile(g_logFilePath, QStringLiteral("Quill Log"));
  // Registered last, when the logger and its file path both exist, so a problem reported from here
  // on is logged under a path that the logger knows.
  tarnsrv::crypto::SetStartupReporter(LogCryptographyProblem);
}

// Continues the newest log file or starts the next number. With base name "quill" and files 1, 2
// and 3, where quill_3.log holds 10,000,000 bytes, the result is quill_4.log; files 1 and 2 are
// removed and file 3 stays. Were quill_3.log smaller than the limit, its own name would come back
// and nothing would be removed. With no matching file the result is quill_1.log. The new file
// itself is not created here.
QString CGlobal::nextLogFileName(const QString& directory, const QString& baseName) {
  QDir dir(directory);
  QString name = baseName + QStringLiteral("_1.log");
  const QStringList listed = dir.entryList(QStringList() << baseName + QStringLiteral("_*.log"),
                                           QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
  if (!listed.isEmpty()) {
    static const QRegularExpression indexPattern(QStringLiteral("quill[service]*_(\\d+).log"));
    // Keyed by number, because the map's order then gives the true newest file: 10 sorts after 9,
    // while as text "quill_10.log" would come before "quill_9.log".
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
  // The null lets createGlobalLogger build a new logger later and sends LogCryptographyProblem to
  // standard error; the old pointer would point to freed memory.
  g_pLogger = nullptr;
}

void CGlobal::releaseGlobalLogger() { destroyGlobalLogger(); }

QString CGlobal::auditRecordGuid() { return QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"); }

// ---- message ids ----

int CGlobal::buildMessageId(qint32 code, QString& messageId) {
  // The literals around QUILL_VERSION_RELEASE are joined at compile time, so an id changes with
  // the release the program was built as. The result code is 0 for any input, since messageName's
  // answer is not examined.
  messageId = QStringLiteral("quill." QUILL_VERSION_RELEASE ".") + messageName(code);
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
    // Reached with a live child after a time-out. kill alone would leave a zombie, so the wait
    // collects the exit state; -1 sets no limit, as a process cannot ignore SIGKILL. Since this
    // runs when the caller's guard leaves scope, callers must read output and state before they
    // return.
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(-1);
    }
  }
};

// Merged makes the child's error text part of its standard output, in the order in which it was
// written; Separate keeps two buffers.
enum class ProcessMode { Separate, Merged };

// Starts the program, waits for its start and end; false when it did not start or
// did not finish in time. The guard keeps the process for the caller to read.
bool runToEnd(ProcessGuard& guard, const QString& workingDirectory, const QString& program,
              const QStringList& arguments, int timeoutMs, ProcessMode mode,
              const QByteArray* inputLine = nullptr) {
  QProcess& process = *guard.process;
  if (mode == ProcessMode::Merged) process.setProcessChannelMode(QProcess::MergedChannels);
  // An empty directory, as isProcessRunning passes, leaves the child in this process's own working
  // directory.
  process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments, QIODevice::ReadWrite);
  if (!process.waitForStarted(kStartWaitMs)) return false;
  if (inputLine) {
    // The added newline completes the line for a child that reads line by line. The result of the
    // wait is not used, since a child may end without reading its input; the state and exit status
    // further down decide.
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

// The output, error and exit code of a run that reached its end; false for one that did
// not, after the time-out message where the child is still running.
bool collectResult(ProcessGuard& guard, bool ranToEnd, int timeoutMs, QByteArray& output, QByteArray& error,
                   qint32& exitCode) {
  // Must run while the guard is alive, because the buffers and the state belong to its process. A
  // child that failed to start or was killed by a signal gives false without a time-out message,
  // and the output parameters keep their old values. A child that ended by itself gives true
  // whatever its exit code, so callers have to test exitCode too.
  if (!ranToEnd) {
    if (guard.process->state() != QProcess::NotRunning) logTimeout(timeoutMs);
    return false;
  }
  output = guard.process->readAllStandardOutput().trimmed();
  error = guard.process->readAllStandardError().trimmed();
  exitCode = guard.process->exitCode();
  return true;
}

const char* const kOrreryServiceNames[] = {"tarnorrery_service_x86", "orrery_service_x86",
                                           "tarnorrery_service_x64", "orrery_service_x64"};

}  // namespace

bool CGlobal::runProcessForOutput(const QString& workingDirectory, const QString& program,
                                  const QStringList& arguments, QByteArray& output, int timeoutMs) {
  ProcessGuard guard;
  // The exit code is not reported and the error text is dropped. True means only that the program
  // ran to its end, so callers judge the result by the output; on false, output is unchanged.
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
  const bool ran = runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate);
  return collectResult(guard, ran, timeoutMs, output, error, exitCode);
}

bool CGlobal::runOrrery(const QString& workingDirectory, const QString& program, const QStringList& arguments,
                        const QByteArray& inputLine, QByteArray& output, QByteArray& error, qint32& exitCode,
                        int timeoutMs, const QString& rootPath, bool newNaming) {
  ProcessGuard guard;
  if (!rootPath.isEmpty()) {
    // setProcessEnvironment replaces the whole inherited environment, so the copy starts from the
    // current one; otherwise the child would lose PATH and everything else. It has to happen
    // before runToEnd starts the process. Without a root path the child simply inherits the
    // environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(newNaming ? QStringLiteral("ORRERY_ROOT") : QStringLiteral("TARNORRERY_ROOT"),
                       rootPath);
    guard.process->setProcessEnvironment(environment);
  }
  const bool ran =
      runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate, &inputLine);
  return collectResult(guard, ran, timeoutMs, output, error, exitCode);
}

bool CGlobal::startDetachedProcess(const QString& workingDirectory, const QString& program,
                                   const QStringList& arguments, qint64& processId) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingDirectory);
  // A detached child outlives this call and its QProcess, so nobody would read its output; the
  // null device takes it. The answer tells whether the child was started, not how it ends, and
  // processId is the one handle the caller keeps.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached(&processId);
}

bool CGlobal::runShellCommand(const QString& commandLine, QByteArray& output) {
  QUILL_LOG(CLogger::Debug, QStringLiteral("exec command: %1").arg(commandLine), 0);
  ProcessGuard guard;
  QProcess& process = *guard.process;
  process.start(QStringLiteral("sh"), QStringList() << QStringLiteral("-c") << commandLine);
  // No separate wait for the start: this one call covers start and run, so both together have 30
  // seconds. A command still running then is logged as failed and killed by the guard.
  process.waitForFinished(kShellWaitMs);
  // All three tests are needed. A shell that never started is also "not running" with a normal
  // exit status, so without the first test it would pass for a finished command.
  if (process.error() == QProcess::FailedToStart || process.state() != QProcess::NotRunning ||
      process.exitStatus() != QProcess::NormalExit) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to exec %1.").arg(commandLine), 0);
    return false;
  }
  output = process.readAllStandardOutput().trimmed();
  // Empty output counts as failure even with exit code 0, so this method suits commands that must
  // print something. For a pipeline the shell returns the status of the last command; an earlier
  // one that failed shows up only through missing output.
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

// Splits a wait status into one small code. An exit with code 3 arrives as 768: the low seven bits
// are 0, and 768 >> 8 is 3. A child ended by signal 9 arrives as 9 and gives 9, so callers cannot
// tell that signal from exit code 9. The core-dump bit is masked off: 0x8b gives 11. For -1 the
// low bits are 0x7f, which gives 1 and so cannot look like success.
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
  // Callers receive the decoded code and compare it with 0; the raw status appears in the log
  // alone. system() blocks until the shell ends, so a command that hangs holds the calling thread.
  const int result = decodeSystemStatus(raw);
  if (log) QUILL_LOG(CLogger::Info, QStringLiteral("The operation return code is : (%1)").arg(result), 0);
  return result;
}

bool CGlobal::runCommandIntoFile(QString& commandLine, QByteArray& fileBytes, const QString& outputFile,
                                 const QStringList&, bool removeFile) {
  // The null device must not be unlinked: a process with enough rights would delete the device
  // node for the whole host.
  const bool removable = removeFile && outputFile != QLatin1String("/dev/null");
  // A leftover file is removed first, so that a command whose redirection fails is not answered
  // with the previous run's bytes.
  if (removable) QFile::remove(outputFile);
  // Changes the caller's string, which holds the full command with its redirection afterwards;
  // passing it in again would add a second one. In a list such as "a; b" the redirection binds to
  // b alone. The command's exit status is not reported: success here means that the output file
  // could be opened.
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
  // Nothing is special to the shell inside single quotes except the quote itself. Each one
  // therefore closes the string, adds an escaped quote and opens the string again: it's becomes
  // 'it'\''s'. An empty text becomes '' and still counts as one argument.
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool CGlobal::isProcessRunning(const QString& processName) {
  // The list comes through a pipe: a fixed list file would be shared by the service
  // and commands running at once.
  QByteArray list;
  if (!runProcessForOutput(QString(), QStringLiteral("ps"), QStringList(), list, kShellWaitMs)) return false;
  // The name is escaped, so a dot in it matches a dot and nothing else. It must end at a blank or
  // at the line's end: "foo" does not match "foobar". Nothing anchors the front, so "/usr/bin/foo"
  // matches, and so does "myfoo".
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
  // Both counts are cleared before the failure return, so the caller gets zeros rather than old
  // values when ps could not be run; the false answer tells this apart from "none running".
  serviceCount = 0;
  onDemandCount = 0;
  if (!listed) return false;
  for (const QByteArray& raw : list.split('\n')) {
    const QString line = QString::fromUtf8(raw).simplified();
    // The last occurrence is taken because the directories in front may hold the same word.
    // "/opt/quill/svc" leaves the tail "quill/svc", whose two parts count as a service. "quill -x"
    // has no slash, splits at the dash into "quill" and "x", and counts as on demand. A bare
    // "quill" counts as neither.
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

// One timer for the whole process. Whoever starts a stage starts it, and copyDirectory measures
// its time-out against it, so the time spent in the stage before the copy counts as well.
CGlobal::StageTimer CGlobal::stageTimer;

void CGlobal::StageTimer::start() { m_start = CGlobal::monotonicMilliseconds(); }

void CGlobal::StageTimer::restart() { start(); }

qint64 CGlobal::StageTimer::elapsed() const {
  // A timer for which isValid() is false reads 0, so a copy under such a timer does not run into
  // its time-out. Times come from the replaceable clock, so a clock that a test installs moves
  // them too.
  return isValid() ? CGlobal::monotonicMilliseconds() - m_start : 0;
}

namespace {

const int kCopyFileTries = 3;
// The pause comes between tries and not after the last one, so copyFile sleeps at most twice,
// 4,000 ms in all, before it gives up.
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
  // Stops at the first entry that cannot be removed. What went before stays deleted, so false
  // means a partly emptied directory and not an untouched one.
  for (const QString& name : filesOf(dir))
    if (!QFile::remove(dir.filePath(name))) return false;
  for (const QString& name : subDirectoriesOf(dir)) {
    const QString sub = dir.filePath(name);
    // Recursion goes through removeDirectoryTree, which calls removeContents for the level below
    // and then removes the emptied sub-directory. Deep trees therefore use two stack frames per
    // level.
    const bool removed = QFileInfo(sub).isSymLink() ? QFile::remove(sub) : CGlobal::removeDirectoryTree(sub);
    if (!removed) return false;
  }
  return true;
}

}  // namespace

// Returns 0 on success, when the caller owns the buffer and must release it with std::free, since
// it comes from calloc. On failure it returns 1, the buffer pointer is left as it was and nothing
// needs freeing.
int CGlobal::readFileToBuffer(const QString& path, char*& buffer, int& length) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Could not open the file %1").arg(path), 0);
    return 1;
  }
  // Closes the file on each of the many returns below, so a new early return needs no fclose of
  // its own.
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
  // The one extra byte stays zero from calloc, so text can be used as a C string directly. It also
  // makes an empty file work: n is 0, one byte is allocated, and the caller gets a valid buffer
  // with length 0.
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
  // Set before the check, so a short read leaves the number of bytes read in length although no
  // buffer is handed out. Test the return code, not the length.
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
  // Without this, Qt 5's text stream would decode by the current locale, and the same file would
  // read differently from host to host.
  in.setCodec("UTF-8");
  text = in.readAll();
  return true;
}

bool CGlobal::writeFile(const QString& text, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return false;
  // A zero character ends the text here. The file was already truncated by open, so when the write
  // fails its old content is gone and a partial text may remain.
  const int nul = text.indexOf(QChar(0));
  const QByteArray bytes = (nul < 0 ? text : text.left(nul)).toUtf8();
  // A short write (a full disk) is a failure, not a file to trust.
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  // Checked again after close, because closing can report an error that the write and the flush
  // did not.
  return written && file.error() == QFileDevice::NoError;
}

// True means failure: the file could not be opened, or no line was found. Lines are appended to
// what the caller passes in, so hand over an empty list; with old entries in it, the emptiness
// test at the end could not notice an empty file.
bool CGlobal::readLinesFromFile(const QString& path, QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Failed to open file [%1] in read only mode").arg(path), 0);
    return true;
  }
  QTextStream in(&file);
  while (!in.atEnd()) {
    // Trims the ends and turns each inner run of blanks or tabs into one blank. getCdromDrives
    // relies on this to split at single blanks. Lines that are blank afterwards are dropped, so
    // list positions are not line numbers.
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
  // Asking for the directory itself becomes ".", so mkpath creates that directory with its missing
  // parents. Both parameters are copies, and the edits here do not reach the caller.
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
  // A missing file counts as removed. exists() follows links and says false for a link whose
  // target is gone, so isSymLink is asked as well; otherwise such a link would stay behind while
  // the caller is told that it went.
  if (!info.exists() && !info.isSymLink()) return true;
  // Unlinking needs no rights on the file itself, so it is not made writable first.
  return QFile::remove(path);
}

bool CGlobal::copyFile(const QString& source, const QString& target, bool removeTarget) {
  if (!QFile::exists(source)) return false;
  // QFile::copy refuses to overwrite. With removeTarget false and the target already there, all
  // tries fail, and the caller waits through both pauses before it gets false.
  if (removeTarget) QFile::remove(target);
  for (int attempt = 1; attempt <= kCopyFileTries; ++attempt) {
    if (QFile::copy(source, target)) return true;
    if (attempt < kCopyFileTries) sleepMilliseconds(kCopyFileRetryMs);
  }
  return false;
}

bool CGlobal::removeDirectoryTree(const QString& path) {
  QDir dir(path);
  // The test for an empty path protects the working directory, which is what Qt makes of an empty
  // path: without it, everything there would be deleted. A missing directory answers false, unlike
  // removeFile, where a missing file is success.
  if (path.isEmpty() || !dir.exists()) return false;
  if (!removeContents(path)) return false;
  // A file the listings do not show (a name beginning with a dot) keeps the directory.
  if (filesOf(dir).isEmpty()) return dir.rmdir(dir.absolutePath());
  return true;
}

bool CGlobal::clearDirectory(const QString& path) {
  if (path.isEmpty() || !QDir(path).exists()) return false;
  // Empties the directory but keeps it, unlike removeDirectoryTree. Names beginning with a dot are
  // not listed, so they survive while the answer is still true.
  return removeContents(path);
}

bool CGlobal::removeOrreryTempDirectory(bool) {
  const QDir tmp(hostPath(QStringLiteral("/tmp")));
  // Nothing to remove counts as success. The test is needed because removeDirectoryTree answers
  // false for a missing directory.
  if (tmp.entryList({QStringLiteral("TARNORRERY")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) return true;
  return removeDirectoryTree(hostPath(QStringLiteral("/tmp/TARNORRERY")));
}

// Copies files first, then each sub-directory through a recursive call, and stops at the first
// failure without undoing anything. With removeSource each file is deleted right after its own
// copy, so a failure leaves the tree divided between source and target; the source directories
// stay in any case. A file that already exists in the target fails the copy, since QFile::copy
// does not overwrite.
bool CGlobal::copyDirectory(const QString& source, const QString& target, const QStringList& nameFilters,
                            bool recursive, bool ownerExecute, bool removeSource, const QStringList& exclusions,
                            int timeoutMs) {
  // 1. Source and target directories.
  QDir sourceDir(source);
  if (!sourceDir.exists()) return false;
  QDir targetDir(target);
  // mkdir creates one level and not missing parents, so the parent of the target has to exist. For
  // sub-directories it does, because the level above has just been created.
  if (!targetDir.exists() && !QDir().mkdir(target)) return false;

  // Every 10th file or sub-directory: log and stop when the time is up. A copy cut
  // short is not a complete copy, so it answers false.
  int handled = 0;
  auto timedOut = [&]() {
    // With no time-out the counter does not even move. Otherwise the clock is read at items 10, 20
    // and so on: 25 files give two checks, and a directory of 9 files gives none. Excluded files
    // count too.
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
        // Tried three times in a row without a pause, unlike copyFile, so a whole tree is not
        // slowed by sleeps.
        copied = QFile::copy(from, to);
        if (!copied)
          QUILL_LOG(CLogger::Info, QStringLiteral("File : %1 copy failed. Retrying the operation").arg(from), 0);
      }
      if (!copied) return false;
      QUILL_LOG(CLogger::Info, QStringLiteral("file succesfully copied"), 0);
      if (removeSource) QFile::remove(from);
      // Adds the owner's execute right to the rights that the copy already has; the others stay as
      // they were copied.
      if (ownerExecute) QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
    }
    if (timedOut()) return false;
  }

  // 3. The sub-directories, whole.
  if (recursive) {
    // Starts a new count, so sub-directories are checked at their own 10th and 20th, whatever
    // number of files came before.
    handled = 0;
    for (const QString& name : subDirectoriesOf(sourceDir)) {
      // The name filters and the flags go down, but the exclusions and the time-out do not. An
      // excluded name is therefore copied when it lies in a sub-directory, and a large
      // sub-directory runs to its end before the caller's level looks at the time again.
      if (!copyDirectory(source + '/' + name, target + '/' + name, nameFilters, true, ownerExecute, removeSource,
                         QStringList(), 0))
        return false;
      if (timedOut()) return false;
    }
  }
  return true;
}

// Adds to total and does not clear it, so the caller has to start it at zero. A directory whose
// name matches the filters adds its own entry size besides the files in it. The descent ignores
// the filters, so matching files inside non-matching directories are counted.
void CGlobal::listFilesRecursively(const QString& dir, const QStringList& nameFilters, qint64& total) {
  QDir d(dir);
  if (!d.exists()) return;
  for (const QFileInfo& entry : d.entryInfoList(nameFilters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
    total += entry.size();
  for (const QString& name : subDirectoriesOf(d)) listFilesRecursively(dir + '/' + name, nameFilters, total);
}

bool CGlobal::extractZipFile(const QString& zipPath, const QString& targetDir) {
  // extract() reports with the opposite sense, so its answer is turned round: true here means that
  // extract() returned false.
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
  // The text is built anew from scheme, mask and rest, so whatever stood in front of the scheme is
  // dropped, and a scheme written in capitals comes out in small letters.
  uri = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + CREDENTIALS_MASK + rest;
  // Must stay behind the rewrite: logging the incoming text would put the credentials into the log
  // file.
  QUILL_LOG(CLogger::Info, QStringLiteral("the masked uri is : %1").arg(uri), 0);
}

// Without a slash, lastIndexOf gives -1 and the whole text is returned. A path that ends in a
// slash gives an empty text.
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
    // "tarnorrery800_b12.txt" is cut at the first "_" to "tarnorrery800", which splits at "orrery"
    // into "tarn" and "800"; the second part is the version. The three question marks in the
    // listing pattern accept any three characters, so the part need not be a number.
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

namespace {

// Reads true until detectWave10Server has run, so code that asks isWave10Server earlier gets the
// answer for the newer servers.
bool g_wave10Server = true;

const char kEsxiName[] = "VMware ESXi";
// The PCI vendor and device id of the management controller's host interface, as
// "lspci -p" lists it on Wave10 and later servers.
const char kControllerPciPattern[] = "1f3a:0a10";
const char kVirtualMediaMountPoint[] = "/media/tarnquillvmediaiso";
const char kPidFile[] = "/var/run/quilld.pid";
const char kCdromInfoFile[] = "/proc/sys/dev/cdrom/info";
// Long enough for a slow host, short enough that a hung tool cannot stall a pass.
const int kHostToolTimeoutMs = 60000;
// The POSIX form of "no output": dash and ESXi's ash both read it the same way.
const char kQuiet[] = "> /dev/null 2>&1";

// Removes the (empty) mount point, then each parent that this leaves empty, stopping
// at the file system's root or the host root; true when the mount point is gone.
bool removeMountPoint(const QString& mountPoint) {
  QDir dir;
  // rmdir refuses a directory with anything in it, so this cannot delete the content of a medium
  // or a directory that something else uses.
  if (!dir.rmdir(mountPoint)) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(mountPoint), 0);
    return false;
  }
  const QString top = QDir::cleanPath(CGlobal::hostPath(QStringLiteral("/")));
  // After "/media/tarnquillvmediaiso" is gone, "/media" is tried and goes too if it is empty. The
  // length test then ends the loop at the root, and startsWith keeps it inside the host root.
  for (QString parent = QFileInfo(mountPoint).path(); parent.length() > top.length() && parent.startsWith(top);
       parent = QFileInfo(parent).path()) {
    if (!dir.rmdir(parent)) break;  // not empty: the parents above are not either
  }
  return true;
}

}  // namespace

void CGlobal::detectWave10Server() {
  g_wave10Server = false;
  const QString command =
      QStringLiteral("lspci -p | grep \"%1\" > /dev/null").arg(QLatin1String(kControllerPciPattern));
  // The shell returns the status of grep, the last command of the pipe: 0 when a line matched.
  // Where lspci is missing, grep gets no input and returns 1, so such a host counts as not Wave10.
  g_wave10Server = runSystemCommand(command, false) == 0;
}

bool CGlobal::isWave10Server() { return g_wave10Server; }

bool CGlobal::isVMwareESXi(QString& osName, QString& version) {
  // Set before anything is tested, so osName is filled even on a false answer. Callers have to go
  // by the return value.
  osName = QLatin1String(kEsxiName);
  // Read through a pipe: a fixed file in /tmp could be swapped for a link by anyone.
  QByteArray output;
  if (!runProcessForOutput(QString(), QStringLiteral("vmware"), {QStringLiteral("-v")}, output,
                           kHostToolTimeoutMs))
    return false;
  const QString text = QString::fromUtf8(output.constData());  // up to the first zero byte
  if (text.isEmpty()) return false;
  const QStringList parts = text.split(' ');
  // "VMware ESXi 7.0.3 build-1" splits into four words, and the third, "7.0.3", is the version.
  // Fewer than three words means that the output was something else, and version stays as it was.
  if (parts.size() <= 2) return false;
  version = parts.at(2);
  return true;
}

// True means that no component was chosen, and fileName then keeps its old value. Kind 1 tries the
// firmware rules first; other kinds go straight to the rule for a single zip.
bool CGlobal::findComponentFile(const QString& dir, QString& fileName, int kind) {
  // 1. The ESXi major version (0 when not ESXi).
  QString osName;
  QString version;
  // The first three characters are read as a number and cut to a whole one: "6.7.0" gives "6.7",
  // then 6. The 0 for a host that is not ESXi falls into the "6 or less" branch further down.
  const int major = isVMwareESXi(osName, version) ? static_cast<int>(version.left(3).toDouble()) : 0;

  // 2. The candidates, without the bundle's metadata.
  QStringList names = QDir(dir).entryList(
      {QStringLiteral("*.zip"), QStringLiteral("*.vmexe64"), QStringLiteral("*.vmexe")},
      QDir::Files | QDir::NoDotAndDotDot);
  // Taken out before the count. A bundle with one component zip would otherwise hold two zips, and
  // the rules that need exactly one would not apply.
  names.removeAll(QStringLiteral("metadata.zip"));

  // 3. How many names hold ".zip".
  auto wildcard = [](const char* pattern) { return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard); };
  const QRegExp anyZip = wildcard("*.zip");
  int zipCount = 0;
  for (const QString& n : names)
    if (anyZip.indexIn(n) >= 0) ++zipCount;
  auto firstWhole = [&names](const QRegExp& rx) {
    // Takes the first match in the order of the directory listing. exactMatch compares the whole
    // name, so "*.vmexe" does not pick "a.vmexe64".
    for (const QString& n : names)
      if (rx.exactMatch(n)) return n;
    return QString();
  };

  // 4. Firmware: the one VMware component zip, else the executable for this ESXi.
  QString chosen;
  if (kind == 1) {
    if (zipCount == 1) chosen = firstWhole(wildcard("*VMw.zip"));
    if (chosen.isEmpty()) chosen = firstWhole(wildcard(major <= 6 ? "*.vmexe" : "*.vmexe64"));
  }
  // 5.-6. Else the one zip.
  if (chosen.isEmpty() && zipCount == 1) chosen = firstWhole(wildcard("*.zip"));
  if (chosen.isEmpty()) {
    QUILL_LOG(CLogger::Error, QStringLiteral("No Firmware or Software component found"), 0);
    return true;
  }
  fileName = chosen;
  return false;
}

bool CGlobal::getLastBootTime(QDateTime& bootTime) {
  // 1.-2. The uptime, through a pipe rather than a file that the service and a
  //       command running at once would share.
  const QStringList words = {QStringLiteral("system"), QStringLiteral("stats"), QStringLiteral("uptime"),
                             QStringLiteral("get")};
  const QString command = QStringLiteral("esxcli ") + words.join(' ');
  QUILL_LOG(CLogger::Info, QStringLiteral("Executing the command %1").arg(command), 0);
  QByteArray output;
  QByteArray error;
  qint32 exitCode = -1;
  // runProcess answers true for a program that ended with an error code, so the exit code needs
  // its own test; starting it at -1 keeps an unset value from looking like success.
  if (!runProcess(QString(), QStringLiteral("esxcli"), words, output, error, exitCode, kHostToolTimeoutMs) ||
      exitCode != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("system call failed to execute %1 command").arg(command), 0);
    return false;
  }
  // 3.-4. Now minus the whole seconds of the uptime in microseconds.
  const QDateTime now = currentDateTime();
  // An uptime of 7200000000 microseconds gives 7200 seconds, so the boot time is two hours before
  // now. Output that is not a number, or an uptime below one second, gives 0: bootTime is then set
  // to now, and the answer is false.
  const qint64 seconds = QString::fromUtf8(output).trimmed().toLongLong() / 1000000;
  bootTime = now.addSecs(-seconds);
  return seconds > 0;
}

bool CGlobal::getFreeDiskSpace(const QString& path, quint64& bytes) {
  // 1. The fourth column of the second line of "df -P": available 1,024-byte blocks.
  const QString command = QStringLiteral("df -P %1 | sed -n 2p | awk '{print $4}'").arg(shellQuote(path));
  QByteArray output;
  if (!runShellCommand(command, output)) return false;
  // 2. A 64-bit count, so that 4 TiB and more free is not read as nothing.
  bool ok = false;
  const quint64 blocks = QString::fromUtf8(output).trimmed().toULongLong(&ok);
  // 4294967296 blocks give 4398046511104 bytes, which is 4 TiB. The limit is the largest block
  // count whose product still fits in 64 bits. A count that cannot be read, or lies above the
  // limit, is reported as 0 bytes while the method answers true, so 0 can also mean "unknown".
  bytes = (ok && blocks <= (~0ULL / 1024ULL)) ? blocks * 1024ULL : 0;
  QUILL_LOG(CLogger::Info, QStringLiteral("space available in bytes  is %1").arg(bytes), 0);
  return true;
}

bool CGlobal::isSelfUpdateAvailable(const QString& packagePath) {
  // 1. A settled answer stays until resetSelfUpdateCheck.
  if (selfUpdateCheckDone()) return selfUpdateAnswer();

  // 2. The bundle's version-build text, between "quill-" and ".linux", and its build.
  const QString name = lastPathComponent(packagePath);
  QString versionBuild;
  const int start = name.indexOf(QStringLiteral("quill-"));
  if (start >= 0) {
    // 6 is the length of "quill-". The name "quill-2.4.1-30.linux.x86_64.rpm" gives "2.4.1-30",
    // whose second part at the dash is build 30. A name without either mark leaves the text empty
    // and the build 0, so nothing can be settled later on.
    const int from = start + 6;
    const int end = name.indexOf(QStringLiteral(".linux"), from);
    if (end >= 0) versionBuild = name.mid(from, end - from);
  }
  const int availableBuild = versionBuild.section('-', 1, 1).toInt();
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Component version is %1 and available Build is %2").arg(versionBuild).arg(availableBuild),
            0);

  // 3.-4. The installed package's version and release.
  const QString command = QStringLiteral("rpm -q --qf '%{VERSION}\n%{RELEASE}\n' %1").arg(QStringLiteral("quill"));
  QByteArray output;
  int currentBuild = 0;
  bool known = false;
  if (!runShellCommand(command, output)) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to run the command %1").arg(command), 0);
  } else {
    const QStringList lines = QString::fromUtf8(output).split('\n');
    if (lines.size() >= 2) {
      // The release may carry a suffix: "28.el8" is cut at its first dot and gives 28. Text that
      // is not a number gives 0, which counts as unknown below.
      currentBuild = lines.at(1).section('.', 0, 0).toInt();
      QUILL_LOG(CLogger::Info,
                QStringLiteral("Current Component version is %1 and current Build is %2")
                    .arg(lines.at(0)).arg(currentBuild),
                0);
      known = true;
    }
  }

  // 5. Both builds known: a newer build of this very version.
  if (known && currentBuild > 0 && availableBuild > 0 && !versionBuild.isEmpty()) {
    // With package "2.4.1-30", installed build 28 and this program built as 2.4.1, the answer is
    // true. Build 30 installed, or a package of version 2.5.0, gives false. The version is
    // compared with the one compiled into this program, not with the one rpm reported. Either way
    // the answer is now settled.
    setSelfUpdateAnswer(currentBuild < availableBuild && isSameAsProductVersion(versionBuild));
    return selfUpdateAnswer();
  }
  // 6. Nothing settled: the next call asks again.
  QUILL_LOG(CLogger::Info, QStringLiteral("Could not detect the component build numbers"), 0);
  return selfUpdateAnswer();
}

bool CGlobal::isMiraDriverVibInstalled() {
  return runSystemCommand(QStringLiteral("esxcli software vib get -n mira %1").arg(QLatin1String(kQuiet)), true) == 0;
}

void CGlobal::getCdromDrives(QStringList& drives) {
  // The kernel's CD-ROM information.
  const QString infoFile = hostPath(QLatin1String(kCdromInfoFile));
  QStringList lines;
  // readLinesFromFile answers true on failure, so this leaves early with drives unchanged when the
  // kernel offers no such file.
  if (readLinesFromFile(infoFile, lines)) return;

  // The names on the "drive name:" line (its tabs already made single blanks).
  QUILL_LOG(CLogger::Info, QStringLiteral("Searching file [%1] contents").arg(infoFile), 0);
  for (const QString& line : lines) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Line %1").arg(line), 0);
    if (line.startsWith(QStringLiteral("drive name:"), Qt::CaseInsensitive)) {
      // The line "drive name: sr1 sr0" gives the part after the colon, trimmed and split into sr1
      // and sr0. The list replaces whatever the caller passed in.
      drives = line.section(':', 1, 1).trimmed().split(' ');
      break;
    }
  }
  // How many were found, for the support log.
  QUILL_LOG(CLogger::Info, QStringLiteral("Found [%1] number of CDROm devices").arg(drives.size()), 0);
}

bool CGlobal::isMiraVirtualMedia(const QString& drive, QString& devicePath) {
  // The drive's vendor and model.
  QStringList vendor;
  QStringList model;
  // Either file missing or empty ends the check with false. This also guarantees that both lists
  // hold at least one line, which first() below needs.
  if (readLinesFromFile(hostPath(QStringLiteral("/sys/block/%1/device/vendor").arg(drive)), vendor) ||
      readLinesFromFile(hostPath(QStringLiteral("/sys/block/%1/device/model").arg(drive)), model))
    return false;
  // Logged now, and once more below when the drive is not the controller's.
  const QString identity =
      QStringLiteral("CDROM device %1 vendor %2 model %3").arg(drive, vendor.join(' '), model.join(' '));
  QUILL_LOG(CLogger::Info, identity, 0);
  // The controller's virtual DVD-ROM.
  static const QStringList kVendors = {QStringLiteral("Tarn"), QStringLiteral("Tarnex"), QStringLiteral("Mira"),
                                       QStringLiteral("BMC")};
  // Whole names are compared in exact letter case. The blanks with which the kernel pads these
  // fields are gone already, because readLinesFromFile trims each line.
  if (kVendors.contains(vendor.first()) && model.first() == QLatin1String("Virtual DVD-ROM")) {
    // sr0 becomes /dev/sr0. The text is set for a matching drive alone and is the device path that
    // mountVirtualMedia takes.
    devicePath = QStringLiteral("%1%2%3").arg(QStringLiteral("/dev"), QStringLiteral("/"), drive);
    QUILL_LOG(CLogger::Info, QStringLiteral("Found Mira virtual media created device at %1").arg(devicePath), 0);
    return true;
  }
  // Some other drive: the error names what it is.
  QUILL_LOG(CLogger::Error, QStringLiteral("Mounted devices does not match Mira virtual media"), 0);
  QUILL_LOG(CLogger::Error, identity, 0);
  return false;
}

int CGlobal::mountVirtualMedia(const QString& devicePath) {
  // The mount point.
  const QString mountPoint = hostPath(QLatin1String(kVirtualMediaMountPoint));
  if (!QDir().mkpath(mountPoint)) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Creating path [%1] failed").arg(mountPoint), 0);
    return 1;
  }
  // Both paths quoted for the shell: the device name comes from the host's listing.
  const QString command = QStringLiteral("%1 %2 %3 %4")
                              .arg(QStringLiteral("mount"), shellQuote(devicePath), shellQuote(mountPoint),
                                   QLatin1String(kQuiet));
  QUILL_LOG(CLogger::Info, QStringLiteral("Mounting virtual media using command [%1]").arg(command), 0);
  const int status = runSystemCommand(command, true);
  // A failed mount leaves no mount point behind.
  if (status != 0) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Mount command failed with status [%1]").arg(status), 0);
    // Takes away the directory that was made above, and any parents this leaves empty. The method
    // still returns 0 afterwards; 1 is kept for a mount point that could not be created.
    removeMountPoint(mountPoint);
  }
  // The caller verifies the mount.
  return 0;
}

bool CGlobal::unmountVirtualMedia(const QString& path) {
  // The path quoted for the shell, as the mount had it.
  const QString command =
      QStringLiteral("%1 %2 %3").arg(QStringLiteral("umount"), shellQuote(path), QLatin1String(kQuiet));
  QUILL_LOG(CLogger::Info, QStringLiteral("Unmounting virtual media using command [%1]").arg(command), 0);
  const int status = runSystemCommand(command, true);
  QUILL_LOG(CLogger::Info, QStringLiteral("Unmount command returned %1").arg(status), 0);
  // The mount point goes only once nothing is mounted on it.
  if (status != 0) return false;
  // Removes the fixed mount point that mountVirtualMedia creates, whatever path the caller asked
  // to unmount. The answer is false as well when the unmount worked but the directory could not be
  // removed.
  return removeMountPoint(hostPath(QLatin1String(kVirtualMediaMountPoint)));
}

bool CGlobal::writeLinuxServicePidToFile() {
  QUILL_LOG(CLogger::Info, QStringLiteral("TarnTools: writeLinuxServicePidToFile\n"), 0);
  QFile file(hostPath(QLatin1String(kPidFile)));
  // Truncating matters because the number is written without a line end: 99 written over an old
  // 12345 would otherwise leave 99345.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid()));
  const bool written = file.write(pid) == pid.size() && file.flush();
  file.close();
  return written;
}

void CGlobal::deleteLinuxServicePidFile() {
  QUILL_LOG(CLogger::Info, QStringLiteral("TarnTools: deleteLinuxServicePidFile\n"), 0);
  QFile::remove(hostPath(QLatin1String(kPidFile)));
}

// ---- OpenSSL loading, AES and text encodings ----

// libcrypto is loaded at run time and never linked: these are our own declarations of
// the few entry points the AES and signature members call, with opaque objects.
namespace cglobal_openssl {

using VoidFn = void (*)();
using NewObjectFn = void* (*)();
using PemReadRsaFn = void* (*)(FILE*, void**, void*, void*);
using PkeyAssignFn = int (*)(void*, int, void*);
using DigestUpdateFn = int (*)(void*, const void*, size_t);
using DigestVerifyInitFn = int (*)(void*, void**, const void*, void*, void*);
using DigestInitFn = int (*)(void*, const void*, void*);
using DigestVerifyFinalFn = int (*)(void*, const unsigned char*, size_t);
using VerifyFinalFn = int (*)(void*, const unsigned char*, unsigned int, void*);
using CipherCtxInitFn = void (*)(void*);
using CipherInitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*);
using CipherUpdateFn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
using FreeFn = void (*)(void*);

// The process-wide entry-point table: written once by loadOpenSSL at start-up, read
// without a lock afterwards.
struct EntryPoints {
  // The library stays open for the life of the process once its table is in use, because all the
  // pointers below lead into it.
  void* handle = nullptr;
  void* aesSetDecryptKey = nullptr;
  void* aesSetEncryptKey = nullptr;
  void* aesCbcEncrypt = nullptr;
  NewObjectFn rsaNew = nullptr;
  PemReadRsaFn pemReadRsaPubkey = nullptr;
  PemReadRsaFn pemReadRsaPublicKey = nullptr;
  NewObjectFn pkeyNew = nullptr;
  PkeyAssignFn pkeyAssign = nullptr;
  NewObjectFn mdCtxCreate = nullptr;
  NewObjectFn sha512 = nullptr;
  DigestUpdateFn digestUpdate = nullptr;
  // There are two ways to verify: digestVerifyInit with digestVerifyFinal, or digestInit with
  // verifyFinal. resolveTable fills one pair and leaves the other null, and verifyHasSignature
  // chooses by testing for null.
  DigestVerifyInitFn digestVerifyInit = nullptr;
  DigestInitFn digestInit = nullptr;
  DigestVerifyFinalFn digestVerifyFinal = nullptr;
  VerifyFinalFn verifyFinal = nullptr;
  CipherCtxInitFn cipherCtxInit = nullptr;
  // Looked up only in libraries that lack EVP_CIPHER_CTX_init. While it is null, CipherContext
  // supplies the memory itself.
  NewObjectFn cipherCtxNew = nullptr;
  CipherInitFn encryptInit = nullptr;
  CipherInitFn decryptInit = nullptr;
  NewObjectFn aes256Cbc = nullptr;
  NewObjectFn aes128Cbc = nullptr;
  CipherUpdateFn encryptUpdate = nullptr;
  CipherUpdateFn decryptUpdate = nullptr;
  // Release functions, looked up beside the table so that every context and key
  // object is freed again; a library without them only leaks.
  FreeFn cipherCtxFree = nullptr;
  FreeFn cipherCtxCleanup = nullptr;
  FreeFn mdCtxFree = nullptr;
  FreeFn pkeyFree = nullptr;
  FreeFn rsaFree = nullptr;
};

EntryPoints g_table;

constexpr int kPkeyTypeRsa = 6;
constexpr int kAesBlock = 16;
// Context storage of our own for libraries that have no context constructor (1.0
// keeps the cipher context in the caller's memory); larger than any 1.0 layout.
constexpr size_t kOwnCipherContextSize = 1024;

// Macros are not bound to a namespace, so the version, console and lock code further down logs
// through these two as well.
#define SSL_LOG_INFO(message) QUILL_LOG(0, (message), 0)
#define SSL_LOG_ERROR(message) QUILL_LOG(2, (message), 0)

QString loaderError() {
  // dlerror also clears the stored error, so a second call for the same failure returns null, and
  // the text here is empty. Call this once for each failure.
  const char* text = dlerror();
  return QString::fromLocal8Bit(text != nullptr ? text : "");
}

template <typename Fn>
Fn lookUp(void* handle, const char* name) {
  // Drops any older error, so that a later loaderError speaks of this lookup. For the same reason
  // the text of an earlier failure has to be fetched before the next lookUp.
  dlerror();
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Called after `missing` was not found: says so, and looks up `alternative` instead;
// null, after an error naming `reported`, when that is missing too.
template <typename Fn>
Fn lookUpInstead(void* handle, const char* missing, const char* alternative, const char* reported) {
  // Fetches the error of the caller's failed lookup and must stay in front of the next lookUp,
  // which clears it.
  SSL_LOG_INFO(QStringLiteral("Unable to find symbol %1, [%2]").arg(QLatin1String(missing), loaderError()));
  SSL_LOG_INFO(QStringLiteral("Look for %1").arg(QLatin1String(alternative)));
  const Fn entry = lookUp<Fn>(handle, alternative);
  if (entry == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to find symbol %1, error is [%2]")
                      .arg(QLatin1String(reported), loaderError()));
  }
  return entry;
}

// The directories searched for libcrypto, in order. The last one is this host's
// multiarch library directory, where Debian keeps libcrypto.
QStringList libcryptoDirectories() {
  QStringList directories = {QStringLiteral("//usr//lib64"), QStringLiteral("//lib64")};
#ifdef QUILL_MULTIARCH_LIBDIR
  directories << QStringLiteral(QUILL_MULTIARCH_LIBDIR);
#endif
  return directories;
}

// Resolves every row into `t` for one opened library; false (after its message)
// when a required row is missing.
bool resolveTable(void* handle, EntryPoints& t) {
  struct Required {
    const char* name;
    void** slot;
  };
  // The rows without alternatives before the digest context, in table order.
  void* aesDecrypt = lookUp<void*>(handle, "AES_set_decrypt_key");
  if (aesDecrypt == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to find symbol AES_set_decrypt_key, error is : [%1]")
                      .arg(loaderError()));
    return false;
  }
  t.aesSetDecryptKey = aesDecrypt;
  const Required first[] = {
      {"AES_set_encrypt_key", &t.aesSetEncryptKey},
      {"AES_cbc_encrypt", &t.aesCbcEncrypt},
      {"RSA_new", reinterpret_cast<void**>(&t.rsaNew)},
      {"PEM_read_RSA_PUBKEY", reinterpret_cast<void**>(&t.pemReadRsaPubkey)},
      {"PEM_read_RSAPublicKey", reinterpret_cast<void**>(&t.pemReadRsaPublicKey)},
      {"EVP_PKEY_new", reinterpret_cast<void**>(&t.pkeyNew)},
      {"EVP_PKEY_assign", reinterpret_cast<void**>(&t.pkeyAssign)},
  };
  auto resolveRequired = [&](const Required& row) {
    *row.slot = lookUp<void*>(handle, row.name);
    if (*row.slot == nullptr) {
      SSL_LOG_ERROR(QStringLiteral("Unable to find symbol ") + QLatin1String(row.name) +
                    QStringLiteral(", error is [%1]").arg(loaderError()));
      return false;
    }
    return true;
  };
  for (const Required& row : first) {
    if (!resolveRequired(row)) return false;
  }

  // The old name for creating a digest context is tried first, then EVP_MD_CTX_new, which replaced
  // it in OpenSSL 1.1. Either one ends up in the same slot, so callers need not know which was
  // found.
  t.mdCtxCreate = lookUp<NewObjectFn>(handle, "EVP_MD_CTX_create");
  if (t.mdCtxCreate == nullptr) {
    t.mdCtxCreate =
        lookUpInstead<NewObjectFn>(handle, "EVP_MD_CTX_create", "EVP_MD_CTX_new", "EVP_MD_CTX_create");
    if (t.mdCtxCreate == nullptr) return false;
  }

  const Required digest[] = {
      {"EVP_sha512", reinterpret_cast<void**>(&t.sha512)},
      {"EVP_DigestUpdate", reinterpret_cast<void**>(&t.digestUpdate)},
  };
  for (const Required& row : digest) {
    if (!resolveRequired(row)) return false;
  }

  t.digestVerifyInit = lookUp<DigestVerifyInitFn>(handle, "EVP_DigestVerifyInit");
  const char* finalName = "EVP_DigestVerifyFinal";
  void* finalEntry = nullptr;
  // The final step has to match the start: libraries with EVP_DigestVerifyInit use
  // EVP_DigestVerifyFinal, others fall back to EVP_DigestInit_ex with EVP_VerifyFinal. The two
  // final functions take different arguments and so have slots of their own; finalEntry merely
  // lets one check cover both.
  if (t.digestVerifyInit != nullptr) {
    t.digestVerifyFinal = lookUp<DigestVerifyFinalFn>(handle, finalName);
    finalEntry = reinterpret_cast<void*>(t.digestVerifyFinal);
  } else {
    t.digestInit = lookUpInstead<DigestInitFn>(handle, "EVP_DigestVerifyInit", "EVP_DigestInit_ex",
                                               "EVP_DigestInit_ex");
    if (t.digestInit == nullptr) return false;
    finalName = "EVP_VerifyFinal";
    t.verifyFinal = lookUp<VerifyFinalFn>(handle, finalName);
    finalEntry = reinterpret_cast<void*>(t.verifyFinal);
  }
  if (finalEntry == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to find symbol %1, error is [%2]")
                      .arg(QLatin1String(finalName), loaderError()));
    return false;
  }

  t.cipherCtxInit = lookUp<CipherCtxInitFn>(handle, "EVP_CIPHER_CTX_init");
  if (t.cipherCtxInit == nullptr) {
    t.cipherCtxInit = lookUpInstead<CipherCtxInitFn>(handle, "EVP_CIPHER_CTX_init", "EVP_CIPHER_CTX_reset",
                                                     "EVP_CIPHER_CTX_init");
    if (t.cipherCtxInit == nullptr) return false;
    // Reached when the library offers the reset function instead of the init function. There the
    // context layout is hidden, and the library has to allocate it. A missing constructor is
    // logged but does not reject the library.
    t.cipherCtxNew = lookUp<NewObjectFn>(handle, "EVP_CIPHER_CTX_new");
    if (t.cipherCtxNew == nullptr) {
      SSL_LOG_INFO(QStringLiteral("Unable to find g_OpenSSL_fptr_EVP_CIPHER_CTX_new"));
    }
  }

  const Required cipher[] = {
      {"EVP_EncryptInit_ex", reinterpret_cast<void**>(&t.encryptInit)},
      {"EVP_DecryptInit_ex", reinterpret_cast<void**>(&t.decryptInit)},
      {"EVP_aes_256_cbc", reinterpret_cast<void**>(&t.aes256Cbc)},
      {"EVP_aes_128_cbc", reinterpret_cast<void**>(&t.aes128Cbc)},
      {"EVP_EncryptUpdate", reinterpret_cast<void**>(&t.encryptUpdate)},
      {"EVP_DecryptUpdate", reinterpret_cast<void**>(&t.decryptUpdate)},
  };
  for (const Required& row : cipher) {
    if (!resolveRequired(row)) return false;
  }

  // The release function has to match the origin of the context: one built by the library is freed
  // by it, while one in our own memory is just cleaned up and its memory released here.
  if (t.cipherCtxNew != nullptr) {
    t.cipherCtxFree = lookUp<FreeFn>(handle, "EVP_CIPHER_CTX_free");
  } else {
    t.cipherCtxCleanup = lookUp<FreeFn>(handle, "EVP_CIPHER_CTX_cleanup");
  }
  t.mdCtxFree = lookUp<FreeFn>(handle, "EVP_MD_CTX_free");
  if (t.mdCtxFree == nullptr) t.mdCtxFree = lookUp<FreeFn>(handle, "EVP_MD_CTX_destroy");
  t.pkeyFree = lookUp<FreeFn>(handle, "EVP_PKEY_free");
  t.rsaFree = lookUp<FreeFn>(handle, "RSA_free");
  return true;
}

// One cipher context for one buffer operation, released on every path.
class CipherContext {
 public:
  CipherContext() {
    if (g_table.cipherCtxNew != nullptr) {
      ctx_ = g_table.cipherCtxNew();
    } else {
      // Zeroed and allocated without exceptions; when memory runs out get() is null, and runCipher
      // gives up with false.
      own_.reset(new (std::nothrow) unsigned char[kOwnCipherContextSize]());
      ctx_ = own_.get();
    }
  }
  ~CipherContext() {
    if (ctx_ == nullptr) return;
    // own_ tells where the context came from. For our own memory the cleanup runs first and the
    // array goes afterwards, when the member is destroyed, so the library still finds the memory
    // in place.
    if (own_ == nullptr) {
      if (g_table.cipherCtxFree != nullptr) g_table.cipherCtxFree(ctx_);
    } else if (g_table.cipherCtxCleanup != nullptr) {
      g_table.cipherCtxCleanup(ctx_);
    }
  }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  void* get() const { return ctx_; }

 private:
  std::unique_ptr<unsigned char[]> own_;
  void* ctx_ = nullptr;
};

// The table's entry points that every cipher operation needs; logs the first
// missing one as the operation's failure.
bool cipherEntryPointsPresent(bool encrypt, bool aes256) {
  struct Need {
    bool present;
    const char* name;
  };
  const Need needs[] = {
      {g_table.cipherCtxInit != nullptr, "EVP_CIPHER_CTX_init"},
      {encrypt ? g_table.encryptInit != nullptr : g_table.decryptInit != nullptr,
       encrypt ? "EVP_EncryptInit_ex" : "EVP_DecryptInit_ex"},
      {aes256 ? g_table.aes256Cbc != nullptr : g_table.aes128Cbc != nullptr,
       aes256 ? "EVP_aes_256_cbc" : "EVP_aes_128_cbc"},
      {encrypt ? g_table.encryptUpdate != nullptr : g_table.decryptUpdate != nullptr,
       encrypt ? "EVP_EncryptUpdate" : "EVP_DecryptUpdate"},
  };
  // When loadOpenSSL has not succeeded, the table is still all null. This loop then turns a cipher
  // call into a logged false instead of a call through a null pointer.
  for (const Need& need : needs) {
    if (!need.present) {
      SSL_LOG_ERROR(QStringLiteral("OpenSSL ") + QLatin1String(need.name) +
                    QStringLiteral(" call failed"));
      return false;
    }
  }
  return true;
}

// Raw AES-CBC over a whole number of blocks with a zero IV: set-up, re-initialisation
// and one update; the library's own padding never reaches the result.
bool runCipher(bool encrypt, bool aes256, const QByteArray& key, const QByteArray& input,
               QByteArray& output) {
  output.clear();
  if (!cipherEntryPointsPresent(encrypt, aes256)) return false;
  const int keyBytes = aes256 ? 32 : 16;
  // A key text shorter than the cipher needs would make the library read past it.
  if (key.size() < keyBytes) return false;
  CipherContext context;
  if (context.get() == nullptr) return false;
  const unsigned char iv[kAesBlock] = {};
  const void* cipher = aes256 ? g_table.aes256Cbc() : g_table.aes128Cbc();
  CipherInitFn init = encrypt ? g_table.encryptInit : g_table.decryptInit;
  g_table.cipherCtxInit(context.get());
  const auto* keyData = reinterpret_cast<const unsigned char*>(key.constData());
  if (init(context.get(), cipher, nullptr, keyData, iv) != 1) return false;
  // The second call with null arguments keeps the cipher, key and IV already set and starts the
  // context afresh with them.
  if (init(context.get(), nullptr, nullptr, nullptr, nullptr) != 1) return false;

  // Decryption gets one spare block behind the cipher text: a library that holds the
  // last block back for its padding check then still hands out every block of ours.
  QByteArray in = input;
  if (!encrypt) in.append(QByteArray(kAesBlock, '\0'));
  // An update may write more than it was given when a block was pending, so the buffer has room to
  // spare. For 32 bytes of cipher text, in holds 48 and out 80.
  QByteArray out(in.size() + 2 * kAesBlock, '\0');
  int outLength = 0;
  CipherUpdateFn update = encrypt ? g_table.encryptUpdate : g_table.decryptUpdate;
  if (update(context.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength,
             reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1) {
    return false;
  }
  // Cuts the result to the size of the caller's input, which removes the decrypted spare block
  // where the library handed it out. No final call is made, so the library does not test any
  // padding; the callers judge it themselves.
  out.truncate(input.size());
  output = out;
  return true;
}

QByteArray keyBytes(const QByteArray& keyText, int digits) {
  // Two digits give one byte, so 64 digits are a 32-byte key and 32 digits a 16-byte one. A
  // shorter text gives fewer bytes, which runCipher refuses; digits beyond the limit are ignored.
  return CGlobal::hexDecode(keyText.left(digits));
}

// Checksum of the in-memory scramble; any fixed pair works, as scrambled texts never
// leave the process.
constexpr quint32 kScrambleSeed = 0x5A17C3E9u;
constexpr quint32 kScrambleMultiplier = 31u;

quint32 scrambleChecksum(const unsigned char* bytes, int length) {
  quint32 value = kScrambleSeed;
  // Each step multiplies the sum so far, so the order of the bytes matters and swapped letters are
  // noticed. The arithmetic is unsigned and wraps at 32 bits by definition.
  for (int i = 0; i < length; ++i) value = value * kScrambleMultiplier + bytes[i];
  return value;
}

// XORs bytes [0, count) walking backwards with the four key bytes.
void scrambleXor(unsigned char* bytes, int count, const unsigned char* key) {
  // With count 6, byte 5 takes key byte 0, byte 4 takes 1, byte 3 takes 2, byte 2 takes 3, byte 1
  // takes 0 again and byte 0 takes 1. XOR undoes itself, so the same call with the same count
  // scrambles and unscrambles.
  for (int j = 0; j < count; ++j) bytes[count - 1 - j] ^= key[j % 4];
}

// Value of a base64 character; 64 for '=', -1 outside the alphabet.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

}  // namespace cglobal_openssl

bool CGlobal::findLibcryptoCandidates(QStringList& candidates) {
  const QStringList filters = {QStringLiteral("libcrypto.so"), QStringLiteral("libcrypto.so.*")};
  QStringList names;
  for (const QString& directory : cglobal_openssl::libcryptoDirectories()) {
    QDir dir(hostPath(directory));
    // Keeps bare file names and not their directories. The same name found in two places is one
    // candidate, and dlopen later finds the file by the loader's own search order.
    names << dir.entryList(filters, QDir::Files);
  }
  names.removeDuplicates();
  // Plain character order, so libcrypto.so.10 sorts after libcrypto.so.1.1.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  candidates = names;
  // True means that nothing was found; the caller's list is replaced in either case.
  return candidates.isEmpty();
}

int CGlobal::loadOpenSSL() {
  using namespace cglobal_openssl;
  QStringList candidates;
  if (findLibcryptoCandidates(candidates)) {
    SSL_LOG_ERROR(QStringLiteral("Failed to locate libcrypto.so or libcrypto.so.* files on the system"));
    return 1;
  }
  // Walks from the end of the sorted list, so the greatest name comes first. Of libcrypto.so,
  // libcrypto.so.1.1, libcrypto.so.10 and libcrypto.so.3, the last is tried first and the plain
  // name last. A library that cannot be opened or lacks a required name is passed over.
  for (int i = candidates.size() - 1; i >= 0; --i) {
    const QString& name = candidates.at(i);
    void* handle = dlopen(name.toLocal8Bit().constData(), RTLD_LAZY);
    if (handle == nullptr) {
      SSL_LOG_ERROR(QStringLiteral("Failed opening library %1, error is [%2]").arg(name, loaderError()));
      continue;
    }
    // A new table for each candidate, so pointers from a library that was closed again cannot mix
    // with those of the next.
    EntryPoints table;
    if (!resolveTable(handle, table)) {
      if (dlclose(handle) != 0) {
        SSL_LOG_ERROR(QStringLiteral("dlclose call failed for library %1, error is : [%2]")
                          .arg(name, loaderError()));
      }
      continue;
    }
    table.handle = handle;
    // Published as a whole and only when complete, so the cipher and signature methods see either
    // an empty table or a usable one. The copy takes no lock; run this before other threads use
    // those methods.
    g_table = table;
    SSL_LOG_INFO(QStringLiteral("OpenSSL library %1 on the system is going to be used").arg(name));
    return 0;
  }
  return 1;
}

QByteArray CGlobal::hexEncode(const QByteArray& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  QByteArray digits(bytes.size() * 2, '\0');
  for (int i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes.at(i));
    digits[2 * i] = kDigits[b >> 4];
    digits[2 * i + 1] = kDigits[b & 0x0F];
  }
  return digits;
}

QByteArray CGlobal::hexDecode(const QByteArray& digits) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  // Has no error result. A character that is not a hex digit reads as 0 and an odd last digit is
  // dropped, so "1g5" becomes the single byte 0x10. Callers who need valid input have to check it
  // beforehand.
  QByteArray bytes(digits.size() / 2, '\0');
  for (int i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((value(digits.at(2 * i)) << 4) | value(digits.at(2 * i + 1)));
  }
  return bytes;
}

bool CGlobal::aes128EncryptBuffer(const QByteArray& data, const QByteArray& keyText,
                                  QByteArray& out) {
  out.clear();
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 32);
  if (key.isEmpty()) return false;
  const int n = data.size();
  // The outer remainder turns a full block of padding into none: 20 bytes give 12 and 16 bytes
  // give 0.
  const int p = (16 - n % 16) % 16;
  // A leading block is put in front, each of its bytes holding the pad count. With 20 bytes of
  // data the cipher gets 16 + 20 + 12 = 48 bytes. aes128DecryptBuffer drops this block again, so
  // the two layouts must change together.
  QByteArray framed(16, static_cast<char>(p));
  framed.append(data);
  framed.append(QByteArray(p, static_cast<char>(p)));
  return cglobal_openssl::runCipher(true, false, key, framed, out);
}

bool CGlobal::aes256EncryptBuffer(const QByteArray& data, const QByteArray& keyText,
                                  QByteArray& out) {
  out.clear();
  if (data.isNull()) return false;
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 64);
  if (key.isEmpty()) return false;
  const int n = data.size();
  // Pads to 32 bytes although the cipher's block is 16: 40 bytes of data get 24 pad bytes and
  // become 64. No leading block is added here, unlike in the 128-bit format, so the two formats
  // cannot be read by each other's methods.
  const int p = (32 - n % 32) % 32;
  QByteArray framed = data;
  framed.append(QByteArray(p, static_cast<char>(p)));
  return cglobal_openssl::runCipher(true, true, key, framed, out);
}

bool CGlobal::aes256DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText,
                                  QByteArray& out, int expectedLength) {
  out.clear();
  if (cipher.isEmpty() || cipher.size() % 32 != 0) return false;
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 64);
  if (key.isEmpty()) return false;
  QByteArray plain;
  if (!cglobal_openssl::runCipher(false, true, key, cipher, plain)) return false;
  // Aligned data is stored without padding, so a last byte of 1 to 31 alone does not
  // prove padding: a plaintext of the length the caller stored stays whole, and
  // otherwise every pad byte must hold the pad count.
  if (expectedLength <= 0 || plain.size() != expectedLength) {
    const int last = static_cast<unsigned char>(plain.at(plain.size() - 1));
    if (last >= 1 && last <= 31) {
      const QByteArray tail = plain.right(last);
      if (tail == QByteArray(last, static_cast<char>(last))) plain.chop(last);
    }
  }
  out = plain;
  return true;
}

bool CGlobal::aes128DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText,
                                  QByteArray& out) {
  out.clear();
  if (cipher.isEmpty() || cipher.size() % 16 != 0) return false;
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 32);
  if (key.isEmpty()) return false;
  QByteArray plain;
  if (!cglobal_openssl::runCipher(false, false, key, cipher, plain)) return false;
  // Removes the leading block that the encryption added. A cipher text of 48 bytes leaves 32, and
  // a matching tail of 12 bytes with the value 12 brings back the original 20.
  plain.remove(0, 16);
  if (!plain.isEmpty()) {
    const int last = static_cast<unsigned char>(plain.at(plain.size() - 1));
    if (last >= 1 && last <= 15 && last <= plain.size() &&
        plain.right(last) == QByteArray(last, static_cast<char>(last))) {
      plain.chop(last);
    }
  }
  out = plain;
  return true;
}

bool CGlobal::encryptToHex(const QString& text, const QString& keyText, QString& out,
                           bool inputIsHex) {
  // With inputIsHex the text stands for bytes, two digits each, and binary data can be encrypted;
  // decryptFromHex gives the same digits back when outputAsHex is set. The key text is hex in both
  // cases. On failure out is left unchanged.
  const QByteArray input = inputIsHex ? hexDecode(text.toUtf8()) : text.toUtf8();
  QByteArray cipher;
  // A null buffer means no data; an empty text still encrypts (to one pad block).
  if (!aes256EncryptBuffer(input.isNull() ? QByteArray("") : input, keyText.toUtf8(), cipher)) {
    SSL_LOG_INFO(QStringLiteral("Encryption failed"));
    return false;
  }
  const QByteArray hex = hexEncode(cipher);
  if (hex.isEmpty()) {
    SSL_LOG_ERROR(QStringLiteral("Failure while hex encoding the data"));
    return false;
  }
  out = QString::fromLatin1(hex);
  return true;
}

bool CGlobal::decryptFromHex(const QString& hexText, const QString& keyText, QString& out,
                             bool outputAsHex, int expectedLength) {
  const QByteArray cipher = hexDecode(hexText.toUtf8());
  if (cipher.isEmpty()) {
    SSL_LOG_ERROR(QStringLiteral("Failure while hex decoding the data"));
    return false;
  }
  QByteArray plain;
  if (!aes256DecryptBuffer(cipher, keyText.toUtf8(), plain, expectedLength)) {
    SSL_LOG_INFO(QStringLiteral("Decryption failed."));
    return false;
  }
  if (outputAsHex) {
    const QByteArray hex = hexEncode(plain);
    if (hex.isEmpty()) {
      SSL_LOG_INFO(QStringLiteral("Encoding data failed"));
      return false;
    }
    out = QString::fromLatin1(hex);
  } else {
    // Plain text ends at its first zero byte. Data that may hold zero bytes has to be asked for
    // with outputAsHex, or the rest of it is lost.
    const int zero = plain.indexOf('\0');
    out = QString::fromUtf8(zero >= 0 ? plain.left(zero) : plain);
  }
  return true;
}

int CGlobal::encryptAes128(const QString& text, QString& outHex, const QString& keyText) {
  if (keyText.isEmpty()) return 1;
  QByteArray cipher;
  // Text goes in as Latin-1 here but as UTF-8 in encryptToHex: "é" is the single byte E9 here and
  // the two bytes C3 A9 there, so the two methods do not treat the same text as the same data. The
  // result code is 0 for success, where the methods around it answer with bool.
  if (!aes128EncryptBuffer(text.toLatin1(), keyText.toLatin1(), cipher)) {
    SSL_LOG_INFO(QStringLiteral("Data encryption failed"));
    return 1;
  }
  if (cipher.size() <= 0 || cipher.size() % 16 != 0) {
    SSL_LOG_INFO(QStringLiteral("Encrypted data size %1").arg(cipher.size()));
    SSL_LOG_ERROR(QStringLiteral("Data encryption success but either empty string is returned or "
                                 "return string size is not multiple of 16"));
    return 1;
  }
  SSL_LOG_INFO(QStringLiteral("Data encryption success return buffer size is %1").arg(cipher.size()));
  const QByteArray hex = hexEncode(cipher);
  if (hex.isEmpty()) {
    SSL_LOG_INFO(QStringLiteral("Memory allocation failed"));
    return 1;
  }
  outHex = QString::fromLatin1(hex);
  return 0;
}

int CGlobal::randomNonZeroByte() {
  int value = 0;
  // Returns the whole random number, of which the caller keeps the low byte: 256 is drawn again
  // because that byte is 0, while 257 passes and gives 1. A zero key byte would leave the text
  // bytes it is combined with unchanged.
  do {
    value = std::rand();
  } while ((value & 0xFF) == 0);
  return value;
}

int CGlobal::base64Encode(char* out, size_t capacity, size_t& outLength,
                          const unsigned char* data, size_t dataLength) {
  // Four characters for each started group of three bytes, and one for the closing zero: 5 bytes
  // need 4 * 2 + 1 = 9. A call with a null buffer is the way to ask for this size; it returns -1
  // and sets outLength, which base64EncodeAlloc uses.
  const size_t needed = 4 * ((dataLength + 2) / 3) + 1;
  if (out == nullptr || capacity < needed) {
    outLength = needed;
    return -1;
  }
  outLength = tarnsrv::Base64EncodeInto(out, data, dataLength);
  return 0;
}

int CGlobal::base64Decode(unsigned char* out, size_t capacity, size_t& outLength,
                          const char* text, size_t textLength) {
  return tarnsrv::Base64Decode(out, capacity, &outLength, text, textLength);
}

QByteArray CGlobal::base64EncodeAlloc(const unsigned char* data, size_t length,
                                      const char* prefix) {
  if (data == nullptr || length == 0) return QByteArray();
  size_t needed = 0;
  base64Encode(nullptr, 0, needed, data, length);
  QByteArray encoded(static_cast<int>(needed), '\0');
  size_t written = 0;
  if (base64Encode(encoded.data(), needed, written, data, length) != 0) return QByteArray();
  // The size asked for includes the closing zero, so the array is cut to the length the encoder
  // reported before the prefix is put in front.
  encoded.truncate(static_cast<int>(written));
  return prefix != nullptr ? QByteArray(prefix) + encoded : encoded;
}

QByteArray CGlobal::base64DecodeAlloc(const char* text, size_t length) {
  if (text == nullptr) return QByteArray();
  size_t needed = 0;
  const int sized = base64Decode(nullptr, 0, needed, text, length);
  // The sizing call has no buffer, so its status may well be an error although the size is right;
  // the size decides. An empty result stands for bad input as well as for no data, and callers
  // cannot tell the two apart.
  if ((sized != 0 && needed == 0) || needed == 0) return QByteArray();
  QByteArray decoded(static_cast<int>(needed), '\0');
  size_t written = 0;
  if (base64Decode(reinterpret_cast<unsigned char*>(decoded.data()), needed, written, text,
                   length) != 0) {
    return QByteArray();
  }
  decoded.truncate(static_cast<int>(written));
  return decoded;
}

QByteArray CGlobal::scrambleText(const char* text) {
  if (text == nullptr || text[0] == '\0') return QByteArray();
  const int length = static_cast<int>(std::strlen(text));
  // The block holds the text, then a 4-byte checksum, then 4 key bytes. For "abc" that is 11
  // bytes: text at 0 to 2, checksum at 3 to 6 and key at 7 to 10. The XOR covers the first 7 and
  // leaves the key readable, since unscrambleText needs it. Encoded, this makes 16 characters.
  QByteArray block(length + 8, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(bytes, text, length);
  const quint32 checksum = cglobal_openssl::scrambleChecksum(bytes, length);
  for (int i = 0; i < 4; ++i) bytes[length + i] = static_cast<unsigned char>(checksum >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[length + 4 + i] = static_cast<unsigned char>(randomNonZeroByte());
  cglobal_openssl::scrambleXor(bytes, length + 4, bytes + length + 4);
  QByteArray result = base64EncodeAlloc(bytes, block.size());
  // Overwrites the working copy once the encoded result exists; doing it earlier would encode
  // zeros.
  block.fill('\0');
  return result;
}

QByteArray CGlobal::unscrambleText(const char* scrambled) {
  if (scrambled == nullptr) return QByteArray();
  QByteArray block = base64DecodeAlloc(scrambled, std::strlen(scrambled));
  // Eight bytes are the checksum and the key alone, so anything shorter cannot come from
  // scrambleText, and the offsets below would fall before the start of the block.
  if (block.size() < 8) return QByteArray();
  const int a = block.size();
  auto* bytes = reinterpret_cast<unsigned char*>(block.data());
  // Undoes the XOR over text and checksum with the key from the last four bytes. For 11 bytes that
  // is 7 bytes with the key at 7, after which the checksum stands at 3, lowest byte first.
  cglobal_openssl::scrambleXor(bytes, a - 4, bytes + a - 4);
  quint32 stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<quint32>(bytes[a - 8 + i]) << (8 * i);
  std::memset(bytes + a - 8, 0, 8);
  // A text that was altered or did not come from scrambleText fails here and gives an empty
  // result, after the decoded bytes have been overwritten.
  if (cglobal_openssl::scrambleChecksum(bytes, a - 8) != stored) {
    block.fill('\0');
    return QByteArray();
  }
  block.truncate(a - 8);
  return block;
}

// ---- signature verification ----

namespace cglobal_signature {

using namespace cglobal_openssl;

const char kMarker[] = "TARNIMAGE";  // followed by one zero byte in the file
// Nine letters and the zero byte that ends the array, so the marker can be taken from kMarker with
// this length.
constexpr int kMarkerLength = 10;
constexpr int kReadPiece = 16384;

// The OpenSSL objects of one verification, released on every path.
struct VerifyObjects {
  void* rsa = nullptr;   // owned until assigned to the key
  void* pkey = nullptr;
  void* mdCtx = nullptr;
  ~VerifyObjects() {
    if (mdCtx != nullptr && g_table.mdCtxFree != nullptr) g_table.mdCtxFree(mdCtx);
    if (pkey != nullptr && g_table.pkeyFree != nullptr) g_table.pkeyFree(pkey);
    if (rsa != nullptr && g_table.rsaFree != nullptr) g_table.rsaFree(rsa);
  }
};

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool entryPointsPresent(bool subjectPublicKeyInfo) {
  struct Need {
    bool present;
    const char* message;
  };
  // Only the key reader for the requested format has to be present; the other one counts as
  // satisfied. For the two verify paths either function will do. After a loadOpenSSL that did not
  // succeed, the first row already ends the verification with false.
  const Need needs[] = {
      {g_table.rsaNew != nullptr, "OpenSSL RSA_new function pointer is  NULL"},
      {!subjectPublicKeyInfo || g_table.pemReadRsaPubkey != nullptr,
       "OpenSSL PEM_read_RSA_PUBKEY function pointer is  NULL"},
      {subjectPublicKeyInfo || g_table.pemReadRsaPublicKey != nullptr,
       "OpenSSL PEM_read_RSAPublicKey function pointer is  NULL"},
      {g_table.pkeyNew != nullptr, "OpenSSL EVP_PKEY_new function pointer is NULL"},
      {g_table.pkeyAssign != nullptr, "OpenSSL EVP_PKEY_assign function pointer is NULL"},
      {g_table.mdCtxCreate != nullptr, "OpenSSL EVP_MD_CTX_create function pointer is NULL"},
      {g_table.sha512 != nullptr, "OpenSSL EVP_sha512 function pointer is NULL"},
      {g_table.digestVerifyInit != nullptr || g_table.digestInit != nullptr,
       "OpenSSL EVP_DigestVerifyInit function pointer is NULL"},
      {g_table.digestUpdate != nullptr, "OpenSSL EVP_DigestUpdate function pointer is NULL"},
      {g_table.digestVerifyFinal != nullptr || g_table.verifyFinal != nullptr,
       "OpenSSL EVP_DigestVerifyFinal function pointer is NULL"},
  };
  for (const Need& need : needs) {
    if (!need.present) {
      SSL_LOG_ERROR(QLatin1String(need.message));
      return false;
    }
  }
  return true;
}

bool hash(void* mdCtx, const char* data, size_t length) {
  if (length == 0) return true;
  if (g_table.digestUpdate(mdCtx, data, length) != 1) {
    SSL_LOG_ERROR(QStringLiteral("Failed to hash the data"));
    return false;
  }
  return true;
}

// Reads the signature file, keeping its header and hashing the marker and image as
// they arrive. The marker is looked for across piece boundaries.
bool hashSignatureImage(QFile& file, void* mdCtx, QByteArray& header) {
  const QByteArray marker(kMarker, kMarkerLength);
  bool found = false;
  int searchFrom = 0;
  QByteArray piece(kReadPiece, '\0');
  for (;;) {
    const qint64 got = file.read(piece.data(), piece.size());
    if (got <= 0) break;
    if (found) {
      if (!hash(mdCtx, piece.constData(), static_cast<size_t>(got))) return false;
      continue;
    }
    header.append(piece.constData(), static_cast<int>(got));
    const int at = header.indexOf(marker, searchFrom);
    if (at < 0) {
      // The last 9 bytes are searched again with the next piece, since a 10-byte marker may begin
      // there. After a first piece of 16,384 bytes the search goes on at 16,375, which finds a
      // split marker without scanning the whole header again.
      searchFrom = std::max(0, header.size() - kMarkerLength + 1);
      continue;
    }
    found = true;
    // Hashes from the marker itself to the end of what has been read; later pieces are hashed as
    // they come. This has to happen before the truncate, which cuts these bytes off and leaves the
    // text in front of the marker for signatureBytes.
    if (!hash(mdCtx, header.constData() + at, static_cast<size_t>(header.size() - at))) return false;
    header.truncate(at);
  }
  return true;
}

// The base64 signature between "Signature: " and the line end before the last
// "Fingerprint Length"; characters outside the alphabet are skipped.
QByteArray signatureBytes(const QByteArray& header) {
  const QByteArray startTag("Signature: ");
  const int start = header.indexOf(startTag);
  const int end = header.lastIndexOf("Fingerprint Length");
  if (start < 0 || end < 0) return QByteArray();
  const int from = start + startTag.size();
  // Position end - 1 is the line end in front of "Fingerprint Length", and the loop stops before
  // it. Line breaks inside the signature are passed over by base64Value, while "=" has the value
  // 64 and is kept.
  const int to = end - 1;
  if (to <= from) return QByteArray();
  QByteArray text;
  for (int i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(header.at(i));
    if (base64Value(c) >= 0) text.append(static_cast<char>(c));
  }
  return CGlobal::base64DecodeAlloc(text.constData(), static_cast<size_t>(text.size()));
}

}  // namespace cglobal_signature

bool CGlobal::verifyHasSignature(const QString& fileToVerify, const QString& signatureFile,
                                 const QString& keyFile, bool keyIsSubjectPublicKeyInfo) {
  using namespace cglobal_signature;
  SSL_LOG_INFO(QStringLiteral("Inside verifyHasSignature: filetobeverified=[%1], compSigpath=[%2]")
                   .arg(fileToVerify, signatureFile));
  if (!entryPointsPresent(keyIsSubjectPublicKeyInfo)) return false;

  VerifyObjects objects;
  objects.rsa = g_table.rsaNew();
  if (objects.rsa == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to initialize RSA structure"));
    return false;
  }
  {
    FilePtr key(std::fopen(keyFile.toLatin1().constData(), "rb"));
    if (key == nullptr) {
      SSL_LOG_ERROR(QStringLiteral("Unable to find MIRA.rsa public key file"));
      return false;
    }
    // A key that cannot be read leaves the RSA object empty; the final step fails.
    PemReadRsaFn read = keyIsSubjectPublicKeyInfo ? g_table.pemReadRsaPubkey : g_table.pemReadRsaPublicKey;
    read(key.get(), &objects.rsa, nullptr, nullptr);
  }
  objects.pkey = g_table.pkeyNew();
  if (objects.pkey == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to initialize EVP_PKEY structure"));
    return false;
  }
  // After success the key object owns the RSA object and frees it with itself; clearing our
  // pointer prevents a second release. After a failure the pointer stays set, and the destructor
  // of VerifyObjects releases it.
  if (g_table.pkeyAssign(objects.pkey, kPkeyTypeRsa, objects.rsa) == 1) objects.rsa = nullptr;
  objects.mdCtx = g_table.mdCtxCreate();
  if (objects.mdCtx == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to initialize EVP context"));
    return false;
  }
  // With digestVerifyInit the public key is bound to the context here. On the other path the
  // context only hashes, and the key comes in at verifyFinal.
  const int initialised =
      g_table.digestVerifyInit != nullptr
          ? g_table.digestVerifyInit(objects.mdCtx, nullptr, g_table.sha512(), nullptr, objects.pkey)
          : g_table.digestInit(objects.mdCtx, g_table.sha512(), nullptr);
  if (initialised != 1) {
    SSL_LOG_ERROR(QStringLiteral("Verify init mdctx failed"));
    return false;
  }

  QFile signature(signatureFile);
  if (!signature.open(QIODevice::ReadOnly)) {
    SSL_LOG_ERROR(QStringLiteral("Error opening the hash signature file at %1").arg(signatureFile));
    return false;
  }
  QByteArray header;
  // The order is part of the signed data: first the marker and image from the signature file, then
  // the target file. Hashing them the other way round would make each valid signature fail.
  if (!hashSignatureImage(signature, objects.mdCtx, header)) return false;
  signature.close();

  // The signature covers the whole file, read in fixed pieces and hashed as read.
  QFile target(fileToVerify);
  if (!target.open(QIODevice::ReadOnly)) {
    SSL_LOG_ERROR(QStringLiteral("Error in opening %1").arg(fileToVerify));
    return false;
  }
  QByteArray piece(kReadPiece, '\0');
  for (;;) {
    const qint64 got = target.read(piece.data(), piece.size());
    if (got < 0) {
      SSL_LOG_ERROR(QStringLiteral("Error in opening %1").arg(fileToVerify));
      return false;
    }
    if (got == 0) break;
    if (!hash(objects.mdCtx, piece.constData(), static_cast<size_t>(got))) return false;
  }

  const QByteArray sig = signatureBytes(header);
  const auto* sigData = reinterpret_cast<const unsigned char*>(sig.constData());
  // These functions return 1 for a valid signature, 0 for a wrong one and may return a negative
  // number on an error, so the test is for exactly 1. Treating the result as a truth value would
  // accept errors.
  if (g_table.digestVerifyFinal != nullptr) {
    if (g_table.digestVerifyFinal(objects.mdCtx, sigData, static_cast<size_t>(sig.size())) != 1) {
      SSL_LOG_ERROR(QStringLiteral("EVP_DigestVerifyFinal failure"));
      return false;
    }
  } else if (g_table.verifyFinal(objects.mdCtx, sigData, static_cast<unsigned>(sig.size()),
                                 objects.pkey) != 1) {
    SSL_LOG_ERROR(QStringLiteral("EVP_VerifyFinal failure"));
    return false;
  }
  return true;
}

// ---- versions, console input and start-up services ----

namespace cglobal_versions {

constexpr int kProductMajor = QUILL_VERSION_MAJOR;
constexpr int kProductMinor = QUILL_VERSION_MINOR;
constexpr int kProductSubVersion = QUILL_VERSION_PATCH;

struct Version {
  int major = 0;
  int minor = 0;
  int subVersion = 0;
};

// major.minor.sub[-build]; a missing or non-numeric field reads 0.
Version parseVersion(const QString& text) {
  const QStringList fields = text.split(QLatin1Char('.'));
  auto field = [&](int index) {
    if (index >= fields.size()) return 0;
    QString value = fields.at(index);
    // The build is cut from the third field alone: "2.10.3-45" gives 2, 10 and 3. In "2.4-1" the
    // second field is "4-1", which is not a number and reads 0. Fields are compared as numbers, so
    // 2.10 is newer than 2.9.
    if (index == 2) value = value.section(QLatin1Char('-'), 0, 0);
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    return ok ? number : 0;
  };
  return Version{field(0), field(1), field(2)};
}

// Restores the terminal settings of standard input when it leaves scope.
class RawConsole {
 public:
  RawConsole() {
    // Fails when standard input is a pipe or a file. active_ then stays false, the destructor
    // leaves the input alone, and characters are read just the same.
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    // Without ICANON each byte arrives at once instead of after Enter, and without ECHO the
    // terminal shows nothing by itself. ISIG is left on, so Ctrl+C still interrupts. The two
    // settings below make read wait for one byte without a time limit.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawConsole() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

void writeOut(const char* bytes, size_t length) {
  std::fwrite(bytes, 1, length, stdout);
  std::fflush(stdout);
}

}  // namespace cglobal_versions

bool CGlobal::isNewerThanProductVersion(const QString& version) {
  using namespace cglobal_versions;
  const Version v = parseVersion(version);
  SSL_LOG_INFO(QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(v.major).arg(v.minor).arg(v.subVersion));
  // The first field that differs decides. Were the product 2.4.1, then 2.5.0 and 3.0.0 would be
  // newer, while 2.4.1 and 1.9.9 would not. The build number plays no part.
  if (v.major != kProductMajor) return v.major > kProductMajor;
  if (v.minor != kProductMinor) return v.minor > kProductMinor;
  return v.subVersion > kProductSubVersion;
}

bool CGlobal::isSameAsProductVersion(const QString& version) {
  using namespace cglobal_versions;
  const Version v = parseVersion(version);
  return v.major == kProductMajor && v.minor == kProductMinor && v.subVersion == kProductSubVersion;
}

int CGlobal::readConsoleChar() {
  // The raw mode lasts for this one character and is undone on return, so the terminal is in its
  // normal state between two calls, even when the caller stops halfway through a line.
  cglobal_versions::RawConsole raw;
  unsigned char c = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    // c is unsigned, so the byte 0xFF comes back as 255 and cannot be mistaken for the -1 that
    // stands for the end of input or an error. A read interrupted by a signal is repeated.
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

QString CGlobal::readConsoleLine(const QString& prompt, bool echo) {
  using cglobal_versions::writeOut;
  printToConsole(prompt, true);
  QByteArray line;
  for (;;) {
    const int c = readConsoleChar();
    // The end of the input ends the line as Enter does, so callers cannot tell an empty line from
    // a closed input.
    if (c < 0 || c == '\n') break;
    if (c == 127) {
      // The delete code terminals send for backspace.
      if (!line.isEmpty()) {
        line.chop(1);
        // Steps back, writes a blank over the character and steps back again. The terminal does
        // not echo in raw mode, so this method draws all visible changes itself.
        if (echo) writeOut("\b \b", 3);
      }
      continue;
    }
    line.append(static_cast<char>(c));
    if (echo) {
      const char out = static_cast<char>(c);
      writeOut(&out, 1);
    }
  }
  // The Enter key was not echoed either, so the line is closed here for both echo settings; later
  // output would otherwise continue behind the prompt's input.
  writeOut("\n", 1);
  // Bytes are collected first and decoded together, because a character outside ASCII arrives as
  // several bytes over several reads.
  return QString::fromUtf8(line);
}

QString CGlobal::readPassword(const QString& prompt) {
  QString password = readConsoleLine(prompt.isEmpty() ? QStringLiteral("Password: ") : prompt, false);
  // Blanks belong to the password; only a carriage return left by the line end goes.
  if (password.endsWith(QLatin1Char('\r'))) password.chop(1);
  return password;
}

bool CGlobal::removeEnclosedText(QString& text, const QString& startMarker,
                                 const QString& endMarker) {
  int start = startMarker.isEmpty() ? -1 : text.indexOf(startMarker);
  const int end = endMarker.isEmpty() ? -1 : text.lastIndexOf(endMarker);
  // Markers that overlap share characters: only the start marker is taken out then.
  const bool overlap = start >= 0 && end >= 0 && end < start + startMarker.size() &&
                       start < end + endMarker.size();
  // Removes the two markers and keeps what stands between them: "<a>x</a>" becomes "x". The end
  // marker goes first, so the position of a start marker in front of it stays right. In "]x[" with
  // the markers "[" and "]", the end marker stands first, and start moves from 2 to 1. With "ab"
  // and "bc" in "abc" the two overlap, just "ab" is taken out, and "c" is left.
  if (end >= 0 && !overlap) {
    text.remove(end, endMarker.size());
    if (start > end) start -= endMarker.size();
  }
  if (start >= 0) text.remove(start, startMarker.size());
  text = text.trimmed();
  // False says that nothing is left after trimming, not that no marker was found; a text without
  // markers is trimmed and gives true.
  return !text.isEmpty();
}

QString CGlobal::textWithoutEnclosed(const QString& text, const QString& startMarker,
                                     const QString& endMarker) {
  QString copy = text;
  removeEnclosedText(copy, startMarker, endMarker);
  return copy;
}

bool CGlobal::isProcessAlive(qint64 processId) {
  // Signal 0 sends nothing and merely tests whether the process can be reached. An error other
  // than ESRCH, such as a missing right to signal it, means that the process exists. The id has to
  // be positive, since kill takes 0 and negative numbers as process groups.
  if (::kill(static_cast<pid_t>(processId), 0) == 0) return true;
  return errno != ESRCH;
}

bool CGlobal::isUpgradeInProgress() { return false; }

bool CGlobal::isAnotherInstanceRunning(bool onDemand) { return false; }

bool CGlobal::evaluateRunningInstances(int onDemandCount, int serviceCount) { return true; }

int CGlobal::releaseLockFile() { return 0; }

bool CGlobal::closeStandardFds() {
  SSL_LOG_INFO(QStringLiteral("TarnTools: closeStandardFds\n"));
  return true;
}

void CGlobal::uploadLogsOnFatalError(const QString& applicationDirectory, bool kestrelMode,
                                     bool generation10) {
  if (!kestrelMode) return;
  // The controller REST adapter and its name-space cache, through which the gathered
  // logs reach the controller's BLOB store, are not part of this build yet.
  SSL_LOG_ERROR(QStringLiteral("Unable to upload the logs to the controller after a start-up "
                               "failure: the controller REST integration is not available"));
}

void CGlobal::doNothing() {}

int CGlobal::reservedZero() { return 0; }

int CGlobal::reservedZeroToo() { return 0; }

void CGlobal::printWithTime(const QString& text) {
  // The time is read from the system and not from the replaceable clock, so a clock installed by
  // setClock does not change it. A line looks like "09:05:07:042::text".
  printToConsole(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz::")) + text, true);
}

bool CGlobal::setUpInstallDirectory() {
  installDirectory().setPath(QStringLiteral("/opt/tarn"));
  // filePath joins onto the path set by the line above, so the two lines must stay in this order;
  // the result is /opt/tarn/tarnquill. Unlike the temporary directories, it does not go through
  // hostPath.
  installDirectory().setPath(installDirectory().filePath(QStringLiteral("tarnquill")));
  return true;
}

bool CGlobal::copyApplicationDirectory() {
  const QDir copy = applicationDirectory();
  static_cast<void>(copy);
  return true;
}

// True means that the lock was not obtained, false that this process holds it. Kind 1 uses
// ondemand.lock and any other value service.lock, so one process of each kind can run at the same
// time. Both files lie in the parent of the application directory.
bool CGlobal::lockFileForConcurrency(int kind) {
  SSL_LOG_INFO(QStringLiteral("In lockFileForConcurrency\n"));
  QDir parent = applicationDirectory();
  if (!parent.cdUp()) {
    SSL_LOG_ERROR(QStringLiteral("Unable to get temp path"));
    return true;
  }
  const bool onDemand = kind == 1;
  const QString lockFile = parent.filePath(onDemand ? QStringLiteral("ondemand.lock") : QStringLiteral("service.lock"));
  SSL_LOG_INFO(QStringLiteral("lockFile = [%1]").arg(lockFile));
  if (onDemand) SSL_LOG_INFO(QStringLiteral("Inside the Ondemand lock attempt"));
  // Kept open for the life of the process: closing it would drop the lock.
  static int descriptors[2] = {-1, -1};
  int& fd = descriptors[onDemand ? 0 : 1];
  // The descriptor is kept per kind and opened once. With fcntl locks, closing any descriptor of
  // the file in this process releases the lock, so opening and closing it again on a later call
  // would lose it. O_CLOEXEC keeps the descriptor out of programs started from here.
  if (fd < 0) fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
  if (fd < 0) {
    SSL_LOG_ERROR(QStringLiteral("Unable to create %1 file").arg(lockFile));
    return true;
  }
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK does not wait: a lock held by another process fails at once. Start and length are zero
  // in the cleared structure, which covers the whole file. The lock belongs to the process, so a
  // second call from the same process succeeds.
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    SSL_LOG_ERROR((onDemand ? QStringLiteral("Could not lock ondemand lock file=%1")
                            : QStringLiteral("Could not lock service lock file=%1")).arg(lockFile));
    return true;
  }
  SSL_LOG_INFO((onDemand ? QStringLiteral("Locked the on demand file lock=%1")
                         : QStringLiteral("Locked the service file lock=%1")).arg(lockFile));
  return false;
}

void CGlobal::postApplicationEvent() {
  if (QCoreApplication::instance() != nullptr) {
    // postEvent takes ownership of the event and deletes it after delivery, which is why it is
    // made with new. Without an application object nothing is sent and nothing is allocated.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(static_cast<QEvent::Type>(192)));
  }
}

int CGlobal::startDatabase() {
  const QString path = hostPath("/opt/quill/vital/quill.pdb");
  const bool ready = CDBConnectionPool::instance().open(path);
  // Runs after the pool has been opened and is called even if that failed. Both answers are kept,
  // so either failure leads to the one error message below and the result 1.
  const bool tables = CHIntent::createAllTables();
  // Added before the check, so the database log is registered even when the start fails. The test
  // for null allows the database to be started without a logger.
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
