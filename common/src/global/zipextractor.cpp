// Zip bundle extraction over minizip's 64-bit unzip API.
#include "zipextractor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <QFile>
#include <utility>
#include <vector>

#include "logger.h"
#include "support/blockpipeline.h"

namespace {

// Names of 256 bytes or more do not fit the name buffer; such an archive is refused.
constexpr uLong kNameBufferSize = 256;
constexpr size_t kCopyBufferSize = 64 * 1024;
constexpr size_t kStoredBlockSize = 256 * 1024;
constexpr int kStoredBlocks = 2;
constexpr uLong kMadeByUnix = 3;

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

// minizip opens the archive through a copy of this descriptor, so that the library and
// the direct reads of stored entries read the one file that was opened.
voidpf ZCALLBACK openDescriptor(voidpf opaque, const void*, int) {
  const int fd = ::fcntl(*static_cast<const int*>(opaque), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

class ZipFile {
 public:
  explicit ZipFile(const QString& path)
      : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd.get() < 0) return;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    m_descriptor = m_fd.get();
    functions.zopen64_file = openDescriptor;
    functions.opaque = &m_descriptor;
    m_zip = unzOpen2_64(QFile::encodeName(path).constData(), &functions);
  }
  ~ZipFile() {
    if (m_zip) unzClose(m_zip);
  }
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;
  unzFile handle() const { return m_zip; }
  int descriptor() const { return m_fd.get(); }

 private:
  Fd m_fd;
  int m_descriptor = -1;
  unzFile m_zip = nullptr;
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

// An entry whose bytes lie in the archive as they are: stored, not encrypted, of the
// same size packed and unpacked.
bool isStored(const Entry& entry) {
  constexpr uLong kEncrypted = 1;
  return entry.info.compression_method == 0 && (entry.info.flag & kEncrypted) == 0 &&
         entry.info.compressed_size == entry.info.uncompressed_size;
}

// How one entry's bytes went: read and written counts, and whether the reading ended
// without an error.
struct Copied {
  quint64 read = 0;
  quint64 written = 0;
  bool readOk = true;
};

// Writes a block whole; false on a short write.
bool writeBlock(int out, const char* data, size_t size, Copied& copied) {
  const ssize_t w = ::write(out, data, size);
  if (w > 0) copied.written += static_cast<quint64>(w);
  return w == static_cast<ssize_t>(size);
}

// A stored entry is read straight from the archive at its data's place, its CRC worked
// out on the way, while a thread of its own writes the blocks read before: unpacking it
// costs about what copying its bytes costs (the library's path would copy every byte once
// more, one at a time, through a small buffer of its own, and write in line). The CRC is
// compared here, as the library compares it for the other entries.
bool copyStoredEntry(unzFile zip, int archive, const Entry& entry, int out, Copied& copied, bool& crcOk) {
  const quint64 size = entry.info.uncompressed_size;
  const quint64 start = unzGetCurrentFileZStreamPos64(zip);
  uLong crc = ::crc32(0, nullptr, 0);
  tarnsrv::BlockPipeline writer(kStoredBlockSize, kStoredBlocks,
                                [out, &copied](const uint8_t* data, size_t n) {
                                  return writeBlock(out, reinterpret_cast<const char*>(data), n, copied);
                                });
  bool written = writer.start();
  while (written && copied.read < size) {
    const size_t want = static_cast<size_t>(qMin<quint64>(writer.room(), size - copied.read));
    uint8_t* at = writer.space();
    const ssize_t n = ::pread(archive, at, want, static_cast<off_t>(start + copied.read));
    if (n <= 0) {
      copied.readOk = n == 0;
      break;
    }
    copied.read += static_cast<quint64>(n);
    crc = ::crc32_z(crc, at, static_cast<size_t>(n));
    written = writer.filled(static_cast<size_t>(n));
  }
  written = written && writer.finish();
  crcOk = crc == entry.info.crc;
  unzCloseCurrentFile(zip);
  return written;
}

// Any other entry goes through the library, which unpacks it and checks its CRC at its
// close.
bool copyPackedEntry(unzFile zip, int out, std::vector<char>& buffer, Copied& copied, bool& crcOk) {
  while (true) {
    const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n <= 0) {
      copied.readOk = n == 0;
      break;
    }
    copied.read += static_cast<quint64>(n);
    if (!writeBlock(out, buffer.data(), static_cast<size_t>(n), copied)) return false;
  }
  crcOk = !copied.readOk || unzCloseCurrentFile(zip) != UNZ_CRCERROR;
  return true;
}

// Streams the current (opened) entry into the file leaf of the open directory dir (path
// names it in the log). False on a read error, a short read, a short write or a bad CRC,
// each logged.
bool writeEntry(unzFile zip, int archive, const Entry& entry, int dir, const QByteArray& leaf,
                const QString& path) {
  Fd out(::openat(dir, leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(path), 0);
    return false;
  }
  const quint64 size = entry.info.uncompressed_size;
  Copied copied;
  bool crcOk = true;
  bool whole = false;
  if (isStored(entry)) {
    whole = copyStoredEntry(zip, archive, entry, out.get(), copied, crcOk);
  } else {
    std::vector<char> buffer(kCopyBufferSize);
    whole = copyPackedEntry(zip, out.get(), buffer, copied, crcOk);
  }
  const auto shortWrite = [&] {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Only %1 bytes are written to %2 whereas actual file size is %3")
                  .arg(copied.written)
                  .arg(entry.name)
                  .arg(size),
              0);
    return false;
  };
  if (!whole) return shortWrite();
  if (!copied.readOk || copied.read != size) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Only %1 bytes are read from %2 whereas actual file size is %3")
                  .arg(copied.read)
                  .arg(entry.name)
                  .arg(size),
              0);
    return false;
  }
  if (!crcOk) {
    QUILL_LOG(CLogger::Error, QStringLiteral("CRC check failed for %1 in the zip file").arg(entry.name), 0);
    return false;
  }
  if (!out.close()) return shortWrite();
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
      if (!writeEntry(z, zip.descriptor(), entry, dir.get(), leaf, m_targetDir + '/' + entry.name)) {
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
