// CHIntent: the record model, list attributes and child records, copying, and the class
// registry with save validation. The JSON and XML forms are in hintentjson.cpp and
// hintentxml.cpp.
#include "hintent.h"

#include <QDebug>
#include <QTextCodec>
#include <cmath>
#include <cstdio>
#include <limits>
#include <typeinfo>
#include <utility>

#include "hintentformat.h"

namespace {

// The same five names are spelled out again in addActiveRecordAttributes(). Both lists must agree,
// since this one decides what is removed and what copyAttributesTo() leaves out.
const char* const kReservedNames[] = {"h_id", "attachable_id", "attachable_type", "created_at", "update_at"};

// Obtaining an id registers the type by this exact name; the four lists come with
// their sequential-container converters.
void registerValueTypes() {
  // Registering the same type again returns the id it already has, so this may run more than once.
  g_hSharedPtrTypeId = qRegisterMetaType<HSharedPtr>("HSharedPtr");
  g_hIntentListTypeId = qRegisterMetaType<HIntentList>("HIntentList");
  g_intListTypeId = qRegisterMetaType<IntList>("IntList");
  g_doubleListTypeId = qRegisterMetaType<DoubleList>("DoubleList");
  g_boolListTypeId = qRegisterMetaType<BoolList>("BoolList");
}

// Gives back a value so that a constant at namespace scope can be initialised with the call, which
// is what makes the registration run at program start.
int registerValueTypesAtStartup() {
  registerValueTypes();
  return g_hSharedPtrTypeId;
}

bool isStoreListOrChild(int type) {
  return type == g_hSharedPtrTypeId || type == g_hIntentListTypeId || type == g_intListTypeId ||
         type == g_doubleListTypeId || type == g_boolListTypeId;
}

// Truncates towards zero like a cast, without the undefined cases (NaN, out of range).
qlonglong truncateToLongLong(double value) {
  if (std::isnan(value)) return 0;
  // The constant rounds to 2^63 as a double, one more than the largest qlonglong, so the
  // comparison has to include equality. The lower bound, -2^63, is exact. In between, 2.9 gives 2
  // and -2.9 gives -2.
  if (value >= 9223372036854775807.0) return std::numeric_limits<qlonglong>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<qlonglong>::min();
  return static_cast<qlonglong>(value);
}

typedef QHash<QString, HSharedPtr> Registry;

// Created by the first registration, which may run in any file's static initialiser.
Registry*& registryInstance() {
  // The pointer stays null until registerClass() sets it through the returned reference, so each
  // reader has to treat null as an empty registry.
  static Registry* registry = nullptr;
  return registry;
}

// The returned array is a temporary that lives to the end of the full expression, long enough for
// constData() inside a printf call. The pointer must not be kept beyond that.
QByteArray latin1(const QString& text) { return text.toLatin1(); }

// The number of attributes the record that createObject is making will have.
thread_local int g_tableSizeHint = 0;

// The empty (not null) text that cleared names and new reserved texts share.
const QString& emptyText() {
  static const QString text = QString("");
  return text;
}

}  // namespace

bool hintent_format::isReservedName(const QString& name) {
  for (const char* reserved : kReservedNames) {
    if (name == QLatin1String(reserved)) return true;
  }
  return false;
}

using hintent_format::isReservedName;

// These zeros are set before any initialiser that runs code, so they cannot overwrite ids obtained
// early by a registration in another file.
int g_hSharedPtrTypeId = 0;
int g_hIntentListTypeId = 0;
int g_intListTypeId = 0;
int g_doubleListTypeId = 0;
int g_boolListTypeId = 0;

namespace {
const int g_valueTypesAtStartup = registerValueTypesAtStartup();
}

// ---- construction, identity, lifetime ----

CHIntent::CHIntent() : CHIntent(QStringLiteral("CHIntent")) {}

CHIntent::CHIntent(const QString& className)
    : m_parent(nullptr), m_className(className), m_activeRecord(false) {
  // The record that createObject is making gets its table's room in one piece.
  if (g_tableSizeHint > 0) {
    // The hint is cleared as soon as it is used, so that records built later in the same creation,
    // such as children made in a constructor, do not reserve room by it.
    m_attributes.reserve(g_tableSizeHint);
    g_tableSizeHint = 0;
  }
}

// The copy takes over the source's parent pointer as well; makeChildClone() replaces it when the
// copy becomes a child.
CHIntent::CHIntent(const CHIntent& source) : m_parent(nullptr), m_activeRecord(false) { deepCopy(source); }

CHIntent& CHIntent::operator=(const CHIntent& source) {
  if (&source == this) return *this;
  // Build the copy before the old content goes: the source may be owned by this record's tree.
  Table copied = copyTable(source);
  // The copied children already name this record as their parent, although they are not in its
  // table yet.
  CHIntent* parent = source.m_parent;
  QString className = source.m_className;
  bool activeRecord = source.m_activeRecord;
  QStringList uniqueMembers = source.m_uniqueMembers;
  Table old;
  old.swap(m_attributes);
  m_attributes.swap(copied);
  m_parent = parent;
  m_className = className;
  m_activeRecord = activeRecord;
  m_uniqueMembers = uniqueMembers;
  // The source may be destroyed by this call if it belonged to the old tree, so nothing after it
  // may read the source. All members are set by now, so code run by the release finds the new
  // content.
  old.clear();
  return *this;
}

CHIntent::~CHIntent() { clear(); }

// The caller owns the returned object; makeChildClone() puts it into a shared pointer at once.
CHIntent* CHIntent::clone() const { return new CHIntent(*this); }

CHIntent* CHIntent::create() const { return new CHIntent(); }

void CHIntent::beforeSave() {}

void CHIntent::afterSave() {}

void CHIntent::afterLoad() {}

bool CHIntent::isSaveAllowed() const { return true; }

bool CHIntent::isRemoveAllowed() const { return true; }

void CHIntent::setClassName(const QString& className) { m_className = CAttributeTable::interned(className); }

QString CHIntent::className() const { return m_className; }

// A plain pointer that this record does not own: clear() sets it to null and deletes nothing.
void CHIntent::setParent(CHIntent* parent) { m_parent = parent; }

CHIntent* CHIntent::parent() const { return m_parent; }

QStringList CHIntent::uniqueMembers() const { return m_uniqueMembers; }

// ---- attribute queries ----

bool CHIntent::hasAttribute(const QString& name) const { return findAttribute(name) != nullptr; }

int CHIntent::attributeType(const QString& name) const {
  const QVariant* value = findAttribute(name);
  // An absent attribute gives 0, which is also Qt's id for an invalid variant.
  return value ? value->userType() : 0;
}

QStringList CHIntent::attributeNames() const { return m_attributes.keys(); }

// The pointer leads into the table itself, so writing through it changes the record even though
// the method is const. It must not be used after the attribute has been removed; code that
// replaces an attribute reads the value out first.
QVariant* CHIntent::findAttribute(const QString& name) const {
  if (name.isEmpty() || m_attributes.isEmpty()) return nullptr;
  return m_attributes.valueOf(name);
}

bool CHIntent::isOfType(const QString& name, int typeId) const {
  const QVariant* value = findAttribute(name);
  return value && value->userType() == typeId;
}

// ---- scalar getters ----

namespace {
// The stored type converts to the wanted one (Qt's rule); the store's lists and
// children read as no scalar.
const QVariant* scalarSource(const QVariant* value, int wanted) {
  if (!value) return nullptr;
  int type = value->userType();
  if (type == wanted) return value;
  // This test comes before Qt's conversion rule, so that lists and children are refused whatever
  // converters have been registered for their types.
  if (isStoreListOrChild(type)) return nullptr;
  // A string list reads as text whatever its length: its only element, else a null text.
  if (type == QMetaType::QStringList && wanted == QMetaType::QString) return value;
  // The test goes by type and not by content: a text attribute "abc" can be read as a number, with
  // ok true and the value 0.
  return value->canConvert(wanted) ? value : nullptr;
}
}  // namespace

qlonglong CHIntent::getLongLong(const QString& name, bool& ok) const {
  const QVariant* value = scalarSource(findAttribute(name), QMetaType::LongLong);
  ok = value != nullptr;
  // The number returned on failure could also be a stored value, so only ok tells the two apart.
  return ok ? value->toLongLong() : -3276890;
}

int CHIntent::getInt(const QString& name, bool& ok) const {
  qlonglong value = getLongLong(name, ok);
  // Keeps the low 32 bits instead of clamping: a stored 4294967297 (2^32 + 1) reads as 1. The
  // casts go through unsigned types to take those bits, and the failure value of getLongLong()
  // fits and passes unchanged.
  return static_cast<int>(static_cast<quint32>(static_cast<quint64>(value)));
}

bool CHIntent::getBool(const QString& name, bool& ok) const {
  const QVariant* value = scalarSource(findAttribute(name), QMetaType::Bool);
  ok = value != nullptr;
  return ok ? value->toBool() : false;
}

double CHIntent::getDouble(const QString& name, bool& ok) const {
  const QVariant* value = scalarSource(findAttribute(name), QMetaType::Double);
  ok = value != nullptr;
  return ok ? value->toDouble() : -65335.0;
}

QString CHIntent::getString(const QString& name, bool& ok) const {
  const QVariant* value = scalarSource(findAttribute(name), QMetaType::QString);
  ok = value != nullptr;
  return ok ? value->toString() : QString();
}

QStringList CHIntent::getStringList(const QString& name, bool& ok) const {
  const QVariant* value = findAttribute(name);
  // No conversion here: a single text is not read as a list of one. convertToList() makes that
  // change in the record.
  ok = value && value->userType() == QMetaType::QStringList;
  return ok ? value->toStringList() : QStringList();
}

QString CHIntent::stringListAt(const QString& name, qint64 index, bool& ok) const {
  const QVariant* value = findAttribute(name);
  ok = false;
  if (!value || value->userType() != QMetaType::QStringList) return QString("");
  // Read in place, so asking for one element does not copy the list. The cast is valid only
  // because the type was compared just before.
  const QStringList& list = *static_cast<const QStringList*>(value->constData());
  if (index < 0 || index >= list.size()) return QString("");
  ok = true;
  return list.at(static_cast<int>(index));
}

// ---- scalar setters ----

bool CHIntent::storeValue(const QString& name, const QVariant& value) {
  if (name.isEmpty()) return false;
  // One lookup: a new name gets its value from it, an existing one is checked in place.
  QVariant* stored = nullptr;
  // The first value stored under a name fixes its type. A later value of another type is refused
  // and the old one stays; changing the type takes convertAttribute(), convertToList() or a
  // removal first.
  if (m_attributes.insertIfAbsent(name, value, stored)) return true;
  if (stored->userType() != value.userType()) return false;
  *stored = value;
  return true;
}

bool CHIntent::setLongLong(const QString& name, qlonglong value) {
  if (name.isEmpty()) return false;
  QVariant* existing = nullptr;
  if (m_attributes.insertIfAbsent(name, QVariant(value), existing)) return true;
  const int type = existing->userType();
  // A whole number stored into a double attribute stays a double: 3 becomes 3.0. setDouble() finds
  // the type it wants there, so the two setters cannot call each other without end.
  if (type == QMetaType::Double) return setDouble(name, static_cast<double>(value));
  if (type != QMetaType::LongLong) return false;
  *existing = QVariant(value);
  return true;
}

bool CHIntent::setLongLong(const QString& name, int value) {
  return setLongLong(name, static_cast<qlonglong>(value));
}

bool CHIntent::setBool(const QString& name, bool value) { return storeValue(name, QVariant(value)); }

bool CHIntent::setDouble(const QString& name, double value) {
  if (name.isEmpty()) return false;
  QVariant* existing = nullptr;
  if (m_attributes.insertIfAbsent(name, QVariant(value), existing)) return true;
  const int type = existing->userType();
  // The attribute keeps its integer type and the fraction is dropped: storing 2.9 leaves 2, and
  // NaN leaves 0.
  if (type == QMetaType::LongLong) return setLongLong(name, truncateToLongLong(value));
  if (type != QMetaType::Double) return false;
  *existing = QVariant(value);
  return true;
}

bool CHIntent::setString(const QString& name, const QString& value) {
  return storeValue(name, QVariant(value));
}

bool CHIntent::setString(const QString& name, const char* value) {
  // A null pointer stores a null text, which still creates the attribute with the string type.
  return setString(name, value ? QString::fromUtf8(value) : QString());
}

bool CHIntent::setString(const QString& name, const std::string& value) {
  return setString(name, QString::fromUtf8(value.c_str()));
}

bool CHIntent::setStringList(const QString& name, const QStringList& value) {
  return storeValue(name, QVariant(value));
}

template <typename L>
bool CHIntent::appendInPlace(const QString& name, int typeId, const typename L::value_type& item) {
  QVariant* value = findAttribute(name);
  // The list must exist already with exactly this type; an append does not create it. The exact
  // comparison is also what makes the cast of the variant's raw data below valid.
  if (!value || value->userType() != typeId) return false;
  // In place, so that n appends cost O(n), not n list copies.
  static_cast<L*>(value->data())->append(item);
  return true;
}

bool CHIntent::appendToStringList(const QString& name, const QString& text) {
  return appendInPlace<QStringList>(name, QMetaType::QStringList, text);
}

// ---- removal, clearing, conversion ----

bool CHIntent::removeAttribute(const QString& name) {
  if (name.isEmpty()) return false;
  auto it = m_attributes.find(name);
  if (it == m_attributes.end()) return false;
  // Out of the table before it goes: releasing a child can run code that looks at this record.
  const QVariant value = std::move(*it);
  // The local value is released only when the function returns, after the entry has left the
  // table.
  m_attributes.erase(it);
  return true;
}

void CHIntent::clear() {
  // The active record flag and the unique members are left as they are; only the name, the parent
  // and the attributes go.
  m_className = emptyText();
  m_parent = nullptr;
  // Take the table first: releasing a child can run code that looks at this record.
  Table old;
  old.swap(m_attributes);
  old.clear();
}

// Integers, booleans and doubles convert among themselves and to text, and text converts to those
// three. Lists and children are refused and stay untouched, while a request for the type already
// there succeeds without a change.
bool CHIntent::convertAttribute(const QString& name, int typeId) {
  QVariant* value = findAttribute(name);
  if (!value) return false;
  int type = value->userType();
  if (type == typeId) return true;
  const bool scalarSourceType =
      type == QMetaType::LongLong || type == QMetaType::Bool || type == QMetaType::Double;
  bool allowed = false;
  if (typeId == QMetaType::LongLong || typeId == QMetaType::Bool || typeId == QMetaType::Double) {
    allowed = scalarSourceType || type == QMetaType::QString;
  } else if (typeId == QMetaType::QString) {
    allowed = scalarSourceType;
  }
  if (!allowed) return false;
  // The result is built while the pointer still leads to a live entry; the removal below makes it
  // invalid.
  QVariant converted;
  switch (typeId) {
    case QMetaType::LongLong:
      converted = QVariant(value->toLongLong());
      break;
    case QMetaType::Bool:
      converted = QVariant(value->toBool());
      break;
    case QMetaType::Double:
      converted = QVariant(value->toDouble());
      break;
    default:
      converted = QVariant(value->toString());
      break;
  }
  removeAttribute(name);
  // Written to the table directly, because the setters refuse a value whose type differs from the
  // stored one. The removal has already freed the name.
  m_attributes.insert(name, converted);
  return true;
}

// ---- reserved attributes ----

void CHIntent::addActiveRecordAttributes() {
  static const QVariant minusOne(qlonglong(-1));
  static const QVariant empty(emptyText());
  static const struct {
    QString name;
    const QVariant& value;
  } reserved[] = {{QStringLiteral("h_id"), minusOne},
                  {QStringLiteral("attachable_id"), minusOne},
                  {QStringLiteral("attachable_type"), empty},
                  {QStringLiteral("created_at"), empty},
                  {QStringLiteral("update_at"), empty}};
  // Every constructor of a persistent class comes here: a name it lacks gets its cell
  // from one lookup; one it has goes through its setter's type rules.
  for (const auto& r : reserved) {
    QVariant* cell = nullptr;
    // A name that was missing has its start value now. Below here the attribute existed already,
    // and its value is set back to -1 or the empty text; resetIds() relies on that.
    if (m_attributes.insertIfAbsent(r.name, r.value, cell)) continue;
    // Compares addresses, not contents: the table entries refer to the two static variants, so
    // this tells the two id attributes from the three text ones.
    if (&r.value == &minusOne)
      setLongLong(r.name, qlonglong(-1));
    else
      setString(r.name, emptyText());
  }
}

void CHIntent::enableActiveRecord() {
  addActiveRecordAttributes();
  m_activeRecord = true;
}

void CHIntent::removeActiveRecordAttributes() {
  // The active record flag is not changed here, so a later resetIds() on a record that has it set
  // would add the attributes again.
  for (const char* reserved : kReservedNames) removeAttribute(QString::fromLatin1(reserved));
}

// ---- list attributes ----

bool CHIntent::setIntList(const QString& name, const IntList& value) {
  return storeValue(name, QVariant::fromValue(value));
}

bool CHIntent::setDoubleList(const QString& name, const DoubleList& value) {
  return storeValue(name, QVariant::fromValue(value));
}

bool CHIntent::setBoolList(const QString& name, const BoolList& value) {
  return storeValue(name, QVariant::fromValue(value));
}

namespace {
template <typename L>
L listValue(const QVariant* value, int typeId, bool& ok) {
  // The type must match exactly before the cast of the raw data. A missing attribute and one of
  // another type both give ok false and an empty list, while a stored empty list gives ok true.
  ok = value && value->userType() == typeId;
  return ok ? *static_cast<const L*>(value->constData()) : L();
}

template <typename L>
typename L::value_type listElement(const QVariant* value, int typeId, qint64 index, bool& ok,
                                   typename L::value_type fallback) {
  ok = false;
  if (!value || value->userType() != typeId) return fallback;
  const L& list = *static_cast<const L*>(value->constData());
  // The index is checked at its full 64 bits before it is narrowed to int, so a large one cannot
  // wrap round to a valid position.
  if (index < 0 || index >= list.size()) return fallback;
  ok = true;
  return list.at(static_cast<int>(index));
}
}  // namespace

IntList CHIntent::getIntList(const QString& name, bool& ok) const {
  return listValue<IntList>(findAttribute(name), g_intListTypeId, ok);
}

DoubleList CHIntent::getDoubleList(const QString& name, bool& ok) const {
  return listValue<DoubleList>(findAttribute(name), g_doubleListTypeId, ok);
}

BoolList CHIntent::getBoolList(const QString& name, bool& ok) const {
  return listValue<BoolList>(findAttribute(name), g_boolListTypeId, ok);
}

qlonglong CHIntent::intListAt(const QString& name, qint64 index, bool& ok) const {
  // The failure value differs from that of getLongLong(), and a list may contain either number, so
  // callers have to go by ok.
  return listElement<IntList>(findAttribute(name), g_intListTypeId, index, ok, -32768);
}

double CHIntent::doubleListAt(const QString& name, qint64 index, bool& ok) const {
  return listElement<DoubleList>(findAttribute(name), g_doubleListTypeId, index, ok, -65335.0);
}

bool CHIntent::boolListAt(const QString& name, qint64 index, bool& ok) const {
  return listElement<BoolList>(findAttribute(name), g_boolListTypeId, index, ok, false);
}

bool CHIntent::appendToIntList(const QString& name, qlonglong value) {
  return appendInPlace<IntList>(name, g_intListTypeId, value);
}

bool CHIntent::appendToDoubleList(const QString& name, double value) {
  return appendInPlace<DoubleList>(name, g_doubleListTypeId, value);
}

bool CHIntent::appendToBoolList(const QString& name, bool value) {
  return appendInPlace<BoolList>(name, g_boolListTypeId, value);
}

// A result of 0 means a list without elements; -1 means that there is no such attribute or that it
// holds no list.
int CHIntent::listSize(const QString& name) const {
  const QVariant* value = findAttribute(name);
  if (!value) return -1;
  int type = value->userType();
  if (type == QMetaType::QStringList) return static_cast<const QStringList*>(value->constData())->size();
  if (type == g_intListTypeId) return static_cast<const IntList*>(value->constData())->size();
  if (type == g_doubleListTypeId) return static_cast<const DoubleList*>(value->constData())->size();
  if (type == g_boolListTypeId) return static_cast<const BoolList*>(value->constData())->size();
  if (type == g_hIntentListTypeId) return static_cast<const HIntentList*>(value->constData())->size();
  return -1;
}

namespace {
template <typename L>
bool removeAt(QVariant* value, qint64 index) {
  // The caller must have matched the type to L. data() gives this variant its own copy if its
  // content is shared, so the removal does not show in other copies of the value.
  L* list = static_cast<L*>(value->data());
  if (index < 0 || index >= list->size()) return false;
  list->removeAt(static_cast<int>(index));
  return true;
}
}  // namespace

bool CHIntent::removeListItem(const QString& name, qint64 index) {
  QVariant* value = findAttribute(name);
  if (!value) return false;
  int type = value->userType();
  if (type == QMetaType::QStringList) return removeAt<QStringList>(value, index);
  if (type == g_intListTypeId) return removeAt<IntList>(value, index);
  if (type == g_doubleListTypeId) return removeAt<DoubleList>(value, index);
  if (type == g_boolListTypeId) return removeAt<BoolList>(value, index);
  if (type == g_hIntentListTypeId) return removeAt<HIntentList>(value, index);
  return false;
}

// ---- child records and child lists ----

HSharedPtr CHIntent::makeChildClone(const CHIntent& record, bool resetIds) {
  HSharedPtr copy(record.clone());
  // Sets back only the reserved attributes of the copy itself, and only if it is an active record;
  // ids further down are not touched by this step.
  if (resetIds && copy->m_activeRecord) copy->addActiveRecordAttributes();
  // Has to follow the cloning, since a copied record starts with the parent of its source.
  copy->m_parent = this;
  return copy;
}

bool CHIntent::setHIntent(const QString& name, const HSharedPtr& record, bool resetIds) {
  return setHIntent(name, record.data(), resetIds);
}

bool CHIntent::setHIntent(const QString& name, const CHIntent* record, bool resetIds) {
  if (name.isEmpty() || !record) return false;
  const QVariant* existing = findAttribute(name);
  // Tested before cloning, so that a name taken by another type does not cost a copy of the whole
  // child tree.
  if (existing && existing->userType() != g_hSharedPtrTypeId) return false;
  return adoptHIntent(name, makeChildClone(*record, resetIds));
}

bool CHIntent::adoptHIntent(const QString& name, const HSharedPtr& child) {
  if (name.isEmpty() || !child) return false;
  // The child is stored as it is, without a copy: the caller's pointer and the attribute share one
  // object, which now names this record as its parent. setHIntent() is the way in that clones.
  child->m_parent = this;
  return storeValue(name, QVariant::fromValue(child));
}

HSharedPtr CHIntent::getHIntent(const QString& name, bool& ok) const {
  const QVariant* value = findAttribute(name);
  ok = value && value->userType() == g_hSharedPtrTypeId;
  // Hands out the stored child and not a copy, so a change made through the result changes this
  // record's tree.
  return ok ? *static_cast<const HSharedPtr*>(value->constData()) : HSharedPtr();
}

bool CHIntent::setHIntentList(const QString& name, const HIntentList& list, bool resetIds) {
  if (name.isEmpty()) return false;
  HIntentList copies;
  copies.reserve(list.size());
  for (const HSharedPtr& element : list) {
    // Null elements are left out, so the stored list can be shorter than the one passed: A, null,
    // B is stored as two children. A list of nulls is stored as an empty list.
    if (element) copies.append(makeChildClone(*element, resetIds));
  }
  return adoptHIntentList(name, copies);
}

bool CHIntent::adoptHIntentList(const QString& name, const HIntentList& children) {
  // The elements must not be null, since each is dereferenced here; setHIntentList() has filtered
  // them before it calls this.
  for (const HSharedPtr& child : children) child->m_parent = this;
  return storeValue(name, QVariant::fromValue(children));
}

HIntentList CHIntent::getHIntentList(const QString& name, bool& ok) const {
  return listValue<HIntentList>(findAttribute(name), g_hIntentListTypeId, ok);
}

HSharedPtr CHIntent::hIntentListAt(const QString& name, qint64 index, bool& ok) const {
  return listElement<HIntentList>(findAttribute(name), g_hIntentListTypeId, index, ok, HSharedPtr());
}

bool CHIntent::appendToHIntentList(const QString& name, const HSharedPtr& record, bool resetIds) {
  return appendToHIntentList(name, record.data(), resetIds);
}

bool CHIntent::appendToHIntentList(const QString& name, const CHIntent* record, bool resetIds) {
  // The list must exist before anything is appended to it. Testing that first saves a clone that
  // could not be stored.
  if (!record || !isOfType(name, g_hIntentListTypeId)) return false;
  return adoptIntoHIntentList(name, makeChildClone(*record, resetIds));
}

bool CHIntent::adoptIntoHIntentList(const QString& name, const HSharedPtr& child) {
  if (!child) return false;
  child->m_parent = this;
  return appendInPlace<HIntentList>(name, g_hIntentListTypeId, child);
}

HSharedPtr CHIntent::getHIntentByPath(const QStringList& path) const {
  if (path.isEmpty()) return HSharedPtr();
  bool ok = false;
  HSharedPtr current = getHIntent(path.first(), ok);
  // For the path a, b, c this fetches a from this record, b from a and c from b. The first name
  // that is missing or holds no single child makes the pointer null and ends the walk; lists are
  // not entered.
  for (int i = 1; current && i < path.size(); ++i) current = current->getHIntent(path.at(i), ok);
  return current;
}

bool CHIntent::convertToList(const QString& name) {
  QVariant* value = findAttribute(name);
  if (!value) return false;
  const int type = value->userType();
  QVariant converted;
  if (type == g_hSharedPtrTypeId) {
    // This shared pointer keeps the child alive when the attribute is removed on the next line,
    // after which the variant it was read from is gone.
    HSharedPtr child = *static_cast<const HSharedPtr*>(value->constData());
    removeAttribute(name);
    // The list receives a clone with its ids kept, not the child itself. A null child leaves an
    // empty list.
    return setHIntentList(name, HIntentList() << child, false);
  }
  if (type == QMetaType::Double) {
    converted = QVariant::fromValue(DoubleList() << value->toDouble());
  } else if (type == QMetaType::QString) {
    converted = QVariant(QStringList() << value->toString());
  } else if (type == QMetaType::LongLong) {
    converted = QVariant::fromValue(IntList() << value->toLongLong());
  } else if (type == QMetaType::Bool) {
    converted = QVariant::fromValue(BoolList() << value->toBool());
  } else {
    // An attribute that is a list already ends here too, so a second conversion reports false and
    // does not nest the list.
    return false;
  }
  removeAttribute(name);
  m_attributes.insert(name, converted);
  return true;
}

// ---- copying and ids ----

CHIntent::Table CHIntent::copyTable(const CHIntent& source) const {
  Table table;
  table.reserve(source.m_attributes.size());
  // makeChildClone() is not const, because it hands out this record as the parent. Only the
  // address is used; the attributes of this record are not changed while the copy is built.
  CHIntent* owner = const_cast<CHIntent*>(this);
  for (auto it = source.m_attributes.constBegin(); it != source.m_attributes.constEnd(); ++it) {
    const QVariant* value = &it.value();
    const int type = value->userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value->constData());
      HSharedPtr copy;
      // A null child is copied as a null child, so the name survives and the number of attributes,
      // which validateForSave() compares, stays the same.
      if (child) copy = owner->makeChildClone(*child, false);
      table.insertNew(it.key(), it.hash(), QVariant::fromValue(copy));
    } else if (type == g_hIntentListTypeId) {
      const HIntentList& list = *static_cast<const HIntentList*>(value->constData());
      HIntentList copies;
      copies.reserve(list.size());
      for (const HSharedPtr& element : list) {
        if (element) copies.append(owner->makeChildClone(*element, false));
      }
      table.insertNew(it.key(), it.hash(), QVariant::fromValue(copies));
    } else {
      // The names of one table are distinct and the new table started empty, so the insertion
      // needs no search, and the hash is taken over from the source.
      table.insertNew(it.key(), it.hash(), *it);
    }
  }
  return table;
}

void CHIntent::deepCopy(const CHIntent& source) {
  if (&source == this) return;
  m_parent = source.m_parent;
  m_className = source.m_className;
  m_activeRecord = source.m_activeRecord;
  m_uniqueMembers = source.m_uniqueMembers;
  Table copied = copyTable(source);
  // Meant for an empty table; anything already there is replaced.
  if (m_attributes.isEmpty()) {
    m_attributes.swap(copied);
    return;
  }
  for (auto it = copied.begin(); it != copied.end(); ++it) {
    auto existing = m_attributes.find(it.key());
    if (existing != m_attributes.end()) {
      // Written over the old value without the type check of the setters, so the copied type wins.
      // Attributes that the source lacks stay in the record.
      existing.value() = it.value();
    } else {
      m_attributes.insert(it.key(), it.value());
    }
  }
}

bool CHIntent::copyAttributesTo(const HSharedPtr& target, const QStringList& exclusion) const {
  if (!target) return false;
  bool anyPassed = false;
  bool ok = false;
  // The loop runs over a copy of the names, so storing into the target cannot disturb it, even if
  // the target is this record.
  const QStringList names = attributeNames();
  for (const QString& name : names) {
    // Besides the reserved names and the caller's exclusions, a name with "__attr" anywhere in it
    // is skipped.
    if (isReservedName(name) || name.contains(QLatin1String("__attr")) || exclusion.contains(name)) continue;
    // The result says that some attribute got past the filter, not that the target took it. The
    // setters' results are not looked at: an existing attribute of another type keeps its value,
    // apart from the conversion between integers and doubles.
    anyPassed = true;
    const int type = attributeType(name);
    if (type == QMetaType::Bool) {
      target->setBool(name, getBool(name, ok));
    } else if (type == QMetaType::LongLong) {
      target->setLongLong(name, getLongLong(name, ok));
    } else if (type == QMetaType::Double) {
      target->setDouble(name, getDouble(name, ok));
    } else if (type == QMetaType::QString) {
      target->setString(name, getString(name, ok));
    } else if (type == QMetaType::QStringList) {
      target->setStringList(name, getStringList(name, ok));
    } else if (type == g_intListTypeId) {
      target->setIntList(name, getIntList(name, ok));
    } else if (type == g_doubleListTypeId) {
      target->setDoubleList(name, getDoubleList(name, ok));
    } else if (type == g_boolListTypeId) {
      target->setBoolList(name, getBoolList(name, ok));
    } else if (type == g_hIntentListTypeId) {
      // Children are cloned into the target with their reserved attributes set back, so the
      // target's children do not carry the ids of the originals.
      target->setHIntentList(name, getHIntentList(name, ok), true);
    } else if (type == g_hSharedPtrTypeId) {
      target->setHIntent(name, getHIntent(name, ok), true);
    }
  }
  return anyPassed;
}

bool CHIntent::copyAttributesTo(const HSharedPtr& source, const HSharedPtr& target,
                                const QStringList& exclusion) {
  if (!source) return false;
  return source->copyAttributesTo(target, exclusion);
}

void CHIntent::resetIds() {
  // Each child does the same for its own children, so the whole tree is covered. Records that are
  // not active records are left alone, but their children are still visited.
  forEachChild([](CHIntent* child) { child->resetIds(); });
  if (m_activeRecord) addActiveRecordAttributes();
}

// ---- class registry and save validation ----

void CHIntent::registerClass(const QString& className, const HSharedPtr& prototype) {
  Registry*& registry = registryInstance();
  if (!registry) {
    registry = new Registry();
    // A static initialiser in another file can bring us here before the one in this file has run,
    // and the type ids must be valid by then.
    registerValueTypes();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  }
  // The first registration of a name stays: a second one is ignored, as is a null prototype, and
  // neither is reported.
  if (!prototype || registry->contains(className)) return;
  registry->insert(className, prototype);
}

CHIntent* CHIntent::createObject(const QString& className, bool allowPlain) {
  const Registry* registry = registryInstance();
  if (registry) {
    auto it = registry->constFind(className);
    if (it != registry->constEnd()) {
      // A new record of the class ends up with the prototype's attributes; the hint is
      // taken by the first record constructed, the new one (bases are built first).
      g_tableSizeHint = it.value()->m_attributes.size();
      CHIntent* record = it.value()->create();
      // Cleared again in case create() did not run the constructor that takes the hint; otherwise
      // the next unrelated record built on this thread would reserve room by it.
      g_tableSizeHint = 0;
      // The record gets the name it was asked for, whatever name its constructor chose. The plain
      // create() of this class, for instance, names its record CHIntent.
      record->setClassName(className);
      return record;
    }
  }
  // Without a registered prototype the result is a record with no attributes under the given name,
  // or null if the caller did not allow that. In each case the caller owns what is returned.
  return allowPlain ? new CHIntent(className) : nullptr;
}

HSharedPtr CHIntent::registeredPrototype(const QString& className) {
  const Registry* registry = registryInstance();
  // An unknown name gives a null pointer. A known one gives the registered prototype itself, so
  // changing it would change what later records are validated against.
  return registry ? registry->value(className) : HSharedPtr();
}

bool CHIntent::isClassRegistered(const QString& className) {
  const Registry* registry = registryInstance();
  return registry && registry->contains(className);
}

QList<QPair<QString, HSharedPtr>> CHIntent::registryEntries() {
  QList<QPair<QString, HSharedPtr>> entries;
  const Registry* registry = registryInstance();
  if (!registry) return entries;
  // The registry is a hash, so the order of the entries is arbitrary and callers must not depend
  // on it.
  for (auto it = registry->constBegin(); it != registry->constEnd(); ++it)
    entries.append(qMakePair(it.key(), it.value()));
  return entries;
}

void CHIntent::dumpRegistry() {
  const Registry* registry = registryInstance();
  if (!registry) return;
  for (auto it = registry->constBegin(); it != registry->constEnd(); ++it)
    qDebug() << it.key() << "=" << it.value()->className();
}

bool CHIntent::validateForSave() const {
  const QString& className = m_className;
  HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) {
    printf("Save failed : class %s is not registered with CHIntent\n", latin1(className).constData());
    return false;
  }
  // A differing name in the prototype fails the save only when both records agree on the active
  // record flag. If the flags differ, the check goes on to the attributes.
  if (prototype->m_className != className && prototype->m_activeRecord == m_activeRecord) {
    printf("Save failed : Original class name %s is different from the registered class name %s\n",
           latin1(prototype->m_className).constData(), latin1(className).constData());
    return false;
  }
  const Table& prototypeTable = prototype->m_attributes;
  // Comparing the counts first is what lets the loop below look in one direction only: with three
  // names on each side and all three found, there can be no fourth. An empty prototype is dealt
  // with at the end.
  if (!prototypeTable.isEmpty() && prototypeTable.size() != m_attributes.size()) {
    QString line = QStringLiteral(
                       "Save failed : Original registered members list:\n %1 \n Current saveing "
                       "members list: \n %2 \n")
                       .arg(prototype->attributeNames().join(QStringLiteral("\n")),
                            attributeNames().join(QStringLiteral("\n")));
    // Printed with fputs because the line contains attribute names: a percent sign in one would be
    // read as a format by printf.
    fputs(latin1(line).constData(), stdout);
    return false;
  }
  for (auto it = prototypeTable.constBegin(); it != prototypeTable.constEnd(); ++it) {
    const QString& name = it.key();
    // Only the presence of the name is tested; the type stored under it is not compared with the
    // prototype's.
    const QVariant* value = findAttribute(name);
    if (!value) {
      printf("Save failed : %s registered member %s type is different from the saving member type\n",
             latin1(className).constData(), latin1(name).constData());
      return false;
    }
    const int type = value->userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value->constData());
      // A null child passes. Any other is checked against the prototype of its own class, so one
      // unregistered class deep in the tree stops the save of the whole record.
      if (child && !child->validateForSave()) return false;
    } else if (type == g_hIntentListTypeId) {
      const HIntentList& list = *static_cast<const HIntentList*>(value->constData());
      for (int i = 0; i < list.size(); ++i) {
        const HSharedPtr& element = list.at(i);
        if (!element || element->validateForSave()) continue;
        const CHIntent* first = list.first().data();
        // The first element only serves the message below. Whether it is null or of the same
        // class, the record is refused either way.
        if (first) {
          const std::type_info& firstType = typeid(*first);
          const CHIntent& failing = *element;
          const std::type_info& failingType = typeid(failing);
          if (firstType != failingType) {
            printf(
                "Save failed : HIntent array %s has mismatched objects. Array start with = %s got one %s at "
                "index %d\n",
                latin1(name).constData(), firstType.name(), failingType.name(), i);
          }
        }
        // An element that cannot be saved fails the whole record, whatever its class.
        return false;
      }
    }
  }
  // As many names as the prototype's, each of them found: the record has no others. A
  // prototype without attributes takes only a record without attributes.
  return !prototypeTable.isEmpty() || m_attributes.isEmpty();
}

// ---- table schema and creation ----
// In hintentstore.cpp.

// ---- saving and loading ----

// In hintentstore.cpp, with the table schema and find-one.

// Finding, deleting, the condition language and the cross-class query are in
// hintentfinder.cpp, hintentcondition.cpp and hintentquery.cpp.
