// Staging-directory path rule and marker.
#include "stagingdirectory.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "global.h"
#include "logger.h"

const char CStagingDirectory::kMarkerName[] = ".quill-staging";

namespace {

// Directories the product must never fill or empty as staging space.
const char* const kSystemDirectories[] = {"/bin",   "/boot",  "/dev",   "/etc",     "/home",         "/lib",
                                          "/lib32", "/lib64", "/media", "/mnt",     "/opt",          "/proc",
                                          "/root",  "/run",   "/sbin",  "/srv",     "/sys",          "/tmp",
                                          "/usr",   "/var",   "/vmfs",  "/scratch", "/productLocker"};
const char kProductRoot[] = "/opt/quill";
// The product's own default staging location, the one exception below its directories.
const char kProductStaging[] = "/opt/quill/tmp/stagingdirectory";
// The product's own directories, with everything below them.
const char* const kProductDirectories[] = {"bin", "data", "lib", "log", "logs", "tmp", "vital"};
// The default pages' StagingDirectory: made by hand or by an earlier version, it carries
// no marker and is still the product's.
const char kDefaultStaging[] = "/tmp/stagingdirectory";
// The host names its datastores by links in this directory to the volumes beside them.
const char kVolumes[] = "/vmfs/volumes";

bool Refuse(QString& reason, const QString& path, const char* why) {
  reason = QStringLiteral("Staging directory %1 is not allowed: %2").arg(path, QLatin1String(why));
  return false;
}

bool IsUnder(const QString& path, const QString& directory) {
  return path == directory || path.startsWith(directory + QLatin1Char('/'));
}

bool IsEmptyBesidesMarker(const QDir& dir) {
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  return entries.isEmpty() || entries == QStringList(QLatin1String(CStagingDirectory::kMarkerName));
}

// A datastore name: a link directly in the volumes directory to a directory beside it.
bool IsDatastoreName(const QString& path, const QFileInfo& link) {
  if (QFileInfo(path).path() != QLatin1String(kVolumes)) return false;
  const QString volumes = QFileInfo(CGlobal::hostPath(QLatin1String(kVolumes))).canonicalFilePath();
  const QFileInfo target(link.canonicalFilePath());
  return !volumes.isEmpty() && target.isDir() && target.path() == volumes;
}

// What the product would have made itself: the default location, or a directory in its
// own tree; in either case owned by the user the product runs as (root on the host).
bool MayAdopt(const QString& path) {
  QString trimmed = path;
  if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  if (trimmed != QLatin1String(kDefaultStaging) && !IsUnder(trimmed, QLatin1String(kProductRoot)))
    return false;
  const QFileInfo info(CGlobal::hostPath(trimmed));
  return info.isDir() && !info.isSymLink() && info.ownerId() == ::geteuid();
}

bool WriteMarker(const QString& hostDirectory) {
  QFile marker(QDir(hostDirectory).filePath(QLatin1String(CStagingDirectory::kMarkerName)));
  if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return marker.write("quill staging directory\n") > 0;
}

}  // namespace

bool CStagingDirectory::isAllowedPath(const QString& path, QString& reason) {
  if (path.isEmpty()) return Refuse(reason, path, "the path is empty");
  if (!path.startsWith(QLatin1Char('/'))) return Refuse(reason, path, "the path must be absolute");
  if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
    return Refuse(reason, path, "the path must not contain \"..\"");
  QString trimmed = path;
  if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  if (QDir::cleanPath(trimmed) != trimmed) return Refuse(reason, path, "the path is not normalised");
  if (trimmed == QLatin1String("/")) return Refuse(reason, path, "it is the root directory");
  for (const char* system : kSystemDirectories)
    if (trimmed == QLatin1String(system)) return Refuse(reason, path, "it is a system directory");
  const QString productRoot = QLatin1String(kProductRoot);
  if (trimmed == productRoot) return Refuse(reason, path, "it is the product directory");
  if (trimmed == QLatin1String(kProductStaging)) {
    reason.clear();
    return true;
  }
  for (const char* own : kProductDirectories)
    if (IsUnder(trimmed, productRoot + QLatin1Char('/') + QLatin1String(own)))
      return Refuse(reason, path, "it is a product directory");
  reason.clear();
  return true;
}

bool CStagingDirectory::isReachedWithoutLink(const QString& path, QString& reason) {
  // A link on the way would carry what is made or emptied here to a place the path rule
  // never saw; parts not made yet are made as plain directories.
  QString prefix;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    prefix += QLatin1Char('/') + part;
    const QFileInfo info(CGlobal::hostPath(prefix));
    if (!info.isSymLink()) {
      if (!info.exists()) break;
      continue;
    }
    if (IsDatastoreName(prefix, info)) continue;
    reason = QStringLiteral("Staging directory %1 is not allowed: %2 is a link").arg(path, prefix);
    return false;
  }
  reason.clear();
  return true;
}

bool CStagingDirectory::isMarked(const QString& path) {
  return QFileInfo(QDir(CGlobal::hostPath(path)).filePath(QLatin1String(kMarkerName))).isFile();
}

bool CStagingDirectory::prepare(const QString& path, QString& error) {
  if (!isAllowedPath(path, error) || !isReachedWithoutLink(path, error)) return false;
  const QString hostDirectory = CGlobal::hostPath(path);
  const QFileInfo info(hostDirectory);
  if (info.exists() && (!info.isDir() || info.isSymLink())) {
    error = QStringLiteral("Staging directory %1 is not a directory").arg(path);
    return false;
  }
  if (!info.exists() && !QDir().mkpath(hostDirectory)) {
    error = QStringLiteral("Unable to create staging directory %1").arg(path);
    return false;
  }
  if (isMarked(path)) return true;
  if (!IsEmptyBesidesMarker(QDir(hostDirectory))) {
    error =
        QStringLiteral(
            "Staging directory %1 is not empty and was not created by quill: choose a new or empty directory")
            .arg(path);
    return false;
  }
  if (!WriteMarker(hostDirectory)) {
    error = QStringLiteral("Unable to mark staging directory %1").arg(path);
    return false;
  }
  return true;
}

bool CStagingDirectory::clear(const QString& path, QString& error) {
  if (!isAllowedPath(path, error) || !isReachedWithoutLink(path, error)) return false;
  if (!isMarked(path)) {
    if (!MayAdopt(path)) {
      error = QStringLiteral("Staging directory %1 was not created by quill: its contents are left in place")
                  .arg(path);
      return false;
    }
    if (!WriteMarker(CGlobal::hostPath(path))) {
      error = QStringLiteral("Unable to mark staging directory %1").arg(path);
      return false;
    }
    QUILL_LOG(CLogger::Info, QStringLiteral("Staging directory %1 taken over as the product's own").arg(path),
              0);
  }
  const QDir dir(CGlobal::hostPath(path));
  bool removed = true;
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (entry.fileName() == QLatin1String(kMarkerName)) continue;
    // A link is removed itself, never what it points to.
    if (entry.isDir() && !entry.isSymLink())
      removed = QDir(entry.filePath()).removeRecursively() && removed;
    else
      removed = QFile::remove(entry.filePath()) && removed;
  }
  if (!removed) error = QStringLiteral("Unable to empty staging directory %1").arg(path);
  return removed;
}

bool CStagingDirectory::isPlainFileName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.contains(QLatin1String(".."))) return false;
  for (const QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) return false;
  }
  return true;
}
