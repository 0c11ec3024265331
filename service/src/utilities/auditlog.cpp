// Audit records to syslog and the Blackbox log: the product's class and feeder, the
// seven code descriptors, and log and event records cut into pieces.
#include "auditlog.h"

#include <syslog.h>

#include "global.h"
#include "logger.h"
#include "syslogsink.h"

namespace {

const char kBlackboxName[] = "Quill";
const uint32_t kFeederFlags = 0x2000000;
const int kRecordSize = 976;
// A full log record shows the sum: two flag bytes, the GUID, a nul, the piece and a nul. GUID and
// piece together take at most 971, so the record has at most 975 bytes and fits the 976 registered
// with the feeder.
const int kPieceRoom = 971;  // the record size less the framing bytes; the GUID comes off it
const int kInvalidHandleStatus = 5;
const BlackboxFeederHandle kNoHandle = 0;
// Marks a handle the library has disowned. Like kNoHandle it counts as no feeder, so nothing tries
// to unregister it.
const BlackboxFeederHandle kInvalidHandle = static_cast<BlackboxFeederHandle>(-1);

// One row ties a code to its name and severity. The kind picks the field list in describeFields
// and has to match the record layout that logRecord builds for that code.
struct CodeInfo {
  unsigned code;
  const char* name;
  unsigned severity;
  CAuditLog::RecordKind kind;
};

// In the order the descriptors are made.
const CodeInfo kCodes[] = {
    {1, "Quill Component Installation Logs", 5, CAuditLog::RecordKind::Log},
    {6, "Quill OnDemand Logs", 5, CAuditLog::RecordKind::Log},
    {7, "Quill Service Logs", 5, CAuditLog::RecordKind::Log},
    {8, "Quill Installer Logs", 5, CAuditLog::RecordKind::Log},
    {4, "Quill Critical Event", 1, CAuditLog::RecordKind::Event},
    {3, "Quill Warning Event", 2, CAuditLog::RecordKind::Event},
    {2, "Quill Information Logs", 3, CAuditLog::RecordKind::Event},
};

// The type goes into the upper half of descriptor byte 4 and the size into byte 5.
struct FieldInfo {
  const char* name;
  unsigned type;
  unsigned size;
};

// Order and sizes mirror logRecord: the two flag bytes, then the GUID and the text, each ended by
// a nul. A change to one side needs the same change on the other.
const FieldInfo kLogFields[] = {
    {"Installation Flags", 2, 2}, {"Installation GUID", 1, 0}, {"Installation Data", 1, 0}};
// Event records carry no flag bytes, so the GUID comes first.
const FieldInfo kEventFields[] = {{"Installation GUID", 1, 0}, {"Event Data", 1, 0}};

const CodeInfo* codeInfo(unsigned code) {
  for (const CodeInfo& info : kCodes)
    if (info.code == code) return &info;
  return nullptr;
}

// The result suffix of an event value; false when the value has none.
bool resultSuffix(int value, QString& suffix) {
  if (value == 0)
    suffix = QStringLiteral(" Installation Success");
  else if (value < 0)
    suffix = QStringLiteral(" Installation Failed");
  else if (value == 1)
    suffix = QStringLiteral(" Installation Success, Reboot Required");
  else if (value == 2)
    suffix = QStringLiteral(" Installation not needed, Upto Date");
  else
    return false;
  return true;
}

// For a component X, -3 gives "X Installation Failed" and 1 gives "X Installation Success, Reboot
// Required"; 5 has no suffix and gives plain "X".
QString eventText(const QString& name, int value) {
  QString suffix;
  return resultSuffix(value, suffix) ? name + suffix : name;
}

// The name takes bytes 8 to 94. They are zeroed first because describeFields reuses one buffer:
// "Installation GUID" written over "Installation Flags" would otherwise keep the final "s".
void putName(QByteArray& descriptor, const QString& name) {
  const QByteArray bytes = name.toUtf8().left(87);
  descriptor.replace(8, 87, QByteArray(87, '\0'));
  descriptor.replace(8, bytes.size(), bytes);
}

// Pieces of at most room UTF-8 bytes, never cutting a character; an empty text is one
// empty piece.
QList<QByteArray> cutPieces(const QByteArray& text, int room) {
  QList<QByteArray> pieces;
  int start = 0;
  do {
    // A cut that lands on a continuation byte (10xxxxxx) moves back to the start of that
    // character. With room 4, "abcé" has five bytes; the cut at 4 hits the second byte of "é" and
    // moves to 3, giving "abc" and "é". The room must be at least 4, the longest UTF-8 character,
    // so that the loop always advances.
    int end = qMin(start + room, text.size());
    while (end < text.size() && end > start && (static_cast<unsigned char>(text.at(end)) & 0xC0) == 0x80)
      --end;
    pieces << text.mid(start, end - start);
    start = end;
  } while (start < text.size());
  return pieces;
}

void info(const QString& text) { QUILL_LOG(CLogger::Info, text, 0); }

CAuditLogInterface* makeAuditLog() { return new CAuditLog(); }

}  // namespace

CAuditLog::CAuditLog() : QObject(nullptr) { init(); }

CAuditLog::~CAuditLog() { cleanup(); }

// Hands over a function instead of an object, so no syslog or Blackbox connection is opened by the
// registration itself.
void CAuditLog::registerWithLogger() { CLogger::setAuditLogFactory(&makeAuditLog); }

// The index counts from 1. Three pieces get 1, 2, 3 and two get 1, 3. The last-piece test comes
// first, so a single piece gets 3 and not 1.
int CAuditLog::pieceFlags(int index, int count) {
  if (index == count) return 3;
  return index == 1 ? 1 : 2;
}

// Runs in the constructor and again whenever a write finds the feeder not ready. It replaces the
// descriptors, so a pointer obtained from descriptorFor must not be kept across it.
void CAuditLog::init() {
  CSyslogSink::current().open("auditLog", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL1);
  // Follows kCodes index by index, so m_descriptors may not have more entries than that table. The
  // next line takes the last entry as the information descriptor, which holds as long as code 2
  // stays the last row.
  for (size_t i = 0; i < m_descriptors.size(); ++i) m_descriptors[i].reset(newCodeDescriptor(kCodes[i].code));
  m_pInfoBbInitData = m_descriptors.back().get();
  InitFeeders();
}

// The order is fixed: the class needs the library, and the feeder is registered under the class.
// m_ready is set only once all three steps succeeded; a failure leaves it as it was.
void CAuditLog::InitFeeders() {
  if (!initLibrary()) {
    info(QStringLiteral("InitBlackboxLibrary failed"));
    QUILL_LOG(CLogger::Error, QStringLiteral("Initialize blackbox lib failed"), 0);
    return;
  }
  if (!allocateClass()) {
    QUILL_LOG(CLogger::Error, QStringLiteral("TARNQUILL Allocation class Failed"), 0);
    return;
  }
  if (!registerFeeder()) {
    info(QStringLiteral("Feeder Registration failed %1").arg(m_feederHandle));
    return;
  }
  m_ready = true;
}

bool CAuditLog::initLibrary() {
  // Repeated inits share one library reference, which terminateLibrary gives back once.
  if (m_libraryHeld) return true;
  // Here a non-zero answer means success, unlike the status codes of the other Blackbox calls,
  // where 0 does.
  if (InitBlackboxLibrary() != 0) {
    m_libraryHeld = true;
    return true;
  }
  // A client without its channel never makes one; drop the reference so that a later
  // init can try again instead of piling up references.
  TerminateBlackboxLibrary();
  return false;
}

bool CAuditLog::allocateClass() {
  m_class = AllocateBlackboxClass(kBlackboxName);
  if (m_class == -1) {
    info(QStringLiteral("AllocateBlackboxClass failed"));
    return false;
  }
  return true;
}

bool CAuditLog::holdsFeeder() const {
  return m_feederHandle != kNoHandle && m_feederHandle != kInvalidHandle;
}

bool CAuditLog::registerFeeder() {
  // One feeder per audit log: a feeder registered by an earlier init is given back first.
  if (holdsFeeder()) unregisterFeeder();
  const int status =
      RegisterBlackboxFeeder(kBlackboxName, m_class, kFeederFlags, kRecordSize, &m_feederHandle);
  if (status != 0) {
    info(QStringLiteral("RegisterBlackboxFeeder failed %1").arg(status));
    return false;
  }
  return true;
}

BbInitData* CAuditLog::newCodeDescriptor(unsigned code) {
  const CodeInfo* codeData = codeInfo(code);
  if (!codeData) return nullptr;
  auto* data = new BbInitData;
  data->code = code;
  data->severity = codeData->severity;
  data->name = QString::fromLatin1(codeData->name);
  return data;
}

// Runs before each record is logged. It uploads the code descriptor, then its fields, then enables
// the code on the feeder. All three are tried even if an earlier one fails. A failure clears
// m_ready, but a code described before keeps its described mark, so logRecord still attempts to
// write.
void CAuditLog::describeCode(BbInitData* data) {
  if (!data) {
    info(QStringLiteral("bb init data object is NULL"));
    return;
  }
  QByteArray descriptor(static_cast<int>(kBlackboxDescriptorSize), '\0');
  descriptor[0] = static_cast<char>(0x84);
  descriptor[1] = static_cast<char>(m_class & 0xff);
  descriptor[2] = static_cast<char>(data->code);
  descriptor[4] = static_cast<char>(data->severity & 0x0f);
  descriptor[6] = 1;
  putName(descriptor, data->name);

  const bool codeOk = uploadCodeDescriptor(descriptor);
  const bool fieldsOk = describeFields(descriptor, *data);
  const bool setOk = setFeederCode(data->code);
  if (codeOk && fieldsOk && setOk) {
    data->described = true;
    return;
  }
  m_ready = false;
  if (!data->described) QUILL_LOG(CLogger::Warn, QStringLiteral("Describe code failed."), 0);
}

bool CAuditLog::uploadCodeDescriptor(const QByteArray& descriptor) {
  const int status = DescribeBlackboxCode(m_feederHandle, descriptor.size(), descriptor.constData());
  if (status != 0) info(QStringLiteral("DescribeBlackboxCode failed %1").arg(status));
  return status == 0;
}

// Takes the descriptor by value, so its edits stay out of the caller's buffer.
bool CAuditLog::describeFields(QByteArray descriptor, const BbInitData& data) {
  const CodeInfo* codeData = codeInfo(data.code);
  const bool isLog = codeData && codeData->kind == RecordKind::Log;
  const FieldInfo* fields = isLog ? kLogFields : kEventFields;
  const int count = isLog ? 3 : 2;
  // Turns the code descriptor into a field descriptor: 0x84 becomes 0x8C. Byte 3 is the field's
  // index and counts up from 0.
  descriptor[0] = static_cast<char>(static_cast<unsigned char>(descriptor[0]) | 0x0C);
  descriptor[3] = 0;
  for (int i = 0; i < count; ++i) {
    // Severity in the low half, field type in the high half: severity 5 with type 2 gives 0x25,
    // with type 1 it gives 0x15.
    descriptor[4] = static_cast<char>((data.severity & 0x0f) | (fields[i].type << 4));
    descriptor[5] = static_cast<char>(fields[i].size);
    putName(descriptor, QString::fromLatin1(fields[i].name));
    if (!UploadFieldDescriptor(descriptor)) return false;
    descriptor[3] = static_cast<char>(descriptor[3] + 1);
  }
  return true;
}

bool CAuditLog::UploadFieldDescriptor(const QByteArray& descriptor) {
  int status = DescribeBlackboxField(m_feederHandle, descriptor.size(), descriptor.constData());
  if (status == 0) return true;
  if (status == kInvalidHandleStatus) {
    info(QStringLiteral("UploadFieldDescriptor: Invalid handle; calling InitFeeders"));
    // The handle is marked invalid first so that registerFeeder does not try to unregister it.
    // Class and feeder are then made anew and the upload is tried once more. init() cannot be used
    // for this, as it would replace the descriptor that describeCode is still working on.
    m_feederHandle = kInvalidHandle;
    if (allocateClass()) {
      if (!registerFeeder()) return false;
      status = DescribeBlackboxField(m_feederHandle, descriptor.size(), descriptor.constData());
      if (status == 0) return true;
    }
  }
  info(QStringLiteral("UploadFieldDescriptor: DescribeBlackboxField failed %1").arg(status));
  return false;
}

bool CAuditLog::setFeederCode(unsigned code) {
  const int status = SetBlackboxFeederCode(m_feederHandle, code);
  if (status != 0) info(QStringLiteral("SetBlackboxFeederCode failed %1").arg(status));
  return status == 0;
}

bool CAuditLog::writeRecord(const QString& message, int value, const QString& name, bool isEvent,
                            int destinations, int /*reserved*/) {
  // A destination must be enabled on both sides: bit 1 is syslog, bit 2 the Blackbox. A request of
  // 3 against a setting of 2 writes to the Blackbox alone.
  const int shared = destinations & m_destinations;
  if (shared & 1) writeSyslog(message, value, name, isEvent);
  if (shared & 2) {
    // One new init and one more attempt are made when the feeder was not ready, or when the failed
    // write itself cleared m_ready.
    bool retry = !m_ready;
    if (m_ready) {
      if (writeBlackbox(message, value, name, isEvent)) return true;
      retry = !m_ready;  // a failure that left the feeder ready is not retried
    }
    if (retry && reinitAndWriteBlackbox(message, value, name, isEvent)) return true;
  }
  QUILL_LOG(CLogger::Warn, QStringLiteral("Log to Blackbox failed"), 0);
  return false;
}

void CAuditLog::writeSyslog(const QString& message, int value, const QString& name, bool isEvent) {
  const QString text = isEvent ? eventText(name, value) : message;
  CSyslogSink::current().write(LOG_INFO, text.toUtf8());
}

// One GUID is set for the whole call, so an event and the message text that follows it can be
// matched. The event goes first, and if it fails the message is not sent.
bool CAuditLog::writeBlackbox(const QString& message, int value, const QString& name, bool isEvent) {
  m_guid = CGlobal::auditRecordGuid();
  if (isEvent) {
    if (!logChunked(eventText(name, value), value, RecordKind::Event)) return false;
    return logChunked(message, value, RecordKind::Log);
  }
  return logChunked(message, value, RecordKind::Event);
}

bool CAuditLog::reinitAndWriteBlackbox(const QString& message, int value, const QString& name, bool isEvent) {
  init();
  return m_ready && writeBlackbox(message, value, name, isEvent);
}

// While the feeder is not ready, the call only tries an init and answers false without writing the
// text; a successful init benefits the next call.
bool CAuditLog::writeBuffered(const QString& text, int type) {
  if (!m_ready) {
    init();
    return false;
  }
  m_guid = CGlobal::auditRecordGuid();
  return logChunked(text, type, RecordKind::Log);
}

// m_guid must be set before this runs, because its length is taken off the room and logRecord puts
// it into every piece. After a failed piece the remaining ones are still sent.
bool CAuditLog::logChunked(const QString& text, int valueOrType, RecordKind kind) {
  // Cut by UTF-8 bytes on character boundaries, so every piece fits its record.
  const QList<QByteArray> pieces = cutPieces(text.toUtf8(), kPieceRoom - m_guid.toUtf8().size());
  bool allSent = true;
  for (int i = 0; i < pieces.size(); ++i) {
    const int status = logRecord(kind, valueOrType, pieces.at(i), i + 1, pieces.size());
    info(QStringLiteral("The return code from Blackbox is: %1").arg(status));
    // Every piece counts: one lost piece is a lost record.
    if (status != 0) allSent = false;
  }
  return allSent;
}

// Maps a value or type to one of the owned descriptors. Events: 0 and 2 use code 2, 1 uses code 3,
// negatives use code 4, and higher values have none. Logs: 7 becomes code 7 in service mode and 6
// otherwise, 8 stays 8, and the rest use code 1. A log that follows an event arrives with the
// event's value, so -1 lands on code 1.
BbInitData* CAuditLog::descriptorFor(RecordKind kind, int valueOrType, QString* registeringText) {
  unsigned code = 0;
  if (kind == RecordKind::Event) {
    if (valueOrType == 0) {
      code = 2;
      *registeringText = QStringLiteral("Registering Quill Code Type for success, failed");
    } else if (valueOrType < 0) {
      code = 4;
      *registeringText = QStringLiteral("Registering Quill Code Type for failure, failed");
    } else if (valueOrType == 1) {
      code = 3;
      *registeringText = QStringLiteral("Registering Quill Code Type for non-critical, failed");
    } else if (valueOrType == 2) {
      code = 2;
      *registeringText = QStringLiteral("Registering Quill Code Type for information, failed");
    } else {
      return nullptr;
    }
  } else if (valueOrType == 1) {
    code = 1;
    *registeringText = QStringLiteral("Registering Quill Code Type for component configuration log, failed");
  } else if (valueOrType == 7) {
    const bool service = CGlobal::isServiceMode();
    code = service ? 7 : 6;
    *registeringText = service ? QStringLiteral("Registering Quill Code Type for service log, failed")
                               : QStringLiteral("Registering Quill Code Type for onDemand log, failed");
  } else if (valueOrType == 8) {
    code = 8;
    *registeringText = QStringLiteral("Registering Quill Code Type for Installer log, failed");
  } else {
    code = 1;
    *registeringText = QStringLiteral("Registering Quill Code Type for Installation log, failed");
  }
  for (const std::unique_ptr<BbInitData>& data : m_descriptors)
    if (data && data->code == code) return data.get();
  if (code == 2) *registeringText = QStringLiteral("m_pInfoBbInitData is NULL");
  return nullptr;
}

int CAuditLog::logRecord(RecordKind kind, int valueOrType, const QByteArray& piece, int index, int count) {
  QByteArray record;
  if (kind == RecordKind::Log) {
    record.append('\0');
    record.append(static_cast<char>(pieceFlags(index, count)));
  }
  record.append(m_guid.toUtf8());
  record.append('\0');
  // The text field ends at its first nul, so what follows an embedded nul is dropped before the
  // closing one is added.
  const int nul = piece.indexOf('\0');
  record.append(nul >= 0 ? piece.left(nul) : piece);
  record.append('\0');

  QString registeringText;
  BbInitData* data = descriptorFor(kind, valueOrType, &registeringText);
  // Stays 1 when no descriptor fits or the code was never described, so the piece counts as lost
  // in logChunked.
  int status = 1;
  if (data) {
    describeCode(data);
    if (data->described)
      status = LogBlackboxData(m_feederHandle, record.constData(), record.size());
    else
      info(registeringText);
  } else if (!registeringText.isEmpty()) {
    info(registeringText);
  }
  if (status != 0)
    info(QStringLiteral("Failed to Logged the Message to Blackbox with error code %1").arg(status));
  return status;
}

// The feeder goes before the library, since unregistering it is itself a library call.
void CAuditLog::cleanup() {
  info(QStringLiteral("In cleanup of AuditLog"));
  CSyslogSink::current().close();
  // The feeder and the library reference are given back whenever they are held, not only
  // while ready: a feeder left registered is a controller slot lost for good.
  if (holdsFeeder()) unregisterFeeder();
  m_feederHandle = kNoHandle;
  terminateLibrary();
  m_ready = false;
}

// The handle is forgotten even when the call fails, so the same feeder is not given back twice.
void CAuditLog::unregisterFeeder() {
  const int status = UnregisterBlackboxFeeder(m_feederHandle);
  if (status != 0) info(QStringLiteral("UnregisterBlackboxFeeder failed %1").arg(status));
  m_feederHandle = kNoHandle;
}

// Acts only on a reference that initLibrary kept; its failure road has already returned its own.
void CAuditLog::terminateLibrary() {
  if (!m_libraryHeld) return;
  TerminateBlackboxLibrary();
  m_libraryHeld = false;
}
