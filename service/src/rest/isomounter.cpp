// The image mounter over the controller's virtual media: the insert, the host's mount
// listings before and after it, the bundle layout test, the controller's virtual DVD-ROM
// among the host's CD-ROM drives and its local mount, the eject, and the USB lookup.
#include "isomounter.h"

#include <QDir>
#include <QFileInfo>

#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "sametext.h"
#include "sleepwithevents.h"
#include "support/fixedhostpath.h"

namespace {

constexpr quill::FixedHostPath kMountDirectory("/media/tarnquillvmediaiso");
constexpr int kMountListingTimeoutMs = 300000;
constexpr int kDeviceDetectionWaitMs = 15000;
constexpr int kLocalMountSettleMs = 5000;

// The host's mount table as the program "mount" prints it; false when it did not run.
bool RunMountListing(QByteArray& output, qint32& exitCode) {
  QByteArray error;
  exitCode = 0;
  return CGlobal::runProcess(QDir::currentPath(), QStringLiteral("mount"), QStringList(), output, error,
                             exitCode, kMountListingTimeoutMs);
}

QStringList ListingLines(const QByteArray& output) {
  QString text = QString::fromUtf8(output);
  text.replace('\r', '\n');
  return text.split('\n', Qt::SkipEmptyParts);
}

// A mount point holds a bundle when "packages" or "tarn/swpackages" lies directly under it.
bool HoldsBundleLayout(const QString& mountPoint) {
  return QFileInfo::exists(mountPoint + QStringLiteral("/packages")) ||
         QFileInfo::exists(mountPoint + QStringLiteral("/tarn/swpackages"));
}

}  // namespace

CIsoMounter::CIsoMounter(CRISAdapter* adapter) : m_adapter(adapter) {}

CIsoMounter::~CIsoMounter() {
  m_drivesBeforeMount.clear();
  m_drivesAfterMount.clear();
}

void CIsoMounter::listMountPoints(int& count, QStringList& list) {
  count = 0;
  QByteArray output;
  qint32 exitCode = 0;
  if (!RunMountListing(output, exitCode)) {
    LogInfo(QStringLiteral("Failed to execute mount command"));
    return;
  }
  // Device, "on", mount point, "type", ...: a line too short to have a mount point adds none.
  for (const QString& line : ListingLines(output)) {
    const QStringList parts = line.split(' ');
    if (parts.size() < 3 || parts.at(2).isEmpty()) continue;
    LogInfo(QStringLiteral("Inserting mountPath=%1").arg(parts.at(2)));
    list.append(parts.at(2));
    ++count;
  }
}

int CIsoMounter::mountImage(const QString& imageUrl, QStringList& mountPoints, const QString& mediaType) {
  m_driveCountBeforeMount = 0;
  m_driveCountAfterMount = 0;
  m_drivesBeforeMount.clear();
  m_drivesAfterMount.clear();
  mountPoints.clear();

  listMountPoints(m_driveCountBeforeMount, m_drivesBeforeMount);
  LogInfo(QStringLiteral("driveCountBeforeMount=%1").arg(m_driveCountBeforeMount));
  QStringList cdromDrivesBefore;
  CGlobal::getCdromDrives(cdromDrivesBefore);

  const int inserted = m_adapter->mountVirtualMedia(imageUrl, mediaType);
  if (inserted == ResultCode::kVirtualMediaBusy) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Mira Virtual Media is busy\n"), 0);
    return ResultCode::kVirtualMediaBusy;
  }
  if (inserted != ResultCode::kSuccess) {
    LogInfo(QStringLiteral("Failed to mount iso\n"));
    return ResultCode::kFailure;
  }

  LogInfo(QStringLiteral("Waiting 15s for the OS to detect the mounted device"));
  SleepWithEvents(kDeviceDetectionWaitMs);
  LogInfo(QStringLiteral("ISO Mounted successfully\n"));

  // The host may have mounted the image by itself at a new mount point.
  listMountPoints(m_driveCountAfterMount, m_drivesAfterMount);
  LogInfo(QStringLiteral("driveCountAfterMount=%1").arg(m_driveCountAfterMount));
  if (m_driveCountAfterMount > m_driveCountBeforeMount) {
    for (const QString& drive : m_drivesAfterMount) {
      LogInfo(QStringLiteral("Checking whether %1 is there in drivesBeforeMount").arg(drive));
      if (m_drivesBeforeMount.contains(drive)) {
        LogInfo(QStringLiteral("It was present before mount"));
      } else {
        LogInfo(QStringLiteral("Found a new path"));
        mountPoints.append(drive);
      }
    }
    if (mountPoints.isEmpty()) {
      LogInfo(QStringLiteral("Error in getting drive letter\n"));
    } else if (SameText(mediaType, "Floppy")) {
      // A floppy holds files, not a bundle, and never shows as a CD-ROM drive: the new
      // mount point is the answer (the caller looks for its own files there).
      return ResultCode::kSuccess;
    } else {
      for (const QString& mountPoint : mountPoints)
        if (HoldsBundleLayout(mountPoint)) return ResultCode::kSuccess;
    }
  }

  // Otherwise a new CD-ROM drive of the host that this object mounts itself.
  LogInfo(QStringLiteral(
      "No new mount points found, checking whether any new Virtual DVD-ROM device is created\n"));
  QStringList newDrives;
  CGlobal::getCdromDrives(newDrives);
  for (const QString& drive : cdromDrivesBefore) newDrives.removeAll(drive);
  if (newDrives.isEmpty()) {
    LogInfo(QStringLiteral("No new Virtual DVD-ROM devices are created"));
    m_adapter->unmountVirtualMedia(mediaType);
    return ResultCode::kFailure;
  }

  for (const QString& drive : newDrives) {
    QString devicePath;
    if (!CGlobal::isMiraVirtualMedia(drive, devicePath)) {
      LogInfo(QStringLiteral("Device %1 is not an Mira virtual device\n").arg(drive));
      continue;
    }
    // Only the first of the controller's drives is tried.
    const QString mountDirectory = QString::fromStdString(kMountDirectory.path());
    const int mountResult = CGlobal::mountVirtualMedia(devicePath);
    if (mountResult != 0) {
      m_adapter->unmountVirtualMedia(mediaType);
      return mountResult;
    }
    // The mount call does not tell whether the mount took: the listing does.
    SleepWithEvents(kLocalMountSettleMs);
    listMountPoints(m_driveCountAfterMount, m_drivesAfterMount);
    if (!m_drivesAfterMount.contains(mountDirectory)) {
      LogInfo(QStringLiteral("Error while mounting the Mira virtual device %1 at %2\n")
                  .arg(devicePath, mountDirectory));
      m_adapter->unmountVirtualMedia(mediaType);
      return ResultCode::kFailure;
    }
    LogInfo(QStringLiteral("Mounted %1 at %2 successfully").arg(devicePath, mountDirectory));
    mountPoints.append(mountDirectory);
    m_mounted = true;
    return ResultCode::kSuccess;
  }
  // New drives, none of them the controller's: nothing is reachable, so this is a failure.
  return ResultCode::kFailure;
}

int CIsoMounter::unmountImage(const QString& mediaType) {
  if (m_mounted) CGlobal::unmountVirtualMedia(QString::fromStdString(kMountDirectory.path()));
  return m_adapter->unmountVirtualMedia(mediaType);
}

QString CIsoMounter::readUsbMountPoints() {
  LogInfo(QStringLiteral("Determining the mounted floppy device location"));
  // The listing is filtered here rather than through a shell pipe into a scratch file
  // of the working directory: nothing is written, no file of that directory is touched.
  QByteArray output;
  qint32 exitCode = 0;
  if (!RunMountListing(output, exitCode) || exitCode != 0) return QString();
  QString points;
  for (const QString& line : ListingLines(output)) {
    if (!line.contains(QLatin1String("usb"))) continue;
    // As cut -d " " -f3 would: a line without a blank whole, a short one as empty.
    const QStringList parts = line.split(' ');
    if (parts.size() == 1)
      points += line;
    else if (parts.size() >= 3)
      points += parts.at(2);
    points += ' ';
  }
  return points;
}

int CIsoMounter::listUsbMountPoints(QString& mountPoint, const QStringList& nameFilters) {
  const QString points = readUsbMountPoints().trimmed();
  if (points.isEmpty()) {
    LogInfo(QStringLiteral("No mount points available for usb"));
    return 0;
  }
  LogInfo(QStringLiteral("Available mount points for usb are %1").arg(points));
  const QStringList list = points.contains(' ') ? points.split(' ') : QStringList(points);
  mountPoint = findMountPointWithFiles(list, nameFilters);
  return 1;
}

QString CIsoMounter::findMountPointWithFiles(const QStringList& mountPoints, const QStringList& nameFilters) {
  for (const QString& mountPoint : mountPoints) {
    if (mountPoint.isEmpty()) continue;
    if (!QDir(mountPoint).entryList(nameFilters, QDir::Files | QDir::NoDotAndDotDot).isEmpty())
      return mountPoint;
  }
  return QString();
}
