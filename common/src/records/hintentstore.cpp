// CHIntent's persistence: one table per persistent class with typed columns, link
// tables for children, and the saving, loading and find-one paths over the SQLite layer.
#include <sqlite3.h>

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QVector>
#include <cstdio>
#include <limits>

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentloader.h"
#include "hintentschema.h"
#include "pooledconnection.h"
#include "processclock.h"
#include "reservedsnapshot.h"

namespace {

using hschema::kIdColumn;
using hschema::kListSeparator;
const char* const kSeparator = hschema::kTypeSeparator;

// The stamp of the save under way: every record of one tree gets the same text, read
// from the clock and formatted once (local time costs a time-zone lookup per reading).
thread_local QString g_saveStamp;

// "MMM-dd-yyyy hh:mm:ss:zzz ap" in the C locale, written out directly: the locale's
// formatter parses its pattern on every call, which cost more than the rest of a small save.
QString formatStamp(const QDateTime& when) {
  const QDate date = when.date();
  const QTime time = when.time();
  if (!date.isValid() || !time.isValid() || date.year() < 1000 || date.year() > 9999)
    return QLocale::c().toString(when, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  char text[32];
  const char* month = kMonths + 3 * (date.month() - 1);
  const int n = std::snprintf(text, sizeof text, "%.3s-%02d-%04d %02d:%02d:%02d:%03d %s", month, date.day(),
                              date.year(), hour12, time.minute(), time.second(), time.msec(),
                              time.hour() < 12 ? "am" : "pm");
  return QString::fromLatin1(text, n);
}

QString timeStamp() {
  if (!g_saveStamp.isEmpty()) return g_saveStamp;
  return formatStamp(CProcessClock::currentDateTime());
}

// Holds one stamp for a top-level save and everything it writes below.
class SaveStamp {
 public:
  SaveStamp() : m_outer(g_saveStamp.isEmpty()) {
    if (m_outer) g_saveStamp = timeStamp();
  }
  ~SaveStamp() {
    if (m_outer) g_saveStamp.clear();
  }
  SaveStamp(const SaveStamp&) = delete;
  SaveStamp& operator=(const SaveStamp&) = delete;

 private:
  bool m_outer;
};

using StatementGuard = CDBStatementGuard;
using PooledConnection = CPooledConnection;

// The store's binding helpers, shared with the finding and deleting paths: values are
// bound by position, never pasted into the text.
inline bool bindText(CDBStatement* statement, int index, const QString& text) {
  return StatementGuard::bindText(statement, index, text);
}
inline bool bindText(CDBStatement* statement, int index, const char* text) {
  return StatementGuard::bindText(statement, index, text);
}
constexpr auto runBound = &StatementGuard::run;

template <typename T>
QString joinList(const QList<T>& list, QString (*format)(const T&)) {
  QStringList parts;
  parts.reserve(list.size());
  for (const T& item : list) parts.append(format(item));
  return parts.join(kListSeparator);
}

QString formatInt(const qlonglong& v) { return QString("%1").arg(v); }
QString formatDouble(const double& v) { return QString("%1").arg(v, 0, 'g'); }
QString formatBool(const bool& v) { return QString("%1").arg(v ? 1 : 0); }

QStringList splitList(const QString& text) {
  if (text.isEmpty()) return QStringList();
  return text.split(kListSeparator, Qt::KeepEmptyParts);
}

using ReservedSnapshot = CReservedSnapshot;

// insert and update answer an int, but row ids are 64-bit: an id beyond int would
// narrow to 0 or a negative number, read as a failure although the row is committed.
// Such a save answers INT_MAX; the record's h_id holds the real id.
int saveResult(qlonglong id) {
  if (id < 1) return 0;
  return id > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(id);
}

}  // namespace

// ---- table schema and creation ----

QString CHIntent::columnName(const QString& name, const QVariant* value) const {
  if (!value) value = findAttribute(name);
  if (!value) return QString();
  const int type = value->userType();
  const char* word = nullptr;
  if (type == QMetaType::LongLong)
    word = hschema::kLongLong;
  else if (type == QMetaType::Bool)
    word = hschema::kBool;
  else if (type == QMetaType::Double)
    word = hschema::kDouble;
  else if (type == QMetaType::QString)
    word = hschema::kString;
  else if (type == QMetaType::QStringList)
    word = hschema::kStringList;
  else if (type == g_hSharedPtrTypeId)
    word = hschema::kHIntent;
  else if (type == g_hIntentListTypeId)
    word = hschema::kHIntentList;
  else if (type == g_intListTypeId)
    word = hschema::kIntList;
  else if (type == g_doubleListTypeId)
    word = hschema::kDoubleList;
  else if (type == g_boolListTypeId)
    word = hschema::kBoolList;
  if (!word) return QString();
  return name + kSeparator + word;
}

QString CHIntent::sqlColumnType(const QString& name, const QVariant* value) const {
  if (!value) value = findAttribute(name);
  if (!value) return QString();
  const int type = value->userType();
  QString sqlType;
  if (type == QMetaType::LongLong) {
    sqlType = name == "h_id" ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "INTEGER";
  } else if (type == QMetaType::Bool) {
    sqlType = "VARCHAR(6)";
  } else if (type == QMetaType::Double) {
    sqlType = "DOUBLE";
  } else if (type == QMetaType::QString || type == QMetaType::QStringList || type == g_hSharedPtrTypeId ||
             type == g_hIntentListTypeId || type == g_intListTypeId || type == g_doubleListTypeId ||
             type == g_boolListTypeId) {
    sqlType = "TEXT";
  } else {
    return QString();
  }
  if (m_uniqueMembers.contains(name)) sqlType += " NOT NULL";
  return sqlType;
}

int CHIntent::typeIdFromName(const QString& typeWord) {
  const QString word = typeWord.trimmed().toUpper();
  if (word == QLatin1String(hschema::kLongLong)) return QMetaType::LongLong;
  if (word == QLatin1String(hschema::kBool)) return QMetaType::Bool;
  if (word == QLatin1String(hschema::kDouble)) return QMetaType::Double;
  if (word == QLatin1String(hschema::kString)) return QMetaType::QString;
  if (word == QLatin1String(hschema::kHIntent)) return g_hSharedPtrTypeId;
  if (word == QLatin1String(hschema::kStringList)) return QMetaType::QStringList;
  if (word == QLatin1String(hschema::kIntList)) return g_intListTypeId;
  if (word == QLatin1String(hschema::kDoubleList)) return g_doubleListTypeId;
  if (word == QLatin1String(hschema::kBoolList)) return g_boolListTypeId;
  if (word == QLatin1String(hschema::kHIntentList)) return g_hIntentListTypeId;
  return 0;
}

bool CHIntent::addUniqueMember(const QString& name) {
  const int type = attributeType(name);
  if (type != QMetaType::LongLong && type != QMetaType::Bool && type != QMetaType::Double &&
      type != QMetaType::QString)
    return false;
  if (m_uniqueMembers.contains(name)) return false;
  m_uniqueMembers.append(name);
  return true;
}

bool CHIntent::isStoredClass(const QString& className) {
  const HSharedPtr prototype = registeredPrototype(className);
  return prototype && prototype->m_activeRecord;
}

namespace {

// Names that reach SQL text unquoted must be plain identifiers, whatever registered them.
bool isPlainIdentifier(const QString& name) {
  if (name.isEmpty()) return false;
  for (int i = 0; i < name.size(); ++i) {
    const QChar c = name.at(i);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// An added column's default by type, so old rows read what a new attribute of that type
// would hold: '' for text, FALSE for a bool, 0 for numbers.
QString defaultForColumnType(const QString& sqlType) {
  if (sqlType.startsWith("TEXT")) return "''";
  if (sqlType.startsWith("VARCHAR")) return "'FALSE'";
  return "0";
}

}  // namespace

bool CHIntent::transaction(const QSharedPointer<CDBConnection>& connection, bool begin) {
  if (!connection) return false;
  // A write transaction takes the write lock at once: a deferred one that first reads
  // can be refused for good once another process commits in between.
  bool done = false;
  {
    StatementGuard statement(connection, connection->cachedStatement(begin ? "BEGIN IMMEDIATE" : "COMMIT"));
    if (!statement) return false;
    done = statement.executed(m_className);
  }
  // A COMMIT that fails leaves the transaction open on the connection; end it here so
  // the connection's next user can begin its own.
  if (!done && !begin) rollback(connection);
  return done;
}

bool CHIntent::rollback(const QSharedPointer<CDBConnection>& connection) {
  if (!connection) return false;
  if (!connection->inTransaction()) return true;
  StatementGuard statement(connection, connection->cachedStatement("ROLLBACK"));
  if (!statement) return false;
  return statement.executed(m_className);
}

bool CHIntent::executeSql(const QSharedPointer<CDBConnection>& connection, const QString& sql,
                          bool rollbackOnError) {
  if (!connection || sql.isEmpty()) return false;
  bool done = false;
  {
    StatementGuard statement(connection, connection->createStatement(sql));
    if (!statement) return false;
    done = statement.executed(m_className);
  }
  // The texts run here change the schema (tables, columns, indexes): the statements this
  // connection keeps may name what changed.
  if (done) connection->clearStatementCache();
  if (!done && rollbackOnError) rollback(connection);
  return done;
}

bool CHIntent::bindValue(const QString& name, int index, CDBStatement* statement,
                         const QVariant* value) const {
  if (!statement) return false;
  if (!value) value = findAttribute(name);
  if (!value) return false;
  const int type = value->userType();
  if (type == QMetaType::LongLong) return statement->bindInt64(index, value->toLongLong());
  if (type == QMetaType::Double) return statement->bindDouble(index, value->toDouble());
  if (type == QMetaType::Bool)
    return bindText(statement, index, value->toBool() ? hschema::kTrue : hschema::kFalse);
  if (type == QMetaType::QString) return bindText(statement, index, value->toString());
  if (type == QMetaType::QStringList) {
    const QStringList items = value->toStringList();
    // An item holding the separator would come back as several items: refused, so
    // nothing stored differs from what was saved.
    for (const QString& item : items) {
      if (item.contains(kListSeparator)) {
        printf("Save failed : %s attribute %s holds an item containing the list separator \"%s\"\n",
               m_className.toLatin1().constData(), name.toLatin1().constData(), kListSeparator);
        return false;
      }
    }
    return bindText(statement, index, items.join(kListSeparator));
  }
  if (type == g_intListTypeId)
    return bindText(statement, index, joinList(value->value<IntList>(), formatInt));
  if (type == g_doubleListTypeId)
    return bindText(statement, index, joinList(value->value<DoubleList>(), formatDouble));
  if (type == g_boolListTypeId)
    return bindText(statement, index, joinList(value->value<BoolList>(), formatBool));
  if (type == g_hSharedPtrTypeId) {
    const HSharedPtr child = value->value<HSharedPtr>();
    return bindText(statement, index, child ? child->className() : QString(""));
  }
  if (type == g_hIntentListTypeId) {
    const HIntentList list = value->value<HIntentList>();
    return bindText(statement, index,
                    !list.isEmpty() && list.first() ? list.first()->className() : QString(""));
  }
  return false;
}

namespace {

// The link table of a class and its three indexes, each only when missing.
bool createLinkTable(CHIntent& record, const QSharedPointer<CDBConnection>& connection) {
  const QString table = record.className();
  QStringList statements;
  for (const char* sql : {hschema::kCreateLinkTableSql, hschema::kCreateLinkIndexOneSql,
                          hschema::kCreateLinkIndexTwoSql, hschema::kCreateLinkIndexThreeSql})
    statements << QString(sql).arg(table);
  for (const QString& sql : statements) {
    if (!record.executeSql(connection, sql, true)) return false;
  }
  return true;
}

}  // namespace

bool CHIntent::createTable() {
  const QString& table = m_className;
  if (!isPlainIdentifier(table)) return false;
  for (const QString& name : attributeNames()) {
    if (!isPlainIdentifier(name)) return false;
  }
  const QSharedPointer<CDBConnection> connection = CDBConnectionPool::instance().acquire();
  if (!transaction(connection, true)) return false;
  const int state = syncTableSchema(connection);
  if (state == 1) {
    rollback(connection);
    return false;
  }
  if (state == 0) {
    QStringList columns;
    QStringList uniqueColumns;
    for (const QString& name : attributeNames()) {
      const QString column = columnName(name);
      const QString type = sqlColumnType(name);
      if (column.isEmpty() || type.isEmpty()) continue;
      columns.append(column + " " + type);
      if (m_uniqueMembers.contains(name)) uniqueColumns.append(column);
    }
    QStringList statements;
    statements << QString("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns.join(","));
    if (!uniqueColumns.isEmpty())
      statements
          << QString("CREATE UNIQUE INDEX %1_index ON %2 (%3)").arg(table, table, uniqueColumns.join(","));
    for (const QString& sql : statements) {
      if (!executeSql(connection, sql, true)) return false;
    }
  }
  // The link table is checked on every start, not only with a new class table: a file
  // that lost it would otherwise fail every save with children and every delete.
  if (!createLinkTable(*this, connection)) return false;
  if (!transaction(connection, false)) return false;
  CDBConnectionPool::instance().release(connection, false);
  CDBConnectionPool::instance().clearStatementCaches();
  return true;
}

int CHIntent::syncTableSchema(const QSharedPointer<CDBConnection>& connection) {
  StatementGuard info(connection,
                      connection->createStatement(QString("pragma table_info( %1 )").arg(m_className)));
  if (!info) return 0;
  if (!info->execute()) return 0;
  if (info->columnCount() == 0) return 0;

  // Keyed by attribute: present once a column of the attribute's own type is found, so
  // an attribute whose type changed gets its new column instead of failing every save.
  QStringList missing = attributeNames();
  QStringList uniqueLeft = m_uniqueMembers;
  QStringList notNullColumns;
  do {
    QString column;
    int notNull = 0;
    for (int i = 0; i < info->columnCount(); ++i) {
      bool ok = false;
      const QString field = info->columnName(i);
      if (field == "name")
        column = info->columnText(i, ok);
      else if (field == "notnull")
        notNull = info->columnInt(i, ok);
    }
    QString member;
    QString word;
    hschema::splitColumn(column, member, word);
    if (missing.contains(member)) {
      if (!column.contains(kSeparator)) {
        missing.removeAll(member);
      } else if (typeIdFromName(word) == attributeType(member)) {
        missing.removeAll(member);
      } else {
        printf("Error %s data mismatch for variable %s got %s type from table\n",
               m_className.toLatin1().constData(), member.toLatin1().constData(),
               word.toLatin1().constData());
      }
    }
    if (notNull != 0) {
      uniqueLeft.removeAll(member);
      notNullColumns.append(column);
    }
  } while (info->next());
  if (info->lastResult() != SQLITE_DONE) return 1;

  for (const QString& name : attributeNames()) {
    if (!missing.contains(name)) continue;
    const QString type = sqlColumnType(name);
    const QString sql = QString("ALTER TABLE %1 ADD COLUMN %2 %3 DEFAULT %4")
                            .arg(m_className, columnName(name), type, defaultForColumnType(type));
    if (!executeSql(connection, sql, false)) return 1;
  }
  if (uniqueLeft.isEmpty()) return 2;

  if (!executeSql(connection, QString("DROP INDEX IF EXISTS %1_index").arg(m_className), false)) return 1;
  QStringList indexColumns;
  for (const QString& name : uniqueLeft) {
    if (hasAttribute(name)) indexColumns.append(columnName(name));
  }
  indexColumns.append(notNullColumns);
  const QString sql = QString("CREATE UNIQUE INDEX IF NOT EXISTS %1_index ON %2 (%3)")
                          .arg(m_className, m_className, indexColumns.join(","));
  if (!executeSql(connection, sql, false)) return 1;
  return 2;
}

bool CHIntent::createAllTables() {
  bool all = true;
  for (const QPair<QString, HSharedPtr>& entry : registryEntries()) {
    const HSharedPtr& prototype = entry.second;
    if (!prototype || !prototype->m_activeRecord) continue;
    if (!prototype->createTable()) {
      printf("Error creating table for class %s\n", prototype->className().toLatin1().constData());
      all = false;
    }
  }
  return all;
}

// ---- saving and loading ----

namespace {

QString linkKey(const QString& childClass, const QString& member) {
  return hschema::linkKey(childClass, member);
}

// The child class and member of a link map entry.
QPair<QString, QString> splitLinkKey(const QString& key) {
  QPair<QString, QString> parts;
  hschema::splitLinkKey(key, parts.first, parts.second);
  return parts;
}

// The children a record holds under one attribute: its child record, or the non-null
// elements of its child list.
HIntentList heldChildren(const CHIntent& record, const QString& name) {
  bool ok = false;
  const int type = record.attributeType(name);
  HIntentList children;
  if (type == g_hSharedPtrTypeId) {
    if (HSharedPtr child = record.getHIntent(name, ok)) children.append(child);
  } else if (type == g_hIntentListTypeId) {
    for (const HSharedPtr& child : record.getHIntentList(name, ok))
      if (child) children.append(child);
  }
  return children;
}

bool isChildAttribute(const CHIntent& record, const QString& name) {
  const int type = record.attributeType(name);
  return type == g_hSharedPtrTypeId || type == g_hIntentListTypeId;
}

// The attributes that become columns, with the column list and "?n" parameters.
struct ColumnSet {
  QStringList names;
  QStringList columns;
};

ColumnSet storedColumns(const CHIntent& record, bool withId) {
  ColumnSet set;
  for (const QString& name : record.attributeNames()) {
    if (!withId && name == "h_id") continue;
    const QString column = record.columnName(name);
    if (column.isEmpty()) continue;
    set.names.append(name);
    set.columns.append(column);
  }
  return set;
}

// The columns and statement texts of one class's saves, worked out again only when the
// record's attribute names or types differ from the last record of the class saved.
struct SaveShape {
  QStringList names;
  QVector<int> types;
  ColumnSet insert;  // without h_id
  ColumnSet update;  // with h_id
  QString insertSql;
  QString updateSql;
};

SaveShape saveShape(const CHIntent& record) {
  thread_local QHash<QString, SaveShape> shapes;
  const QString& cls = record.className();
  SaveShape& shape = shapes[cls];
  const QStringList names = record.attributeNames();
  bool same = !shape.insertSql.isEmpty() && names == shape.names;
  for (int i = 0; same && i < names.size(); ++i)
    same = record.attributeType(names.at(i)) == shape.types.at(i);
  if (same) return shape;
  shape = SaveShape();
  shape.names = names;
  for (const QString& name : names) shape.types.append(record.attributeType(name));
  shape.insert = storedColumns(record, false);
  shape.update = storedColumns(record, true);
  QStringList parameters;
  for (int i = 0; i < shape.insert.columns.size(); ++i) parameters.append(QString("?%1").arg(i + 1));
  shape.insertSql = shape.insert.columns.isEmpty()
                        ? QString("INSERT INTO %1 DEFAULT VALUES;").arg(cls)
                        : QString("INSERT INTO %1 (%2) VALUES(%3);")
                              .arg(cls, shape.insert.columns.join(","), parameters.join(","));
  QStringList assignments;
  for (int i = 0; i < shape.update.columns.size(); ++i)
    assignments.append(QString("%1=?%2").arg(shape.update.columns.at(i)).arg(i + 1));
  shape.updateSql = QString("UPDATE %1 SET %2 WHERE h_id_h_LONGLONG=?%3")
                        .arg(cls, assignments.join(","))
                        .arg(shape.update.columns.size() + 1);
  return shape;
}

bool bindColumns(const CHIntent& record, const ColumnSet& set, CDBStatement* statement) {
  for (int i = 0; i < set.names.size(); ++i) {
    if (!record.bindValue(set.names.at(i), i + 1, statement)) return false;
  }
  return true;
}

// Brings the children held under one attribute in line with the stored link rows:
// linked ones are written back, new ones inserted and linked, gone ones deleted.
bool syncChildren(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong id,
                  const QString& member) {
  bool ok = false;
  HLinkMap links = record.readChildLinks(connection, member, record.className(), id, &ok);
  if (!ok) return false;
  for (const HSharedPtr& child : heldChildren(record, member)) {
    bool idOk = false;
    const qlonglong childId = child->getLongLong("h_id", idOk);
    const QString key = linkKey(child->className(), member);
    if (childId == -1 || !links.contains(childId, key)) {
      if (!record.insertChildLink(connection, child, record.className(), id, member)) return false;
    } else {
      if (child->loadOrUpdate(connection, true, false) < 1) return false;
      links.remove(childId, key);
    }
  }
  for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
    const QPair<QString, QString> key = splitLinkKey(it.value());
    if (!record.removeChildLink(connection, it.key(), key.first, key.second, id, record.className()))
      return false;
  }
  return true;
}

// The part of a top-level save shared by insert and write-back: one transaction, and on
// any failure a rollback that also puts the in-memory ids back.
template <typename Work>
qlonglong inTransaction(CHIntent& record, const QSharedPointer<CDBConnection>& connection, Work work) {
  const ReservedSnapshot snapshot(&record);
  if (!record.transaction(connection, true)) return 0;
  const qlonglong id = work();
  if (id < 1) {
    record.rollback(connection);
    snapshot.restore();
    return 0;
  }
  if (!record.transaction(connection, false)) {
    snapshot.restore();
    return 0;
  }
  return id;
}

qlonglong writeBack(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong id) {
  const QString& cls = record.className();
  record.setString("update_at", timeStamp());
  const SaveShape shape = saveShape(record);
  const ColumnSet& set = shape.update;
  const QString& sql = shape.updateSql;
  {
    StatementGuard statement(connection, connection->cachedStatement(sql));
    if (!statement) return 0;
    if (!bindColumns(record, set, statement.get()) || !statement->bindInt64(set.columns.size() + 1, id) ||
        !statement->execute()) {
      statement->printError(cls);
      return 0;
    }
    // A row that another process deleted must not count as saved.
    if (statement->changes() != 1) {
      printf("Save failed : %s record %lld is no longer in the database\n", cls.toLatin1().constData(), id);
      return 0;
    }
  }
  for (const QString& name : record.attributeNames()) {
    if (isChildAttribute(record, name) && !syncChildren(record, connection, id, name)) return 0;
  }
  return id;
}

// The load of one stored record and its tree; 0 when its row is missing, a class of its
// child lists is unknown, or the tree could not be read.
qlonglong loadRow(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong id) {
  CHIntentLoader loader(connection);
  const int ticket = loader.add(&record, id);
  if (!loader.run()) return 0;
  return loader.found(ticket) ? id : 0;
}

qlonglong insertRow(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong attachableId,
                    const QString& attachableType) {
  const QString& cls = record.className();
  record.setLongLong("attachable_id", attachableId);
  record.setString("attachable_type", attachableType);
  record.setString("created_at", timeStamp());
  record.setString("update_at", timeStamp());

  const SaveShape shape = saveShape(record);
  const ColumnSet& set = shape.insert;
  const QString& sql = shape.insertSql;
  {
    StatementGuard statement(connection, connection->cachedStatement(sql));
    if (!statement) return 0;
    if (!bindColumns(record, set, statement.get()) || !statement->execute()) {
      statement->printError(cls);
      return 0;
    }
  }
  qlonglong id = 0;
  {
    StatementGuard statement(connection, connection->cachedStatement("SELECT last_insert_rowid()"));
    if (!statement.executed(cls)) return 0;
    bool ok = false;
    id = statement->columnInt64(0, ok);
    if (!ok || id < 1) return 0;
  }
  record.setLongLong("h_id", id);
  for (const QString& name : record.attributeNames()) {
    for (const HSharedPtr& child : heldChildren(record, name)) {
      if (!record.insertChildLink(connection, child, cls, id, name)) return 0;
    }
  }
  return id;
}

}  // namespace

void CHIntent::setFromColumn(const QString& member, const QString& typeWord, const CDBStatement* row,
                             int column, bool createChild) {
  bool ok = false;
  if (typeWord == QLatin1String(hschema::kLongLong)) {
    setLongLong(member, row->columnInt64(column, ok));
    return;
  }
  if (typeWord == QLatin1String(hschema::kDouble)) {
    setDouble(member, row->columnDouble(column, ok));
    return;
  }
  const QString text = row->columnText(column, ok);
  if (typeWord == QLatin1String(hschema::kBool)) {
    setBool(member, text == QLatin1String(hschema::kTrue));
  } else if (typeWord == QLatin1String(hschema::kString)) {
    setString(member, text);
  } else if (typeWord == QLatin1String(hschema::kStringList)) {
    setStringList(member, splitList(text));
  } else if (typeWord == QLatin1String(hschema::kIntList)) {
    IntList list;
    for (const QString& part : splitList(text)) list.append(part.toLongLong());
    setIntList(member, list);
  } else if (typeWord == QLatin1String(hschema::kDoubleList)) {
    DoubleList list;
    for (const QString& part : splitList(text)) list.append(part.toDouble());
    setDoubleList(member, list);
  } else if (typeWord == QLatin1String(hschema::kBoolList)) {
    BoolList list;
    for (const QString& part : splitList(text)) list.append(part.toInt() != 0);
    setBoolList(member, list);
  } else if (typeWord == QLatin1String(hschema::kHIntent)) {
    if (!createChild) return;
    QScopedPointer<CHIntent> child(createObject(text, false));
    if (child) setHIntent(member, child.data(), false);
  } else if (typeWord == QLatin1String(hschema::kHIntentList)) {
    setHIntentList(member, HIntentList(), false);
  }
}

int CHIntent::insert(int attachableId, const QString& attachableType) {
  if (!validateForSave()) return 0;
  bool ok = false;
  const qlonglong id = getLongLong("h_id", ok);
  if (!ok || !isStoredClass(m_className)) return 0;
  // A record saved before is written back, and the caller hears whether that worked.
  if (id != -1) return update(true);
  const SaveStamp stamp;
  const PooledConnection connection;
  if (attachableType.isEmpty())
    return saveResult(insertRecord(connection.get(), attachableId, attachableType));
  // A record attached by its caller still gets a transaction of its own.
  return saveResult(inTransaction(
      *this, connection.get(), [&] { return insertRecord(connection.get(), attachableId, attachableType); }));
}

int CHIntent::update(bool write) {
  if (!validateForSave()) return 0;
  bool ok = false;
  const qlonglong id = getLongLong("h_id", ok);
  if (!ok) return 0;
  if (id == -1) return write ? insert(-1, QString("")) : 0;
  const SaveStamp stamp;
  const PooledConnection connection;
  return saveResult(loadOrUpdate(connection.get(), write, true));
}

qlonglong CHIntent::insertRecord(const QSharedPointer<CDBConnection>& connection, qlonglong attachableId,
                                 const QString& attachableType) {
  if (!connection || !isStoredClass(m_className)) return 0;
  // Only the top of a save (no attachable type) holds a transaction of its own.
  if (!attachableType.isEmpty()) return insertRow(*this, connection, attachableId, attachableType);
  return inTransaction(*this, connection,
                       [&] { return insertRow(*this, connection, attachableId, attachableType); });
}

bool CHIntent::insertChildLink(const QSharedPointer<CDBConnection>& connection, const HSharedPtr& child,
                               const QString& parentClass, qlonglong parentId, const QString& member) {
  if (!child || !isStoredClass(parentClass)) return false;
  bool ok = false;
  qlonglong childId = child->getLongLong("h_id", ok);
  if (ok && childId == -1) {
    childId = child->insertRecord(connection, parentId, parentClass);
  } else {
    child->setLongLong("attachable_id", parentId);
    child->setString("attachable_type", parentClass);
    childId = child->loadOrUpdate(connection, true, false);
  }
  if (childId < 1) return false;
  return runBound(connection, QString(hschema::kInsertLinkSql).arg(parentClass),
                  {parentId, childId, child->className(), member}, m_className);
}

qlonglong CHIntent::loadOrUpdate(const QSharedPointer<CDBConnection>& connection, bool write,
                                 bool ownTransaction) {
  bool ok = false;
  const qlonglong id = getLongLong("h_id", ok);
  if (!ok || !connection || !isStoredClass(m_className)) return 0;
  if (!write) return loadRow(*this, connection, id);
  if (!ownTransaction) return writeBack(*this, connection, id);
  return inTransaction(*this, connection, [&] { return writeBack(*this, connection, id); });
}

HLinkMap CHIntent::readChildLinks(const QSharedPointer<CDBConnection>& connection, const QString& member,
                                  const QString& className, qlonglong parentId, bool* ok) {
  HLinkMap links;
  if (ok) *ok = true;
  if (className.isEmpty() || parentId <= 0) return links;
  if (ok) *ok = false;
  if (!connection || !isStoredClass(className)) return links;
  const QString sql =
      QString(member.isEmpty() ? hschema::kSelectLinksSql : hschema::kSelectMemberLinksSql).arg(className);
  StatementGuard statement(connection, connection->cachedStatement(sql));
  if (!statement) return links;
  if (!statement->bindInt64(1, parentId) || (!member.isEmpty() && !bindText(statement.get(), 2, member)) ||
      !statement->execute()) {
    statement->printError(m_className);
    return links;
  }
  if (statement->columnCount() > 0) {
    do {
      qlonglong childId = 0;
      QString childType;
      QString childName;
      for (int i = 0; i < statement->columnCount(); ++i) {
        bool read = false;
        const QString column = statement->columnName(i);
        if (column == "child_id")
          childId = statement->columnInt64(i, read);
        else if (column == "child_type")
          childType = statement->columnText(i, read);
        else
          childName = statement->columnText(i, read);
      }
      if (childId != 0 && !childType.isEmpty() && !childName.isEmpty())
        links.insert(childId, linkKey(childType, childName));
    } while (statement->next());
  }
  if (ok) *ok = statement->lastResult() == SQLITE_DONE;
  return links;
}

bool CHIntent::removeLinked(const QSharedPointer<CDBConnection>& connection, qlonglong childId,
                            const QString& childClass, qlonglong parentId, const QString& parentClass,
                            TreePath& path, bool& damaged) {
  // The class comes from a stored link row: it names a table only when it is one of ours.
  if (!isStoredClass(childClass) || !isStoredClass(parentClass)) {
    printf("%s Error: link row names class %s, which is not a stored class; nothing deleted\n",
           m_className.toLatin1().constData(), childClass.toLatin1().constData());
    return false;
  }
  if (path.contains(qMakePair(childClass, childId))) {
    printf(
        "Error: link rows lead back to %s record %lld, which is already on the path; the database is "
        "damaged, "
        "nothing deleted\n",
        childClass.toLatin1().constData(), childId);
    damaged = true;
    return false;
  }
  bool ok = false;
  const HLinkMap grandchildren = readChildLinks(connection, QString(), childClass, childId, &ok);
  if (!ok) return false;
  path.append(qMakePair(childClass, childId));
  for (auto it = grandchildren.constBegin(); it != grandchildren.constEnd(); ++it) {
    const QPair<QString, QString> key = splitLinkKey(it.value());
    if (!removeLinked(connection, it.key(), key.first, childId, childClass, path, damaged)) return false;
  }
  path.removeLast();
  if (!runBound(connection, QString(hschema::kDeleteRowSql).arg(childClass), {childId}, m_className))
    return false;
  // Ids are per table: the link row is told apart by the child's class as well.
  return runBound(connection, QString(hschema::kDeleteLinkSql).arg(parentClass),
                  {parentId, childId, childClass}, m_className);
}

bool CHIntent::removeChildLink(const QSharedPointer<CDBConnection>& connection, qlonglong childId,
                               const QString& childClass, const QString& member, qlonglong parentId,
                               const QString& parentClass) {
  Q_UNUSED(member);
  TreePath path;
  path.append(qMakePair(parentClass, parentId));
  bool damaged = false;
  return removeLinked(connection, childId, childClass, parentId, parentClass, path, damaged);
}

CDBStatement* CHIntent::prepareIdQuery(const QSharedPointer<CDBConnection>& connection, const CIdQuery& query,
                                       const QString& label) {
  if (!connection || query.isEmpty()) return nullptr;
  StatementGuard statement(connection, connection->cachedStatement(query.sql));
  if (!statement) return nullptr;
  for (int i = 0; i < query.values.size(); ++i) {
    if (!StatementGuard::bindCompared(statement.get(), i + 1, query.values.at(i))) {
      statement->printError(label);
      return nullptr;
    }
  }
  return statement.take();
}

HSharedPtr CHIntent::findOne(const QString& className, bool& ok, const QString& member,
                             const QString& value) {
  ok = false;
  if (!isClassRegistered(className) || member.isEmpty() || value.isEmpty()) return HSharedPtr();
  HSharedPtr record(createObject(className, false));
  if (!record || !record->hasAttribute(member)) return HSharedPtr();
  const CIdQuery query = record->sqlSelectIdsByAttribute(member, value, 0, 1, "h_id", true, false);
  if (query.isEmpty()) return HSharedPtr();
  return loadFirst(record, query, ok);
}

HSharedPtr CHIntent::loadFirst(const HSharedPtr& record, const CIdQuery& query, bool& ok) {
  ok = false;
  if (!record || query.isEmpty()) return HSharedPtr();
  const PooledConnection connection;
  if (!query.rowSql.isEmpty() && query.rowClass == record->className()) {
    // One statement for the record's row instead of its id and then its row by id.
    CHIntentLoader loader(connection.get());
    bool taken = false;
    const auto into = [&]() -> CHIntent* {
      if (taken) return nullptr;
      taken = true;
      return record.data();
    };
    // The caller's record may be one it already shares: its children are replaced, not refilled.
    if (!loader.takeRows(query.rowClass, query, false, into) || !loader.run()) return HSharedPtr();
    ok = true;
    return taken ? record : HSharedPtr();
  }
  qlonglong id = 0;
  {
    StatementGuard statement(connection.get(), prepareIdQuery(connection.get(), query, ""));
    if (!statement.executed("")) return HSharedPtr();
    if (statement->columnCount() == 0) {
      ok = true;
      return HSharedPtr();
    }
    bool read = false;
    id = statement->columnInt64(0, read);
    if (!read) return HSharedPtr();
  }
  record->setLongLong("h_id", id);
  // A row gone since the id query leaves the record as it was; a tree that cannot be
  // read (a failed statement, link rows in a circle) fails the lookup.
  CHIntentLoader loader(connection.get());
  loader.add(record.data(), id);
  if (!loader.run()) return HSharedPtr();
  ok = true;
  return record;
}

HIntentList CHIntent::loadList(const CIdQuery& query, const QString& className, bool& ok) {
  ok = false;
  HIntentList list;
  if (query.isEmpty()) return list;
  const PooledConnection connection;
  CHIntentLoader loader(connection.get());
  if (!query.rowSql.isEmpty() && query.rowClass == className) {
    // The records straight from their rows: one statement instead of the ids and then
    // the rows by id.
    const auto next = [&]() -> CHIntent* {
      HSharedPtr record(loader.newRecord(className));
      if (record) list.append(record);
      return record.data();
    };
    if (!loader.takeRows(className, query, true, next) || !loader.run()) return HIntentList();
    ok = true;
    return list;
  }
  {
    StatementGuard statement(connection.get(), prepareIdQuery(connection.get(), query, ""));
    if (!statement.executed("")) return list;
    if (statement->columnCount() > 0) {
      do {
        bool read = false;
        const qlonglong id = statement->columnInt64(0, read);
        HSharedPtr record(createObject(className, false));
        if (!read || !record) continue;
        record->setLongLong("h_id", id);
        loader.add(record.data(), id);
        list.append(record);
      } while (statement->next());
    }
    // A step that fails after some rows is a failure, not a shorter list.
    if (statement->lastResult() != SQLITE_DONE) return HIntentList();
  }
  // The records' rows and trees: one query per class and level, not two per record.
  if (!loader.run()) return HIntentList();
  ok = true;
  return list;
}

bool CHIntent::queryHasRow(const CIdQuery& query, bool& found) {
  found = false;
  if (query.isEmpty()) return false;
  const PooledConnection connection;
  StatementGuard statement(connection.get(), prepareIdQuery(connection.get(), query, ""));
  if (!statement.executed("")) return false;
  found = true;
  return statement->columnCount() > 0;
}

// ---- finding and deleting ----

QString CHIntent::orderByClause(const QString& member, bool ascending) const {
  QString column = kIdColumn;
  if (!member.isEmpty() && member != "h_id" && hasAttribute(member)) {
    const QString named = columnName(member);
    if (!named.isEmpty()) column = named;
  }
  return QString(" ORDER BY %1 %2").arg(column, ascending ? "ASC" : "DESC");
}

QString CHIntent::windowClause(int offset, int limit) {
  if (offset == 0) return QString(" LIMIT %1 ").arg(limit);
  return QString(" LIMIT %1 , %2").arg(offset).arg(limit);
}

CIdQuery CHIntent::sqlSelectIdsByAttribute(const QString& member, const QString& value, int offset, int limit,
                                           const QString& orderMember, bool ascending,
                                           bool withAttachable) const {
  CIdQuery query;
  const QString column = columnName(member);
  if (member.isEmpty() || column.isEmpty() || !isStoredClass(m_className)) return query;
  const QString tail = QString(" WHERE %1 = ?1").arg(column) + orderByClause(orderMember, ascending) +
                       windowClause(offset, limit);
  if (withAttachable) {
    query.sql =
        QString("SELECT %1 FROM %2").arg(QLatin1String(hschema::kAttachableColumns), m_className) + tail;
  } else {
    query = CIdQuery::ofIds(m_className, tail);
  }
  query.values << value;
  return query;
}
