// CHIntent: the object store's dynamic record, a class name plus a table of named,
// typed attributes; the form in which every REST resource, command and stored record travels.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <string>

#include "attributetable.h"
#include "idquery.h"

class CHIntent;
class CDBConnection;
class CDBStatement;
class QXmlStreamReader;
class QXmlStreamWriter;
namespace Json {
class Value;
}

// The five value types of the store besides the scalars.
typedef QSharedPointer<CHIntent> HSharedPtr;
typedef QList<HSharedPtr> HIntentList;
typedef QList<qlonglong> IntList;
typedef QList<double> DoubleList;
typedef QList<bool> BoolList;
// The link rows of one parent: child id to child class, "_h_" and the holding attribute.
typedef QMultiMap<qlonglong, QString> HLinkMap;

// Qt meta-type ids of the five value types; every type test of the store compares with them.
extern int g_hSharedPtrTypeId;
extern int g_hIntentListTypeId;
extern int g_intListTypeId;
extern int g_doubleListTypeId;
extern int g_boolListTypeId;

class CHIntent {
 public:
  CHIntent();
  explicit CHIntent(const QString& className);
  CHIntent(const CHIntent& source);

  // ---- virtual operations, in slot order ----
  virtual CHIntent& operator=(const CHIntent& source);
  virtual ~CHIntent();
  virtual CHIntent* clone() const;
  virtual CHIntent* create() const;
  [[nodiscard]] virtual int insert(int attachableId, const QString& attachableType);
  [[nodiscard]] virtual int update(bool write);
  [[nodiscard]] virtual bool remove();
  virtual void beforeSave();
  virtual void afterSave();
  virtual void afterLoad();
  virtual bool isSaveAllowed() const;
  virtual bool isRemoveAllowed() const;

  // ---- identity ----
  void setClassName(const QString& className);
  QString className() const;
  void setParent(CHIntent* parent);
  CHIntent* parent() const;
  QStringList uniqueMembers() const;

  // ---- attribute queries ----
  bool hasAttribute(const QString& name) const;
  int attributeType(const QString& name) const;
  QStringList attributeNames() const;
  QVariant* findAttribute(const QString& name) const;

  // ---- scalar getters: ok is written on every call ----
  qlonglong getLongLong(const QString& name, bool& ok) const;
  int getInt(const QString& name, bool& ok) const;
  bool getBool(const QString& name, bool& ok) const;
  double getDouble(const QString& name, bool& ok) const;
  QString getString(const QString& name, bool& ok) const;
  QStringList getStringList(const QString& name, bool& ok) const;
  QString stringListAt(const QString& name, qint64 index, bool& ok) const;

  // ---- scalar setters: an attribute's type is fixed when it is first set ----
  bool setLongLong(const QString& name, qlonglong value);
  bool setLongLong(const QString& name, int value);
  bool setBool(const QString& name, bool value);
  bool setDouble(const QString& name, double value);
  bool setString(const QString& name, const QString& value);
  bool setString(const QString& name, const char* value);
  bool setString(const QString& name, const std::string& value);
  bool setStringList(const QString& name, const QStringList& value);
  bool appendToStringList(const QString& name, const QString& text);

  // ---- the same setters for names given as C strings (the literals of the entities'
  // constructors): each name is made a QString once per thread, not on every call ----
  void setClassName(const char* className) { setClassName(CAttributeTable::interned(className)); }
  bool setLongLong(const char* name, qlonglong value) {
    return setLongLong(CAttributeTable::interned(name), value);
  }
  bool setLongLong(const char* name, int value) {
    return setLongLong(CAttributeTable::interned(name), value);
  }
  bool setBool(const char* name, bool value) { return setBool(CAttributeTable::interned(name), value); }
  bool setDouble(const char* name, double value) { return setDouble(CAttributeTable::interned(name), value); }
  bool setString(const char* name, const QString& value) {
    return setString(CAttributeTable::interned(name), value);
  }
  bool setString(const char* name, const char* value) {
    return setString(CAttributeTable::interned(name), value);
  }
  bool setStringList(const char* name, const QStringList& value) {
    return setStringList(CAttributeTable::interned(name), value);
  }

  // ---- removal, clearing, conversion ----
  bool removeAttribute(const QString& name);
  void clear();
  bool convertAttribute(const QString& name, int typeId);

  // ---- reserved attributes and the active-record flag ----
  void addActiveRecordAttributes();
  void enableActiveRecord();
  void removeActiveRecordAttributes();

  // ---- list attributes ----
  bool setIntList(const QString& name, const IntList& value);
  bool setDoubleList(const QString& name, const DoubleList& value);
  bool setBoolList(const QString& name, const BoolList& value);
  bool setIntList(const char* name, const IntList& value) {
    return setIntList(CAttributeTable::interned(name), value);
  }
  bool setDoubleList(const char* name, const DoubleList& value) {
    return setDoubleList(CAttributeTable::interned(name), value);
  }
  bool setBoolList(const char* name, const BoolList& value) {
    return setBoolList(CAttributeTable::interned(name), value);
  }
  IntList getIntList(const QString& name, bool& ok) const;
  DoubleList getDoubleList(const QString& name, bool& ok) const;
  BoolList getBoolList(const QString& name, bool& ok) const;
  qlonglong intListAt(const QString& name, qint64 index, bool& ok) const;
  double doubleListAt(const QString& name, qint64 index, bool& ok) const;
  bool boolListAt(const QString& name, qint64 index, bool& ok) const;
  bool appendToIntList(const QString& name, qlonglong value);
  bool appendToDoubleList(const QString& name, double value);
  bool appendToBoolList(const QString& name, bool value);
  int listSize(const QString& name) const;
  bool removeListItem(const QString& name, qint64 index);

  // ---- child records and child lists: storing clones, reading shares ----
  bool setHIntent(const QString& name, const HSharedPtr& record, bool resetIds);
  bool setHIntent(const QString& name, const CHIntent* record, bool resetIds);
  HSharedPtr getHIntent(const QString& name, bool& ok) const;
  bool setHIntentList(const QString& name, const HIntentList& list, bool resetIds);
  bool setHIntent(const char* name, const HSharedPtr& record, bool resetIds) {
    return setHIntent(CAttributeTable::interned(name), record, resetIds);
  }
  bool setHIntent(const char* name, const CHIntent* record, bool resetIds) {
    return setHIntent(CAttributeTable::interned(name), record, resetIds);
  }
  bool setHIntentList(const char* name, const HIntentList& list, bool resetIds) {
    return setHIntentList(CAttributeTable::interned(name), list, resetIds);
  }
  HIntentList getHIntentList(const QString& name, bool& ok) const;
  HSharedPtr hIntentListAt(const QString& name, qint64 index, bool& ok) const;
  bool appendToHIntentList(const QString& name, const HSharedPtr& record, bool resetIds);
  bool appendToHIntentList(const QString& name, const CHIntent* record, bool resetIds);
  HSharedPtr getHIntentByPath(const QStringList& path) const;
  bool convertToList(const QString& name);

  // ---- copying and ids ----
  void deepCopy(const CHIntent& source);
  bool copyAttributesTo(const HSharedPtr& target, const QStringList& exclusion = QStringList()) const;
  static bool copyAttributesTo(const HSharedPtr& source, const HSharedPtr& target,
                               const QStringList& exclusion);
  void resetIds();

  // ---- class registry and save validation ----
  static void registerClass(const QString& className, const HSharedPtr& prototype);
  static CHIntent* createObject(const QString& className, bool allowPlain);
  static HSharedPtr registeredPrototype(const QString& className);
  static bool isClassRegistered(const QString& className);
  // Every (class name, prototype) entry, in the registry's own order.
  static QList<QPair<QString, HSharedPtr>> registryEntries();
  static void dumpRegistry();
  bool validateForSave() const;

  // ---- JSON mapping ----
  static HSharedPtr fromJson(const QString& text);
  static HSharedPtr fromJsonValue(const Json::Value& value, const QString& className);
  QString toJson() const;
  static QString writeJson(const CHIntent& record);
  static QString escapeJsonString(const QString& text);

  // ---- XML mapping ----
  static HSharedPtr fromXmlFile(const QString& path);
  static HSharedPtr fromXml(QXmlStreamReader& reader, bool attributeFormat);
  static HSharedPtr readXmlAttributeFormat(QXmlStreamReader& reader, QString& name, const HSharedPtr& parent,
                                           bool& error);
  static HSharedPtr fromXmlText(const QString& text);
  QString toXml(bool attributeFormat) const;
  static void writeXmlAttributeFormat(const CHIntent& record, QXmlStreamWriter& writer,
                                      const QString& elementName);
  void writeXmlAttributes(QXmlStreamWriter& writer) const;
  static void writeXmlMemberFormat(const CHIntent& record, QXmlStreamWriter& writer);
  static HSharedPtr readXmlMemberFormat(QXmlStreamReader& reader, QString& name, bool& error);
  static void readXmlMember(QXmlStreamReader& reader, const QString& typeWord, const QString& elementName,
                            const QString& attributeName, const HSharedPtr& record, bool& error);
  static HSharedPtr fromXmlMemberText(const QString& text);
  static HSharedPtr readXmlTypedFormat(QXmlStreamReader& reader, QString& name, const HSharedPtr& parent,
                                       bool& error);
  static HSharedPtr fromXmlTypedText(const QString& text);

  // ---- table schema and creation ----
  QString columnName(const QString& name, const QVariant* value = nullptr) const;
  QString sqlColumnType(const QString& name, const QVariant* value = nullptr) const;
  static int typeIdFromName(const QString& typeWord);
  bool addUniqueMember(const QString& name);
  bool createTable();
  // False when a persistent class's table could not be created or brought in line.
  static bool createAllTables();
  int syncTableSchema(const QSharedPointer<CDBConnection>& connection);
  bool transaction(const QSharedPointer<CDBConnection>& connection, bool begin);
  bool rollback(const QSharedPointer<CDBConnection>& connection);
  bool executeSql(const QSharedPointer<CDBConnection>& connection, const QString& sql, bool rollbackOnError);
  bool bindValue(const QString& name, int index, CDBStatement* statement,
                 const QVariant* value = nullptr) const;
  // Whether the name is a registered persistent class: only such names become table
  // names in SQL text.
  static bool isStoredClass(const QString& className);

  // ---- saving and loading ----
  static HSharedPtr findOne(const QString& className, bool& ok, const QString& member, const QString& value);
  static HSharedPtr loadFirst(const HSharedPtr& record, const CIdQuery& query, bool& ok);
  static HIntentList loadList(const CIdQuery& query, const QString& className, bool& ok);
  static bool queryHasRow(const CIdQuery& query, bool& found);
  qlonglong loadOrUpdate(const QSharedPointer<CDBConnection>& connection, bool write, bool ownTransaction);
  qlonglong insertRecord(const QSharedPointer<CDBConnection>& connection, qlonglong attachableId,
                         const QString& attachableType);
  bool insertChildLink(const QSharedPointer<CDBConnection>& connection, const HSharedPtr& child,
                       const QString& parentClass, qlonglong parentId, const QString& member);
  bool removeChildLink(const QSharedPointer<CDBConnection>& connection, qlonglong childId,
                       const QString& childClass, const QString& member, qlonglong parentId,
                       const QString& parentClass);
  HLinkMap readChildLinks(const QSharedPointer<CDBConnection>& connection, const QString& member,
                          const QString& className, qlonglong parentId, bool* ok = nullptr);
  // Sets the member from a result column by the column's type word (the stored forms of
  // the table layout); a child record column creates the child only when asked.
  void setFromColumn(const QString& member, const QString& typeWord, const CDBStatement* row, int column,
                     bool createChild);
  // Prepares an id query on the connection with its values bound as text; null (and
  // the error printed under the label) when it cannot be prepared or bound.
  static CDBStatement* prepareIdQuery(const QSharedPointer<CDBConnection>& connection, const CIdQuery& query,
                                      const QString& label);

  // ---- finding and deleting ----
  QString orderByClause(const QString& member, bool ascending) const;
  static QString windowClause(int offset, int limit);
  CIdQuery sqlSelectIdsByAttribute(const QString& member, const QString& value, int offset, int limit,
                                   const QString& orderMember, bool ascending, bool withAttachable) const;
  CIdQuery sqlSelectIdsByAttributes(const QStringList& members, const QStringList& values, int offset,
                                    int limit, const QString& orderMember, bool ascending,
                                    bool withAttachable) const;
  static bool existsByAttribute(const QString& className, bool& ok, const QString& member,
                                const QString& value);
  static bool existsByAttributes(const QString& className, bool& ok, const QStringList& members,
                                 const QStringList& values);
  static HSharedPtr findOneByAttributes(const QString& className, bool& ok, const QStringList& members,
                                        const QStringList& values);
  static HIntentList findAll(const QString& className, bool& ok, const QString& member, const QString& value,
                             int offset, int limit, const QString& orderMember, bool ascending);
  static HIntentList findAllByAttributes(const QString& className, bool& ok, const QStringList& members,
                                         const QStringList& values, int offset, int limit,
                                         const QString& orderMember, bool ascending);
  static HIntentList findAllRecords(const QString& className, bool& ok, int offset, int limit,
                                    const QString& orderMember, bool ascending);
  static int count(const QString& className);
  static QStringList tableNames();
  // Only tables of registered persistent classes and their link tables are dropped.
  static bool dropTables(const QStringList& tables);
  bool deleteRecord(const QSharedPointer<CDBConnection>& connection, const CIdQuery& query);
  static bool deleteObject(const HSharedPtr& object, const CIdQuery& query);
  static bool deleteWhere(const QString& className, const QString& member, const QString& value);
  static bool deleteWhereAttributes(const QString& className, const QStringList& members,
                                    const QStringList& values);
  static bool deleteAll(const QString& className);
  bool removeRecursive(const QSharedPointer<CDBConnection>& connection, bool topLevel);

  // ---- condition language ----
  CIdQuery sqlSelectIdsByCondition(const QString& condition, int offset, int limit,
                                   const QString& orderAttribute, bool ascending) const;
  static HSharedPtr findOneByCondition(const QString& className, bool& ok, const QString& condition);
  static HIntentList findAllByCondition(const QString& className, bool& ok, const QString& condition,
                                        int offset, int limit, const QString& orderAttribute, bool ascending);

  // ---- cross-class query ----
  static HIntentList query(const QStringList& members, bool& ok, const QString& condition,
                           const QString& groupAttribute, bool distinct, int offset, int limit);
  static bool qualifiedMemberNames(const QString& className, QStringList& list);
  static QString qualifiedColumn(const QString& member);

 private:
  // The loader fills the records it has just created without the copies the setters make.
  friend class CHIntentLoader;
  // The snapshot of a tree's reserved attributes walks the tables it is about to save.
  friend class CReservedSnapshot;
  bool storeValue(const QString& name, const QVariant& value);
  bool isOfType(const QString& name, int typeId) const;
  template <typename L>
  bool appendInPlace(const QString& name, int typeId, const typename L::value_type& item);
  // Readers store records they have just built without the clone that setHIntent makes.
  bool adoptHIntent(const QString& name, const HSharedPtr& child);
  bool adoptHIntentList(const QString& name, const HIntentList& children);
  bool adoptIntoHIntentList(const QString& name, const HSharedPtr& child);
  HSharedPtr makeChildClone(const CHIntent& record, bool resetIds);
  typedef CAttributeTable Table;
  // Calls visit with every child record this record holds: child records and the elements
  // of child lists.
  template <class Visit>
  void forEachChild(Visit visit) const {
    for (const QVariant& value : m_attributes) {
      const int type = value.userType();
      if (type == g_hSharedPtrTypeId) {
        const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
        if (child) visit(child.data());
      } else if (type == g_hIntentListTypeId) {
        for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
          if (element) visit(element.data());
        }
      }
    }
  }
  Table copyTable(const CHIntent& source) const;
  static void writeJsonTo(const CHIntent& record, QString& out);
  void readJsonArray(const QString& key, const Json::Value& array);
  static HSharedPtr readXmlElementWalk(QXmlStreamReader& reader, QString& name, CHIntent* parent, bool& error,
                                       int depth, bool typed);
  void attachXmlElement(const QString& name, const HSharedPtr& record, const QString& text, bool typed);
  static HSharedPtr readXmlMemberWalk(QXmlStreamReader& reader, QString& name, bool& error, int depth);
  // The (class, id) pairs from the top of a removal down to the current record: link rows
  // that lead back onto it (a damaged file) are refused instead of followed for ever.
  typedef QVector<QPair<QString, qlonglong>> TreePath;
  // The removal below one record; the top-level call owns the transaction around it.
  // damaged is set when links lead back onto the path, which fails the whole removal.
  bool removeTree(const QSharedPointer<CDBConnection>& connection, bool topLevel, TreePath& path,
                  bool& damaged);
  // A linked child's row, its subtree and its link row.
  bool removeLinked(const QSharedPointer<CDBConnection>& connection, qlonglong childId,
                    const QString& childClass, qlonglong parentId, const QString& parentClass, TreePath& path,
                    bool& damaged);

  Table m_attributes;
  CHIntent* m_parent;
  QString m_className;
  bool m_activeRecord;
  QStringList m_uniqueMembers;
};

Q_DECLARE_METATYPE(HSharedPtr)
