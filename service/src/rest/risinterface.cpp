// The name-space cache: load rules per name space, typed getters and setters, whole
// writes, copies and the grouped refresh.
#include "risinterface.h"

#include <QDateTime>
#include <QMetaType>
#include <mutex>
#include <stdexcept>

#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"

namespace {

// Name-space keys are compared with ==, so case counts: a caller has to pass exactly these
// spellings, or the key is treated as unknown.
const QString kSystemInventory = QStringLiteral("SystemInventory");
// Also the name under which defaultPage asks the adapter for this name space's default page.
const QString kTaskSettings = QStringLiteral("tasksettings");
const QString kServerSettings = QStringLiteral("TarnServerSettings");
const QString kHelmTaskSettings = QStringLiteral("helmtasksettings");
const QString kTaskQueue = QStringLiteral("updatetaskqueue");

[[noreturn]] void Throw(const QString& text) { throw std::runtime_error(text.toStdString()); }

// The overloads let setScalar store text, numbers and flags through one lambda. Pass a real
// QString: a plain string literal would convert to bool and choose the wrong overload.
void StoreValue(CHIntent& record, const QString& property, const QString& value) {
  record.setString(property, value);
}
void StoreValue(CHIntent& record, const QString& property, int value) {
  // Widened to 64 bits because getInt accepts only a property stored as LongLong. A negative value
  // survives the trip: -1 is stored as a 64-bit -1 and narrows back to -1.
  record.setLongLong(property, static_cast<qlonglong>(value));
}
void StoreValue(CHIntent& record, const QString& property, bool value) { record.setBool(property, value); }

}  // namespace

// The adapter must not be null and has to outlive this object: its mutex guards the cached
// records, and it is used without a test.
CRISInterface::CRISInterface(CRISAdapter* adapter, bool kestrel) : m_kestrel(kestrel), m_adapter(adapter) {}

CRISInterface::~CRISInterface() = default;

// ---- loading and raw access ----

int CRISInterface::ensureNameSpaceLoaded(const QString& key) {
  // The mutex is recursive because the getters and setters already hold it when they call this
  // method and one another.
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // A product page the 204 answer left empty gets its defaults; its result decides.
  if (!m_rootLoaded && key == NS_ROOT) {
    // Same pattern for the root, the settings and the inventory: read, write a first page on
    // kNoContent, then throw through preconditionErrorText on any other failure. The flag is set
    // only after that, so a load that threw is tried again on the next call.
    int r = m_adapter->readRootNameSpace(m_root);
    if (r == ResultCode::kNoContent) r = m_adapter->putDefaultRootNameSpace(m_root);
    if (r != ResultCode::kSuccess) m_adapter->preconditionErrorText();
    m_rootLoaded = true;
    return r;
  }
  if (!m_settingsLoaded && key == NS_SETTINGS) {
    int r = m_adapter->readSettings(m_settings);
    if (r == ResultCode::kNoContent) r = m_adapter->putDefaultSettings(m_settings);
    if (r != ResultCode::kSuccess) m_adapter->preconditionErrorText();
    m_settingsLoaded = true;
    return r;
  }
  if (!m_taskSettingsLoaded && key == kTaskSettings) {
    // The console's task settings are copied in first; when that fails the product's own stay.
    syncTaskSettingsFromHelm();
    // Unlike the name spaces above, no defaults are written for an empty answer: kNoContent counts
    // as a failure here and throws.
    const int r = m_adapter->readTaskSettings(m_taskSettings);
    if (r != ResultCode::kSuccess) m_adapter->preconditionErrorText();
    m_taskSettingsLoaded = true;
    return r;
  }
  if (!m_systemInventoryLoaded && key == kSystemInventory) {
    int r = m_adapter->readSystemInventory(m_systemInventory);
    if (r == ResultCode::kNoContent) r = m_adapter->putSystemInventory(m_systemInventory);
    if (r != ResultCode::kSuccess) m_adapter->preconditionErrorText();
    m_systemInventoryLoaded = true;
    return r;
  }
  if (!m_serverSettingsTried && key == kServerSettings) {
    // A failure is returned, not thrown, and the attempt is remembered either way. After a failed
    // read the next call skips this branch and returns kSuccess from the end of the method, so
    // m_serverSettingsReadSucceeded is what tells whether the record was read. invalidateNameSpace
    // allows a new attempt.
    const int r = m_adapter->readBaselineSettings(m_serverSettings);
    m_serverSettingsTried = true;
    m_serverSettingsReadSucceeded = r == ResultCode::kSuccess;
    return r;
  }
  if (!m_helmTaskSettingsLoaded && key == kHelmTaskSettings) {
    // A failure is returned without setting the flag, so each later call asks the controller again
    // until one read succeeds.
    const int r = m_adapter->readHelmTaskSettings(m_helmTaskSettings);
    if (r == ResultCode::kSuccess) m_helmTaskSettingsLoaded = true;
    return r;
  }
  // The task queue has no loaded flag and is read afresh on each call; when the adapter is not
  // wave 10, the call succeeds without a read.
  if (key == kTaskQueue && m_adapter->isWave10()) return m_adapter->readTaskQueue(m_taskQueue);
  // Reached for name spaces that are already loaded and also for unknown keys, so kSuccess alone
  // does not prove that a key exists.
  return ResultCode::kSuccess;
}

// Loads nothing: before the first load the copy shows the record's initial state. An unknown key
// gives an empty record. Changes to the returned copy do not reach the cache.
CHIntent CRISInterface::getCachedNameSpace(const QString& key) const {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  if (key == NS_ROOT) return CHIntent(m_root);
  if (key == NS_SETTINGS) return CHIntent(m_settings);
  if (key == kSystemInventory) return CHIntent(m_systemInventory);
  if (key == kTaskSettings) return CHIntent(m_taskSettings);
  if (key == kServerSettings) return CHIntent(m_serverSettings);
  if (key == kHelmTaskSettings) return CHIntent(m_helmTaskSettings);
  if (key == kTaskQueue) return CHIntent(m_taskQueue);
  return CHIntent();
}

// Gives the cached record, or the default page when only that page has the property. The two are
// not merged, so the caller should read just the requested property from the result: its other
// values may be defaults while the controller holds different ones.
CHIntent CRISInterface::nameSpaceHolding(const QString& key, const QString& property) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  CHIntent cached = getCachedNameSpace(key);
  if (property.isEmpty() || cached.hasAttribute(property)) return cached;
  // A page written by another version of the provider may lack a member this one reads:
  // the default page's value stands in. A member of another type still fails its check.
  const CHIntent* defaults = defaultPage(key);
  if (!defaults || !defaults->hasAttribute(property)) return cached;
  const QString name = key + QLatin1Char('/') + property;
  if (!m_defaultedProperties.contains(name)) {
    // Remembered per name space and property, so the warning is logged once and not on every read.
    m_defaultedProperties.insert(name);
    LogWarn(QStringLiteral("%1 is missing from the %2 name space on Mira; its default value is used")
                .arg(property, key));
  }
  // Copied, so the caller does not depend on the entry inside m_defaultPages.
  return CHIntent(*defaults);
}

// Returns null for name spaces other than the root, the settings and the task settings. Otherwise
// the pointer leads into m_defaultPages, so copy from it at once and do not keep it.
const CHIntent* CRISInterface::defaultPage(const QString& key) {
  QString name;
  if (key == NS_SETTINGS)
    name = QStringLiteral("settings");
  else if (key == kTaskSettings)
    name = kTaskSettings;
  else if (key != NS_ROOT)
    return nullptr;
  auto page = m_defaultPages.find(key);
  if (page == m_defaultPages.end()) {
    CHIntent record;
    // An unreadable data file gives an empty page, so it is read only once.
    m_adapter->readDefaultPage(name, record);
    page = m_defaultPages.insert(key, record);
  }
  return &page.value();
}

void CRISInterface::checkFieldType(const CHIntent& record, const QString& property, int typeId) {
  if (property.isEmpty()) Throw(QStringLiteral("Field %1 is missing while reading from Mira").arg(property));
  // An absent property has type 0 and so reads as a mismatch.
  if (record.attributeType(property) != typeId)
    Throw(QStringLiteral("Type mismatch when reading field %1 from Mira").arg(property));
}

// Clears flags only. The old record stays in the cache and can still be read through
// getCachedNameSpace until the next load replaces it. Task settings, console task settings and the
// task queue are not handled here; refreshNameSpaces reads those directly.
void CRISInterface::invalidateNameSpace(const QString& key) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  if (key == NS_ROOT) {
    m_rootLoaded = false;
  } else if (key == NS_SETTINGS) {
    m_settingsLoaded = false;
  } else if (key == kSystemInventory) {
    m_systemInventoryLoaded = false;
  } else if (key == kServerSettings) {
    m_serverSettingsTried = false;
    m_serverSettingsReadSucceeded = false;
  }
}

// ---- typed access ----

namespace {

// Loads, checks the stored type and reads with the store's typed getter.
template <typename Value, typename Read>
Value TypedGet(CRISInterface& cache, const QString& key, const QString& property, int typeId, Read read) {
  // A load that fails without throwing gives an empty text, 0 or false, which the caller cannot
  // tell from a stored value. A wrong or absent property throws instead.
  if (cache.ensureNameSpaceLoaded(key) != ResultCode::kSuccess) return Value();
  const CHIntent copy = cache.nameSpaceHolding(key, property);
  // The stored type has to match exactly: a number held as text or as a double is refused here,
  // not converted.
  CRISInterface::checkFieldType(copy, property, typeId);
  bool ok = false;
  const Value value = read(copy, ok);
  if (!ok) Throw(QStringLiteral("Unable to read %1 from %2 name space").arg(property, key));
  return value;
}

}  // namespace

QString CRISInterface::getString(const QString& key, const QString& property) {
  // Held across load, copy and read, so another thread cannot invalidate or replace the record
  // between the steps.
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  return TypedGet<QString>(*this, key, property, QMetaType::QString,
                           [&](const CHIntent& c, bool& ok) { return c.getString(property, ok); });
}

int CRISInterface::getInt(const QString& key, const QString& property) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // Stored as 64 bits; the callers' values are 32 bits wide.
  return TypedGet<int>(*this, key, property, QMetaType::LongLong, [&](const CHIntent& c, bool& ok) {
    // Keeps the low 32 bits: a stored 4294967295 comes back as -1, and 5 stays 5. setInt compares
    // through the same conversion, so it sees -1 as unchanged in that case.
    return static_cast<int>(static_cast<quint32>(c.getLongLong(property, ok)));
  });
}

bool CRISInterface::getBool(const QString& key, const QString& property) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  return TypedGet<bool>(*this, key, property, QMetaType::Bool,
                        [&](const CHIntent& c, bool& ok) { return c.getBool(property, ok); });
}

// Unlike the scalar getters, this does no type check, uses no default page and throws nothing of
// its own when the property is absent.
HSharedPtr CRISInterface::getObject(const QString& key, const QString& property) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  if (ensureNameSpaceLoaded(key) != ResultCode::kSuccess) return HSharedPtr();
  const CHIntent copy = getCachedNameSpace(key);
  bool ok = false;
  return copy.getHIntent(property, ok);
}

HIntentList CRISInterface::getList(const QString& key, const QString& property) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  if (ensureNameSpaceLoaded(key) != ResultCode::kSuccess) return HIntentList();
  const CHIntent copy = getCachedNameSpace(key);
  bool ok = false;
  // The ok result is not passed on, so the returned list is all the caller has to go by.
  return copy.getHIntentList(property, ok);
}

// Returns the live cache record, so the caller has to hold the mutex while using it. The task
// queue and unknown keys give null, which the setters take as nothing to write.
CHIntent* CRISInterface::writableNameSpace(const QString& key) {
  if (key == NS_ROOT) return &m_root;
  if (key == NS_SETTINGS) return &m_settings;
  if (key == kSystemInventory) return &m_systemInventory;
  if (key == kServerSettings) return &m_serverSettings;
  if (key == kHelmTaskSettings) return &m_helmTaskSettings;
  if (key == kTaskSettings) return &m_taskSettings;
  return nullptr;
}

int CRISInterface::sendProperty(const QString& key, CHIntent& record, const QString& property, int kind) {
  // The inventory and the console's task settings are sent as a record, whichever property
  // changed. The remaining name spaces send a patch for the one property, with kind telling the
  // adapter its type.
  if (key == kSystemInventory) return m_adapter->putSystemInventory(record);
  if (key == kHelmTaskSettings) return m_adapter->patchHelmTaskSettings(record);
  // The root is the fallback target, so a new writable name space needs its own line below or its
  // changes go to the root.
  CRISAdapter::PatchTarget target = CRISAdapter::kPatchRoot;
  if (key == NS_SETTINGS) target = CRISAdapter::kPatchSettings;
  if (key == kServerSettings) target = CRISAdapter::kPatchBaselineSettings;
  if (key == kTaskSettings) target = CRISAdapter::kPatchTaskSettings;
  return m_adapter->patchProperty(target, record, property, kind);
}

template <typename Store>
int CRISInterface::storeAndSend(const QString& key, const QString& property, int kind, Store store) {
  // Not tested for null here: both kinds of caller check writableNameSpace first.
  CHIntent* record = writableNameSpace(key);
  // A failed send puts the record back as the controller has it, so the same value
  // set again is not taken for unchanged and reaches the controller.
  const CHIntent before(*record);
  // The record is changed before the send because sendProperty takes the new value from it.
  store(*record);
  const int result = sendProperty(key, *record, property, kind);
  if (result != ResultCode::kSuccess) *record = before;
  return result;
}

template <typename Value, typename Read>
int CRISInterface::setScalar(const QString& key, const QString& property, const Value& value, int kind,
                             Read read) {
  // Loading comes first, since the comparison and the rollback both need the controller's present
  // state in the cache.
  const int loaded = ensureNameSpaceLoaded(key);
  if (loaded != ResultCode::kSuccess) return loaded;
  CHIntent* record = writableNameSpace(key);
  // A key without a writable record reports success although nothing is stored or sent.
  if (!record) return ResultCode::kSuccess;
  // Only a value the record holds can be unchanged: an absent property is created.
  bool ok = false;
  // Setting a flag to false when the stored value is false sends nothing. If the flag is absent,
  // ok is false and the same call creates it on the controller, even though the getter also
  // returned false.
  const Value current = read(*record, ok);
  if (ok && current == value) return ResultCode::kSuccess;
  return storeAndSend(key, property, kind, [&](CHIntent& r) { StoreValue(r, property, value); });
}

int CRISInterface::setString(const QString& key, const QString& property, const QString& value) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  return setScalar(key, property, value, CRISAdapter::kTextProperty, [&](const CHIntent& r, bool& ok) {
    // A null text equals an empty one.
    const QString text = r.getString(property, ok);
    return text.isNull() ? QString(QLatin1String("")) : text;
  });
}

int CRISInterface::setInt(const QString& key, const QString& property, int value) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  return setScalar(key, property, value, CRISAdapter::kIntProperty, [&](const CHIntent& r, bool& ok) {
    return static_cast<int>(static_cast<quint32>(r.getLongLong(property, ok)));
  });
}

int CRISInterface::setBool(const QString& key, const QString& property, bool value) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // The kind passed has to agree with the overload of StoreValue that the value's type selects;
  // here both are for a flag.
  return setScalar(key, property, value, CRISAdapter::kBoolProperty,
                   [&](const CHIntent& r, bool& ok) { return r.getBool(property, ok); });
}

int CRISInterface::setObject(const QString& key, const QString& property, const HSharedPtr& value) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const int loaded = ensureNameSpaceLoaded(key);
  if (loaded != ResultCode::kSuccess) return loaded;
  if (!writableNameSpace(key)) return ResultCode::kSuccess;
  // Objects are not compared with the stored one, so each call sends a request, even for an equal
  // value. The same holds for setList.
  return storeAndSend(key, property, CRISAdapter::kRecordProperty,
                      [&](CHIntent& r) { r.setHIntent(property, value, true); });
}

int CRISInterface::setList(const QString& key, const QString& property, const HIntentList& value) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const int loaded = ensureNameSpaceLoaded(key);
  if (loaded != ResultCode::kSuccess) return loaded;
  if (!writableNameSpace(key)) return ResultCode::kSuccess;
  return storeAndSend(key, property, CRISAdapter::kRecordListProperty, [&](CHIntent& r) {
    // An empty list read from the controller has no element type to
    // go by and is stored as another list type: replace it whole.
    if (r.attributeType(property) != g_hIntentListTypeId) r.removeAttribute(property);
    r.setHIntentList(property, value, true);
  });
}

// ---- whole name spaces and copies ----

int CRISInterface::putRootNameSpace(const CTarnToolsNS& record) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // The cache takes the new record first and the send uses that cached copy. The loaded flag is
  // left alone, so a root that was never loaded is still read from the controller at its next use.
  m_root = record;
  return m_adapter->putRootNameSpace(m_root);
}

int CRISInterface::putSettings(const CTarnToolsSettingsNS& record) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  m_settings = record;
  return m_adapter->putSettings(m_settings);
}

int CRISInterface::putSystemInventory(const CHIntent& record) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // Assigns only the CHIntent part, because the parameter is the plain base record while the
  // member has a derived type.
  static_cast<CHIntent&>(m_systemInventory) = record;
  return m_adapter->putSystemInventory(m_systemInventory);
}

int CRISInterface::putTaskSettings(const CTaskSettingsNS& record) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  m_taskSettings = record;
  return m_adapter->putTaskSettings(m_taskSettings);
}

// Overwrites the stored inventory with a freshly constructed record, on the controller as well as
// in the cache.
int CRISInterface::resetSystemInventory() { return putSystemInventory(CTarnToolsSystemInventoryNS()); }

COperatingSystemSettingsNS CRISInterface::getServerSettings() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // The load result is not used: after a failed read the caller still gets a copy of the cached
  // record. Ask isServerSettingsAvailable whether it came from the controller.
  ensureNameSpaceLoaded(kServerSettings);
  return m_serverSettings;
}

CTarnToolsSettingsNS CRISInterface::getSettings() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // A failed load throws from here, so a returned copy means the settings were read or their
  // defaults written. The root behaves the same way.
  ensureNameSpaceLoaded(NS_SETTINGS);
  return m_settings;
}

CTarnToolsNS CRISInterface::getRootNameSpace() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  ensureNameSpaceLoaded(NS_ROOT);
  return m_root;
}

CHelmTaskSettingsNS CRISInterface::getHelmTaskSettings() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  ensureNameSpaceLoaded(kHelmTaskSettings);
  return m_helmTaskSettings;
}

CTaskSettingsNS CRISInterface::getTaskSettings() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // The first call also copies in the console's task settings, so this getter can change the
  // product's own.
  ensureNameSpaceLoaded(kTaskSettings);
  return m_taskSettings;
}

// ---- other operations ----

int CRISInterface::readSystemInventory(CHIntent& record) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // A failed load throws before the caller's record is assigned, so that record keeps its old
  // content.
  ensureNameSpaceLoaded(kSystemInventory);
  if (!m_systemInventoryLoaded) return ResultCode::kFailure;
  record = m_systemInventory;
  LogInfo(QStringLiteral("Reading from the System Inventory RIS"));
  if (g_pLogger) g_pLogger->flushBlackbox();
  return ResultCode::kSuccess;
}

bool CRISInterface::hasProperty(const QString& key, const QString& property) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  if (ensureNameSpaceLoaded(key) != ResultCode::kSuccess) return false;
  // Asks the cached record alone, without the default page. It can therefore be false for a
  // property that getString still answers with a default.
  return getCachedNameSpace(key).hasAttribute(property);
}

bool CRISInterface::isServerSettingsAvailable() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  ensureNameSpaceLoaded(kServerSettings);
  // Reports the remembered outcome of the last attempt; repeated calls do not contact the
  // controller until the name space is invalidated.
  return m_serverSettingsReadSucceeded;
}

QString CRISInterface::getRootResourceType() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  ensureNameSpaceLoaded(NS_ROOT);
  bool ok = false;
  // Read directly from the record, so a missing type gives an empty string where getString would
  // throw.
  const QString type = m_root.getString(QStringLiteral("@odata.type"), ok);
  return ok ? type : QString();
}

// The groups run in a fixed order, product, server settings, queue, and the requestor is decided
// last, on the fresh records. An early return skips everything after it, including the requestor
// step and the time stamp.
int CRISInterface::refreshNameSpaces(bool productGroup, bool serverSettingsGroup, bool taskQueue,
                                     bool requestor) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  int r = ResultCode::kSuccess;
  if (productGroup) {
    for (const QString& key : {NS_ROOT, NS_SETTINGS}) {
      // Without this the load would find its flag set and return kSuccess without a read.
      invalidateNameSpace(key);
      const int loaded = ensureNameSpaceLoaded(key);
      if (loaded != ResultCode::kSuccess) return loaded;
    }
    if (m_kestrel) {
      // Read directly, so this neither runs the console copy nor sets the loaded flag; the first
      // later use through ensureNameSpaceLoaded still does both.
      r = m_adapter->readTaskSettings(m_taskSettings);
      if (r != ResultCode::kSuccess && r != ResultCode::kNoContent) return r;
    }
  }
  if (serverSettingsGroup) {
    // A console that no longer manages the server (or keeps no task settings) answers 404
    // for good: the refresh goes on, so the requestor rule is reached and a requestor the
    // console left on the root is handed back to the host. Any other failure may pass and
    // ends the refresh.
    invalidateNameSpace(kServerSettings);
    const int loaded = ensureNameSpaceLoaded(kServerSettings);
    if (loaded != ResultCode::kSuccess && loaded != ResultCode::kNotFound) return loaded;
    // Carries an accepted kNotFound to the end: with no task queue requested, the requestor is
    // still decided and the caller then receives kNotFound.
    r = loaded;
    if (m_kestrel && loaded == ResultCode::kSuccess) {
      r = m_adapter->readHelmTaskSettings(m_helmTaskSettings);
      if (r != ResultCode::kSuccess && r != ResultCode::kNoContent && r != ResultCode::kNotFound) return r;
    }
  }
  // Replaces any earlier result, so a kNotFound from the server settings is no longer visible once
  // the queue has been read.
  if (taskQueue) r = m_adapter->readTaskQueue(m_taskQueue);
  if (requestor) {
    // A failure here is logged and does not change the returned result. The time stamp below is
    // written in either case.
    if (decideOperationRequestor() != ResultCode::kSuccess)
      LogError(QStringLiteral("Failed to set the operation requestor"));
    else
      LogInfo(QStringLiteral("Successfully set the Operation Requestor to %1")
                  .arg(getString(NS_ROOT, QStringLiteral("OperationRequestor"))));
    setLastOperationTime();
  }
  return r;
}

void CRISInterface::setLastOperationTime() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  LogInfo(QStringLiteral("Setting Last Operation Time"));
  // UTC text in whole seconds, such as 2024-05-01T12:00:00Z. Two calls within the same second give
  // equal texts, so setString finds the value unchanged and sends nothing the second time.
  const QString now = CGlobal::clock().currentDateTime().toUTC().toString(Qt::ISODate);
  if (setString(NS_ROOT, QStringLiteral("LastOperationTime"), now) != ResultCode::kSuccess)
    LogWarn(QStringLiteral("Setting Last Operation Time is failed"));
  else
    LogInfo(QStringLiteral("Last Operation Time is set to %1").arg(now));
}

// Keeps the order of the messages and any repeated identifiers. Null entries and messages with an
// empty identifier are left out, so the result can be shorter than the input and its positions do
// not match.
QStringList CRISInterface::collectMessageIds(const HIntentList& messages) {
  QStringList ids;
  for (const HSharedPtr& message : messages) {
    if (!message) continue;
    bool ok = false;
    const QString id = message->getString(QStringLiteral("MessageID"), ok);
    if (!id.isEmpty()) ids.append(id);
  }
  return ids;
}
