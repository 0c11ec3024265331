// The process-wide connection pool: which database file new connections open, and
// the connections waiting for reuse.
#include "dbconnectionpool.h"

#include <sqlite3.h>

#include <QMutexLocker>
#include <cstdio>

#include "dbconnection.h"
#include "dbstatement.h"
#include "dbstatementguard.h"

namespace {

// Runs one set-up statement and returns column 0 of its row, lower-cased; the row
// value is empty when the statement returns no row. False when it cannot run.
bool runPragma(CDBConnection& connection, const char* sql, QString& value) {
  CDBStatementGuard statement(connection, connection.createStatement(sql));
  if (!statement) return false;
  const bool ran = statement->execute();
  value.clear();
  if (ran && statement->columnCount() > 0) {
    bool ok = false;
    value = statement->columnText(0, ok).toLower();
  }
  return ran;
}

}  // namespace

CDBConnectionPool& CDBConnectionPool::instance() {
  static CDBConnectionPool pool;
  return pool;
}

CDBConnectionPool::CDBConnectionPool() = default;

CDBConnectionPool::~CDBConnectionPool() = default;

bool CDBConnectionPool::open(const QString& path) {
  m_path = path;
  const bool ready = initDatabase();
  if (!ready) printf("Failed to enable WAL journal mode\n");
  return ready;
}

bool CDBConnectionPool::initDatabase() {
  // The connection is dropped afterwards, not given back: the journal mode stays in
  // the file, and the next acquire opens on the new path.
  QSharedPointer<CDBConnection> connection = acquire();
  // SQLite quietly opens a file it may not write read-only; every save would then fail
  // long after start-up said the database was ready.
  if (connection->handle() && sqlite3_db_readonly(connection->handle(), "main") != 0) {
    printf("Database %s opened read-only; saves would fail. Check the file's owner and mode.\n",
           m_path.toUtf8().constData());
    return false;
  }
  QString value;
  if (!runPragma(*connection, "PRAGMA journal_mode = WAL", value)) return false;
  if (!runPragma(*connection, "PRAGMA journal_mode", value)) return false;
  if (!value.isEmpty() && value != "wal") return false;
  if (!runPragma(*connection, "PRAGMA cache_size = 10000", value)) return false;
  if (!runPragma(*connection, "PRAGMA cache_size", value)) return false;
  if (!value.isEmpty() && value != "10000") return false;
  return true;
}

QSharedPointer<CDBConnection> CDBConnectionPool::acquire() {
  QMutexLocker lock(&m_mutex);
  if (m_free.isEmpty()) {
    QSharedPointer<CDBConnection> connection(new CDBConnection(m_path));
    // A connection that cannot open is handed out closed: its statements fail.
    (void)connection->open();
    return connection;
  }
  return m_free.takeFirst();
}

void CDBConnectionPool::release(const QSharedPointer<CDBConnection>& connection, bool discard) {
  if (discard) return;
  QMutexLocker lock(&m_mutex);
  if (!connection) return;
  connection->shrinkMemory();
  connection->finalizeStatements();
  // A transaction a caller left open (a failed COMMIT, say) must not follow the
  // connection to its next user, where every BEGIN would fail.
  if (connection->inTransaction()) sqlite3_exec(connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  m_free.append(connection);
}

void CDBConnectionPool::clearStatementCaches() {
  QMutexLocker lock(&m_mutex);
  for (const QSharedPointer<CDBConnection>& connection : m_free) connection->clearStatementCache();
}

void CDBConnectionPool::reset() {
  m_path = QString("");
  m_free.clear();
}
