// CGlobal's host facts, devices and mounts: the server generation, ESXi, boot time, disk
// space, the installed package, virtual media and the service's pid file.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>

#include "global.h"
#include "logger.h"
#include "support/fixedhostpath.h"

// ---- host facts, devices and mounts ----

namespace {

bool g_wave10Server = true;

const char kEsxiName[] = "VMware ESXi";
// The PCI vendor and device id of the management controller's host interface, as
// "lspci -p" lists it on Wave10 and later servers.
const char kControllerPciPattern[] = "1f3a:0a10";
constexpr quill::FixedHostPath kVirtualMediaMountPoint("/media/tarnquillvmediaiso");
constexpr quill::FixedHostPath kPidFile("/var/run/quilld.pid");
constexpr quill::FixedHostPath kCdromInfoFile("/proc/sys/dev/cdrom/info");
// Long enough for a slow host, short enough that a hung tool cannot stall a pass.
const int kHostToolTimeoutMs = 60000;
// The POSIX form of "no output": dash and ESXi's ash both read it the same way.
const char kQuiet[] = "> /dev/null 2>&1";

// Removes the (empty) mount point, then each parent that this leaves empty, stopping
// at the file system's root or the host root; true when the mount point is gone.
bool removeMountPoint(const QString& mountPoint) {
  QDir dir;
  if (!dir.rmdir(mountPoint)) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(mountPoint), 0);
    return false;
  }
  const QString top = QDir::cleanPath(CGlobal::hostPath(QStringLiteral("/")));
  for (QString parent = QFileInfo(mountPoint).path();
       parent.length() > top.length() && parent.startsWith(top); parent = QFileInfo(parent).path()) {
    if (!dir.rmdir(parent)) break;  // not empty: the parents above are not either
  }
  return true;
}

}  // namespace

void CGlobal::detectWave10Server() {
  g_wave10Server = false;
  const QString command =
      QStringLiteral("lspci -p | grep \"%1\" > /dev/null").arg(QLatin1String(kControllerPciPattern));
  g_wave10Server = runSystemCommand(command, false) == 0;
}

bool CGlobal::isWave10Server() { return g_wave10Server; }

bool CGlobal::isVMwareESXi(QString& osName, QString& version) {
  osName = QLatin1String(kEsxiName);
  // Read through a pipe: a fixed file in /tmp could be swapped for a link by anyone.
  QByteArray output;
  if (!runProcessForOutput(QString(), QStringLiteral("vmware"), {QStringLiteral("-v")}, output,
                           kHostToolTimeoutMs))
    return false;
  const QString text = QString::fromUtf8(output.constData());  // up to the first zero byte
  if (text.isEmpty()) return false;
  const QStringList parts = text.split(' ');
  if (parts.size() <= 2) return false;
  version = parts.at(2);
  return true;
}

bool CGlobal::findComponentFile(const QString& dir, QString& fileName, int kind) {
  // 1. The ESXi major version (0 when not ESXi).
  QString osName;
  QString version;
  const int major = isVMwareESXi(osName, version) ? static_cast<int>(version.left(3).toDouble()) : 0;

  // 2. The candidates, without the bundle's metadata.
  QStringList names =
      QDir(dir).entryList({QStringLiteral("*.zip"), QStringLiteral("*.vmexe64"), QStringLiteral("*.vmexe")},
                          QDir::Files | QDir::NoDotAndDotDot);
  names.removeAll(QStringLiteral("metadata.zip"));

  // 3. How many names hold ".zip".
  auto wildcard = [](const char* pattern) {
    return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
  };
  const QRegExp anyZip = wildcard("*.zip");
  int zipCount = 0;
  for (const QString& n : names)
    if (anyZip.indexIn(n) >= 0) ++zipCount;
  auto firstWhole = [&names](const QRegExp& rx) {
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
  if (!runProcess(QString(), QStringLiteral("esxcli"), words, output, error, exitCode, kHostToolTimeoutMs) ||
      exitCode != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("system call failed to execute %1 command").arg(command), 0);
    return false;
  }
  // 3.-4. Now minus the whole seconds of the uptime in microseconds.
  const QDateTime now = currentDateTime();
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
    const int from = start + 6;
    const int end = name.indexOf(QStringLiteral(".linux"), from);
    if (end >= 0) versionBuild = name.mid(from, end - from);
  }
  const int availableBuild = versionBuild.section('-', 1, 1).toInt();
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Component version is %1 and available Build is %2")
                .arg(versionBuild)
                .arg(availableBuild),
            0);

  // 3.-4. The installed package's version and release.
  const QString command =
      QStringLiteral("rpm -q --qf '%{VERSION}\n%{RELEASE}\n' %1").arg(QStringLiteral("quill"));
  QByteArray output;
  int currentBuild = 0;
  bool known = false;
  if (!runShellCommand(command, output)) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to run the command %1").arg(command), 0);
  } else {
    const QStringList lines = QString::fromUtf8(output).split('\n');
    if (lines.size() >= 2) {
      currentBuild = lines.at(1).section('.', 0, 0).toInt();
      QUILL_LOG(CLogger::Info,
                QStringLiteral("Current Component version is %1 and current Build is %2")
                    .arg(lines.at(0))
                    .arg(currentBuild),
                0);
      known = true;
    }
  }

  // 5. Both builds known: a newer build of this very version.
  if (known && currentBuild > 0 && availableBuild > 0 && !versionBuild.isEmpty()) {
    setSelfUpdateAnswer(currentBuild < availableBuild && isSameAsProductVersion(versionBuild));
    return selfUpdateAnswer();
  }
  // 6. Nothing settled: the next call asks again.
  QUILL_LOG(CLogger::Info, QStringLiteral("Could not detect the component build numbers"), 0);
  return selfUpdateAnswer();
}

bool CGlobal::isMiraDriverVibInstalled() {
  return runSystemCommand(QStringLiteral("esxcli software vib get -n mira %1").arg(QLatin1String(kQuiet)),
                          true) == 0;
}

void CGlobal::getCdromDrives(QStringList& drives) {
  // The kernel's CD-ROM information.
  const QString infoFile = QString::fromStdString(kCdromInfoFile.path());
  QStringList lines;
  if (readLinesFromFile(infoFile, lines)) return;

  // The names on the "drive name:" line (its tabs already made single blanks).
  QUILL_LOG(CLogger::Info, QStringLiteral("Searching file [%1] contents").arg(infoFile), 0);
  for (const QString& line : lines) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Line %1").arg(line), 0);
    if (line.startsWith(QStringLiteral("drive name:"), Qt::CaseInsensitive)) {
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
  if (readLinesFromFile(hostPath(QStringLiteral("/sys/block/%1/device/vendor").arg(drive)), vendor) ||
      readLinesFromFile(hostPath(QStringLiteral("/sys/block/%1/device/model").arg(drive)), model))
    return false;
  // Logged now, and once more below when the drive is not the controller's.
  const QString identity =
      QStringLiteral("CDROM device %1 vendor %2 model %3").arg(drive, vendor.join(' '), model.join(' '));
  QUILL_LOG(CLogger::Info, identity, 0);
  // The controller's virtual DVD-ROM.
  static const QStringList kVendors = {QStringLiteral("Tarn"), QStringLiteral("Tarnex"),
                                       QStringLiteral("Mira"), QStringLiteral("BMC")};
  if (kVendors.contains(vendor.first()) && model.first() == QLatin1String("Virtual DVD-ROM")) {
    devicePath = QStringLiteral("%1%2%3").arg(QStringLiteral("/dev"), QStringLiteral("/"), drive);
    QUILL_LOG(CLogger::Info, QStringLiteral("Found Mira virtual media created device at %1").arg(devicePath),
              0);
    return true;
  }
  // Some other drive: the error names what it is.
  QUILL_LOG(CLogger::Error, QStringLiteral("Mounted devices does not match Mira virtual media"), 0);
  QUILL_LOG(CLogger::Error, identity, 0);
  return false;
}

int CGlobal::mountVirtualMedia(const QString& devicePath) {
  // The mount point.
  const QString mountPoint = QString::fromStdString(kVirtualMediaMountPoint.path());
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
  return removeMountPoint(QString::fromStdString(kVirtualMediaMountPoint.path()));
}

bool CGlobal::writeLinuxServicePidToFile() {
  QUILL_LOG(CLogger::Info, QStringLiteral("TarnTools: writeLinuxServicePidToFile\n"), 0);
  QFile file(QString::fromStdString(kPidFile.path()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid()));
  const bool written = file.write(pid) == pid.size() && file.flush();
  file.close();
  return written;
}

void CGlobal::deleteLinuxServicePidFile() {
  QUILL_LOG(CLogger::Info, QStringLiteral("TarnTools: deleteLinuxServicePidFile\n"), 0);
  QFile::remove(QString::fromStdString(kPidFile.path()));
}
