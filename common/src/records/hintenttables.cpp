// CHIntent's tables: the typed column of each attribute, the class table and its link
// table created or extended at start-up, and the transaction, statement and value-binding
// steps that the saving, loading, finding and deleting paths share.
#include <sqlite3.h>

#include <QStringList>
#include <cstdio>

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentschema.h"

namespace {

using hschema::kListSeparator;
const char* const kSeparator = hschema::kTypeSeparator;

using StatementGuard = CDBStatementGuard;

// Values are bound by position, never pasted into the text.
inline bool bindText(CDBStatement* statement, int index, const QString& text) {
  return StatementGuard::bindText(statement, index, text);
}
inline bool bindText(CDBStatement* statement, int index, const char* text) {
  return StatementGuard::bindText(statement, index, text);
}

// Joins the formatted items with the list separator. An empty list gives an empty text, which
// hschema::splitList reads back as the empty list. The formatters write numbers only, so no item
// can hold the separator and bindValue needs no check for these lists.
template <typename T>
QString joinList(const QList<T>& list, QString (*format)(const T&)) {
  QStringList parts;
  parts.reserve(list.size());
  for (const T& item : list) parts.append(format(item));
  return parts.join(kListSeparator);
}

QString formatInt(const qlonglong& v) { return QString("%1").arg(v); }
QString formatDouble(const double& v) { return QString("%1").arg(v, 0, 'g'); }
// List items are written as 1 and 0, unlike a single bool column, which holds TRUE or FALSE:
// {true, false} is stored as "1|$|0".
QString formatBool(const bool& v) { return QString("%1").arg(v ? 1 : 0); }

}  // namespace

// Builds the column name from the type the attribute holds now: a LongLong named "age" gives
// "age_h_LONGLONG". A changed type therefore means a different column, not the same one with other
// contents. A caller that already has the value passes it to save the lookup.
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
  // An attribute of another type has no column. storedColumns and createTable both skip an empty
  // name, so such an attribute stays in memory and is not saved.
  if (!word) return QString();
  return name + kSeparator + word;
}

// Accepts the same types as columnName and gives an empty text for the rest. defaultForColumnType
// looks at the start of this text, so a change to the words here must be carried over there.
QString CHIntent::sqlColumnType(const QString& name, const QVariant* value) const {
  if (!value) value = findAttribute(name);
  if (!value) return QString();
  const int type = value->userType();
  QString sqlType;
  if (type == QMetaType::LongLong) {
    // INTEGER PRIMARY KEY makes h_id SQLite's own row id, which is why insertRow can take the new
    // id from last_insert_rowid(). AUTOINCREMENT keeps the ids of deleted rows from being given
    // out again, so a new row cannot take on an old id.
    sqlType = name == "h_id" ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "INTEGER";
  } else if (type == QMetaType::Bool) {
    // SQLite treats this as a text column and does not enforce the length; bindValue writes the
    // words TRUE and FALSE into it.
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
  // NOT NULL also serves as a marker: syncTableSchema reads the flag back to tell which columns
  // the unique index already covers.
  if (m_uniqueMembers.contains(name)) sqlType += " NOT NULL";
  return sqlType;
}

// The way back from columnName's type word to a type id, ignoring case and outer spaces. An
// unknown word gives 0. A new type needs an entry both here and in columnName, or syncTableSchema
// would take its existing column for a mismatch.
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

// Accepts single values only, not lists or child records, and refuses a name already on the list.
// Call it before createTable, which reads the list for the NOT NULL marks and the unique index.
bool CHIntent::addUniqueMember(const QString& name) {
  const int type = attributeType(name);
  if (type != QMetaType::LongLong && type != QMetaType::Bool && type != QMetaType::Double &&
      type != QMetaType::QString)
    return false;
  if (m_uniqueMembers.contains(name)) return false;
  m_uniqueMembers.append(name);
  return true;
}

// The gate for class names on their way into SQL text, including those read from link rows: a name
// passes only when it is registered and its prototype has m_activeRecord set, the same test
// createAllTables uses to choose its tables.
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
    // A digit is accepted after the first character only: "a1" passes, "1a" does not. The ranges
    // are plain ASCII, so accented letters are refused too.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// An added column's default by type, so old rows read what a new attribute of that type
// would hold: '' for text, FALSE for a bool, 0 for numbers.
QString defaultForColumnType(const QString& sqlType) {
  // Compares the start only, because " NOT NULL" may follow the type. The results are SQL literals
  // with their quotes. They must not be NULL, since SQLite refuses to add a NOT NULL column whose
  // default is NULL.
  if (sqlType.startsWith("TEXT")) return "''";
  if (sqlType.startsWith("VARCHAR")) return "'FALSE'";
  return "0";
}

}  // namespace

// Begins when begin is true, otherwise commits. After a false answer to a commit the rollback has
// already been tried, so callers only have to put their in-memory state back.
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
  // Having nothing open counts as success. This lets a caller roll back without knowing whether
  // SQLite or an earlier step has already ended the transaction.
  if (!connection->inTransaction()) return true;
  StatementGuard statement(connection, connection->cachedStatement("ROLLBACK"));
  if (!statement) return false;
  return statement.executed(m_className);
}

// With rollbackOnError a failure also ends the caller's transaction, so the caller must return and
// run nothing more in it. syncTableSchema passes false because createTable rolls back for it.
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

// Writes one attribute to the parameter at index, counted from 1 as SQLite does. The forms used
// here must match the types given by sqlColumnType. A false answer makes bindColumns stop and the
// save fail.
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
    // The column holds just the child's class name, or an empty text for no child. Which row the
    // child is stands in the parent's link table, written by insertChildLink.
    return bindText(statement, index, child ? child->className() : QString(""));
  }
  if (type == g_hIntentListTypeId) {
    const HIntentList list = value->value<HIntentList>();
    // Only the first element's class is stored here; a list may mix classes, and each link row
    // carries the class of its own child.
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
  // The order matters: the table must exist before its indexes can name it. A failure has already
  // been rolled back by executeSql, so the caller simply returns.
  for (const QString& sql : statements) {
    if (!record.executeSql(connection, sql, true)) return false;
  }
  return true;
}

}  // namespace

bool CHIntent::createTable() {
  const QString& table = m_className;
  // Table and attribute names are placed in the statements as they are, so all of them are checked
  // before a connection is taken or anything is written.
  if (!isPlainIdentifier(table)) return false;
  for (const QString& name : attributeNames()) {
    if (!isPlainIdentifier(name)) return false;
  }
  const QSharedPointer<CDBConnection> connection = CDBConnectionPool::instance().acquire();
  // The write lock is taken before the table is looked at. Two processes starting together thus
  // cannot both find it absent and both try to create it.
  if (!transaction(connection, true)) return false;
  // The state is 0 when no table description was obtained, 1 when reading or extending the table
  // failed, and 2 when the table is in line with the attributes.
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
    // One index spans all unique members, so their combination must be unique, not each value
    // alone: with members a and b, the rows (1,2) and (1,3) can both be stored.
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
  // executeSql clears the kept statements of its own connection only. Other pooled connections may
  // still hold some prepared against the old table.
  CDBConnectionPool::instance().clearStatementCaches();
  return true;
}

// Compares the stored columns with the attributes, adds the missing ones and rebuilds the unique
// index when needed. It runs inside createTable's transaction and never ends it, so a result of 1
// must be followed by a rollback.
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
      // A NOT NULL column was made for a unique member, so the index already covers it. Its name
      // is kept in case the index has to be built anew.
      uniqueLeft.removeAll(member);
      notNullColumns.append(column);
    }
  } while (info->next());
  // A read that broke off would make the columns not yet seen look missing, and they would be
  // added a second time; nothing is changed unless the list was read to its end.
  if (info->lastResult() != SQLITE_DONE) return 1;

  for (const QString& name : attributeNames()) {
    if (!missing.contains(name)) continue;
    const QString type = sqlColumnType(name);
    const QString sql = QString("ALTER TABLE %1 ADD COLUMN %2 %3 DEFAULT %4")
                            .arg(m_className, columnName(name), type, defaultForColumnType(type));
    if (!executeSql(connection, sql, false)) return 1;
  }
  // What is left are unique members without a NOT NULL column. A member made unique after its
  // column was created stays among them, since the column remains nullable, so its index is
  // rebuilt at each start.
  if (uniqueLeft.isEmpty()) return 2;

  // An index cannot be extended in place, and the IF NOT EXISTS below would keep the old one with
  // its old columns, so it is dropped first.
  if (!executeSql(connection, QString("DROP INDEX IF EXISTS %1_index").arg(m_className), false)) return 1;
  QStringList indexColumns;
  for (const QString& name : uniqueLeft) {
    if (hasAttribute(name)) indexColumns.append(columnName(name));
  }
  indexColumns.append(notNullColumns);
  const QString sql = QString("CREATE UNIQUE INDEX IF NOT EXISTS %1_index ON %2 (%3)")
                          .arg(m_className, m_className, indexColumns.join(","));
  // This fails when existing rows repeat the same combination of values. createTable then rolls
  // back, which also restores the dropped index and removes the added columns.
  if (!executeSql(connection, sql, false)) return 1;
  return 2;
}

// Each class has a transaction of its own, so a class that fails does not undo or stop the others.
// The answer is true only when every stored class succeeded.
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
