// CHIntent's finders and deleters: id queries by attribute values with order and
// window, loading what they find, counting and listing tables, and deleting stored
// records with their children and link rows in one transaction.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentschema.h"
#include "pooledconnection.h"
#include "reservedsnapshot.h"

namespace {

using hschema::kAttachableColumns;
using hschema::kIdColumn;
using hschema::linkKey;
using hschema::splitLinkKey;
// One deletion by attribute values touches at most this many records, lowest ids first.
const int kDeleteLimit = 9999;

// Members and values are paired by index, so lists of different length are refused along with
// empty ones. Single empty strings inside the lists pass this test.
bool listsUsable(const QStringList& members, const QStringList& values) {
  return !members.isEmpty() && !values.isEmpty() && members.size() == values.size();
}

// A table name taken from a record or a stored row is used only when it is one of the
// registered persistent classes.
bool refuseForeignClass(const QString& label, const QString& className) {
  // True means refused: callers treat it as a failure and give up the deletion, since the name
  // would otherwise become a table name in their SQL text.
  if (CHIntent::isStoredClass(className)) return false;
  printf("%s Error: attachable type %s is not a stored class; nothing deleted\n",
         label.toLatin1().constData(), className.toLatin1().constData());
  return true;
}

}  // namespace

// An empty name, an attribute the record lacks or one without a column falls back to the id column
// instead of failing, so a wrong order attribute changes the sorting but not the rows that match.
// The clause begins with a blank so that it can be appended directly.
QString CHIntent::orderByClause(const QString& member, bool ascending) const {
  QString column = kIdColumn;
  if (!member.isEmpty() && member != "h_id" && hasAttribute(member)) {
    const QString named = columnName(member);
    if (!named.isEmpty()) column = named;
  }
  return QString(" ORDER BY %1 %2").arg(column, ascending ? "ASC" : "DESC");
}

// SQLite reads the two-number form as offset first, then count: offset 20 and limit 10 give "
// LIMIT 20 , 10", which skips 20 rows and returns up to 10. A negative limit means no upper bound
// in SQLite.
QString CHIntent::windowClause(int offset, int limit) {
  if (offset == 0) return QString(" LIMIT %1 ").arg(limit);
  return QString(" LIMIT %1 , %2").arg(offset).arg(limit);
}

// The value is bound as ?1 and stays out of the SQL text; the column name cannot be bound and
// comes from columnName. With withAttachable the query also selects the columns from which
// deleteRecord finds the record's parent; plain lookups need just the ids.
CIdQuery CHIntent::sqlSelectIdsByAttribute(const QString& member, const QString& value, int offset, int limit,
                                           const QString& orderMember, bool ascending,
                                           bool withAttachable) const {
  CIdQuery query;
  const QString column = columnName(member);
  if (member.isEmpty() || column.isEmpty() || !isStoredClass(m_className)) return query;
  const QString tail = QString(" WHERE %1 = ?1").arg(column) + orderByClause(orderMember, ascending) +
                       windowClause(offset, limit);
  if (withAttachable) {
    query.sql = QString("SELECT %1 FROM %2").arg(QLatin1String(kAttachableColumns), m_className) + tail;
  } else {
    query = CIdQuery::ofIds(m_className, tail);
  }
  // Appended after the branches because the ofIds assignment replaces the whole query, including
  // values set earlier.
  query.values << value;
  return query;
}

CIdQuery CHIntent::sqlSelectIdsByAttributes(const QStringList& members, const QStringList& values, int offset,
                                            int limit, const QString& orderMember, bool ascending,
                                            bool withAttachable) const {
  CIdQuery query;
  if (!listsUsable(members, values) || !isStoredClass(m_className)) return query;
  QStringList conditions;
  // Every condition applies or there is no query: one left out would widen a lookup,
  // and a deletion, to records the caller never named. An empty value is compared as
  // the empty text.
  for (int i = 0; i < members.size(); ++i) {
    const QString column = members.at(i).isEmpty() ? QString() : columnName(members.at(i));
    if (column.isEmpty()) {
      printf("%s Error: no member %s; nothing looked up\n", m_className.toLatin1().constData(),
             members.at(i).toLatin1().constData());
      // A fresh query is returned because the local one may already hold values from earlier
      // pairs.
      return CIdQuery();
    }
    // The value goes in first, so the list's new size is its placeholder number: the first pair
    // becomes "a = ?1", the second "b = ?2". Swapping these two statements would shift the numbers
    // by one.
    query.values << values.at(i);
    conditions << QStringLiteral("%1 = ?%2").arg(column).arg(query.values.size());
  }
  const QString tail = QStringLiteral(" WHERE ") + conditions.join(QLatin1String(" AND ")) +
                       orderByClause(orderMember, ascending) + windowClause(offset, limit);
  // Kept aside because the ofIds branch below overwrites query and would lose the values collected
  // in the loop.
  const QStringList bound = query.values;
  if (withAttachable) {
    query.sql =
        QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(kAttachableColumns), m_className) + tail;
  } else {
    query = CIdQuery::ofIds(m_className, tail);
    query.values = bound;
  }
  return query;
}

// A false result has two meanings, told apart by ok: it stays false when the arguments are refused
// or no query can be built, and queryHasRow sets it once the lookup runs. An empty value is
// refused here, while the list form below accepts empty strings as values.
bool CHIntent::existsByAttribute(const QString& className, bool& ok, const QString& member,
                                 const QString& value) {
  ok = false;
  if (!isClassRegistered(className) || member.isEmpty() || value.isEmpty()) return false;
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return false;
  const CIdQuery query = prototype->sqlSelectIdsByAttribute(member, value, 0, 1, "h_id", true, false);
  if (query.isEmpty()) return false;
  return queryHasRow(query, ok);
}

bool CHIntent::existsByAttributes(const QString& className, bool& ok, const QStringList& members,
                                  const QStringList& values) {
  ok = false;
  if (!isClassRegistered(className) || !listsUsable(members, values)) return false;
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return false;
  // One row is enough to prove existence, hence the limit of 1.
  const CIdQuery query = prototype->sqlSelectIdsByAttributes(members, values, 0, 1, "h_id", true, false);
  if (query.isEmpty()) return false;
  return queryHasRow(query, ok);
}

HSharedPtr CHIntent::findOneByAttributes(const QString& className, bool& ok, const QStringList& members,
                                         const QStringList& values) {
  ok = false;
  if (!isClassRegistered(className) || !listsUsable(members, values)) return HSharedPtr();
  // A new object is made for this call instead of using the registered prototype, because
  // loadFirst takes it along with the query.
  HSharedPtr record(createObject(className, false));
  if (!record) return HSharedPtr();
  const CIdQuery query = record->sqlSelectIdsByAttributes(members, values, 0, 1, "h_id", true, false);
  if (query.isEmpty()) return HSharedPtr();
  return loadFirst(record, query, ok);
}

// An empty list alone does not say whether nothing matched or the call was refused; ok has to be
// checked. For the refusals in this function it is still false.
HIntentList CHIntent::findAll(const QString& className, bool& ok, const QString& member, const QString& value,
                              int offset, int limit, const QString& orderMember, bool ascending) {
  ok = false;
  if (!isClassRegistered(className) || member.isEmpty() || value.isEmpty()) return HIntentList();
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return HIntentList();
  const CIdQuery query =
      prototype->sqlSelectIdsByAttribute(member, value, offset, limit, orderMember, ascending, false);
  if (query.isEmpty()) return HIntentList();
  return loadList(query, className, ok);
}

HIntentList CHIntent::findAllByAttributes(const QString& className, bool& ok, const QStringList& members,
                                          const QStringList& values, int offset, int limit,
                                          const QString& orderMember, bool ascending) {
  ok = false;
  if (!isClassRegistered(className) || !listsUsable(members, values)) return HIntentList();
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return HIntentList();
  const CIdQuery query =
      prototype->sqlSelectIdsByAttributes(members, values, offset, limit, orderMember, ascending, false);
  if (query.isEmpty()) return HIntentList();
  return loadList(query, className, ok);
}

// There is no condition and nothing to bind: the text is made of a class name that passed
// isStoredClass, the order clause and two integers.
HIntentList CHIntent::findAllRecords(const QString& className, bool& ok, int offset, int limit,
                                     const QString& orderMember, bool ascending) {
  ok = false;
  if (!isStoredClass(className)) return HIntentList();
  const HSharedPtr prototype = registeredPrototype(className);
  const CIdQuery query =
      CIdQuery::ofIds(className, QStringLiteral(" ") + prototype->orderByClause(orderMember, ascending) +
                                     (offset == 0 ? QStringLiteral(" LIMIT %1").arg(limit)
                                                  : QStringLiteral(" LIMIT %1, %2").arg(offset).arg(limit)));
  return loadList(query, className, ok);
}

// Returns -1 for a refused class or a failed read, so that 0 can stand for an empty table. The
// class name is placed in the SQL text, which is why it must pass isStoredClass first.
int CHIntent::count(const QString& className) {
  if (className.isEmpty() || !isStoredClass(className)) return -1;
  // Declared before the statement guard, so it is destroyed after it and the connection outlives
  // the statement.
  const CPooledConnection connection;
  CDBStatementGuard statement(
      connection.get(),
      connection.get()->cachedStatement(QStringLiteral("SELECT Count(*) FROM %1").arg(className)));
  if (!statement.executed("")) return -1;
  if (statement->columnCount() != 1) return -1;
  bool ok = false;
  const int rows = statement->columnInt(0, ok);
  return ok ? rows : -1;
}

// Lists the tables SQLite records in its schema, without limiting them to registered classes; link
// tables are therefore included. An empty list can also mean that the query failed.
QStringList CHIntent::tableNames() {
  QStringList names;
  const CPooledConnection connection;
  CDBStatementGuard statement(connection.get(), connection.get()->createStatement(
                                                    "SELECT Name FROM sqlite_master WHERE type = 'table'"));
  if (!statement.executed("sqlite_master")) return names;
  if (statement->columnCount() == 0) return names;
  // The body reads before next() is called, so the first row has to be current once the statement
  // has been executed.
  do {
    for (int i = 0; i < statement->columnCount(); ++i) {
      bool ok = false;
      if (statement->columnName(i) == QLatin1String("name")) names << statement->columnText(i, ok);
    }
  } while (statement->next());
  return names;
}

// A refused or failed table makes the result false but does not stop the loop. No transaction is
// opened here, so tables dropped before a failure stay dropped. An empty list gives true.
bool CHIntent::dropTables(const QStringList& tables) {
  bool all = true;
  for (const QString& table : tables) {
    // Only the tables of registered persistent classes and their link tables may go;
    // any other name is refused before it can reach SQL text.
    const QString base = table.endsWith(QLatin1String(hschema::kLinkSuffix))
                             ? table.left(table.size() - int(strlen(hschema::kLinkSuffix)))
                             : table;
    // The check uses the name without its link suffix, but the DROP statement uses the full name,
    // so a link table is accepted through the class it belongs to.
    if (!isStoredClass(base)) {
      printf("Table %s is not a table of a stored class; not dropped\n", table.toLatin1().constData());
      all = false;
      continue;
    }
    const CPooledConnection connection;
    CDBStatementGuard statement(
        connection.get(), connection.get()->createStatement(QStringLiteral("DROP TABLE \"%1\"").arg(table)));
    if (!statement) {
      all = false;
      continue;
    }
    if (!statement->execute()) {
      statement->printError(table);
      all = false;
    }
    // Statements kept by this connection and the waiting ones may name the dropped table.
    connection.get()->clearStatementCache();
    CDBConnectionPool::instance().clearStatementCaches();
  }
  return all;
}

// Deletes each record the query finds, with its children, in one transaction. The query has to
// select the attachable columns as well as h_id; without them the link from the record's parent is
// not removed.
bool CHIntent::deleteRecord(const QSharedPointer<CDBConnection>& connection, const CIdQuery& query) {
  if (!connection || query.isEmpty() || !isStoredClass(m_className)) return false;
  // The write lock comes before the id query: a read snapshot taken first could never be
  // turned into a write once another process has committed after it.
  if (!transaction(connection, true)) return false;
  // Each failure after the transaction has begun must leave through here, or the write lock would
  // stay held on the connection.
  auto fail = [&] {
    rollback(connection);
    return false;
  };
  CDBStatementGuard ids(connection, prepareIdQuery(connection, query, QString("")));
  if (!ids) return fail();
  if (!ids->execute()) {
    ids->printError(QString(""));
    return fail();
  }
  if (ids->columnCount() == 0) return fail();
  // The id query is stepped while its rows are deleted on the same connection.
  do {
    // These start values mean "not given": a row whose id stays at 0 is skipped, and -1 or an
    // empty type means that the record has no parent link to remove.
    qlonglong id = 0;
    qlonglong attachableId = -1;
    QString attachableType;
    for (int i = 0; i < ids->columnCount(); ++i) {
      bool read = false;
      const QString column = ids->columnName(i);
      // Columns are matched by substring, so a name with a table prefix is recognised too. The
      // tests do not overlap: "attachable_id" does not contain "h_id".
      if (column.contains(QLatin1String("h_id")))
        id = ids->columnInt64(i, read);
      else if (column.contains(QLatin1String("attachable_id")))
        attachableId = ids->columnInt64(i, read);
      else if (column.contains(QLatin1String("attachable_type")))
        attachableType = ids->columnText(i, read);
    }
    // In a do-while loop, continue goes to the condition, so next() is still called and the loop
    // moves on to the following row.
    if (id <= 0) continue;
    // Tells a record without children from a failed read, which would both show as an empty map.
    // Going on after a failed read would leave the children behind.
    bool linksRead = false;
    const HLinkMap links = readChildLinks(connection, QString(), m_className, id, &linksRead);
    if (!linksRead) return fail();
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
      // The map's key is the child's id; its value packs the child's class and the attribute name,
      // which are split again here.
      const QPair<QString, QString> key = splitLinkKey(it.value());
      if (!removeChildLink(connection, it.key(), key.first, key.second, id, m_className)) return fail();
    }
    if (!attachableType.isEmpty() && attachableId != -1) {
      if (refuseForeignClass(m_className, attachableType)) return fail();
      if (!CDBStatementGuard::run(connection, QString(hschema::kDeleteLinkSql).arg(attachableType),
                                  {attachableId, id, m_className}, m_className))
        return fail();
    }
    // The link rows that name this record as parent go before its own row. If the first statement
    // fails, the second is not run and the transaction is rolled back.
    if (!CDBStatementGuard::run(connection, QString(hschema::kDeleteLinksOfParentSql).arg(m_className), {id},
                                m_className) ||
        !CDBStatementGuard::run(connection, QString(hschema::kDeleteRowSql).arg(m_className), {id},
                                m_className))
      return fail();
  } while (ids->next());
  // A step that fails after some rows must not commit a part of the deletion.
  if (ids->lastResult() != SQLITE_DONE) {
    ids->printError(QString(""));
    return fail();
  }
  // The same function opens the transaction with true and commits it with false, so the deletion
  // counts as done only if the commit succeeds.
  return transaction(connection, false);
}

// The object only supplies the class; which rows go is decided by the query. The connection is
// acquired by hand, so each path past this point must release it, with the flag set when it could
// not be used.
bool CHIntent::deleteObject(const HSharedPtr& object, const CIdQuery& query) {
  if (!object || query.isEmpty()) return false;
  const QSharedPointer<CDBConnection> connection = CDBConnectionPool::instance().acquire();
  if (!connection || !connection->isOpen()) {
    CDBConnectionPool::instance().release(connection, true);
    return false;
  }
  const bool done = object->deleteRecord(connection, query);
  CDBConnectionPool::instance().release(connection, false);
  return done;
}

// The limit applies to one call: with 12000 matches, a successful call removes the 9999 lowest ids
// and leaves 2001. True therefore does not prove that no match remains.
bool CHIntent::deleteWhere(const QString& className, const QString& member, const QString& value) {
  if (!isClassRegistered(className) || member.isEmpty() || value.isEmpty()) return false;
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return false;
  return deleteObject(prototype,
                      prototype->sqlSelectIdsByAttribute(member, value, 0, kDeleteLimit, "h_id", true, true));
}

bool CHIntent::deleteWhereAttributes(const QString& className, const QStringList& members,
                                     const QStringList& values) {
  if (!isClassRegistered(className) || !listsUsable(members, values)) return false;
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return false;
  // An unknown member produces an empty query, which deleteObject answers with false before it
  // takes a connection.
  return deleteObject(
      prototype, prototype->sqlSelectIdsByAttributes(members, values, 0, kDeleteLimit, "h_id", true, true));
}

// Neither a condition nor kDeleteLimit applies here. The rows still pass one by one through
// deleteRecord, because a plain DELETE on the table would leave children and link rows behind.
bool CHIntent::deleteAll(const QString& className) {
  if (!isStoredClass(className)) return false;
  const HSharedPtr prototype = registeredPrototype(className);
  CIdQuery query;
  query.sql = QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(kAttachableColumns), className);
  return deleteObject(prototype, query);
}

// Only a top-level call opens and ends a transaction. With topLevel false the work joins whatever
// transaction the caller has open, and rolling back after a failure is the caller's task.
bool CHIntent::removeRecursive(const QSharedPointer<CDBConnection>& connection, bool topLevel) {
  if (!connection) return false;
  TreePath path;
  bool damaged = false;
  if (!topLevel) return removeTree(connection, false, path, damaged);
  // The in-memory ids go back with a rolled-back removal, so the tree still matches
  // its rows.
  const CReservedSnapshot snapshot(this);
  if (!transaction(connection, true)) return false;
  if (!removeTree(connection, true, path, damaged)) {
    rollback(connection);
    snapshot.restore();
    return false;
  }
  // A failed commit needs the restore as well, because removeTree has by then gone through the
  // whole tree in memory while the rows remain stored.
  if (!transaction(connection, false)) {
    snapshot.restore();
    return false;
  }
  return true;
}

// Works depth first: children go before the record's own links and row. path and damaged are
// passed by reference through the whole walk, so a loop noticed deep in the tree stops the removal
// at each level above.
bool CHIntent::removeTree(const QSharedPointer<CDBConnection>& connection, bool topLevel, TreePath& path,
                          bool& damaged) {
  bool ok = false;
  qlonglong id = getLongLong("h_id", ok);
  if (!ok) id = -1;
  path.append(qMakePair(m_className, id));
  // Collects the stored child links and loses those that the in-memory children account for. If
  // the rows name children 5 and 7 but only 5 is loaded, 5 goes with the tree walk and 7 remains
  // here for removeLinked.
  HLinkMap pending;
  if (id > 0) {
    bool linksRead = false;
    pending = readChildLinks(connection, QString(), m_className, id, &linksRead);
    if (!linksRead) return false;
  }
  for (const QString& name : attributeNames()) {
    HIntentList children;
    const int type = attributeType(name);
    if (type == g_hSharedPtrTypeId) {
      children << getHIntent(name, ok);
    } else if (type == g_hIntentListTypeId) {
      children = getHIntentList(name, ok);
    }
    for (const HSharedPtr& child : children) {
      if (!child) continue;
      bool childOk = false;
      const qlonglong childId = child->getLongLong("h_id", childOk);
      // A child without a positive id has no stored row to delete.
      if (!childOk || childId <= 0) continue;
      if (!child->removeTree(connection, false, path, damaged)) return false;
      // Both id and link key are needed: ids belong to one table, so two children of different
      // classes can share an id, and removing by id alone would drop both from pending.
      pending.remove(childId, linkKey(child->className(), name));
    }
  }
  for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
    const QPair<QString, QString> key = splitLinkKey(it.value());
    // Below the top level a leftover link row that cannot go does not stop the removal;
    // links that lead back onto the path do, at any depth.
    if (!removeLinked(connection, it.key(), key.first, id, m_className, path, damaged) &&
        (topLevel || damaged))
      return false;
  }
  // Taken off once the children are done, so that path names just the records from the top down to
  // the one being worked on. Left in place, it could make a sibling's link look like a loop.
  path.removeLast();
  // A record that was not stored has no rows of its own, though the loaded children were still
  // handled above.
  if (id > 0) {
    const QString attachableType = getString("attachable_type", ok);
    qlonglong attachableId = getLongLong("attachable_id", ok);
    // ok now reflects the id read alone, since it was overwritten after the type was read; a
    // missing id means no parent link.
    if (!ok) attachableId = -1;
    if (!attachableType.isEmpty() && attachableId != -1) {
      if (refuseForeignClass(m_className, attachableType)) return false;
      if (!CDBStatementGuard::run(connection, QString(hschema::kDeleteLinkSql).arg(attachableType),
                                  {attachableId, id, m_className}, m_className))
        return false;
    }
    if (!CDBStatementGuard::run(connection, QString(hschema::kDeleteLinksOfParentSql).arg(m_className), {id},
                                m_className) ||
        !CDBStatementGuard::run(connection, QString(hschema::kDeleteRowSql).arg(m_className), {id},
                                m_className))
      return false;
  }
  addActiveRecordAttributes();
  return true;
}

// Holds one pooled connection for the whole removal, because the transaction and each delete in it
// must run on the same connection.
bool CHIntent::remove() {
  const CPooledConnection connection;
  return removeRecursive(connection.get(), true);
}
