// The service manager of this host.
#include "tarntoolslinuxservicemanager.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <climits>

#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "support/filehandle.h"
#include "support/fixedhostpath.h"

namespace {

constexpr quill::FixedHostPath kBinDirectory("/opt/quill/bin/");
constexpr quill::FixedHostPath kProgram("/opt/quill/bin/quill");
constexpr quill::FixedHostPath kBinScript("/opt/quill/bin/quilld.sh");
constexpr quill::FixedHostPath kInitScript("/etc/init.d/quilld.sh");
constexpr quill::FixedHostPath kSystemdScript("/usr/lib/systemd/scripts/quilld.sh");
constexpr quill::FixedHostPath kUnitFile("/usr/lib/systemd/system/quill.service");
constexpr quill::FixedHostPath kRunLevel3Start("/etc/rc.d/rc3.d/S99quilld");
constexpr quill::FixedHostPath kRunLevel5Start("/etc/rc.d/rc5.d/S99quilld");
constexpr quill::FixedHostPath kRunLevel6Kill("/etc/rc.d/rc6.d/K15quilld");
constexpr quill::FixedHostPath kPidFile("/var/run/quilld.pid");

const char kProgramName[] = "quill";
const char kServiceArgument[] = "/svc";
// systemctl only rewrites links; a hung one must not hold the command.
const int kSystemctlTimeoutMs = 60000;

QString Place(const quill::FixedHostPath& path) { return QString::fromStdString(path.path()); }

// Present in any form, a dangling link included: what removal must leave behind.
bool IsLeft(const QString& path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Removes the file or link the way "rm -f" does: a missing one is no failure, and only
// what is left afterwards is judged.
void RemoveQuietly(const QString& path) { ::unlink(QFile::encodeName(path).constData()); }

// The process id in the pid file's first line; 0 when it holds no positive number.
pid_t ParsePid(const QByteArray& line) {
  bool ok = false;
  const qlonglong value = line.trimmed().toLongLong(&ok, 10);
  if (!ok || value <= 0 || value > INT_MAX) return 0;
  return static_cast<pid_t>(value);
}

enum class Identity { Service, Gone, Other };

// Whether the process runs the product's program. The kernel shows an executable that
// was replaced since it started (a self-update) with " (deleted)" after its path.
Identity IdentifyProcess(pid_t pid) {
  const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLatin1();
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
  if (length < 0) return errno == ENOENT ? Identity::Gone : Identity::Other;
  const QString running = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
  const QFileInfo program(Place(kProgram));
  QString expected = program.canonicalFilePath();
  if (expected.isEmpty()) expected = program.absoluteFilePath();
  return running == expected || running == expected + QStringLiteral(" (deleted)") ? Identity::Service
                                                                                   : Identity::Other;
}

// A handle on the process itself, so that a process id reused after the identity check
// cannot receive the signal. Invalid where the kernel has no such handles; gone is set
// when the kernel says no such process exists.
tarnsrv::FdHandle OpenProcess(pid_t pid, bool& gone) {
  gone = false;
#ifdef SYS_pidfd_open
  tarnsrv::FdHandle process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process.valid()) gone = errno == ESRCH;
  return process;
#else
  (void)pid;
  return tarnsrv::FdHandle();
#endif
}

// 0 when the signal was sent.
int SendStopSignal(const tarnsrv::FdHandle& process, pid_t pid) {
#ifdef SYS_pidfd_send_signal
  if (process.valid())
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, process.get(), SIGUSR1, nullptr, 0));
#else
  (void)process;
#endif
  return ::kill(pid, SIGUSR1);
}

}  // namespace

CTarnToolsLinuxServiceManager::CTarnToolsLinuxServiceManager(CRISInterface* interface)
    : m_interface(interface) {}

CTarnToolsLinuxServiceManager::~CTarnToolsLinuxServiceManager() = default;

int CTarnToolsLinuxServiceManager::getServiceStatus() {
  // The value does not enter the status, but the read loads the root name space and
  // throws when the controller cannot give it (a manager without an interface skips it).
  if (m_interface != nullptr)
    static_cast<void>(m_interface->getString(QStringLiteral("TARNQUILL"), QStringLiteral("ServiceState")));
  const QString script = Place(usesSystemd() ? kSystemdScript : kBinScript);
  if (!QFile::exists(script)) return kNotInstalled;
  if (!QFile::exists(Place(kPidFile))) {
    if (m_startRequested) {
      LogInfo(QStringLiteral("Quill Start service request pending"));
      return kStartPending;
    }
    return kStopped;
  }
  if (m_stopRequested) {
    LogInfo(QStringLiteral("Quill Stop service request pending"));
    return kStopPending;
  }
  return kRunning;
}

int CTarnToolsLinuxServiceManager::startService() {
  LogInfo(QStringLiteral("Start Quill service using command = [%1 %2]\n")
              .arg(QLatin1String(kProgramName), QLatin1String(kServiceArgument)));
  qint64 processId = 0;
  if (!CGlobal::startDetachedProcess(Place(kBinDirectory), Place(kProgram),
                                     QStringList() << QLatin1String(kServiceArgument), processId)) {
    LogInfo(QStringLiteral("Starting Quill service failed"));
    return ResultCode::kFailure;
  }
  m_startRequested = true;
  LogInfo(QStringLiteral("Starting Quill service Succeeded"));
  return ResultCode::kSuccess;
}

int CTarnToolsLinuxServiceManager::stopService() {
  const QString pidPath = Place(kPidFile);
  if (!QFile::exists(pidPath)) return ResultCode::kFailure;
  QFile pidFile(pidPath);
  // A pid file that cannot be read names no process: nothing was signalled.
  if (!pidFile.open(QIODevice::ReadOnly)) {
    LogInfo(QStringLiteral("Stopping Quill service failed: the pid file %1 cannot be read\n").arg(pidPath));
    return ResultCode::kFailure;
  }
  const pid_t pid = ParsePid(pidFile.readLine());
  pidFile.close();
  if (pid == 0) return ResultCode::kFailure;

  // A stale pid file can name any process by now, and SIGUSR1 ends most programs: only
  // the product's own service gets it.
  bool gone = false;
  const tarnsrv::FdHandle process = OpenProcess(pid, gone);
  const Identity identity = gone ? Identity::Gone : IdentifyProcess(pid);
  if (identity == Identity::Other) {
    LogInfo(
        QStringLiteral("Stopping Quill service failed: process %1 of the pid file is not the Quill service\n")
            .arg(pid));
    return ResultCode::kFailure;
  }
  if (identity == Identity::Gone || SendStopSignal(process, pid) != 0) {
    LogInfo(QStringLiteral("Stopping Quill service failed with status = %1\n").arg(-1));
    return ResultCode::kFailure;
  }
  m_stopRequested = true;
  return ResultCode::kSuccess;
}

int CTarnToolsLinuxServiceManager::installService(const QString&) { return ResultCode::kSuccess; }

int CTarnToolsLinuxServiceManager::removeService() {
  return usesSystemd() ? removeSystemdUnit() : removeInitScripts();
}

int CTarnToolsLinuxServiceManager::removeInitScripts() {
  const QString initScript = Place(kInitScript);
  if (!IsLeft(initScript)) return ResultCode::kSuccess;
  for (const quill::FixedHostPath* path : {&kRunLevel3Start, &kRunLevel5Start, &kRunLevel6Kill, &kInitScript})
    RemoveQuietly(Place(*path));
  if (IsLeft(initScript)) {
    LogInfo(QStringLiteral("Quill Failed to delete quilld\n"));
    return ResultCode::kFailure;
  }
  return ResultCode::kSuccess;
}

int CTarnToolsLinuxServiceManager::removeSystemdUnit() {
  const QString script = Place(kSystemdScript);
  const QString unit = Place(kUnitFile);
  // The unit's path travels as an argument of its own; its outcome is judged by the
  // files left behind.
  QByteArray output;
  QByteArray error;
  qint32 exitCode = 0;
  CGlobal::runProcess(QString(), QStringLiteral("systemctl"),
                      QStringList() << QStringLiteral("disable") << unit, output, error, exitCode,
                      kSystemctlTimeoutMs);
  RemoveQuietly(script);
  RemoveQuietly(unit);
  if (IsLeft(script) || IsLeft(unit)) {
    LogInfo(QStringLiteral("Quill Failed to delete quilld and quill.service\n"));
    return ResultCode::kFailure;
  }
  return ResultCode::kSuccess;
}

bool CTarnToolsLinuxServiceManager::usesSystemd() {
  QString osName;
  QString version;
  if (!CGlobal::isVMwareESXi(osName, version)) return false;
  return isSystemdHost(osName, version);
}

bool CTarnToolsLinuxServiceManager::isSystemdHost(const QString& osName, const QString& version) {
  const int major = static_cast<int>(version.toDouble());
  return (osName == QLatin1String("Red Hat Linux") && major > 6) ||
         (osName == QLatin1String("SUSE Linux") && major > 14);
}
