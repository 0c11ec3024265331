// CHIntent: the record model, list attributes and child records, copying, the class
// registry with save validation, and the record's JSON and XML forms.
#include "hintent.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <json/reader.h>
#include <json/value.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <typeinfo>
#include <utility>

namespace {

// These five names carry storage bookkeeping rather than content. writeJsonTo,
// writeXmlAttributeFormat and copyAttributesTo leave them out, while writeXmlMemberFormat writes
// them like other members, so a record's ids survive the member format.
const char* const kReservedNames[] = {"h_id", "attachable_id", "attachable_type", "created_at",
                                      "update_at"};

// Compares whole names and case, so "H_ID" or "h_id2" counts as an ordinary attribute.
bool isReservedName(const QString& name) {
  for (const char* reserved : kReservedNames) {
    if (name == QLatin1String(reserved)) return true;
  }
  return false;
}

// Obtaining an id registers the type by this exact name; the four lists come with
// their sequential-container converters.
void registerValueTypes() {
  // The ids are kept in globals because nearly every type test in this file compares userType()
  // with them. Qt returns the same id when a type is registered again under its name, so running
  // this both at startup and from registerClass does no harm.
  g_hSharedPtrTypeId = qRegisterMetaType<HSharedPtr>("HSharedPtr");
  g_hIntentListTypeId = qRegisterMetaType<HIntentList>("HIntentList");
  g_intListTypeId = qRegisterMetaType<IntList>("IntList");
  g_doubleListTypeId = qRegisterMetaType<DoubleList>("DoubleList");
  g_boolListTypeId = qRegisterMetaType<BoolList>("BoolList");
}

// Returns a value so that it can initialise a namespace-scope constant, which makes the
// registration run during static initialisation without a call from outside.
int registerValueTypesAtStartup() {
  registerValueTypes();
  return g_hSharedPtrTypeId;
}

// QStringList is left out although it is a list too: it is a type built into Qt, and scalarSource
// gives it a rule of its own.
bool isStoreListOrChild(int type) {
  return type == g_hSharedPtrTypeId || type == g_hIntentListTypeId || type == g_intListTypeId ||
         type == g_doubleListTypeId || type == g_boolListTypeId;
}

// Truncates towards zero like a cast, without the undefined cases (NaN, out of range).
qlonglong truncateToLongLong(double value) {
  // The checks must come before the cast, since casting NaN or an out-of-range double to an
  // integer is undefined. Examples: 2.9 gives 2, -2.9 gives -2, NaN gives 0 and 1e19 gives the
  // largest qlonglong.
  if (std::isnan(value)) return 0;
  // As a double this literal rounds up to 2 to the power 63, one more than the largest qlonglong.
  // The test therefore has to be "at least": with "greater than", exactly that value would reach
  // the cast and overflow.
  if (value >= 9223372036854775807.0) return std::numeric_limits<qlonglong>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<qlonglong>::min();
  return static_cast<qlonglong>(value);
}

// Maps the registered class name to its prototype. The shared pointer keeps the prototype alive
// for as long as its entry exists.
typedef QHash<QString, HSharedPtr> Registry;

// Created by the first registration, which may run in any file's static initialiser.
Registry*& registryInstance() {
  // A local static avoids depending on the order in which files are initialised. The pointer goes
  // out by reference so that registerClass can fill it in; the other users have to expect null,
  // which means that nothing has been registered yet.
  static Registry* registry = nullptr;
  return registry;
}

// Used for console messages. The temporary array lives until the end of the full expression, so
// taking constData() directly in a printf argument is valid, but keeping that pointer for a later
// statement would not be. Characters outside Latin-1 are lost.
QByteArray latin1(const QString& text) { return text.toLatin1(); }

// The empty (not null) text that cleared names and new reserved texts share.
const QString& emptyText() {
  // QString("") is empty without being null, so isNull() is false for texts set from it. That
  // keeps a cleared name distinct from the null QString that getString returns for a missing
  // attribute.
  static const QString text = QString("");
  return text;
}

}  // namespace

// These zeros are constant initialisation, done before any dynamic initialiser runs. If another
// file's static initialiser calls registerClass first, the ids it obtains are therefore not
// overwritten when this file's own initialisers run later.
int g_hSharedPtrTypeId = 0;
int g_hIntentListTypeId = 0;
int g_intListTypeId = 0;
int g_doubleListTypeId = 0;
int g_boolListTypeId = 0;

namespace {
// Makes the type ids valid even in a program that registers no class, because list and child
// attributes depend on them as soon as one is stored or compared.
const int g_valueTypesAtStartup = registerValueTypesAtStartup();
}

// ---- construction, identity, lifetime ----

CHIntent::CHIntent() : CHIntent(QStringLiteral("CHIntent")) {}

// A new record has no parent and no attributes, and is not an active record until
// enableActiveRecord is called.
CHIntent::CHIntent(const QString& className)
    : m_parent(nullptr), m_className(className), m_activeRecord(false) {}

// deepCopy also takes over the source's parent pointer, although the parent's table does not
// contain this copy. A caller that stores the copy somewhere has to set the parent itself, as
// makeChildClone does.
CHIntent::CHIntent(const CHIntent& source) : m_parent(nullptr), m_activeRecord(false) {
  deepCopy(source);
}

CHIntent& CHIntent::operator=(const CHIntent& source) {
  if (&source == this) return *this;
  // Build the copy before the old content goes: the source may be owned by this record's tree.
  Table copied = copyTable(source);
  // The plain fields go into locals for the same reason as the table: releasing the old content
  // below may destroy the source, and nothing may read it after that.
  CHIntent* parent = source.m_parent;
  QString className = source.m_className;
  bool activeRecord = source.m_activeRecord;
  QStringList uniqueMembers = source.m_uniqueMembers;
  Table old;
  // The new table and fields are in place before the old children are released at the end. Code
  // that runs while they are destroyed and looks at this record then finds a complete, consistent
  // state.
  old.swap(m_attributes);
  m_attributes.swap(copied);
  m_parent = parent;
  m_className = className;
  m_activeRecord = activeRecord;
  m_uniqueMembers = uniqueMembers;
  old.clear();
  return *this;
}

CHIntent::~CHIntent() { clear(); }

// Gives a deep copy, nested records included, that the caller owns. makeChildClone puts it
// straight into a shared pointer.
CHIntent* CHIntent::clone() const { return new CHIntent(*this); }

// createObject calls this on a registered prototype to get a new record and then overwrites the
// class name, so the default name set here does not last on that path. The caller owns the result.
CHIntent* CHIntent::create() const { return new CHIntent(); }

void CHIntent::beforeSave() {}

void CHIntent::afterSave() {}

void CHIntent::afterLoad() {}

bool CHIntent::isSaveAllowed() const { return true; }

bool CHIntent::isRemoveAllowed() const { return true; }

void CHIntent::setClassName(const QString& className) { m_className = className; }

QString CHIntent::className() const { return m_className; }

void CHIntent::setParent(CHIntent* parent) { m_parent = parent; }

CHIntent* CHIntent::parent() const { return m_parent; }

QStringList CHIntent::uniqueMembers() const { return m_uniqueMembers; }

// ---- attribute queries ----

bool CHIntent::hasAttribute(const QString& name) const { return findAttribute(name) != nullptr; }

// Zero means that there is no such attribute. It is also Qt's id for an invalid variant, so it
// cannot be mistaken for the type of a value stored by the typed setters.
int CHIntent::attributeType(const QString& name) const {
  const QVariant* value = findAttribute(name);
  return value ? value->userType() : 0;
}

// The list is a snapshot of the names, so a caller can change the table while walking it.
QStringList CHIntent::attributeNames() const { return m_attributes.keys(); }

// The central lookup behind the getters and most setters. The pointer leads into the table's own
// cell, so it must not be used after an insertion or a removal. The const_cast lets const getters
// and changing methods share one lookup; const callers must only read through the result.
QVariant* CHIntent::findAttribute(const QString& name) const {
  if (name.isEmpty() || m_attributes.isEmpty()) return nullptr;
  const auto it = m_attributes.constFind(name);
  // A const lookup neither inserts a missing name nor detaches the table, which operator[] would
  // do.
  return it == m_attributes.constEnd() ? nullptr : const_cast<QVariant*>(&it->value);
}

// Tests for the exact type, with no conversion, unlike the scalar getters.
bool CHIntent::isOfType(const QString& name, int typeId) const {
  const QVariant* value = findAttribute(name);
  return value && value->userType() == typeId;
}

// ---- scalar getters ----

namespace {
// The stored type converts to the wanted one (Qt's rule); the store's lists and
// children read as no scalar.
const QVariant* scalarSource(const QVariant* value, int wanted) {
  // Decides for all scalar getters whether a stored value may be read as the wanted type. It
  // returns the variant itself and leaves the conversion to the getter; null means that the getter
  // must report failure.
  if (!value) return nullptr;
  int type = value->userType();
  if (type == wanted) return value;
  if (isStoreListOrChild(type)) return nullptr;
  // A string list reads as text whatever its length: its only element, else a null text.
  if (type == QMetaType::QStringList && wanted == QMetaType::QString) return value;
  // canConvert judges the type and not the content. The text "abc" is therefore accepted for a
  // number: getLongLong then returns 0 with ok set to true. Callers that need a real number have
  // to check the text themselves.
  return value->canConvert(wanted) ? value : nullptr;
}
}  // namespace

// When the attribute is missing or of an unsuitable type, the result is a fixed number with ok set
// to false. The same number could also be a stored value, so only ok tells the two apart.
qlonglong CHIntent::getLongLong(const QString& name, bool& ok) const {
  const QVariant* value = scalarSource(findAttribute(name), QMetaType::LongLong);
  ok = value != nullptr;
  return ok ? value->toLongLong() : -3276890;
}

// Keeps the low 32 bits instead of clamping, going through unsigned types so that the narrowing is
// defined. A stored 4294967297, which is 2 to the power 32 plus 1, gives 1 with ok still true. Use
// getLongLong where values may be larger than an int.
int CHIntent::getInt(const QString& name, bool& ok) const {
  qlonglong value = getLongLong(name, ok);
  return static_cast<int>(static_cast<quint32>(static_cast<quint64>(value)));
}

// Texts follow Qt's rule: an empty text, "0" and "false" read as false, other texts as true.
// Numbers are true unless they are zero.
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

// A number or bool is returned in its text form, so ok does not prove that the attribute was
// stored as text. Use attributeType to find that out.
QString CHIntent::getString(const QString& name, bool& ok) const {
  const QVariant* value = scalarSource(findAttribute(name), QMetaType::QString);
  ok = value != nullptr;
  return ok ? value->toString() : QString();
}

// No conversion here: a single text is not read as a list of one. convertToList makes that change
// in the record itself.
QStringList CHIntent::getStringList(const QString& name, bool& ok) const {
  const QVariant* value = findAttribute(name);
  ok = value && value->userType() == QMetaType::QStringList;
  return ok ? value->toStringList() : QStringList();
}

// Reads through constData(), so the list is not copied to fetch one item. A missing attribute, a
// wrong type and a bad index all give an empty text with ok false.
QString CHIntent::stringListAt(const QString& name, qint64 index, bool& ok) const {
  const QVariant* value = findAttribute(name);
  ok = false;
  if (!value || value->userType() != QMetaType::QStringList) return QString("");
  const QStringList& list = *static_cast<const QStringList*>(value->constData());
  // The range is checked on the 64-bit index before it is narrowed. An index of 4294967296 is
  // refused here; after the cast to int it would have become 0 and returned the first item.
  if (index < 0 || index >= list.size()) return QString("");
  ok = true;
  return list.at(static_cast<int>(index));
}

// ---- scalar setters ----

bool CHIntent::storeValue(const QString& name, const QVariant& value) {
  // The first store of a name fixes its type. Later stores must bring the same type or they are
  // refused with the old value untouched: setString on an attribute that holds a bool returns
  // false. convertAttribute, convertToList or a removal is needed to change the type.
  if (name.isEmpty()) return false;
  // One lookup: a new name gets its cell from it, an existing one is checked in place.
  const int before = m_attributes.size();
  // operator[] creates an empty cell for an unknown name, so a table that has grown shows that the
  // name is new. Only when the size is unchanged is there an old type to compare. Testing the type
  // alone would refuse every new name, since its fresh cell holds an invalid variant.
  QVariant& stored = m_attributes[name].value;
  if (m_attributes.size() == before && stored.userType() != value.userType()) return false;
  stored = value;
  return true;
}

// Integers and doubles are the one pair of types that accept each other's values. The attribute
// keeps its type and the value is converted to it.
bool CHIntent::setLongLong(const QString& name, qlonglong value) {
  if (QVariant* existing = findAttribute(name)) {
    const int type = existing->userType();
    // The two setters cannot call each other endlessly: each passes the value on only when the
    // stored type is the other's, and that one then stores it. Integers beyond 2 to the power 53
    // may lose their last digits as doubles: 9007199254740993 becomes 9007199254740992.
    if (type == QMetaType::Double) return setDouble(name, static_cast<double>(value));
    if (type != QMetaType::LongLong) return false;
    *existing = QVariant(value);
    return true;
  }
  return storeValue(name, QVariant(value));
}

bool CHIntent::setLongLong(const QString& name, int value) {
  return setLongLong(name, static_cast<qlonglong>(value));
}

bool CHIntent::setBool(const QString& name, bool value) { return storeValue(name, QVariant(value)); }

// On an integer attribute the fraction is cut off: 2.9 is stored as 2, and NaN as 0. Any other
// existing type is refused, and an unknown name becomes a double attribute.
bool CHIntent::setDouble(const QString& name, double value) {
  if (QVariant* existing = findAttribute(name)) {
    const int type = existing->userType();
    if (type == QMetaType::LongLong) return setLongLong(name, truncateToLongLong(value));
    if (type != QMetaType::Double) return false;
    *existing = QVariant(value);
    return true;
  }
  return storeValue(name, QVariant(value));
}

bool CHIntent::setString(const QString& name, const QString& value) {
  return storeValue(name, QVariant(value));
}

// A null pointer is stored as a null text and does not fail, so the attribute exists afterwards
// with the string type.
bool CHIntent::setString(const QString& name, const char* value) {
  return setString(name, value ? QString::fromUtf8(value) : QString());
}

bool CHIntent::setString(const QString& name, const std::string& value) {
  return setString(name, QString::fromUtf8(value.c_str()));
}

bool CHIntent::setStringList(const QString& name, const QStringList& value) {
  return storeValue(name, QVariant(value));
}

// Needs typeId to be the id of exactly the type L, because the cast below is unchecked. A missing
// attribute is not created: the result is false, so the list has to be set first, even if it is
// empty.
template <typename L>
bool CHIntent::appendInPlace(const QString& name, int typeId, const typename L::value_type& item) {
  QVariant* value = findAttribute(name);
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
  const Cell value = std::move(*it);
  m_attributes.erase(it);
  return true;
}

// Also drops the class name and the parent, but leaves m_activeRecord and m_uniqueMembers as they
// are. The destructor runs through here too.
void CHIntent::clear() {
  m_className = emptyText();
  m_parent = nullptr;
  // Take the table first: releasing a child can run code that looks at this record.
  Table old;
  old.swap(m_attributes);
  old.clear();
}

// Changes the type of an existing attribute: integer, bool and double convert among themselves and
// to and from text. Lists and children are refused. An attribute that already has the wanted type
// counts as success.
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
  // From here on the conversion does not fail on content: the text "12" becomes the integer 12,
  // and the text "abc" becomes 0.
  if (!allowed) return false;
  QVariant converted;
  switch (typeId) {
    // QVariant rounds a double to the nearest integer, so 2.9 becomes 3 here, whereas setDouble on
    // an integer attribute truncates it to 2.
    case QMetaType::LongLong: converted = QVariant(value->toLongLong()); break;
    case QMetaType::Bool: converted = QVariant(value->toBool()); break;
    case QMetaType::Double: converted = QVariant(value->toDouble()); break;
    default: converted = QVariant(value->toString()); break;
  }
  // The new value has been built before this point, because the pointer into the table ends with
  // the removal. The insertion bypasses storeValue, which would refuse a change of type for an
  // existing name.
  removeAttribute(name);
  m_attributes.insert(name, Cell{converted});
  return true;
}

// ---- reserved attributes ----

void CHIntent::addActiveRecordAttributes() {
  // Works both for adding and for resetting: on a record that already has these attributes it puts
  // the ids back to -1 and the texts to empty. makeChildClone and resetIds rely on that.
  setLongLong(QStringLiteral("h_id"), qlonglong(-1));
  setLongLong(QStringLiteral("attachable_id"), qlonglong(-1));
  setString(QStringLiteral("attachable_type"), emptyText());
  setString(QStringLiteral("created_at"), emptyText());
  setString(QStringLiteral("update_at"), emptyText());
}

// The flag matters beyond this call: makeChildClone and resetIds touch the reserved attributes of
// a record only when it is set.
void CHIntent::enableActiveRecord() {
  addActiveRecordAttributes();
  m_activeRecord = true;
}

// Leaves m_activeRecord as it is, so a later resetIds on a record with the flag set brings the
// five attributes back.
void CHIntent::removeActiveRecordAttributes() {
  for (const char* reserved : kReservedNames) removeAttribute(QString::fromLatin1(reserved));
}

// ---- list attributes ----

bool CHIntent::setIntList(const QString& name, const IntList& value) {
  // fromValue gives the variant the id that registerValueTypes obtained for the same C++ type.
  // That is what lets storeValue and the getters recognise the list by comparing ids.
  return storeValue(name, QVariant::fromValue(value));
}

bool CHIntent::setDoubleList(const QString& name, const DoubleList& value) {
  return storeValue(name, QVariant::fromValue(value));
}

bool CHIntent::setBoolList(const QString& name, const BoolList& value) {
  return storeValue(name, QVariant::fromValue(value));
}

namespace {
// Returns an empty list both for a missing or differently typed attribute and for a stored empty
// list; ok distinguishes them. As in appendInPlace, typeId must belong to L.
template <typename L>
L listValue(const QVariant* value, int typeId, bool& ok) {
  ok = value && value->userType() == typeId;
  return ok ? *static_cast<const L*>(value->constData()) : L();
}

// Shared by the four element getters. The caller chooses the fallback, which is returned with ok
// false for a wrong type and for an index out of range. The index is compared in 64 bits before
// being narrowed to int.
template <typename L>
typename L::value_type listElement(const QVariant* value, int typeId, qint64 index, bool& ok,
                                   typename L::value_type fallback) {
  ok = false;
  if (!value || value->userType() != typeId) return fallback;
  const L& list = *static_cast<const L*>(value->constData());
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

// Minus one means that the attribute is missing or is no list, which keeps it apart from 0 for an
// empty list.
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
// The caller must have matched L to the stored type. Removing the last item leaves an empty list
// behind; the attribute itself stays and keeps its type.
template <typename L>
bool removeAt(QVariant* value, qint64 index) {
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
  // The clone carries the source's parent pointer, so the parent is set again here. resetIds
  // affects just the clone's own reserved attributes: nested records keep their ids, because
  // copyTable clones them with false. The method CHIntent::resetIds is the one that goes down the
  // whole tree.
  HSharedPtr copy(record.clone());
  if (resetIds && copy->m_activeRecord) copy->addActiveRecordAttributes();
  copy->m_parent = this;
  return copy;
}

bool CHIntent::setHIntent(const QString& name, const HSharedPtr& record, bool resetIds) {
  return setHIntent(name, record.data(), resetIds);
}

// Stores a copy, so the caller keeps its record and later changes to it do not show here. Because
// of the copy, even this record itself may be passed without creating a cycle of shared pointers.
bool CHIntent::setHIntent(const QString& name, const CHIntent* record, bool resetIds) {
  if (name.isEmpty() || !record) return false;
  const QVariant* existing = findAttribute(name);
  // storeValue would refuse a wrong type as well, but checking first avoids cloning a whole tree
  // for nothing.
  if (existing && existing->userType() != g_hSharedPtrTypeId) return false;
  return adoptHIntent(name, makeChildClone(*record, resetIds));
}

// Stores the given pointer itself without cloning and makes this record its parent. It suits
// freshly built records such as those of the JSON and XML readers. A record that already belongs
// to another parent should go through setHIntent, since it can have only one parent.
bool CHIntent::adoptHIntent(const QString& name, const HSharedPtr& child) {
  if (name.isEmpty() || !child) return false;
  child->m_parent = this;
  return storeValue(name, QVariant::fromValue(child));
}

// Returns the stored record and not a copy, so changes made through it alter this tree. ok can be
// true with a null result, because a child attribute may hold a null pointer, which copyTable
// preserves.
HSharedPtr CHIntent::getHIntent(const QString& name, bool& ok) const {
  const QVariant* value = findAttribute(name);
  ok = value && value->userType() == g_hSharedPtrTypeId;
  return ok ? *static_cast<const HSharedPtr*>(value->constData()) : HSharedPtr();
}

// Null elements are dropped, so the stored list can be shorter and its indexes can shift: three
// elements with a null in the middle give a list of two. The clones are complete before the store,
// so the list passed in may be the one stored under this name.
bool CHIntent::setHIntentList(const QString& name, const HIntentList& list, bool resetIds) {
  if (name.isEmpty()) return false;
  HIntentList copies;
  copies.reserve(list.size());
  for (const HSharedPtr& element : list) {
    if (element) copies.append(makeChildClone(*element, resetIds));
  }
  return adoptHIntentList(name, copies);
}

// Every element must be non-null, because each one is dereferenced to set its parent. Like
// adoptHIntent, it keeps the given records without cloning them.
bool CHIntent::adoptHIntentList(const QString& name, const HIntentList& children) {
  for (const HSharedPtr& child : children) child->m_parent = this;
  return storeValue(name, QVariant::fromValue(children));
}

// The list is a copy but its pointers lead to the stored children. Adding or removing elements in
// the result does not affect this record, while editing one of the children does.
HIntentList CHIntent::getHIntentList(const QString& name, bool& ok) const {
  return listValue<HIntentList>(findAttribute(name), g_hIntentListTypeId, ok);
}

HSharedPtr CHIntent::hIntentListAt(const QString& name, qint64 index, bool& ok) const {
  return listElement<HIntentList>(findAttribute(name), g_hIntentListTypeId, index, ok, HSharedPtr());
}

bool CHIntent::appendToHIntentList(const QString& name, const HSharedPtr& record, bool resetIds) {
  return appendToHIntentList(name, record.data(), resetIds);
}

// The type is checked before the clone is made, which spares a deep copy when the list does not
// exist. As with the other append methods, a missing list is not created.
bool CHIntent::appendToHIntentList(const QString& name, const CHIntent* record, bool resetIds) {
  if (!record || !isOfType(name, g_hIntentListTypeId)) return false;
  return adoptIntoHIntentList(name, makeChildClone(*record, resetIds));
}

bool CHIntent::adoptIntoHIntentList(const QString& name, const HSharedPtr& child) {
  if (!child) return false;
  child->m_parent = this;
  return appendInPlace<HIntentList>(name, g_hIntentListTypeId, child);
}

// Walks child by child: for the path "a", "b" it takes child a of this record and then child b of
// that one. A missing step gives null and ends the loop. The path cannot pass through a child
// list, because getHIntent accepts single children only. The result is the stored record.
HSharedPtr CHIntent::getHIntentByPath(const QStringList& path) const {
  if (path.isEmpty()) return HSharedPtr();
  bool ok = false;
  HSharedPtr current = getHIntent(path.first(), ok);
  for (int i = 1; current && i < path.size(); ++i) current = current->getHIntent(path.at(i), ok);
  return current;
}

// Wraps a single value in a list of one: the integer 5 becomes an integer list holding 5.
// Attributes that are already lists are refused with false and stay unchanged.
bool CHIntent::convertToList(const QString& name) {
  QVariant* value = findAttribute(name);
  if (!value) return false;
  const int type = value->userType();
  QVariant converted;
  if (type == g_hSharedPtrTypeId) {
    // This local pointer keeps the child alive once the attribute is removed. setHIntentList then
    // clones it, so the list holds a copy with the same ids, and pointers obtained earlier no
    // longer lead into this record. A null child results in an empty list.
    HSharedPtr child = *static_cast<const HSharedPtr*>(value->constData());
    removeAttribute(name);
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
    return false;
  }
  // As in convertAttribute, the list has to be built before the removal invalidates the pointer,
  // and the type can only be changed by removing the name first.
  removeAttribute(name);
  m_attributes.insert(name, Cell{converted});
  return true;
}

// ---- copying and ids ----

CHIntent::Table CHIntent::copyTable(const CHIntent& source) const {
  // Builds the copied table completely apart from this record's own one, with this record as the
  // parent of the cloned children. The caller decides when to swap it in, which is what lets
  // operator= keep a source that sits inside its own tree.
  Table table;
  table.reserve(source.m_attributes.size());
  // makeChildClone is not const because it hands out this record as a parent, but it does not
  // change the record, so the cast only adapts the pointer.
  CHIntent* owner = const_cast<CHIntent*>(this);
  for (auto it = source.m_attributes.constBegin(); it != source.m_attributes.constEnd(); ++it) {
    const QVariant* value = &it->value;
    const int type = value->userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value->constData());
      HSharedPtr copy;
      // A null child is kept as a null pointer so that the attribute and its type survive the
      // copy. In child lists, by contrast, null elements are left out.
      if (child) copy = owner->makeChildClone(*child, false);
      table.insert(it.key(), Cell{QVariant::fromValue(copy)});
    } else if (type == g_hIntentListTypeId) {
      const HIntentList& list = *static_cast<const HIntentList*>(value->constData());
      HIntentList copies;
      copies.reserve(list.size());
      for (const HSharedPtr& element : list) {
        if (element) copies.append(owner->makeChildClone(*element, false));
      }
      table.insert(it.key(), Cell{QVariant::fromValue(copies)});
    } else {
      // The remaining types contain no child records, so copying the cell is enough.
      table.insert(it.key(), *it);
    }
  }
  return table;
}

// Serves the copy constructor. Copying a record onto itself does nothing.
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
  // Source values win even where the types differ, since this assigns the cells directly and
  // bypasses storeValue's check. Attributes that the source does not have stay in place.
  for (auto it = copied.begin(); it != copied.end(); ++it) {
    auto existing = m_attributes.find(it.key());
    if (existing != m_attributes.end()) {
      existing.value() = it.value();
    } else {
      m_attributes.insert(it.key(), it.value());
    }
  }
}

// True means that at least one attribute passed the filters, not that the target accepted it. The
// target's setters apply their own type rule: an integer goes into a double attribute as a double,
// while a text for a bool attribute leaves the target's value as it was.
bool CHIntent::copyAttributesTo(const HSharedPtr& target, const QStringList& exclusion) const {
  if (!target) return false;
  bool anyPassed = false;
  bool ok = false;
  const QStringList names = attributeNames();
  for (const QString& name : names) {
    // Three kinds are left out: the target's own bookkeeping, names that stand for XML attributes,
    // and whatever the caller excludes. An excluded name has to match exactly.
    if (isReservedName(name) || name.contains(QLatin1String("__attr")) || exclusion.contains(name))
      continue;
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
      // Children are cloned with their ids reset, so that active records among them count as new
      // in the target rather than as the same stored rows.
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

// Goes down through single children and child lists and resets each active record it meets.
// Records without the flag are passed through unchanged, but their children are still visited.
void CHIntent::resetIds() {
  for (const Cell& cell : qAsConst(m_attributes)) {
    const QVariant* value = &cell.value;
    const int type = value->userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value->constData());
      if (child) child->resetIds();
    } else if (type == g_hIntentListTypeId) {
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value->constData())) {
        if (element) element->resetIds();
      }
    }
  }
  // Done after the loop because it can insert attributes into the table that the loop is iterating
  // over.
  if (m_activeRecord) addActiveRecordAttributes();
}

// ---- class registry and save validation ----

void CHIntent::registerClass(const QString& className, const HSharedPtr& prototype) {
  // The first prototype for a name wins and later ones are silently ignored. The registry shares
  // the pointer rather than cloning it, so later changes to that prototype affect what
  // validateForSave compares against.
  Registry*& registry = registryInstance();
  if (!registry) {
    registry = new Registry();
    // Repeated here because a registration from another file's static initialiser can come before
    // this file's own initialisers, when the type ids would still be zero.
    registerValueTypes();
    // Applies to the whole process: from the first registration on, Qt's conversions to and from
    // local 8-bit text use UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  }
  if (!prototype || registry->contains(className)) return;
  registry->insert(className, prototype);
}

// The caller owns the returned record. A registered name is built by its prototype; for an unknown
// name allowPlain chooses between a plain CHIntent bearing that name and null. The readers pass
// true, so data with unknown class names still loads.
CHIntent* CHIntent::createObject(const QString& className, bool allowPlain) {
  const Registry* registry = registryInstance();
  if (registry) {
    auto it = registry->constFind(className);
    if (it != registry->constEnd()) {
      CHIntent* record = it.value()->create();
      // A class may be registered under a name other than the one its create() sets. The
      // registered name is put on the record so that validateForSave finds the prototype again.
      record->setClassName(className);
      return record;
    }
  }
  return allowPlain ? new CHIntent(className) : nullptr;
}

// Null when the name is unknown or nothing has been registered. The result is the shared prototype
// itself, so it should be treated as read-only.
HSharedPtr CHIntent::registeredPrototype(const QString& className) {
  const Registry* registry = registryInstance();
  return registry ? registry->value(className) : HSharedPtr();
}

bool CHIntent::isClassRegistered(const QString& className) {
  const Registry* registry = registryInstance();
  return registry && registry->contains(className);
}

// The returned list holds copies of the names and shared pointers, so later registrations do not
// disturb a caller that is walking it.
QList<QPair<QString, HSharedPtr>> CHIntent::registryEntries() {
  QList<QPair<QString, HSharedPtr>> entries;
  const Registry* registry = registryInstance();
  if (!registry) return entries;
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

// Checks that the record has the attributes of its registered prototype, then does the same for
// its child records. Each child is checked against the prototype of its own class, so one
// unregistered child class makes the whole tree fail.
bool CHIntent::validateForSave() const {
  const QString& className = m_className;
  HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) {
    printf("Save failed : class %s is not registered with CHIntent\n", latin1(className).constData());
    return false;
  }
  if (prototype->m_className != className && prototype->m_activeRecord == m_activeRecord) {
    printf("Save failed : Original class name %s is different from the registered class name %s\n",
           latin1(prototype->m_className).constData(), latin1(className).constData());
    return false;
  }
  const QStringList prototypeNames = prototype->attributeNames();
  QStringList recordNames = attributeNames();
  // With equal counts, finding each prototype name in the record is enough to show that the sets
  // match. A prototype with a and b against a record with a, b and c fails here with 2 against 3.
  if (!prototypeNames.isEmpty() && prototypeNames.size() != recordNames.size()) {
    QString line = QStringLiteral(
                       "Save failed : Original registered members list:\n %1 \n Current saveing "
                       "members list: \n %2 \n")
                       .arg(prototypeNames.join(QStringLiteral("\n")), recordNames.join(QStringLiteral("\n")));
    // Written with fputs and not used as a printf format, because an attribute name may contain a
    // percent sign. The two-argument arg() above replaces both places in one pass, so a name
    // containing "%2" is not expanded either.
    fputs(latin1(line).constData(), stdout);
    return false;
  }
  for (const QString& name : prototypeNames) {
    const QVariant* value = findAttribute(name);
    if (!value) {
      printf("Save failed : %s registered member %s type is different from the saving member type\n",
             latin1(className).constData(), latin1(name).constData());
      return false;
    }
    const int type = value->userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value->constData());
      // A null child is accepted: the attribute exists and there is nothing in it to save.
      if (child && !child->validateForSave()) return false;
    } else if (type == g_hIntentListTypeId) {
      const HIntentList& list = *static_cast<const HIntentList*>(value->constData());
      for (int i = 0; i < list.size(); ++i) {
        const HSharedPtr& element = list.at(i);
        if (!element || element->validateForSave()) continue;
        // Only the message depends on the first element. typeid on the dereferenced pointers gives
        // the actual C++ classes, so a list that mixes classes is reported with both type names
        // and the index of the failing element.
        const CHIntent* first = list.first().data();
        if (first) {
          const std::type_info& firstType = typeid(*first);
          const CHIntent& failing = *element;
          const std::type_info& failingType = typeid(failing);
          if (firstType != failingType) {
            printf("Save failed : HIntent array %s has mismatched objects. Array start with = %s got one %s at index %d\n",
                   latin1(name).constData(), firstType.name(), failingType.name(), i);
          }
        }
        // An element that cannot be saved fails the whole record, whatever its class.
        return false;
      }
    }
    // Each prototype name found is crossed off the record's names; what remains at the end are
    // attributes that the prototype does not have.
    recordNames.removeAll(name);
  }
  // If the prototype has no attributes, the count check was skipped and nothing was crossed off,
  // so only a record without attributes passes.
  return recordNames.isEmpty();
}

// ---- JSON mapping ----

namespace {

// The text that JSON nulls are read as. Only a value that still shares this string's
// data came from a JSON null, so only that one is written back as null; a user's own
// text "null" stays a text.
const QString& jsonNullText() {
  static const QString text = QString::fromLatin1("null");
  return text;
}

// Compares the data pointer and not the characters. Copies of a QString share their data, so the
// mark survives clone() and copyAttributesTo, while a JSON string "null" has data of its own.
// Editing the text detaches it, and it is then written as ordinary text.
bool isJsonNull(const QString& text) { return text.isSharedWith(jsonNullText()); }

// Numbers in the C locale whatever the process locale: printf's %g with six significant
// digits where that reads back as the same double, otherwise the shortest text that does.
void appendDouble(QString& out, double value) {
  if (!std::isfinite(value)) {
    out += QLatin1String("null");  // JSON has no form for NaN or infinity
    return;
  }
  // Large enough for both forms below, as the shortest form of a double takes about two dozen
  // characters, so the result's error code is not examined.
  char buffer[64];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::general, 6);
  double back = 0;
  std::from_chars(buffer, r.ptr, back);
  // Examples: 0.1 stays "0.1" at six digits. One third gives "0.333333", which reads back as
  // another number, so the shortest exact text "0.3333333333333333" replaces it. The double 100.0
  // is written as "100", which fromJson reads back as an integer.
  if (back != value) r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out += QLatin1String(buffer, static_cast<int>(r.ptr - buffer));
}

void appendLongLong(QString& out, qlonglong value) {
  // The longest value, the smallest qlonglong, takes 20 characters with its sign.
  char buffer[32];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out += QLatin1String(buffer, static_cast<int>(r.ptr - buffer));
}

void appendEscaped(QString& out, const QString& text) {
  // Works on UTF-16 units. Characters beyond ASCII are copied as they are, and surrogate pairs
  // stay intact because both halves pass through in order. The slash is not escaped, which JSON
  // permits.
  static const char hex[] = "0123456789abcdef";
  const QChar* begin = text.constData();
  const QChar* end = begin + text.size();
  for (const QChar* p = begin; p != end; ++p) {
    const ushort c = p->unicode();
    switch (c) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '"': out += QLatin1String("\\\""); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '\b': out += QLatin1String("\\b"); break;
      case '\f': out += QLatin1String("\\f"); break;
      default:
        if (c < 0x20) {
          // Raw control characters would make the text invalid JSON.
          const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
          out += QLatin1String(escaped, 6);
        } else {
          out += *p;
        }
    }
  }
}

void appendName(QString& out, const QString& name) {
  out += QLatin1Char('"');
  appendEscaped(out, name);
  out += QLatin1String("\":");
}

// A JSON array of a typed list, each element written by `write`.
template <typename List, typename Write>
void appendArray(QString& out, const List& list, Write write) {
  out += QLatin1Char('[');
  for (int i = 0; i < list.size(); ++i) {
    if (i) out += QLatin1Char(',');
    write(out, list.at(i));
  }
  out += QLatin1Char(']');
}

// Takes the length from the two pointers, so a text with an embedded zero character is kept whole
// instead of ending there.
QString fromUtf8Range(const char* begin, const char* end) {
  return QString::fromUtf8(begin, static_cast<int>(end - begin));
}

}  // namespace

// Does not add the surrounding quotes. The extra 8 in the reservation is just room for a few
// escapes; the text grows further when needed.
QString CHIntent::escapeJsonString(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  appendEscaped(out, text);
  return out;
}

// Returns null for an empty text, a parse error, an empty object and any top-level value that is
// not an object, such as an array. The top record gets the class name "anonymous", since JSON has
// no name for it.
HSharedPtr CHIntent::fromJson(const QString& text) {
  if (text.isEmpty()) return HSharedPtr();
  const QByteArray utf8 = text.toUtf8();
  Json::Value root;
  // The parser reads numbers through streams of the global C++ locale; a German one
  // would refuse 2.5. It is the classic locale unless someone changed it.
  const std::locale global;
  const bool swapLocale = global != std::locale::classic();
  if (swapLocale) std::locale::global(std::locale::classic());
  // Puts the locale back on every way out, including the early returns and an exception. It refers
  // to the saved locale above, which is declared first and therefore outlives it.
  struct Restore {
    const std::locale& locale;
    bool active;
    ~Restore() {
      if (active) std::locale::global(locale);
    }
  } restore{global, swapLocale};
  try {
    Json::Reader reader;
    if (!reader.parse(utf8.constData(), utf8.constData() + utf8.size(), root, true))
      return HSharedPtr();
    if (!root.isObject() || root.empty()) return HSharedPtr();
    return fromJsonValue(root, QStringLiteral("anonymous"));
  } catch (const std::exception&) {
    // The parser's own limits (such as its nesting depth) end in an exception.
    return HSharedPtr();
  }
}

// Nested records take their key as class name: an object under the key "page" becomes a record of
// the registered class "page" if there is one, otherwise a plain CHIntent with that name. Anything
// other than an object gives null.
HSharedPtr CHIntent::fromJsonValue(const Json::Value& value, const QString& className) {
  if (!value.isObject()) return HSharedPtr();
  HSharedPtr record(createObject(className, true));
  for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it) {
    const char* keyEnd = nullptr;
    const char* keyBegin = it.memberName(&keyEnd);
    const QString key = fromUtf8Range(keyBegin, keyEnd);
    const Json::Value& member = *it;
    switch (member.type()) {
      case Json::nullValue:
        record->setString(key, jsonNullText());
        break;
      case Json::intValue:
        // The typed store applies here too: if the created record already holds this key as a
        // double, the JSON number 3 is stored as 3.0.
        record->setLongLong(key, static_cast<qlonglong>(member.asInt64()));
        break;
      case Json::uintValue: {
        // Integers stay integers as far as 64 bits reach.
        const Json::UInt64 u = member.asUInt64();
        // Values above the largest qlonglong do not fit an integer attribute and go in as doubles,
        // so their last digits can be lost.
        if (u <= static_cast<Json::UInt64>(std::numeric_limits<qlonglong>::max()))
          record->setLongLong(key, static_cast<qlonglong>(u));
        else
          record->setDouble(key, member.asDouble());
        break;
      }
      case Json::realValue:
        record->setDouble(key, member.asDouble());
        break;
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        member.getString(&begin, &end);
        record->setString(key, begin ? fromUtf8Range(begin, end) : QString(""));
        break;
      }
      case Json::booleanValue:
        record->setBool(key, member.asBool());
        break;
      case Json::objectValue:
        // The child was created just now and nobody else holds it, so it is adopted without
        // another deep copy.
        record->adoptHIntent(key, fromJsonValue(member, key));
        break;
      case Json::arrayValue:
        record->readJsonArray(key, member);
        break;
    }
  }
  return record;
}

// Objects and texts are counted against each other; an array of numbers only becomes a
// number list; numbers beside texts join them as texts; nested arrays are passed over.
void CHIntent::readJsonArray(const QString& key, const Json::Value& array) {
  HIntentList objects;
  QStringList texts;
  IntList integers;
  DoubleList reals;
  bool onlyNumbers = true;
  bool allIntegers = true;
  for (const Json::Value& element : array) {
    switch (element.type()) {
      case Json::nullValue:
      case Json::objectValue: {
        // A JSON null also arrives here; fromJsonValue returns null for it, so null elements
        // vanish from the array.
        HSharedPtr child = fromJsonValue(element, key);
        if (child) objects.append(child);
        break;
      }
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        element.getString(&begin, &end);
        texts.append(begin ? fromUtf8Range(begin, end) : QString(""));
        onlyNumbers = false;
        break;
      }
      case Json::booleanValue:
        // Bools are collected as texts, so an array of bools becomes a string list and not a bool
        // list.
        texts.append(element.asBool() ? QStringLiteral("true") : QStringLiteral("false"));
        onlyNumbers = false;
        break;
      case Json::intValue:
      case Json::uintValue:
      case Json::realValue: {
        // isInt64 looks at the value, so a real without a fraction also counts as an integer: [1,
        // 2.0] becomes an integer list, while [1, 2.5] becomes a double list.
        const bool integer = element.isInt64();
        allIntegers = allIntegers && integer;
        if (integer) integers.append(static_cast<qlonglong>(element.asInt64()));
        reals.append(element.asDouble());
        QString text;
        // Numbers are collected in three forms at once, because it is known only at the end
        // whether the array stays numeric or a later text turns it into a string list.
        if (integer) appendLongLong(text, static_cast<qlonglong>(element.asInt64()));
        else appendDouble(text, element.asDouble());
        texts.append(text);
        break;
      }
      case Json::arrayValue:
        break;
    }
  }
  // The larger group wins and the other is dropped; a tie goes to the texts. Two objects and one
  // text give a child list of two, one object and one text give a string list of one. Numbers
  // count as texts here.
  if (texts.size() < objects.size()) {
    adoptHIntentList(key, objects);
  } else if (onlyNumbers && !reals.isEmpty()) {
    if (allIntegers) setIntList(key, integers);
    else setDoubleList(key, reals);
  } else {
    // An empty array also ends up here, with both counts at 0 and no numbers, and is stored as an
    // empty string list.
    setStringList(key, texts);
  }
}

QString CHIntent::toJson() const { return writeJson(*this); }

QString CHIntent::writeJson(const CHIntent& record) {
  QString out;
  writeJsonTo(record, out);
  return out;
}

// Appends to one shared string through all levels, so nested records are not built separately and
// copied. Reserved attributes do not appear in the output.
void CHIntent::writeJsonTo(const CHIntent& record, QString& out) {
  out += QLatin1Char('{');
  bool first = true;
  for (auto it = record.m_attributes.constBegin(); it != record.m_attributes.constEnd(); ++it) {
    const QString& name = it.key();
    if (isReservedName(name)) continue;
    const QVariant& value = *it.value();
    const int type = value.userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
      // A null child is left out together with its name, before any comma is written.
      if (!child) continue;
      if (!first) out += QLatin1Char(',');
      appendName(out, name);
      writeJsonTo(*child, out);
      first = false;
      continue;
    }
    // Remembers the length before the comma and the name. If the type turns out to have no JSON
    // form, the text is cut back to this mark, and first keeps its value so that the next member
    // gets its comma right.
    const int mark = out.size();
    if (!first) out += QLatin1Char(',');
    appendName(out, name);
    bool written = true;
    if (type == QMetaType::Bool) {
      out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
    } else if (type == QMetaType::LongLong) {
      appendLongLong(out, value.toLongLong());
    } else if (type == QMetaType::Double) {
      appendDouble(out, value.toDouble());
    } else if (type == QMetaType::QString) {
      const QString& text = *static_cast<const QString*>(value.constData());
      if (isJsonNull(text)) {
        out += QLatin1String("null");
      } else {
        out += QLatin1Char('"');
        appendEscaped(out, text);
        out += QLatin1Char('"');
      }
    } else if (type == QMetaType::QStringList) {
      appendArray(out, *static_cast<const QStringList*>(value.constData()), [](QString& o, const QString& text) {
        o += QLatin1Char('"');
        appendEscaped(o, text);
        o += QLatin1Char('"');
      });
    } else if (type == g_intListTypeId) {
      appendArray(out, *static_cast<const IntList*>(value.constData()),
                  [](QString& o, qlonglong n) { appendLongLong(o, n); });
    } else if (type == g_doubleListTypeId) {
      appendArray(out, *static_cast<const DoubleList*>(value.constData()), appendDouble);
    } else if (type == g_boolListTypeId) {
      appendArray(out, *static_cast<const BoolList*>(value.constData()),
                  [](QString& o, bool b) { o += b ? QLatin1String("true") : QLatin1String("false"); });
    } else if (type == g_hIntentListTypeId) {
      out += QLatin1Char('[');
      // A separate flag is used instead of the index, because a null element at the front would
      // otherwise leave a stray comma.
      bool firstElement = true;
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
        if (!element) continue;
        if (!firstElement) out += QLatin1Char(',');
        writeJsonTo(*element, out);
        firstElement = false;
      }
      out += QLatin1Char(']');
    } else {
      written = false;
    }
    if (written) first = false;
    else out.truncate(mark);
  }
  out += QLatin1Char('}');
}

// ---- XML mapping ----

namespace {

// Deeper documents are refused rather than risk the stack; report files are shallow.
const int kMaxXmlDepth = 512;

// Skips what may stand before the top element (comments, processing instructions, a
// document type declaration, white space) and stops on its start.
bool readToTopElement(QXmlStreamReader& reader) {
  while (!reader.atEnd()) {
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) return true;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) return false;
  }
  return false;
}

// Where an element walk starts: on the top element when no name is given yet (the name
// is taken from it), and never deeper than the limit.
bool enterXmlElement(QXmlStreamReader& reader, QString& name, int depth) {
  // An empty name marks the top element; nested calls pass the name of the start tag they have
  // just read. A false result covers both a document without an element and too deep a nesting,
  // and the walks treat both as errors.
  if (name.isEmpty()) {
    if (!readToTopElement(reader)) return false;
    name = reader.name().toString();
  }
  return depth <= kMaxXmlDepth;
}

// Reads through the end of the element whose start was just read.
bool skipElement(QXmlStreamReader& reader) {
  // Starts at 1 for the element already opened. With one nested element the count goes to 2, back
  // to 1 at the inner end and to 0 at its own end, where the reading stops.
  int depth = 1;
  while (depth > 0) {
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) ++depth;
    else if (token == QXmlStreamReader::EndElement) --depth;
    else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) return false;
  }
  return true;
}

// Strictly decimal: "0x10" or "2.5" is refused. On failure the value is set to 0, so callers check
// the result before using it.
bool parseLongLong(const QString& text, qlonglong& value) {
  bool ok = false;
  value = text.toLongLong(&ok, 10);
  return ok;
}

// "Bool" members and typed bool attributes: a decimal integer of at least 1, or "true".
bool parseXmlBool(const QString& text) {
  // Examples: "2" is true, "0" and "-1" are false, "True" is true, and any other word such as
  // "yes" is false. Ignoring case lets it read the "True" that writeXmlMemberFormat writes.
  qlonglong number = 0;
  if (parseLongLong(text, number)) return number >= 1;
  return text.toLower() == QLatin1String("true");
}

QString doubleText(double value) {
  QString text;
  appendDouble(text, value);
  return text;
}

QString longLongText(qlonglong value) {
  QString text;
  appendLongLong(text, value);
  return text;
}

}  // namespace

// Reads the attribute format. A missing path, a directory, a file that cannot be opened and
// malformed XML all give null, with no way to tell them apart. Text mode turns Windows line ends
// into plain newlines.
HSharedPtr CHIntent::fromXmlFile(const QString& path) {
  if (path.isEmpty()) return HSharedPtr();
  QFileInfo info(path);
  if (!info.exists() || info.isDir()) return HSharedPtr();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return HSharedPtr();
  QXmlStreamReader reader(&file);
  return fromXml(reader, true);
}

// Moves past the start of the document and hands over to the chosen walk, whose empty name makes
// it look for the top element. Reading stops at that element's end tag. After an error the partly
// built record is discarded.
HSharedPtr CHIntent::fromXml(QXmlStreamReader& reader, bool attributeFormat) {
  while (!reader.atEnd() && !reader.hasError()) {
    if (reader.readNext() == QXmlStreamReader::StartDocument) break;
  }
  bool error = false;
  QString name;
  HSharedPtr record = attributeFormat ? readXmlAttributeFormat(reader, name, HSharedPtr(), error)
                                      : readXmlMemberFormat(reader, name, error);
  return error ? HSharedPtr() : record;
}

HSharedPtr CHIntent::readXmlAttributeFormat(QXmlStreamReader& reader, QString& name,
                                            const HSharedPtr& parent, bool& error) {
  return readXmlElementWalk(reader, name, parent.data(), error, 0, false);
}

HSharedPtr CHIntent::readXmlTypedFormat(QXmlStreamReader& reader, QString& name,
                                        const HSharedPtr& parent, bool& error) {
  return readXmlElementWalk(reader, name, parent.data(), error, 0, true);
}

// One element and everything inside it; each call reads through its own end tag, so a
// child of the same name can never be taken for the end of its parent.
HSharedPtr CHIntent::readXmlElementWalk(QXmlStreamReader& reader, QString& name, CHIntent* parent,
                                        bool& error, int depth, bool typed) {
  // An element becomes a record only if it has child elements or, in the attribute format,
  // attributes. Otherwise it stays plain text. The caller does not store the result: each call
  // attaches itself to the parent it was given.
  if (!enterXmlElement(reader, name, depth)) {
    error = true;
    return HSharedPtr();
  }
  HSharedPtr record;
  QString text;
  // Must be saved before the next readNext(), which replaces the reader's current attributes. The
  // typed format does not use XML attributes.
  const QXmlStreamAttributes attributes = typed ? QXmlStreamAttributes() : reader.attributes();
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // The typed format goes through createObject, so a registered class can supply attributes
      // with types that attachXmlElement then fills. The attribute format makes plain records.
      if (!record) record = typed ? HSharedPtr(createObject(name, true)) : HSharedPtr(new CHIntent(name));
      QString childName = reader.name().toString();
      readXmlElementWalk(reader, childName, record.data(), error, depth + 1, typed);
      if (error) return HSharedPtr();
    } else if (token == QXmlStreamReader::Characters) {
      // Character data can arrive in several pieces. The attribute format joins them all, while
      // the typed format keeps the last piece.
      if (typed) text = reader.text().toString();
      else text += reader.text();
    } else if (token == QXmlStreamReader::EndElement) {
      break;
    } else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument ||
               reader.hasError()) {
      error = true;
      return HSharedPtr();
    }
  }
  // Example: an element a with the XML attribute x="1" and the text "hi" becomes a record of class
  // a holding x__attr "1" and a__value "hi". The suffixes are how writeXmlAttributeFormat finds
  // its way back to attributes and element text.
  if (!attributes.isEmpty()) {
    if (!record) record = HSharedPtr(new CHIntent(name));
    for (const QXmlStreamAttribute& attribute : attributes)
      record->setString(attribute.name().toString() + QLatin1String("__attr"), attribute.value().toString());
    if (!text.isEmpty()) record->setString(name + QLatin1String("__value"), text);
  }
  // With a parent the element is stored there under its name. A top element that is just text has
  // no record to return, so it is wrapped: a top element a with text "hi" gives an "anonymous"
  // record with the attribute a.
  if (parent) {
    parent->attachXmlElement(name, record, text, typed);
  } else if (!record && !name.isEmpty()) {
    record = HSharedPtr(new CHIntent(QStringLiteral("anonymous")));
    record->setString(name, text);
  }
  return record;
}

// The first occurrence of a name decides its kind; repeats turn it into a list.
void CHIntent::attachXmlElement(const QString& name, const HSharedPtr& record, const QString& text,
                                bool typed) {
  // Example: an element p with text "1" is stored as a text; a second p with "2" turns it into a
  // string list of "1" and "2", and a third is appended. Child records go from a single child to a
  // child list in the same way.
  bool ok = false;
  const QVariant* existing = findAttribute(name);
  const int type = existing ? existing->userType() : 0;
  if (!existing) {
    if (record) adoptHIntent(name, record);
    else setString(name, text);
  } else if (type == QMetaType::QString) {
    // The old text is read before the removal, and the removal is needed because the store refuses
    // to change a text into a list.
    const QString old = getString(name, ok);
    removeAttribute(name);
    setStringList(name, QStringList() << old << text);
  } else if (type == QMetaType::QStringList) {
    appendToStringList(name, text);
  } else if (type == g_hSharedPtrTypeId) {
    HIntentList list;
    list << getHIntent(name, ok);
    // Once a name stands for records, a repeat that is only text brings no record and is dropped.
    // In the opposite case, a name that began as text takes only the text of later repeats.
    if (record) list << record;
    removeAttribute(name);
    adoptHIntentList(name, list);
  } else if (type == g_hIntentListTypeId) {
    if (record) adoptIntoHIntentList(name, record);
  } else if (typed) {
    // Reached when the attribute already had a number, bool or list type before any text came, as
    // a registered class may provide. The text is parsed to that type; a number that does not
    // parse leaves the stored value alone.
    qlonglong number = 0;
    bool converts = false;
    const double real = text.toDouble(&converts);
    if (type == QMetaType::Bool) {
      setBool(name, parseXmlBool(text));
    } else if (type == QMetaType::Double) {
      if (converts) setDouble(name, real);
    } else if (type == QMetaType::LongLong) {
      if (parseLongLong(text, number)) setLongLong(name, number);
    } else if (type == g_intListTypeId) {
      if (parseLongLong(text, number)) appendToIntList(name, number);
    } else if (type == g_doubleListTypeId) {
      if (converts) appendToDoubleList(name, real);
    } else if (type == g_boolListTypeId) {
      if (parseLongLong(text, number)) appendToBoolList(name, number >= 1);
    }
  }
}

HSharedPtr CHIntent::fromXmlText(const QString& text) {
  if (text.isEmpty()) return HSharedPtr();
  QXmlStreamReader reader(text);
  return fromXml(reader, true);
}

HSharedPtr CHIntent::fromXmlMemberText(const QString& text) {
  // Text of white space alone is refused before a reader is set up for it.
  if (text.trimmed().isEmpty()) return HSharedPtr();
  QXmlStreamReader reader(text);
  return fromXml(reader, false);
}

// Like fromXmlText, but with the typed walk, so nested elements become registered classes where
// their names are known.
HSharedPtr CHIntent::fromXmlTypedText(const QString& text) {
  if (text.isEmpty()) return HSharedPtr();
  QXmlStreamReader reader(text);
  while (!reader.atEnd() && !reader.hasError()) {
    if (reader.readNext() == QXmlStreamReader::StartDocument) break;
  }
  bool error = false;
  QString name;
  HSharedPtr record = readXmlTypedFormat(reader, name, HSharedPtr(), error);
  return error ? HSharedPtr() : record;
}

// Gives the top element without an XML declaration, indented by two spaces. fromXmlText reads the
// attribute format, and fromXmlMemberText reads the member format.
QString CHIntent::toXml(bool attributeFormat) const {
  QString out;
  QXmlStreamWriter writer(&out);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  if (attributeFormat) writeXmlAttributeFormat(*this, writer, QString());
  else writeXmlMemberFormat(*this, writer);
  return out;
}

// Must be called directly after writeStartElement, because the writer accepts attributes only
// before any content of the element.
void CHIntent::writeXmlAttributes(QXmlStreamWriter& writer) const {
  QSet<QString> written;
  for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it) {
    if (!it.key().contains(QLatin1String("__attr"))) continue;
    QString name = it.key();
    // Turns x__attr back into x. Every occurrence of the suffix goes, so x__attr__attr would also
    // become x and is then skipped as a duplicate.
    name.remove(QLatin1String("__attr"));
    // Two names that differ only in the suffix would make the element malformed.
    if (name.isEmpty() || written.contains(name)) continue;
    written.insert(name);
    writer.writeAttribute(name, it.value()->toString());
  }
}

// Nested records are written under the name of the attribute that holds them, not their class
// name, which only the top element uses. No types are written either, so numbers and bools come
// back from fromXmlText as texts.
void CHIntent::writeXmlAttributeFormat(const CHIntent& record, QXmlStreamWriter& writer,
                                       const QString& elementName) {
  writer.writeStartElement(elementName.isEmpty() ? record.m_className : elementName);
  record.writeXmlAttributes(writer);
  for (auto it = record.m_attributes.constBegin(); it != record.m_attributes.constEnd(); ++it) {
    const QString& name = it.key();
    if (isReservedName(name) || name.contains(QLatin1String("__attr"))) continue;
    const QVariant& value = *it.value();
    const int type = value.userType();
    if (type == QMetaType::LongLong) {
      writer.writeTextElement(name, longLongText(value.toLongLong()));
    } else if (type == QMetaType::Bool) {
      writer.writeTextElement(name, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (type == QMetaType::Double) {
      writer.writeTextElement(name, doubleText(value.toDouble()));
    } else if (type == QMetaType::QString) {
      // Texts with this suffix are the element's own character data, not a child element, which
      // reverses what readXmlElementWalk does.
      if (name.contains(QLatin1String("__value"))) writer.writeCharacters(value.toString());
      else writer.writeTextElement(name, value.toString());
    } else if (type == QMetaType::QStringList) {
      // Each item becomes an element of the same name. An empty list therefore leaves no trace in
      // the output, and a list with one item is read back as a single text.
      for (const QString& item : *static_cast<const QStringList*>(value.constData())) {
        writer.writeStartElement(name);
        writer.writeCDATA(item);
        writer.writeEndElement();
      }
    } else if (type == g_intListTypeId) {
      for (qlonglong item : *static_cast<const IntList*>(value.constData()))
        writer.writeTextElement(name, longLongText(item));
    } else if (type == g_doubleListTypeId) {
      for (double item : *static_cast<const DoubleList*>(value.constData()))
        writer.writeTextElement(name, doubleText(item));
    } else if (type == g_boolListTypeId) {
      for (bool item : *static_cast<const BoolList*>(value.constData()))
        writer.writeTextElement(name, item ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (type == g_hIntentListTypeId) {
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
        if (element) writeXmlAttributeFormat(*element, writer, name);
      }
    } else if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
      if (child) writeXmlAttributeFormat(*child, writer, name);
    }
  }
  writer.writeEndElement();
}

namespace {

// These words are what the member readers compare against, so a change here has to be made there
// too. An unknown type gives an empty word, and the member is then written without a Type
// attribute.
QString memberTypeWord(int type) {
  if (type == QMetaType::LongLong) return QStringLiteral("LongLong");
  if (type == QMetaType::Bool) return QStringLiteral("Bool");
  if (type == QMetaType::Double) return QStringLiteral("Double");
  if (type == QMetaType::QString) return QStringLiteral("String");
  if (type == QMetaType::QStringList) return QStringLiteral("StringList");
  if (type == g_intListTypeId) return QStringLiteral("IntList");
  if (type == g_doubleListTypeId) return QStringLiteral("DoubleList");
  if (type == g_boolListTypeId) return QStringLiteral("BoolList");
  if (type == g_hIntentListTypeId) return QStringLiteral("HIntentList");
  if (type == g_hSharedPtrTypeId) return QStringLiteral("CHIntent");
  return QString();
}

// Members with these types hold one child element per item and go to readXmlMember; the scalar
// ones are read as plain text.
bool isListTypeWord(const QString& word) {
  return word == QLatin1String("HIntentList") || word == QLatin1String("StringList") ||
         word == QLatin1String("IntList") || word == QLatin1String("DoubleList") ||
         word == QLatin1String("BoolList");
}

}  // namespace

// Keeps class names and types, so a record read back has the same attribute types. The element
// name is fixed and the class goes into CType; each attribute becomes a Member with Name and Type.
// Reserved attributes are included.
void CHIntent::writeXmlMemberFormat(const CHIntent& record, QXmlStreamWriter& writer) {
  writer.writeStartElement(QStringLiteral("CHIntent"));
  writer.writeAttribute(QStringLiteral("CType"), record.m_className);
  for (auto it = record.m_attributes.constBegin(); it != record.m_attributes.constEnd(); ++it) {
    const QVariant& value = *it.value();
    if (!value.isValid()) continue;
    const int type = value.userType();
    const QString word = memberTypeWord(type);
    writer.writeStartElement(QStringLiteral("Member"));
    writer.writeAttribute(QStringLiteral("Name"), it.key());
    if (!word.isEmpty()) writer.writeAttribute(QStringLiteral("Type"), word);
    if (type == QMetaType::LongLong) {
      writer.writeCharacters(longLongText(value.toLongLong()));
    } else if (type == QMetaType::Bool) {
      writer.writeCharacters(value.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
    } else if (type == QMetaType::Double) {
      writer.writeCharacters(doubleText(value.toDouble()));
    } else if (type == QMetaType::QString) {
      writer.writeCDATA(value.toString());
    } else if (type == QMetaType::QStringList) {
      for (const QString& item : *static_cast<const QStringList*>(value.constData())) {
        // The item names string, qlonglong, double and bool are those that readXmlMember
        // recognises.
        writer.writeStartElement(QStringLiteral("string"));
        writer.writeCDATA(item);
        writer.writeEndElement();
      }
    } else if (type == g_intListTypeId) {
      for (qlonglong item : *static_cast<const IntList*>(value.constData()))
        writer.writeTextElement(QStringLiteral("qlonglong"), longLongText(item));
    } else if (type == g_doubleListTypeId) {
      for (double item : *static_cast<const DoubleList*>(value.constData()))
        writer.writeTextElement(QStringLiteral("double"), doubleText(item));
    } else if (type == g_boolListTypeId) {
      for (bool item : *static_cast<const BoolList*>(value.constData()))
        writer.writeTextElement(QStringLiteral("bool"), item ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (type == g_hIntentListTypeId) {
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
        if (element) writeXmlMemberFormat(*element, writer);
      }
    } else if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
      // A null child leaves an empty Member. The reader finds no nested element in it and does not
      // create the attribute.
      if (child) writeXmlMemberFormat(*child, writer);
    }
    writer.writeEndElement();
  }
  writer.writeEndElement();
}

HSharedPtr CHIntent::readXmlMemberFormat(QXmlStreamReader& reader, QString& name, bool& error) {
  return readXmlMemberWalk(reader, name, error, 0);
}

HSharedPtr CHIntent::readXmlMemberWalk(QXmlStreamReader& reader, QString& name, bool& error, int depth) {
  if (!enterXmlElement(reader, name, depth)) {
    error = true;
    return HSharedPtr();
  }
  // A record without CType is treated like one whose class is "NULL": the element is skipped to
  // its end and null is returned without an error, so the rest of the document is still read.
  QString className = QStringLiteral("NULL");
  if (reader.attributes().hasAttribute(QLatin1String("CType")))
    className = reader.attributes().value(QLatin1String("CType")).toString();
  if (className == QLatin1String("NULL")) {
    if (!skipElement(reader)) error = true;
    return HSharedPtr();
  }
  HSharedPtr record;
  // With any other element name there is no record; the loop below then skips the children one by
  // one and null is returned.
  if (name == QLatin1String("CHIntent")) record = HSharedPtr(createObject(className, true));
  // Every branch below reads its child through that child's end tag. An end tag seen here
  // therefore belongs to this element itself.
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) break;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
      error = true;
      return HSharedPtr();
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const QString element = reader.name().toString();
    // Type and name are copied now because reading on replaces the reader's current attributes.
    const QString type = reader.attributes().value(QLatin1String("Type")).toString();
    const QString member = reader.attributes().value(QLatin1String("Name")).toString();
    if (!record) {
      if (!skipElement(reader)) error = true;
    } else if (type == QLatin1String("CHIntent")) {
      // The nested record, then whatever else the member holds.
      bool found = false;
      // Looks for the first nested element past white space and comments. Meeting the end tag
      // first means an empty member, and then its end has already been consumed.
      for (;;) {
        const QXmlStreamReader::TokenType inner = reader.readNext();
        if (inner == QXmlStreamReader::StartElement) {
          found = true;
          break;
        }
        if (inner == QXmlStreamReader::EndElement) break;
        if (inner == QXmlStreamReader::Invalid || inner == QXmlStreamReader::EndDocument) {
          error = true;
          return HSharedPtr();
        }
      }
      if (found) {
        QString nestedName = reader.name().toString();
        HSharedPtr child = readXmlMemberWalk(reader, nestedName, error, depth + 1);
        if (error) return HSharedPtr();
        if (child) record->adoptHIntent(member, child);
        // The nested walk stopped at the end of the inner record. This reads the rest of the
        // member through its own end tag, so any further nested records in it are ignored.
        if (!skipElement(reader)) error = true;
      }
    } else if (element == QLatin1String("Member") && isListTypeWord(type)) {
      readXmlMember(reader, type, element, member, record, error);
    } else if (element == QLatin1String("Member")) {
      // Reads through the member's end tag. A child element inside a scalar member counts as an
      // error and makes the whole document fail.
      const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
      if (reader.hasError()) {
        error = true;
        return HSharedPtr();
      }
      bool converts = false;
      if (type == QLatin1String("Bool")) {
        record->setBool(member, parseXmlBool(text));
      } else if (type == QLatin1String("Double")) {
        const double value = text.toDouble(&converts);
        // A number that cannot be parsed leaves the attribute unset but does not stop the reading.
        // The same holds for integers, and for a Type word that is not known here.
        if (converts) record->setDouble(member, value);
      } else if (type == QLatin1String("LongLong")) {
        qlonglong value = 0;
        if (parseLongLong(text, value)) record->setLongLong(member, value);
      } else if (type == QLatin1String("String")) {
        record->setString(member, text);
      }
    } else if (!skipElement(reader)) {
      error = true;
    }
    if (error) return HSharedPtr();
  }
  return record;
}

void CHIntent::readXmlMember(QXmlStreamReader& reader, const QString& typeWord,
                             const QString& elementName, const QString& attributeName,
                             const HSharedPtr& record, bool& error) {
  (void)elementName;
  // Items are sorted by their element name into five lists, and the member's type word decides at
  // the end which one is stored. Items of another kind are dropped: a string item inside an
  // integer list has no effect.
  QStringList texts;
  IntList integers;
  DoubleList reals;
  BoolList flags;
  HIntentList records;
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) break;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
      error = true;
      return;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const QString item = reader.name().toString().toLower();
    if (item == QLatin1String("chintent")) {
      QString nestedName = reader.name().toString();
      HSharedPtr child = readXmlMemberWalk(reader, nestedName, error, 1);
      if (error) return;
      if (child) records.append(child);
      continue;
    }
    // Takes the text of the item including that of elements nested in it, and reads through its
    // end tag.
    const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
    if (reader.hasError()) {
      error = true;
      return;
    }
    bool converts = false;
    qlonglong number = 0;
    if (item == QLatin1String("string")) {
      texts.append(text);
    } else if (item == QLatin1String("qlonglong")) {
      // An item that does not parse is left out, so the list can be shorter than the number of
      // elements in the file.
      if (parseLongLong(text, number)) integers.append(number);
    } else if (item == QLatin1String("double")) {
      const double value = text.toDouble(&converts);
      if (converts) reals.append(value);
    } else if (item == QLatin1String("bool")) {
      flags.append(parseXmlBool(text));
    }
  }
  // A member without items still stores an empty list of its type, so empty lists survive the
  // member format, unlike the attribute format.
  if (typeWord == QLatin1String("StringList")) record->setStringList(attributeName, texts);
  else if (typeWord == QLatin1String("IntList")) record->setIntList(attributeName, integers);
  else if (typeWord == QLatin1String("DoubleList")) record->setDoubleList(attributeName, reals);
  else if (typeWord == QLatin1String("BoolList")) record->setBoolList(attributeName, flags);
  else if (typeWord == QLatin1String("HIntentList")) record->adoptHIntentList(attributeName, records);
}

// ---- table schema and creation ----
// In hintentstore.cpp.

// ---- saving and loading ----

// In hintentstore.cpp, with the table schema and find-one.

// Finding, deleting, the condition language and the cross-class query are in
// hintentfinder.cpp, hintentcondition.cpp and hintentquery.cpp.

