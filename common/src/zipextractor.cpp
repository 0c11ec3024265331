// Zip bundle extraction over minizip's 64-bit unzip API.
#include "zipextractor.h"

#include "global.h"
#include "logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

// Names of 256 bytes or more do not fit the name buffer; such an archive is refused.
constexpr uLong kNameBufferSize = 256;
constexpr size_t kCopyBufferSize = 64 * 1024;
constexpr uLong kMadeByUnix = 3;

class ZipFile {
 public:
  explicit ZipFile(const QString& path) : m_zip(unzOpen64(QFile::encodeName(path).constData())) {}
  ~ZipFile() {
    if (m_zip) unzClose(m_zip);
  }
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;
  unzFile handle() const { return m_zip; }

 private:
  unzFile m_zip;
};

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

struct Entry {
  QString name;
  unz_file_info64 info;
};

// Reads the current entry's information; false when the name does not fit the buffer.
bool currentEntry(unzFile zip, Entry& entry, bool& nameTooLong) {
  char name[kNameBufferSize] = {};
  nameTooLong = false;
  if (unzGetCurrentFileInfo64(zip, &entry.info, name, kNameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  if (entry.info.size_filename >= kNameBufferSize) {
    nameTooLong = true;
    return false;
  }
  entry.name = QString::fromUtf8(name, static_cast<int>(entry.info.size_filename));
  return true;
}

// Why an entry may not be extracted (empty when it may): names that climb out of the
// target or are absolute, embedded NULs and symbolic links.
QString refusalReason(const Entry& entry) {
  const QString& name = entry.name;
  if (name.isEmpty()) return QStringLiteral("an empty name");
  if (name.contains(QChar(0))) return QStringLiteral("a NUL in its name");
  if (name.startsWith('/')) return QStringLiteral("an absolute name");
  for (const QString& part : name.split('/'))
    if (part == QLatin1String("..")) return QStringLiteral("a \"..\" component");
  const bool unixMade = (entry.info.version >> 8) == kMadeByUnix;
  const mode_t mode = static_cast<mode_t>((entry.info.external_fa >> 16) & S_IFMT);
  if (unixMade && mode == S_IFLNK) return QStringLiteral("a symbolic link");
  return QString();
}

// Whether path, once its links are resolved, lies at or below root.
bool staysInside(const QString& path, const QString& canonicalRoot) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty() || canonicalRoot.isEmpty()) return false;
  return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + '/');
}

// Streams the current (opened) entry into path. False on a read error, a short read,
// a short write or a bad CRC, each logged.
bool writeEntry(unzFile zip, const Entry& entry, const QString& path) {
  Fd out(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                0644));
  if (out.get() < 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(path), 0);
    return false;
  }
  const quint64 size = entry.info.uncompressed_size;
  std::vector<char> buffer(kCopyBufferSize);
  quint64 readTotal = 0;
  quint64 written = 0;
  bool ok = true;
  while (true) {
    const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    readTotal += static_cast<quint64>(n);
    const ssize_t w = ::write(out.get(), buffer.data(), static_cast<size_t>(n));
    if (w > 0) written += static_cast<quint64>(w);
    if (w != n) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Only %1 bytes are written to %2 whereas actual file size is %3")
                    .arg(written).arg(entry.name).arg(size),
                0);
      return false;
    }
  }
  if (!ok || readTotal != size) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Only %1 bytes are read from %2 whereas actual file size is %3")
                  .arg(readTotal).arg(entry.name).arg(size),
              0);
    return false;
  }
  if (unzCloseCurrentFile(zip) == UNZ_CRCERROR) {
    QUILL_LOG(CLogger::Error, QStringLiteral("CRC check failed for %1 in the zip file").arg(entry.name), 0);
    return false;
  }
  if (!out.close()) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Only %1 bytes are written to %2 whereas actual file size is %3")
                  .arg(written).arg(entry.name).arg(size),
              0);
    return false;
  }
  return true;
}

}  // namespace

CZipExtractor::CZipExtractor(const QString& zipPath, const QString& targetDir)
    : m_zipPath(zipPath), m_targetDir(targetDir) {}

bool CZipExtractor::extract() {
  // 1. Open the archive.
  ZipFile zip(m_zipPath);
  if (!zip.handle()) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to open the zip file %1").arg(m_zipPath), 0);
    return false;
  }
  unzFile z = zip.handle();

  // 2. Check every entry from the central directory before anything is written, so a
  //    hostile bundle leaves no file behind.
  for (int status = unzGoToFirstFile(z); status == UNZ_OK; status = unzGoToNextFile(z)) {
    Entry entry;
    bool nameTooLong = false;
    if (!currentEntry(z, entry, nameTooLong)) {
      QUILL_LOG(CLogger::Error,
                nameTooLong ? QStringLiteral("Zip file %1 holds an entry name of 256 bytes or more").arg(m_zipPath)
                            : QStringLiteral("Unable to read the entries of the zip file %1").arg(m_zipPath),
                0);
      return false;
    }
    const QString reason = refusalReason(entry);
    if (!reason.isEmpty()) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Refusing zip file %1: entry [%2] has %3").arg(m_zipPath, entry.name, reason), 0);
      return false;
    }
  }

  // 3. Extract entry by entry.
  const QString canonicalTarget = QFileInfo(m_targetDir).canonicalFilePath();
  int status = unzGoToFirstFile(z);
  while (true) {
    // An entry that cannot be opened ends the extraction (an empty archive too).
    if (status != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) return false;
    Entry entry;
    bool nameTooLong = false;
    if (!currentEntry(z, entry, nameTooLong)) return false;

    if (entry.name.endsWith('/')) {
      // A directory.
      const QString relative = entry.name.left(entry.name.size() - 1);
      if (!CGlobal::createPath(QDir(m_targetDir), relative) ||
          !staysInside(m_targetDir + '/' + relative, canonicalTarget)) {
        QUILL_LOG(CLogger::Error,
                  QStringLiteral("Failed to create sub directory [%1] inside %2").arg(entry.name, m_targetDir), 0);
        return false;
      }
      unzCloseCurrentFile(z);
    } else {
      // A file: its directory first, then the bytes.
      const QString path = m_targetDir + '/' + entry.name;
      const QString dirPart = path.left(path.lastIndexOf('/'));
      if (!QFileInfo::exists(dirPart) && !CGlobal::createPath(QDir(dirPart), dirPart))
        QUILL_LOG(CLogger::Error, QStringLiteral("Failed to create directory with absolute path %1").arg(dirPart),
                  0);
      // A link already inside the target must not carry an entry out of it.
      if (QFileInfo::exists(dirPart) && !staysInside(dirPart, canonicalTarget)) {
        QUILL_LOG(CLogger::Error,
                  QStringLiteral("Refusing zip file %1: entry [%2] leads outside %3")
                      .arg(m_zipPath, entry.name, m_targetDir),
                  0);
        return false;
      }
      if (!writeEntry(z, entry, path)) {
        // A damaged entry must not stay behind looking whole.
        QFile::remove(path);
        return false;
      }
    }

    // The next entry; the end of the list is success.
    status = unzGoToNextFile(z);
    if (status == UNZ_END_OF_LIST_OF_FILE) return true;
  }
}
