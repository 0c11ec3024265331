// The name-space interface's log upload: the update manager's log archive left in the
// controller's BLOB store, name space "tmp", as a chunk count and a series of chunks, so
// the logs of a KESTREL host can be collected from the controller.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <mutex>
#include <vector>

#include "global.h"
#include "logcollector.h"
#include "logger.h"
#include "risadapter.h"
#include "risinterface.h"

namespace {

// The controller's BLOB pieces hold 15,280 bytes of payload.
constexpr qint64 kChunkSize = 15280;
constexpr int kBlobFailure = 1;
constexpr char kCountKey[] = "FWU_TARNORRERYDETAILLOG_NCHUNKS";
constexpr char kChunkKey[] = "FWU_TARNORRERYDETAILLOG_CHUNK";
constexpr char kNameSpace[] = " --namespace tmp";

int Blob(CRISAdapter* adapter, const QString& arguments, QByteArray& output) {
  return adapter->performRestOperation(QStringLiteral("tarngooey"), arguments, output, HSharedPtr());
}

int WriteKey(CRISAdapter* adapter, const QString& key, const QString& file) {
  QByteArray output;
  return Blob(
      adapter,
      QStringLiteral("--write --key ") + key + QLatin1String(kNameSpace) + QStringLiteral(" -f ") + file,
      output);
}

int DeleteKey(CRISAdapter* adapter, const QString& key) {
  QByteArray output;
  return Blob(adapter, QStringLiteral("--delete --key %1 --namespace tmp").arg(key), output);
}

// Scratch files are private and uniquely named (created exclusively, mode 0600), so a
// link planted under a fixed name cannot redirect them, and two uploads at once do
// not share one. They are removed when the object goes.
bool CreateScratch(QTemporaryFile& file, const QString& directory, const QString& stem) {
  file.setFileTemplate(QDir(directory).filePath(stem + QStringLiteral(".XXXXXX")));
  return file.open();
}

QString CountFileDirectory() { return CGlobal::hostPath(QStringLiteral("/opt/quill/tmp")); }

// The count as decimal digits without a line end, in a scratch file of its own.
bool WriteCountFile(QTemporaryFile& file, int count) {
  if (!CreateScratch(file, CountFileDirectory(), QStringLiteral("chunknumber"))) return false;
  const QByteArray digits = QByteArray::number(count);
  const bool written = file.write(digits) == digits.size() && file.flush();
  file.close();
  return written;
}

}  // namespace

int CRISInterface::gatherOfflineLogs(const QString& directory, const QString& label) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  LogInfo(QStringLiteral("Started Generation of Gatherlogs for Offline : gatherOfflineLogs()\n"));
  const bool newNaming = CLogCollector::isDebrandedToolStaged(directory);

  // The program's own collector, no copy into the directory, the product's logs included.
  QString archive;
  if (!CLogCollector::gatherlogs(label, false, false, directory, archive, true, newNaming)) {
    LogError(QStringLiteral("Unable to gatherlogs"));
    return 1;
  }
  const qint64 size = archive.isEmpty() ? 0 : QFileInfo(archive).size();
  if (size <= 0) {
    LogError(
        QStringLiteral("The gatherlogs were not correctly zipped. There will not be any logs in the blob."));
    return 60;
  }
  // An exact multiple of the chunk size ends with an empty chunk.
  const int count = static_cast<int>(size / kChunkSize + 1);
  LogInfo(QStringLiteral("The Number of chunks to be written is %1").arg(count));

  QTemporaryFile countFile;
  if (!WriteCountFile(countFile, count)) {
    const QString path = countFile.fileName().isEmpty() ? CountFileDirectory() : countFile.fileName();
    LogError(QStringLiteral("Unable to create %1 file. There will not be any logs in the blob.").arg(path));
    return 61;
  }

  // An earlier count goes first, so a reader never pairs it with the new chunks.
  QStringList keys;
  QByteArray listing;
  if (Blob(m_adapter, QStringLiteral("--list --namespace tmp"), listing) == 0) {
    keys = QString::fromUtf8(listing).split(QLatin1Char('\n'));
    if (keys.contains(QLatin1String(kCountKey), Qt::CaseInsensitive)) {
      const int deleted = DeleteKey(m_adapter, QLatin1String(kCountKey));
      LogInfo(QStringLiteral("Deleted FWU_TARNORRERYDETAILLOG_NCHUNKS, return code=%1").arg(deleted));
    }
  }

  if (WriteKey(m_adapter, QLatin1String(kCountKey), countFile.fileName()) == kBlobFailure) {
    revertLogChunkCount();
    return 1;
  }
  LogInfo(QStringLiteral("Written the number of chunks %1 to FWU_TARNORRERYDETAILLOG_NCHUNKS").arg(count));

  if (writeLogChunks(count, directory, archive, keys) != 0) {
    LogError(
        QStringLiteral("Writing of gatherlogs to Blob failed. Gatherlogs will not have correct details."));
    return 62;
  }
  LogInfo(QStringLiteral("The Logs have been correctly written onto the blob. Gatherlogs successful."));
  return 0;
}

int CRISInterface::writeLogChunks(int count, const QString& directory, const QString& archivePath,
                                  const QStringList& existingKeys) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // A single chunk is the archive itself.
  if (count == 1) {
    if (WriteKey(m_adapter, QLatin1String(kChunkKey) + QLatin1Char('0'), archivePath) == kBlobFailure) {
      LogError(
          QStringLiteral("The write operation has failed. Reverting changes, Gatherlogs operation failed"));
      revertLogChunkCount();
      return 1;
    }
    return 0;
  }
  if (count <= 0) {
    LogError(QStringLiteral("Number of chunks is Zero. Gatherlogs will not be written onto the blob"));
    return 1;
  }

  // A count already stored over chunks that cannot be written would describe an
  // archive that is not there: every failure below reverts it.
  QFile archive(archivePath);
  if (!archive.open(QIODevice::ReadOnly)) {
    LogError(QStringLiteral("Unable to open %1 for the upload to the blob").arg(archivePath));
    revertLogChunkCount();
    return 1;
  }
  std::vector<char> buffer(static_cast<size_t>(kChunkSize));
  for (int i = 0; i < count; ++i) {
    QTemporaryFile chunk;
    if (!CreateScratch(chunk, directory, QStringLiteral("temp"))) {
      LogError(QStringLiteral(
                   "Unable to create a chunk file in %1. Reverting changes, Gatherlogs operation failed")
                   .arg(directory));
      revertLogChunkCount();
      return 1;
    }
    qint64 read = -1;
    if (archive.seek(i * kChunkSize)) read = archive.read(buffer.data(), kChunkSize);
    bool copied = read >= 0;
    if (read == 0) {
      LogInfo(QStringLiteral("Reading from original file failed"));
    } else if (read > 0) {
      LogInfo(QStringLiteral("Read %1 bytes from original file").arg(read));
      copied = chunk.write(buffer.data(), read) == read && chunk.flush();
    }
    chunk.close();

    const QString key = QLatin1String(kChunkKey) + QString::number(i);
    if (copied && existingKeys.contains(key, Qt::CaseInsensitive)) {
      const int deleted = DeleteKey(m_adapter, key);
      LogInfo(QStringLiteral("Deleted %1, return code=%2").arg(key).arg(deleted));
    }
    if (!copied || WriteKey(m_adapter, key, chunk.fileName()) == kBlobFailure) {
      LogError(QStringLiteral(
                   "The write operation numbered %1 has failed. Reverting changes, Gatherlogs operation "
                   "failed")
                   .arg(i));
      revertLogChunkCount();
      return 1;
    }
    LogInfo(QStringLiteral("The Write operation numbered %1 is successful to blob").arg(i));
  }
  return 0;
}

void CRISInterface::revertLogChunkCount() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  QTemporaryFile countFile;
  if (!WriteCountFile(countFile, 0)) return;
  LogInfo(QStringLiteral("The absolute file path for the chunk size file is %1")
              .arg(QFileInfo(countFile.fileName()).absoluteFilePath()));
  if (WriteKey(m_adapter, QLatin1String(kCountKey), countFile.fileName()) == kBlobFailure)
    LogError(
        QStringLiteral("Blob Write Error : Unable to revert changes back. Blob has stale/incorrect data"));
  else
    LogInfo(QStringLiteral("Successfully reverted the content from Blob data."));
}

void CRISInterface::uploadLogsAfterFatalError(const QString& applicationDirectory, bool wave10) {
  CRISAdapter adapter(applicationDirectory, true, wave10);
  CRISInterface ris(&adapter, true);
  static_cast<void>(ris.gatherOfflineLogs(
      CGlobal::tempDirectory().filePath(QStringLiteral("stagingdirectory")), QStringLiteral("Error")));
}
