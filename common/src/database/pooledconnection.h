// CPooledConnection: a connection of the process-wide pool, given back on every path out
// of a top-level store operation.
#pragma once

#include <QSharedPointer>

#include "dbconnection.h"
#include "dbconnectionpool.h"

class CPooledConnection {
 public:
  CPooledConnection() : m_connection(CDBConnectionPool::instance().acquire()) {}
  ~CPooledConnection() { CDBConnectionPool::instance().release(m_connection, false); }
  CPooledConnection(const CPooledConnection&) = delete;
  CPooledConnection& operator=(const CPooledConnection&) = delete;
  const QSharedPointer<CDBConnection>& get() const { return m_connection; }

 private:
  QSharedPointer<CDBConnection> m_connection;
};
