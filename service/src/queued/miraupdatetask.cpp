// The task-queue and component-repository client: Redfish items and components become
// records with the product's lower-case keys.
#include "miraupdatetask.h"

#include <QFile>
#include <QRegularExpression>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/msgdigest.h"
#include "global.h"
#include "logger.h"
#include "risadapter.h"
#include "sametext.h"
#include "stagingdirectory.h"

namespace {

// With the 5000 ms wait after each failed try, five tries make readTaskItem sleep 25 seconds in
// all before it gives a component up.
const int kComponentTries = 5;
const int kComponentRetryWaitMs = 5000;
const int kHashBufferBytes = 64 * 1024;

// How a property is copied into the product's record.
enum class Copy {
  Text,
  // An unreadable value or one under 1 is stored as 0, and the walk then uses its own default
  // timeout.
  TimeoutMinutes,
  // An unrecognised name is stored as kStateUnknown, while a missing or empty state leaves the key
  // out of the record.
  State,
  TextList,
  // The nested record is attached as it came, so its members keep the controller's names, such as
  // "MessageId".
  Record,
  Bool,
  // The key is left out when the number cannot be read; for "sizebytes" that makes
  // checkComponentFile refuse the file.
  Integer,
  Activation,
  Criticality,
  // The key is written even when the property is missing, then as an empty text, so readers find
  // it in each component record.
  Always
};

// One property may stand in several rows: "@odata.id" gives both "id" and "uri", and "StartAfter"
// gives both "scheduledatetime" and "StartAfter".
struct PropertyRule {
  const char* property;
  const char* key;
  Copy copy;
  const char* prefix;  // put before a text (the record ids)
};

// In the order the properties are read.
const PropertyRule kItemRules[] = {
    {"@odata.id", "id", Copy::Text, "T"},
    {"Name", "name", Copy::Text, ""},
    {"Filename", "Filename", Copy::Text, ""},
    {"ExecutionTimeoutMinutes", "executiontimeoutminutes", Copy::TimeoutMinutes, ""},
    {"State", "state", Copy::State, ""},
    {"UpdatableBy", "updatableby", Copy::TextList, ""},
    {"Command", "command", Copy::Text, ""},
    {"@odata.id", "uri", Copy::Text, ""},
    {"Created", "date", Copy::Text, ""},
    {"Modified", "modified", Copy::Text, ""},
    {"StartAfter", "scheduledatetime", Copy::Text, ""},
    {"ResultLog", "resultlog", Copy::Text, ""},
    {"Result", "result", Copy::Record, ""},
    {"CurrentTime", "CurrentTime", Copy::Text, ""},
    {"StartAfter", "StartAfter", Copy::Text, ""},
    {"Expire", "Expire", Copy::Text, ""},
    {"WaitTimeSeconds", "waittimeseconds", Copy::Text, ""},
};

// checkComponentFile reads "sizebytes" and "digest" by these keys, so a key changed here must
// change there as well.
const PropertyRule kComponentRules[] = {
    {"@odata.id", "id", Copy::Text, "C"},
    {"Name", "name", Copy::Text, ""},
    {"Filename", "filename", Copy::Text, ""},
    {"Version", "version", Copy::Text, ""},
    {"Locked", "locked", Copy::Bool, ""},
    {"ComponentType", "componenttype", Copy::Text, ""},
    {"ComponentUri", "componenturi", Copy::Text, ""},
    {"Activates", "activates", Copy::Activation, ""},
    {"UpdatableBy", "updatableby", Copy::TextList, ""},
    {"Criticality", "citicality", Copy::Criticality, ""},
    {"SizeBytes", "sizebytes", Copy::Integer, ""},
    {"DeviceClass", "deviceguid", Copy::Text, ""},
    {"Targets", "targetguids", Copy::TextList, ""},
    {"ExecutionParameters", "executionparameters", Copy::Always, ""},
    {"Configuration", "configuration", Copy::Text, ""},
    // The repository's digest of the file, where it carries one.
    {"Digest", "digest", Copy::Text, ""},
};

// The order follows TaskState from kPending on, because both conversions work by position:
// "Complete" at index 2 is state 3. A new or moved name must match the enum.
const char* const kStateNames[] = {"Pending", "InProgress", "Complete", "Expired", "Exception"};

// The names that mean the agent or the controller itself, in the product's spelling.
QString componentUpdater(const QString& value) {
  if (SameText(value, "Bmc")) return QStringLiteral("MIRA");
  if (SameText(value, "RuntimeAgent")) return QStringLiteral("ORRERY/QUILL");
  return value;
}

// Returns first plus the position of the name, ignoring case, or other when no name fits.
// "complete" among the state names with first 1 gives 2 + 1 = 3. count must not exceed the length
// of the array.
int indexIn(const QString& text, const char* const* names, int count, int other, int first) {
  for (int i = 0; i < count; ++i)
    if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return first + i;
  return other;
}

// One property of the response into the record, as its rule says.
void copyProperty(CHIntent& response, CHIntent& record, const PropertyRule& rule, bool component) {
  const QString property = QLatin1String(rule.property);
  const QString key = QLatin1String(rule.key);
  bool ok = false;
  switch (rule.copy) {
    case Copy::Text:
    case Copy::State:
    case Copy::Activation:
    case Copy::Criticality: {
      const QString text = response.getString(property, ok);
      // An empty text is treated like a missing property: the key stays out of the record instead
      // of holding an empty value.
      if (!ok || text.isEmpty()) return;
      if (rule.copy == Copy::Text)
        record.setString(key, QLatin1String(rule.prefix) + text);
      else if (rule.copy == Copy::State)
        record.setLongLong(key, CMIRAUpdateTask::taskStateFromString(text));
      else if (rule.copy == Copy::Activation)
        record.setLongLong(key, CMIRAUpdateTask::activationFromString(text));
      else
        record.setLongLong(key, CMIRAUpdateTask::criticalityFromString(text));
      return;
    }
    case Copy::TimeoutMinutes: {
      const qlonglong minutes = response.getLongLong(property, ok);
      // 45 stays 45, while 0, -3 and an unreadable value all become 0, so the key is present in
      // either case.
      record.setLongLong(key, ok && minutes >= 1 ? minutes : 0LL);
      return;
    }
    case Copy::TextList: {
      // The property is put into list form in the response before getStringList reads it; the
      // record is not touched until the list has proved non-empty.
      response.convertToList(property);
      QStringList values = response.getStringList(property, ok);
      if (!ok || values.isEmpty()) return;
      // Only components get the product's names. An item keeps the controller's spelling, which is
      // why CQueuedItem::isUpdatableByAgent accepts both "RuntimeAgent" and "ORRERY/QUILL".
      if (component && key == QLatin1String("updatableby"))
        for (QString& v : values) v = componentUpdater(v);
      record.setStringList(key, values);
      return;
    }
    case Copy::Record: {
      const HSharedPtr child = response.getHIntent(property, ok);
      if (ok && child) record.setHIntent(key, child, false);
      return;
    }
    case Copy::Bool: {
      const bool value = response.getBool(property, ok);
      if (ok) record.setBool(key, value);
      return;
    }
    case Copy::Integer: {
      const qlonglong value = response.getLongLong(property, ok);
      if (ok) record.setLongLong(key, value);
      return;
    }
    case Copy::Always: {
      const QString text = response.getString(property, ok);
      record.setString(key, ok ? text : QString(QLatin1String("")));
      return;
    }
  }
}

// A Component the controller sent as JSON null arrives as this text: no URI at all.
bool isMissingReference(const QString& uri) { return uri.isEmpty() || uri == QLatin1String("null"); }

// A controller text for one log line: control characters could forge further lines.
QString printable(QString text) {
  // The text was passed by value, so the caller's own stays unchanged. Line feeds, carriage
  // returns and tabs each become a question mark, which keeps the length.
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  return text;
}

// Looks for both spellings, as a raw response carries "Configuration" and a product record
// "configuration". A text of 12 characters becomes "<12 characters>"; a record without the key
// gets none. The record passed in is itself changed.
void redactConfiguration(CHIntent& record) {
  for (const QString& key : {QStringLiteral("configuration"), QStringLiteral("Configuration")}) {
    bool ok = false;
    const QString text = record.getString(key, ok);
    if (ok) {
      record.removeAttribute(key);
      record.setString(key, QStringLiteral("<%1 characters>").arg(text.size()));
    }
  }
}

}  // namespace

CMIRAUpdateTask::CMIRAUpdateTask(CRISAdapter* adapter) : m_adapter(adapter) {}

// Fills the item's own keys first and fetches its component afterwards. When the component stays
// unreachable, the caller therefore gets a non-zero code together with a usable item that has no
// "component" key.
int CMIRAUpdateTask::readTaskItem(const QString& itemUri, HSharedPtr& item) {
  // The caller always holds a record from here on, empty when the read fails.
  item = HSharedPtr(new CHIntent());

  HSharedPtr response(new CHIntent());
  const int result = m_adapter->readResource(itemUri, response);
  // The adapter's code goes back unchanged, because the walk compares it with
  // ResultCode::kNotFound to choose between waiting and stopping.
  if (result != 0) return result;
  if (!response) return 1;

  QUILL_LOG(CLogger::Debug, QStringLiteral("Content of : %1").arg(itemUri), 0);
  QUILL_LOG(CLogger::Debug, QStringLiteral("%1").arg(textForLog(response)), 0);

  for (const PropertyRule& rule : kItemRules) copyProperty(*response, *item, rule, false);

  bool ok = false;
  const QString componentUri = response->getString(QStringLiteral("Component"), ok);
  // An item that names no component is complete as it stands, so this counts as success.
  if (!ok || isMissingReference(componentUri)) return 0;

  // One record serves all tries: readComponent writes into it only after a successful read, so a
  // failed try leaves nothing half filled for the next.
  HSharedPtr component(new CHIntent());
  int last = 0;
  for (int attempt = 1; attempt <= kComponentTries; ++attempt) {
    last = readComponent(componentUri, component);
    if (last == 0) {
      item->setHIntent(QStringLiteral("component"), component, false);
      return 0;
    }
    // The wait comes before the log line, so the line can give the time already spent: after the
    // third try 3 * 5000 / 1000 = 15 seconds.
    CGlobal::sleepMilliseconds(kComponentRetryWaitMs);
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component URI [%1] is unavailable, retry count %2, total waited time=%3\n")
                  .arg(componentUri, QString::number(attempt),
                       QString::number(attempt * kComponentRetryWaitMs / 1000)),
              0);
  }
  return last;
}

// The record must not be null, since it is dereferenced without a check. Keys are added to what it
// already holds.
int CMIRAUpdateTask::readComponent(const QString& componentUri, const HSharedPtr& record) {
  HSharedPtr response(new CHIntent());
  const int result = m_adapter->readResource(componentUri, response);
  if (result != 0) return result;
  if (!response) return 1;
  for (const PropertyRule& rule : kComponentRules) copyProperty(*response, *record, rule, true);
  return 0;
}

int CMIRAUpdateTask::updateTaskItem(const QString& itemUri, const HSharedPtr& record) {
  // A null record is refused without a PATCH, whereas an empty record is sent as an empty body.
  if (!record) return 1;
  return m_adapter->patchResource(*record, itemUri);
}

int CMIRAUpdateTask::downloadComponent(const QString& reference, const QString& destinationPath) {
  // Cleared before any check, so that a refused or failed download cannot leave the digest of an
  // earlier file behind for verifyDownloadedComponent.
  m_downloadedPath.clear();
  m_downloadedSha256.clear();
  if (reference.isEmpty() || destinationPath.isEmpty()) return 1;
  if (!CStagingDirectory::isPlainFileName(reference)) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component file name [%1] is not a plain file name; not downloading it")
                  .arg(printable(reference)),
              0);
    return 1;
  }
  QByteArray sha256;
  const int result = m_adapter->downloadComponent(reference, destinationPath, &sha256);
  // Path and digest are set together and only on success, because verifyDownloadedComponent takes
  // them as one pair.
  if (result == 0) {
    m_downloadedPath = destinationPath;
    m_downloadedSha256 = sha256;
  }
  return result;
}

int CMIRAUpdateTask::verifyDownloadedComponent(const HSharedPtr& component, const QString& filePath) const {
  // The paths are compared as text. Another spelling of the same path, or a digest that is not 32
  // bytes long, merely means that the file is read again.
  const bool known = filePath == m_downloadedPath && m_downloadedSha256.size() == kSha256Bytes;
  return checkComponentFile(component, filePath, known ? &m_downloadedSha256 : nullptr);
}

int CMIRAUpdateTask::verifyComponentFile(const HSharedPtr& component, const QString& filePath) {
  return checkComponentFile(component, filePath, nullptr);
}

// Compares the size first, which needs no reading, and works out a digest only when the record
// carries one and none was handed in. Each failure is logged here, except for a null component.
int CMIRAUpdateTask::checkComponentFile(const HSharedPtr& component, const QString& filePath,
                                        const QByteArray* knownSha256) {
  if (!component) return 1;
  bool ok = false;
  const qlonglong expectedSize = component->getLongLong(QStringLiteral("sizebytes"), ok);
  // A missing size fails the check instead of skipping it; without a digest, the size is all there
  // is to compare.
  if (!ok) {
    QUILL_LOG(
        CLogger::Error,
        QStringLiteral("Component file %1 cannot be checked: the repository gives no size").arg(filePath), 0);
    return 1;
  }
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Component file %1 cannot be read for its check").arg(filePath),
              0);
    return 1;
  }
  if (file.size() != expectedSize) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component file %1 has %2 bytes, the repository says %3")
                  .arg(filePath, QString::number(file.size()), QString::number(expectedSize)),
              0);
    return 1;
  }
  // Surrounding spaces are trimmed because the anchored pattern below would refuse them.
  const QString digest = component->getString(QStringLiteral("digest"), ok).trimmed();
  // A record without a digest passes on its size alone.
  if (!ok || digest.isEmpty()) return 0;
  // Built once and shared by later calls. The anchors make the whole text fit, and group 1 holds
  // the 64 digits without the "sha256:" in front.
  static const QRegularExpression sha256(QStringLiteral("^sha256:([0-9a-fA-F]{64})$"),
                                         QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = sha256.match(digest);
  // Another algorithm's name or 63 digits instead of 64 fails the check; an unreadable digest is
  // not treated as a missing one.
  if (!match.hasMatch()) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component file %1 cannot be checked: unknown digest form").arg(filePath), 0);
    return 1;
  }
  QByteArray read;
  // The local array is declared outside this block because the pointer still refers to it in the
  // comparison below.
  if (!knownSha256) {
    if (!sha256OfFile(file, read)) return 1;
    knownSha256 = &read;
  }
  // toHex gives lower-case digits, 64 of them for 32 bytes, so the repository's digits are lowered
  // before they are compared.
  if (knownSha256->toHex() != match.captured(1).toLower().toLatin1()) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component file %1 does not match the repository's digest").arg(filePath), 0);
    return 1;
  }
  return 0;
}

// Reads from the file's current position to its end, so the file must be open and at its start. On
// false the reason is already in the log.
bool CMIRAUpdateTask::sha256OfFile(QFile& file, QByteArray& sha256) {
  if (tarnsrv::crypto::EnsureInitialized() != 0) {
    QUILL_LOG(
        CLogger::Error,
        QStringLiteral("Component file %1 cannot be checked: OpenSSL is not loaded").arg(file.fileName()), 0);
    return false;
  }
  tarnsrv::crypto::MsgDigest digest(tarnsrv::crypto::kAlgSha256);
  // The file goes through one 64 KB buffer, so memory use does not grow with its size. Zero
  // filling is skipped because read overwrites what Update then takes.
  QByteArray buffer(kHashBufferBytes, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(buffer.data(), buffer.size());
    // A negative count is a read error and 0 is the end of the file. Taking both as the end would
    // give the digest of a partly read file.
    if (n < 0) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Component file %1 cannot be read for its check").arg(file.fileName()), 0);
      return false;
    }
    if (n == 0) break;
    digest.Update(buffer.constData(), static_cast<size_t>(n));
  }
  // Finish writes into this array, so it needs its full 32 bytes beforehand.
  sha256.resize(kSha256Bytes);
  if (digest.Finish(sha256.data(), static_cast<size_t>(sha256.size())) != 0) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component file %1 cannot be checked: no SHA-256 of it").arg(file.fileName()),
              0);
    return false;
  }
  return true;
}

QString CMIRAUpdateTask::textForLog(const HSharedPtr& record) {
  if (!record) return QString();
  // redactConfiguration changes what it is given, so it gets a copy instead of the caller's
  // record.
  CHIntent copy(*record);
  redactConfiguration(copy);
  bool ok = false;
  // An item from readTaskItem holds its component as a nested record, which may have a
  // configuration of its own.
  const HSharedPtr component = copy.getHIntent(QStringLiteral("component"), ok);
  if (ok && component) redactConfiguration(*component);
  return copy.toJson();
}

int CMIRAUpdateTask::taskStateFromString(const QString& text) {
  return indexIn(text, kStateNames, 5, kStateUnknown, kPending);
}

QString CMIRAUpdateTask::taskStateToString(int state) {
  // The range is checked before the array is indexed: state 3 reads index 2, "Complete", while 0
  // and the -1 of a missing state give "Unknown".
  if (state < kPending || state > kException) return QStringLiteral("Unknown");
  return QLatin1String(kStateNames[state - kPending]);
}

// The names stand in the order of TaskCommand, which starts at 0: "Wait" gives 4. An empty or
// unknown command gives 5, kOtherCommand, which the walk refuses.
int CMIRAUpdateTask::taskCommandFromString(const QString& text) {
  static const char* const names[] = {"ApplyUpdate", "ResetServer", "ResetBmc", "HardPowerCycle", "Wait"};
  return indexIn(text, names, 5, kOtherCommand, kApplyUpdate);
}

// Here 0 means unknown and the names count from 1, so "AfterReboot" at index 1 gives 2.
int CMIRAUpdateTask::activationFromString(const QString& text) {
  static const char* const names[] = {"Immediately", "AfterReboot", "AfterDeviceReset",
                                      "AfterHardPowerCycle"};
  return indexIn(text, names, 4, kOtherActivation, kImmediately);
}

// Counts from 1 like the activations: "Critical" at index 2 gives 3, and an unknown text gives 0.
int CMIRAUpdateTask::criticalityFromString(const QString& text) {
  static const char* const names[] = {"Optional", "Recommended", "Critical"};
  return indexIn(text, names, 3, kOtherCriticality, kOptional);
}
