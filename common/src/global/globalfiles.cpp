// CGlobal's files and directory trees: reading and writing files, copies and removals of
// trees, zip extraction, and the texts of paths and URIs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QTextStream>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "constants/shortconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "support/filehandle.h"
#include "support/fixedhostpath.h"
#include "zipextractor.h"

CGlobal::StageTimer CGlobal::stageTimer;

void CGlobal::StageTimer::start() { m_start = CGlobal::monotonicMilliseconds(); }

void CGlobal::StageTimer::restart() { start(); }

qint64 CGlobal::StageTimer::elapsed() const {
  return isValid() ? CGlobal::monotonicMilliseconds() - m_start : 0;
}

namespace {

// The update manager's own work directory.
constexpr quill::FixedHostPath kOrreryTempDir("/tmp/TARNORRERY");

// Files of hundreds of MB go through one buffer of this size.
constexpr size_t kCopyBufferBytes = 1 << 20;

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
  const tarnsrv::FileHandle handle = tarnsrv::OpenFile(QFile::encodeName(path).constData(), "rb");
  if (!handle) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Could not open the file %1").arg(path), 0);
    return 1;
  }
  FILE* const file = handle.get();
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

namespace {

// Copies a file as QFile::copy does (never over an existing target, with the source's
// permissions, no half-written file left under the target's name), through one fixed
// buffer: QFile::copy's small blocks made a staged bundle's copy several times slower
// than the disk allows.
bool CopyFileContents(const QString& source, const QString& target) {
  if (QFileInfo::exists(target)) return false;
  const QByteArray from = QFile::encodeName(source);
  tarnsrv::FdHandle in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!in.valid() || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  QByteArray partial = QFile::encodeName(target + QStringLiteral(".copy-XXXXXX"));
  tarnsrv::FdHandle out(::mkstemp(partial.data()));
  if (!out.valid()) return false;
  bool ok = ::fchmod(out.get(), status.st_mode & 07777) == 0;
  std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]);
  while (ok) {
    const ssize_t n = ::read(in.get(), buffer.get(), kCopyBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = tarnsrv::WriteAll(out.get(), buffer.get(), static_cast<size_t>(n));
  }
  ok = ok && ::close(out.release()) == 0;
  // The target may have appeared meanwhile: it is not replaced.
  ok = ok && !QFileInfo::exists(target) &&
       ::rename(partial.constData(), QFile::encodeName(target).constData()) == 0;
  if (!ok) ::unlink(partial.constData());
  return ok;
}

}  // namespace

bool CGlobal::copyFile(const QString& source, const QString& target, bool removeTarget) {
  if (!QFile::exists(source)) return false;
  if (removeTarget) QFile::remove(target);
  for (int attempt = 1; attempt <= kCopyFileTries; ++attempt) {
    if (CopyFileContents(source, target)) return true;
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
  QString systemTemp;
  getSystemTempPath(systemTemp);
  const QDir tmp(systemTemp);
  if (tmp.entryList({QStringLiteral("TARNORRERY")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) return true;
  return removeDirectoryTree(QString::fromStdString(kOrreryTempDir.path()));
}

bool CGlobal::copyDirectory(const QString& source, const QString& target, const QStringList& nameFilters,
                            bool recursive, bool ownerExecute, bool removeSource,
                            const QStringList& exclusions, int timeoutMs) {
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
                  .arg(kTimeoutCheckInterval)
                  .arg(elapsed)
                  .arg(timeoutMs),
              0);
    return elapsed > timeoutMs;
  };

  // 2. The matching files.
  for (const QString& name : sourceDir.entryList(nameFilters, QDir::Files, QDir::Unsorted)) {
    if (!exclusions.isEmpty() && exclusions.contains(name, Qt::CaseInsensitive)) {
      QUILL_LOG(CLogger::Info, QStringLiteral("File %1 present in exclusion List. Not copying it").arg(name),
                0);
    } else {
      const QString from = source + '/' + name;
      const QString to = target + '/' + name;
      QUILL_LOG(CLogger::Info, QStringLiteral("copying file: %1").arg(from), 0);
      bool copied = false;
      for (int attempt = 0; attempt < kCopyDirectoryTries && !copied; ++attempt) {
        copied = CopyFileContents(from, to);
        if (!copied)
          QUILL_LOG(CLogger::Info, QStringLiteral("File : %1 copy failed. Retrying the operation").arg(from),
                    0);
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
      if (!copyDirectory(source + '/' + name, target + '/' + name, nameFilters, true, ownerExecute,
                         removeSource, QStringList(), 0))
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

QString CGlobal::orreryBuildVersion(const QString& fileName) {
  const QString word = QStringLiteral("orrery");
  const int at = fileName.indexOf(word);
  if (at < 0) return QString();
  const int start = at + word.size();
  const int end = fileName.indexOf(QLatin1Char('_'), start);
  return end < 0 ? QString() : fileName.mid(start, end - start);
}

int CGlobal::readOrreryVersion(const QString& stagingDir, QStringList& versions) {
  // 1. The update manager's build files, by the one pattern the copy and the proof use
  // too, so that a version of any length is detected as it is staged.
  const QStringList files =
      QDir(stagingDir).entryList({QStringLiteral("*orrery*_b*.txt")}, QDir::Files | QDir::NoDotAndDotDot);
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Staging directory: %1 and fileList is [%2]").arg(stagingDir, files.join("||")),
            0);
  QUILL_LOG(CLogger::Info, QStringLiteral("Number of build files available are: %1 ").arg(files.size()), 0);
  // 2.-3. The text between "orrery" and the next "_".
  QStringList found;
  for (const QString& name : files) {
    const QString version = orreryBuildVersion(name);
    if (version.isEmpty()) {
      QUILL_LOG(
          CLogger::Error,
          QStringLiteral("The ORRERY build filename is not correctly formatted at stagingDirectory=[%1].")
              .arg(stagingDir),
          0);
      continue;
    }
    found.append(version);
  }
  versions = found;
  // 4.-5. Builds above 799 use the newer file naming.
  int result = static_cast<int>(MessageCode::kORRERYPreviousVersion);
  for (const QString& v : found) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Version value is: %1 ").arg(v), 0);
    if (v.toInt() > 799) {
      result = static_cast<int>(MessageCode::kORRERYDebrandedVersion);
      break;
    }
  }
  QUILL_LOG(CLogger::Info, QStringLiteral("RetCode from readOrreryVersion is: %1 ").arg(result), 0);
  return result;
}
