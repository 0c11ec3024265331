// Log files, the three record layouts, banners and the Blackbox buffers of the
// process logger.
#include "loggerprivate.h"

#include <QFile>
#include <QLocale>
#include <QMutexLocker>

#include "constants/version.h"
#include "logger.h"
#include "processclock.h"

namespace {

// Turns a record into text in the chosen layout, writes it to the file registered under its
// category and, for the Blackbox types it knows, gathers the same text in a buffer. A buffer
// leaves through the audit log, once that is ready, when it passes the batch size or on
// flushBlackbox; a refused batch is kept for the next send. The audit log is made on first need by
// writeAuditRecord or flushBlackbox, not by write. One recursive mutex guards files, buffers and
// audit log; the buffer helpers take no lock themselves and rely on their caller holding it.
const int kBannerWidth = 122;  // 33 + 90 - 1: the width of banner lines before their star
const int kWrapWidth = 100;
const int kBlackboxBatchBytes = 1024;

// Padding to 122 plus the star gives 123 characters, the length of the star rows; a longer text is
// not cut and pushes its star to the right.
QString bannerLine(const QString& text) {
  return QStringLiteral("*          %1").arg(text).leftJustified(kBannerWidth, QLatin1Char(' ')) +
         QStringLiteral("*\n");
}

}  // namespace

CLoggerPrivate::CLoggerPrivate() : QObject(nullptr) {
  m_versionHeader = QStringLiteral("%1: %2")
                        .arg(QStringLiteral("Quill Version"), buildText())
                        .leftJustified(kBannerWidth, QLatin1Char(' ')) +
                    QStringLiteral("\n\n");
}

CLoggerPrivate::~CLoggerPrivate() {
  releaseAuditLog();
  closeAllFiles();
}

const QString& CLoggerPrivate::buildText() {
  static const QString text = QStringLiteral(QUILL_VERSION ".TARNTOOLS_SVN_BRANCH.TARNTOOLS_SVN_VERSION.x64");
  return text;
}

// hh counts twelve hours because the format contains ap: 14:07 reads 02:07 pm.
QString CLoggerPrivate::timeText(const QDateTime& time) {
  // Fixed English month names and am/pm, whatever the locale.
  return QLocale::c().toString(time, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
}

void CLoggerPrivate::setWidths(int left, int right) {
  m_widths[0] = left;
  m_widths[1] = right;
}

// The path is also the category key, so write finds the file only under exactly this text. A path
// already registered is refused and its file stays open. Append mode keeps earlier content, and
// each successful call adds a banner below it.
bool CLoggerPrivate::addLogFile(const QString& path, const QString& title) {
  QMutexLocker lock(&m_mutex);
  if (path.isEmpty() || m_files.contains(path)) return false;
  auto* file = new QFile(path);
  if (!file->open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
    delete file;
    return false;
  }
  writeBanner(file, title);
  m_files.insert(path, file);
  return true;
}

void CLoggerPrivate::removeLogFile(const QString& path) {
  QMutexLocker lock(&m_mutex);
  QIODevice* device = m_files.take(path);
  if (!device) return;
  device->close();
  delete device;
}

void CLoggerPrivate::closeAllFiles() {
  QMutexLocker lock(&m_mutex);
  for (QIODevice* device : qAsConst(m_files)) {
    if (!device) continue;
    device->close();
    delete device;
  }
  m_files.clear();
}

void CLoggerPrivate::releaseAuditLog() {
  // Moved out under the lock but destroyed after this lock is released, so a slow clean-up does
  // not hold up the records of other threads.
  std::unique_ptr<CAuditLogInterface> auditLog;
  {
    QMutexLocker lock(&m_mutex);
    auditLog = std::move(m_auditLog);
  }
  // Its clean-up logs through us, after it is no longer ours to send through.
  auditLog.reset();
}

void CLoggerPrivate::writeBanner(QIODevice* device, const QString& title) {
  const QString stars = QString(kBannerWidth + 1, QLatin1Char('*')) + QLatin1Char('\n');
  const QString text = stars + bannerLine(title) + bannerLine(timeText(CProcessClock::currentDateTime())) +
                       bannerLine(QStringLiteral("Quill Version: %1").arg(buildText())) + stars;
  device->write(text.toUtf8());
}

void CLoggerPrivate::write(const QString& category, const QString& levelWord, const QDateTime& time,
                           const QString& source, const QString& message, int type) {
  QMutexLocker lock(&m_mutex);
  QIODevice* device = m_files.value(category, nullptr);
  // An unregistered category drops the whole record, its Blackbox copy included.
  if (!device) return;

  const QString stamp = timeText(time);
  QString record;
  if (m_layout == 1)
    record = formatTable(levelWord, stamp, source, message);
  else if (m_layout == 2)
    record = formatBlock(levelWord, stamp, source, message);
  else
    record = formatLine(levelWord, stamp, source, message);

  // One write per record, so records of two threads never interleave.
  device->write(record.toUtf8());
  if (auto* file = qobject_cast<QFile*>(device)) file->flush();

  if (type > 0) {
    appendBlackbox(record, type);
    flushIfLarge(type);
  }
}

// A message of 250 characters without blanks or line breaks becomes lines of 100, 100 and 50; only
// the first follows the level, time and source. The last newline leaves an empty line between
// records.
QString CLoggerPrivate::formatLine(const QString& levelWord, const QString& time, const QString& source,
                                   const QString& message) const {
  QString text = levelWord + QStringLiteral(" :: ") + time;
  if (!source.isEmpty()) text += QStringLiteral(" :: [") + source + QLatin1Char(']');
  text += QStringLiteral(" :: ");
  for (const QString& chunk : wrapText(message, kWrapWidth, false)) text += QStringLiteral("%1\n").arg(chunk);
  text += QLatin1Char('\n');
  return text;
}

QString CLoggerPrivate::formatBlock(const QString& levelWord, const QString& time, const QString& source,
                                    const QString& message) const {
  QString text = levelWord + QLatin1Char(' ') + time + QLatin1Char(' ') + source + QStringLiteral("  \n");
  text += QStringLiteral("-- Message --\n");
  for (const QString& chunk : wrapText(message, kWrapWidth, false)) text += chunk + QLatin1Char('\n');
  text += QLatin1Char('\n');
  return text;
}

// The left column stacks level, time, source and a blank row, the right one holds the message, and
// the shorter side is filled with empty cells. Borders take 4 characters, so widths 33 and 90
// leave 29 and 86 for text, and the closing rule is 123 long.
QString CLoggerPrivate::formatTable(const QString& levelWord, const QString& time, const QString& source,
                                    const QString& message) const {
  const int left = m_widths[0];
  const int right = m_widths[1];
  QStringList leftCells = wrapText(levelWord, left, true) + wrapText(time, left, true) +
                          wrapText(source, left, true) + wrapText(QString(), left, true);
  const QStringList rightCells = wrapText(message, right, true);
  const QString emptyLeft =
      QStringLiteral("| ") + QString(qMax(0, left - 4), QLatin1Char(' ')) + QStringLiteral(" |");
  const QString emptyRight =
      QStringLiteral("| ") + QString(qMax(0, right - 4), QLatin1Char(' ')) + QStringLiteral(" |");
  QString text;
  const int rows = qMax(leftCells.size(), rightCells.size());
  for (int i = 0; i < rows; ++i) {
    text += i < leftCells.size() ? leftCells.at(i) : emptyLeft;
    text += i < rightCells.size() ? rightCells.at(i) : emptyRight;
    text += QLatin1Char('\n');
  }
  text += QString(left + right, QLatin1Char('=')) + QLatin1Char('\n');
  return text;
}

// Splits at line breaks first, then cuts after every step characters, even inside a word. Each
// piece is trimmed, so indentation is lost. An empty line still gives one piece, because the loop
// body runs before its test.
QStringList CLoggerPrivate::wrapText(const QString& text, int width, bool bordered) {
  QStringList lines;
  const int step = qMax(1, bordered ? width - 4 : width);  // a zero step would never end
  for (const QString& part : text.split(QLatin1Char('\n'), Qt::KeepEmptyParts)) {
    QString rest = part;
    do {
      QString piece = rest.left(step).trimmed();
      if (bordered)
        piece = QStringLiteral("| ") + piece.leftJustified(step, QLatin1Char(' ')) + QStringLiteral(" |");
      lines << piece;
      rest.remove(0, step);
    } while (!rest.isEmpty());
  }
  return lines;
}

void CLoggerPrivate::appendBlackbox(const QString& text, int type) {
  QByteArray* buffer = nullptr;
  // Types 6 and 7 share one buffer, which is sent as type 7. Text of a type not named here stays
  // in the log file only.
  if (type == 1)
    buffer = &m_buffer1;
  else if (type == 6 || type == 7)
    buffer = &m_buffer7;
  else if (type == 8)
    buffer = &m_buffer8;
  if (!buffer) return;
  // A buffer is empty at first use and after an accepted send, so each batch opens with the
  // version header.
  if (buffer->isEmpty()) buffer->append(m_versionHeader.toUtf8());
  buffer->append(text.toUtf8());
}

bool CLoggerPrivate::sendBuffer(QByteArray& buffer, int type) {
  // The audit log logs through us while it sends; its records land in the buffers but
  // start no second send.
  if (m_sending) return false;
  m_sending = true;
  const int nul = buffer.indexOf('\0');
  const QString text = QString::fromUtf8(nul >= 0 ? buffer.left(nul) : buffer);
  const bool sent = m_auditLog->writeBuffered(text, type);
  m_sending = false;
  if (sent) buffer.clear();
  return sent;
}

void CLoggerPrivate::flushIfLarge(int type) {
  // No audit log is made here, so until one exists and is ready the text just gathers in its
  // buffer.
  if (!m_auditLog || !m_auditLog->isReady()) return;
  QByteArray* buffer = nullptr;
  if (type == 1)
    buffer = &m_buffer1;
  else if (type == 7)
    buffer = &m_buffer7;
  else if (type == 8)
    buffer = &m_buffer8;
  // The size counts the header and must exceed the batch: 1024 bytes wait, 1025 are sent.
  if (buffer && buffer->size() > kBlackboxBatchBytes) sendBuffer(*buffer, type);
}

void CLoggerPrivate::flushAllBlackbox() {
  if (!m_auditLog || !m_auditLog->isReady()) return;
  if (!m_buffer1.isEmpty()) sendBuffer(m_buffer1, 1);
  if (!m_buffer7.isEmpty()) sendBuffer(m_buffer7, 7);
  if (!m_buffer8.isEmpty()) sendBuffer(m_buffer8, 8);
}

// When no factory is registered, or it gives null, the next call tries again.
void CLoggerPrivate::ensureAuditLog() {
  if (m_auditLog) return;
  if (AuditLogFactory factory = CLogger::auditLogFactory()) m_auditLog.reset(factory());
}

void CLoggerPrivate::writeAuditRecord(const QString& message, int value, const QString& name, bool isEvent,
                                      int destinations, int reserved) {
  QMutexLocker lock(&m_mutex);
  ensureAuditLog();
  if (m_auditLog) {
    m_auditLog->writeRecord(message, value, name, isEvent, destinations, reserved);
    return;
  }
  // Without an audit log every record would vanish unseen: say so once, in every log file.
  if (m_reportedNoAuditLog) return;
  m_reportedNoAuditLog = true;
  const QString text = QStringLiteral(
      "No audit log is registered: audit records reach neither syslog nor the Blackbox log. The audit-log "
      "factory must be registered at start-up.");
  const QDateTime now = CProcessClock::currentDateTime();
  // write takes the mutex a second time, which works because it is recursive. Type 0 keeps the
  // notice out of the Blackbox buffers.
  for (const QString& category : m_files.keys())
    write(category, CLogger::levelName(CLogger::Error), now, QString(), text, 0);
}

// Sends what is waiting, however little; text gathered before the audit log existed can leave
// here.
void CLoggerPrivate::flushBlackbox() {
  QMutexLocker lock(&m_mutex);
  ensureAuditLog();
  flushAllBlackbox();
}
