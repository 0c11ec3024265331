// CGlobal's product version checks and start-up services: locks, the database and the
// fatal-error upload.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>

#include "constants/version.h"
#include "dbconnectionpool.h"
#include "fatallogupload.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "support/fixedhostpath.h"

namespace {

// Compares version texts with the built-in product version, and gives start-up its lock, database
// and failure-upload steps. Both version checks read their text through parseVersion and compare
// numbers. The return values differ in sense: lockFileForConcurrency gives false once the lock is
// held and true on failure, while startDatabase gives 0 for success and 1 for failure. The lock
// descriptors are kept between calls, so a repeated lock call works on the file already opened.
constexpr quill::FixedHostPath kProductDatabase("/opt/quill/vital/quill.pdb");
constexpr quill::FixedHostPath kDatabaseLog("/opt/quill/tmp/database.log");

// ---- product versions and start-up services ----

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
    // Only the third field loses its build suffix, so "2.10.3-45" reads as 2, 10 and 3. A fourth
    // field is ignored.
    if (index == 2) value = value.section(QLatin1Char('-'), 0, 0);
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    return ok ? number : 0;
  };
  return Version{field(0), field(1), field(2)};
}

}  // namespace

bool CGlobal::isNewerThanProductVersion(const QString& version) {
  const Version v = parseVersion(version);
  QUILL_LOG(CLogger::Info,
            QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(v.major).arg(v.minor).arg(v.subVersion),
            0);
  // The first field that differs decides, and fields compare as numbers: against a product 3.9.4,
  // "3.10.0" is newer because 10 exceeds 9. An equal version is not newer.
  if (v.major != kProductMajor) return v.major > kProductMajor;
  if (v.minor != kProductMinor) return v.minor > kProductMinor;
  return v.subVersion > kProductSubVersion;
}

// Builds do not count: "3.9.4-1" and "3.9.4-2" get the same answer.
bool CGlobal::isSameAsProductVersion(const QString& version) {
  const Version v = parseVersion(version);
  return v.major == kProductMajor && v.minor == kProductMinor && v.subVersion == kProductSubVersion;
}
bool CGlobal::isUpgradeInProgress() { return false; }

bool CGlobal::isAnotherInstanceRunning(bool onDemand) { return false; }

bool CGlobal::evaluateRunningInstances(int onDemandCount, int serviceCount) { return true; }

int CGlobal::releaseLockFile() { return 0; }

bool CGlobal::closeStandardFds() {
  QUILL_LOG(CLogger::Info, QStringLiteral("TarnTools: closeStandardFds\n"), 0);
  return true;
}

void CGlobal::uploadLogsOnFatalError(const QString& applicationDirectory, bool kestrelMode,
                                     bool generation10) {
  if (!kestrelMode) return;
  // A null uploader means none is registered, and the call then ends in the error log below.
  if (FatalLogUploadFn upload = CFatalLogUpload::uploader()) {
    upload(applicationDirectory, generation10);
    return;
  }
  // The controller REST adapter and its name-space cache, through which the gathered
  // logs reach the controller's BLOB store, register the upload; without them it
  // cannot happen.
  QUILL_LOG(CLogger::Error,
            QStringLiteral("Unable to upload the logs to the controller after a start-up "
                           "failure: the controller REST integration is not available"),
            0);
}

void CGlobal::doNothing() {}

int CGlobal::reservedZero() { return 0; }

int CGlobal::reservedZeroToo() { return 0; }
bool CGlobal::setUpInstallDirectory() {
  installDirectory().setPath(QStringLiteral("/opt/tarn"));
  // filePath joins onto the path set just above, giving /opt/tarn/tarnquill, so the order of the
  // two calls matters.
  installDirectory().setPath(installDirectory().filePath(QStringLiteral("tarnquill")));
  return true;
}

bool CGlobal::copyApplicationDirectory() {
  const QDir copy = applicationDirectory();
  static_cast<void>(copy);
  return true;
}

bool CGlobal::lockFileForConcurrency(int kind) {
  QUILL_LOG(CLogger::Info, QStringLiteral("In lockFileForConcurrency\n"), 0);
  // A local copy, so cdUp leaves the application directory itself unchanged. The lock files lie
  // beside that directory, not in it.
  QDir parent = applicationDirectory();
  if (!parent.cdUp()) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to get temp path"), 0);
    return true;
  }
  // Every kind other than 1 takes the service lock.
  const bool onDemand = kind == 1;
  const QString lockFile =
      parent.filePath(onDemand ? QStringLiteral("ondemand.lock") : QStringLiteral("service.lock"));
  QUILL_LOG(CLogger::Info, QStringLiteral("lockFile = [%1]").arg(lockFile), 0);
  if (onDemand) QUILL_LOG(CLogger::Info, QStringLiteral("Inside the Ondemand lock attempt"), 0);
  // Kept open for the life of the process: closing it would drop the lock.
  static int descriptors[2] = {-1, -1};
  // A reference, so the opened descriptor lands in the static array. A failed open leaves -1 there
  // and the next call tries again.
  int& fd = descriptors[onDemand ? 0 : 1];
  if (fd < 0) fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
  if (fd < 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to create %1 file").arg(lockFile), 0);
    return true;
  }
  // The zeroed start and length make the lock cover the whole file.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK fails at once instead of waiting when another process holds the lock. Such locks
  // belong to the process: asking again from the same process succeeds, and closing any other
  // descriptor of this file here would release the lock.
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    QUILL_LOG(CLogger::Error,
              (onDemand ? QStringLiteral("Could not lock ondemand lock file=%1")
                        : QStringLiteral("Could not lock service lock file=%1"))
                  .arg(lockFile),
              0);
    return true;
  }
  QUILL_LOG(CLogger::Info,
            (onDemand ? QStringLiteral("Locked the on demand file lock=%1")
                      : QStringLiteral("Locked the service file lock=%1"))
                .arg(lockFile),
            0);
  return false;
}

void CGlobal::postApplicationEvent() {
  if (QCoreApplication::instance() != nullptr) {
    // The event must come from new, because postEvent takes ownership and the event loop deletes
    // it after delivery.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(static_cast<QEvent::Type>(192)));
  }
}

int CGlobal::startDatabase() {
  const QString path = QString::fromStdString(kProductDatabase.path());
  const bool ready = CDBConnectionPool::instance().open(path);
  // Runs even when the open failed; either failure makes the result 1.
  const bool tables = CHIntent::createAllTables();
  if (g_pLogger) g_pLogger->addLogFile(QString::fromStdString(kDatabaseLog.path()), "Database Log");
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
