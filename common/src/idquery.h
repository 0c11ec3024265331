// An id query of the object store: SQL whose first result column is h_id_h_LONGLONG,
// with the texts bound to its parameters, in order.
#pragma once

#include <QString>
#include <QStringList>

struct CIdQuery {
  QString sql;
  QStringList values;

  // An empty text means there is no query; nothing runs it.
  bool isEmpty() const { return sql.isEmpty(); }
};
