// Zip bundle extraction over minizip's 64-bit unzip API.
#include "zipextractor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <QFile>
#include <utility>
#include <vector>

#include "logger.h"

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
  friend void swap(Fd& a, Fd& b) noexcept { std::swap(a.m_fd, b.m_fd); }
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

// Opens (creating as needed) the directory relative below the open directory base, one
// component at a time and never through a link: a link planted inside the target cannot
// carry the extraction out of it, and nothing is created before that is known.
enum class DirResult { Ok, Link, Failed };
DirResult openDirectoryInside(int base, const QString& relative, Fd& out) {
  Fd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return DirResult::Failed;
  for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    const QByteArray name = QFile::encodeName(part);
    if (::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST) return DirResult::Failed;
    Fd next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      struct stat st {};
      const bool link =
          ::fstatat(current.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return link ? DirResult::Link : DirResult::Failed;
    }
    swap(current, next);
  }
  swap(out, current);
  return DirResult::Ok;
}

// Streams the current (opened) entry into the file leaf of the open directory dir (path
// names it in the log). False on a read error, a short read, a short write or a bad CRC,
// each logged.
bool writeEntry(unzFile zip, const Entry& entry, int dir, const QByteArray& leaf, const QString& path) {
  Fd out(::openat(dir, leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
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
                    .arg(written)
                    .arg(entry.name)
                    .arg(size),
                0);
      return false;
    }
  }
  if (!ok || readTotal != size) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Only %1 bytes are read from %2 whereas actual file size is %3")
                  .arg(readTotal)
                  .arg(entry.name)
                  .arg(size),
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
                  .arg(written)
                  .arg(entry.name)
                  .arg(size),
              0);
    return false;
  }
  return true;
}

}  // namespace

CZipExtractor::CZipExtractor(const QString& zipPath, const QString& targetDir)
    : m_zipPath(zipPath), m_targetDir(targetDir) {}

bool CZipExtractor::extract() {
  // Open the archive.
  ZipFile zip(m_zipPath);
  if (!zip.handle()) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to open the zip file %1").arg(m_zipPath), 0);
    return false;
  }
  unzFile z = zip.handle();

  // Check every entry from the central directory before anything is written, so a
  //    hostile bundle leaves no file behind.
  for (int status = unzGoToFirstFile(z); status == UNZ_OK; status = unzGoToNextFile(z)) {
    Entry entry;
    bool nameTooLong = false;
    if (!currentEntry(z, entry, nameTooLong)) {
      QUILL_LOG(CLogger::Error,
                nameTooLong
                    ? QStringLiteral("Zip file %1 holds an entry name of 256 bytes or more").arg(m_zipPath)
                    : QStringLiteral("Unable to read the entries of the zip file %1").arg(m_zipPath),
                0);
      return false;
    }
    const QString reason = refusalReason(entry);
    if (!reason.isEmpty()) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Refusing zip file %1: entry [%2] has %3").arg(m_zipPath, entry.name, reason),
                0);
      return false;
    }
  }

  // Extract entry by entry, every name taken relative to the open target directory (a
  //    relative target path is then never joined twice).
  Fd target(::open(QFile::encodeName(m_targetDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (target.get() < 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to open the target directory %1").arg(m_targetDir), 0);
    return false;
  }
  int status = unzGoToFirstFile(z);
  while (true) {
    // An entry that cannot be opened ends the extraction (an empty archive too).
    if (status != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) return false;
    Entry entry;
    bool nameTooLong = false;
    if (!currentEntry(z, entry, nameTooLong)) return false;

    // A directory, or a file's directory first, then the bytes.
    const bool isDirectory = entry.name.endsWith('/');
    const int slash = entry.name.lastIndexOf('/');
    const QString dirPart = slash < 0 ? QString() : entry.name.left(slash);
    Fd dir(-1);
    const DirResult made = openDirectoryInside(target.get(), dirPart, dir);
    if (made == DirResult::Link) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Refusing zip file %1: entry [%2] leads outside %3")
                    .arg(m_zipPath, entry.name, m_targetDir),
                0);
      return false;
    }
    if (made == DirResult::Failed) {
      QUILL_LOG(
          CLogger::Error,
          isDirectory
              ? QStringLiteral("Failed to create sub directory [%1] inside %2").arg(entry.name, m_targetDir)
              : QStringLiteral("Failed to create directory with absolute path %1")
                    .arg(m_targetDir + '/' + dirPart),
          0);
      return false;
    }
    if (isDirectory) {
      unzCloseCurrentFile(z);
    } else {
      const QByteArray leaf = QFile::encodeName(entry.name.mid(slash + 1));
      if (!writeEntry(z, entry, dir.get(), leaf, m_targetDir + '/' + entry.name)) {
        // A damaged entry must not stay behind looking whole.
        ::unlinkat(dir.get(), leaf.constData(), 0);
        return false;
      }
    }

    // The next entry; the end of the list is success.
    status = unzGoToNextFile(z);
    if (status == UNZ_END_OF_LIST_OF_FILE) return true;
  }
}
