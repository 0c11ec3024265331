// CHIntent's loading by id query: the first record or every record an id query names,
// each with its child tree; the lookup by one attribute built on it, the existence test,
// and a member set from a stored column.
#include <sqlite3.h>

#include <QScopedPointer>

#include "dbconnection.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentloader.h"
#include "hintentschema.h"
#include "pooledconnection.h"

namespace {

using hschema::splitList;
using StatementGuard = CDBStatementGuard;
using PooledConnection = CPooledConnection;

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
