// An id query of the object store: SQL whose first result column is h_id_h_LONGLONG,
// with the texts bound to its parameters, in order.
#pragma once

#include <QString>
#include <QStringList>

struct CIdQuery {
  QString sql;
  QStringList values;
  // When the query selects the id column alone from one class table: that table, and
  // the same query selecting the whole rows. Loaders of that class read the records
  // straight from it instead of running the ids first and then the rows by id.
  QString rowClass;
  QString rowSql;

  // An empty text means there is no query; nothing runs it.
  bool isEmpty() const { return sql.isEmpty(); }

  // The query of the id column of one table; tail is everything after the table name.
  static CIdQuery ofIds(const QString& table, const QString& tail) {
    CIdQuery query;
    query.sql = QStringLiteral("SELECT h_id_h_LONGLONG FROM ") + table + tail;
    query.rowClass = table;
    query.rowSql = QStringLiteral("SELECT * FROM ") + table + tail;
    return query;
  }
};
