// CGlobal's child processes and shell commands: every program the product runs starts
// and ends here.
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"
#include "processlisting.h"

// ---- child processes and shell commands ----

namespace {

const int kStartWaitMs = 30000;
const int kShellWaitMs = 30000;
// How often a run that may be ended looks again, and how long a program asked to end may
// take before it is forced to.
const int kEndPollMs = 100;
const int kEndGraceMs = 10000;
// What a shell answers for a program it cannot run.
const int kNotStarted = 127;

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

// Real time between two looks at the child while its time-out runs on the process clock.
const int kFinishPollMs = 100;
// However fast the process clock runs, a child gets this much real time (or its whole
// time-out, when shorter) before it counts as late: on a faster test clock a one-minute
// limit would otherwise end a host tool that a busy machine merely started slowly. On the
// real clock nothing changes.
const int kLeastRealWaitMs = 1000;

// Waits for the child's end until the time-out (negative: none) has passed on the process
// clock, so that a test clock brings a six-hour limit within seconds. waitForFinished
// also answers false for a child that ended while its input was written, so the state
// decides.
void waitForEnd(QProcess& process, int timeoutMs) {
  const qint64 deadline = CGlobal::monotonicMilliseconds() + timeoutMs;
  QElapsedTimer real;
  real.start();
  while (process.state() != QProcess::NotRunning) {
    if (timeoutMs >= 0 && CGlobal::monotonicMilliseconds() >= deadline &&
        real.elapsed() >= std::min(timeoutMs, kLeastRealWaitMs))
      return;
    process.waitForFinished(kFinishPollMs);
  }
}

// Starts the program, waits for its start and end; false when it did not start or
// did not finish in time. A child ended by a signal did finish. The guard keeps the
// process for the caller to read.
bool runToEnd(ProcessGuard& guard, const QString& workingDirectory, const QString& program,
              const QStringList& arguments, int timeoutMs, ProcessMode mode,
              const QByteArray* inputLine = nullptr, const std::function<void(qint64)>& started = nullptr) {
  QProcess& process = *guard.process;
  if (mode == ProcessMode::Merged) process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments, QIODevice::ReadWrite);
  if (!process.waitForStarted(kStartWaitMs)) return false;
  if (started) started(process.processId());
  if (inputLine) {
    process.write(*inputLine + '\n');
    process.waitForBytesWritten(kStartWaitMs);
  }
  waitForEnd(process, timeoutMs);
  return process.state() == QProcess::NotRunning;
}

// Shells report a child ended by a signal as 128 plus the signal number.
const int kSignalExitBase = 128;

// The exit code of a child that finished: its own, or for one ended by a signal the
// failing code a shell would give, after a line naming the signal.
qint32 finishedExitCode(const QProcess& process) {
  if (process.exitStatus() == QProcess::NormalExit) return process.exitCode();
  const int signalNumber = process.exitCode();
  QUILL_LOG(CLogger::Error,
            QStringLiteral("The program %1 was ended by signal %2").arg(process.program()).arg(signalNumber),
            0);
  return kSignalExitBase + signalNumber;
}

// For the runners without an exit code: a child ended by a signal is a failed run, as
// nothing else could tell the caller so.
bool exitedNormally(const QProcess& process) {
  if (process.exitStatus() == QProcess::NormalExit) return true;
  finishedExitCode(process);
  return false;
}

void logTimeout(int timeoutMs) {
  QUILL_LOG(CLogger::Info, QStringLiteral("Timeout occurred = %1 \n").arg(timeoutMs), 0);
}

// The output, error and exit code of a run that reached its end; false for one that did
// not, after the time-out message where the child is still running.
bool collectResult(ProcessGuard& guard, bool ranToEnd, int timeoutMs, QByteArray& output, QByteArray& error,
                   qint32& exitCode) {
  if (!ranToEnd) {
    if (guard.process->state() != QProcess::NotRunning) logTimeout(timeoutMs);
    return false;
  }
  output = guard.process->readAllStandardOutput().trimmed();
  error = guard.process->readAllStandardError().trimmed();
  exitCode = finishedExitCode(*guard.process);
  return true;
}

// A program in a process group of its own: ending it ends what it started too.
class GroupProcess : public QProcess {
 protected:
  void setupChildProcess() override { ::setpgid(0, 0); }
};

// Asks the program's group to end, then forces it; the program is reaped.
void endGroup(QProcess& process) {
  const pid_t group = static_cast<pid_t>(process.processId());
  if (group <= 0) return;
  ::kill(-group, SIGTERM);
  const qint64 until = CGlobal::monotonicMilliseconds() + kEndGraceMs;
  while (process.state() != QProcess::NotRunning && CGlobal::monotonicMilliseconds() < until)
    process.waitForFinished(kEndPollMs);
  // What the program started and left behind goes as well.
  ::kill(-group, SIGKILL);
  if (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
}

}  // namespace

bool CGlobal::runProcessForOutput(const QString& workingDirectory, const QString& program,
                                  const QStringList& arguments, QByteArray& output, int timeoutMs) {
  ProcessGuard guard;
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate) ||
      !exitedNormally(*guard.process))
    return false;
  output = guard.process->readAllStandardOutput().trimmed();
  return true;
}

bool CGlobal::runProcessForOutputAndError(const QString& workingDirectory, const QString& program,
                                          const QStringList& arguments, QByteArray& output, QByteArray& error,
                                          int timeoutMs) {
  ProcessGuard guard;
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Merged) ||
      !exitedNormally(*guard.process))
    return false;
  output = guard.process->readAllStandardOutput().trimmed();
  error = guard.process->readAllStandardError().trimmed();
  return true;
}

CGlobal::ProcessEnd CGlobal::runMergedProcess(const QString& workingDirectory, const QString& program,
                                              const QStringList& arguments, QByteArray& output,
                                              qint32& exitCode, int timeoutMs) {
  ProcessGuard guard;
  if (!runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Merged))
    return guard.process->state() == QProcess::NotRunning ? ProcessEnd::kNotStarted : ProcessEnd::kTimedOut;
  output = guard.process->readAllStandardOutput();
  exitCode = finishedExitCode(*guard.process);
  return ProcessEnd::kFinished;
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, QByteArray& output, QByteArray& error,
                         qint32& exitCode, int timeoutMs) {
  ProcessGuard guard;
  const bool ran = runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate);
  return collectResult(guard, ran, timeoutMs, output, error, exitCode);
}

int CGlobal::runProcessToFile(const QString& workingDirectory, const QString& program,
                              const QStringList& arguments, const QString& outputFile, bool append,
                              const std::function<bool()>& endNow, bool* ended) {
  if (ended) *ended = false;
  GroupProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardOutputFile(outputFile, append ? QIODevice::Append : QIODevice::Truncate);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  int result = kNotStarted;
  if (process.waitForStarted(kStartWaitMs)) {
    if (!endNow) process.waitForFinished(-1);
    while (endNow && process.state() != QProcess::NotRunning && !process.waitForFinished(kEndPollMs)) {
      if (!endNow()) continue;
      endGroup(process);
      if (ended) *ended = true;
    }
    if (process.exitStatus() == QProcess::NormalExit) {
      result = process.exitCode();
    } else {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("The program %1 was ended by signal %2")
                    .arg(program, QString::number(process.exitCode())),
                0);
      result = kSignalExitBase + process.exitCode();
    }
  } else {
    QUILL_LOG(CLogger::Error, QStringLiteral("The program %1 could not be started").arg(program), 0);
  }
  QUILL_LOG(CLogger::Info, QStringLiteral("The operation return code is : (%1)").arg(result), 0);
  return result;
}

bool CGlobal::runOrrery(const QString& workingDirectory, const QString& program, const QStringList& arguments,
                        const QByteArray& inputLine, QByteArray& output, QByteArray& error, qint32& exitCode,
                        int timeoutMs, const QString& rootPath, bool newNaming,
                        const std::function<void(qint64)>& started) {
  ProcessGuard guard;
  if (!rootPath.isEmpty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(newNaming ? umtool::ORRERY_ROOT_VARIABLE : umtool::ORRERY_ROOT_VARIABLE_LEGACY,
                       rootPath);
    guard.process->setProcessEnvironment(environment);
  }
  const bool ran = runToEnd(guard, workingDirectory, program, arguments, timeoutMs, ProcessMode::Separate,
                            &inputLine, started);
  return collectResult(guard, ran, timeoutMs, output, error, exitCode);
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
  if (process.waitForStarted(kStartWaitMs)) waitForEnd(process, kShellWaitMs);
  if (process.error() == QProcess::FailedToStart || process.state() != QProcess::NotRunning) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to exec %1.").arg(commandLine), 0);
    return false;
  }
  output = process.readAllStandardOutput().trimmed();
  const qint32 exitCode = finishedExitCode(process);
  if (exitCode != 0 || output.isEmpty()) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("The command %1 failed with return code (%2)").arg(commandLine).arg(exitCode),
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
  return CProcessListing().showsProgram(processName);
}

bool CGlobal::isOrreryServiceRunning() { return CProcessListing().showsOrreryService(); }

bool CGlobal::countRunningInstances(qint32& serviceCount, qint32& onDemandCount) {
  serviceCount = 0;
  onDemandCount = 0;
  const CProcessListing listing;
  for (const CProcessListing::Row& row : listing.rows()) {
    if (!CProcessListing::isProductProcess(row)) continue;
    ++(CProcessListing::isProductService(row) ? serviceCount : onDemandCount);
  }
  return listing.taken();
}

bool CGlobal::checkRunningInstances() {
  // A listing that cannot be taken cannot show that nobody else is at work.
  const CProcessListing listing;
  return !listing.taken() || listing.otherProductUpdateCommand(::getpid()) != nullptr;
}

bool CGlobal::isProcessAlive(qint64 processId) {
  if (::kill(static_cast<pid_t>(processId), 0) == 0) return true;
  return errno != ESRCH;
}
