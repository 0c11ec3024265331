// One SQLite connection: opening the database file, the statements created on it,
// closing, the online copy and the usage counters.
#include "dbconnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMutexLocker>
#include <cstdio>

#include "dbstatement.h"
#include "dbstatementguard.h"
#include "support/filehandle.h"

namespace {

const char* const kMemoryLabels[10] = {
    "Memory used", "Pagecache used", "Pagecache overflow", "Scratch used", "Scratch overflow",
    "Malloc size", "Parser stack",   "Pagecache size",     "Scratch size", "Malloc count"};
const char* const kDatabaseLabels[10] = {
    "Lookaside used",      "Cache used",          "Schema overflow", "Statements used", "Lookaside hit",
    "Lookaside miss size", "Lookaside miss full", "Cache hit",       "Cache miss",      "Cache write"};

// The database holds the controller credentials: a new file is created owner-only
// from the start instead of living with the umask's mode until the chmod below.
void createOwnerOnly(const QByteArray& path) {
  if (path.isEmpty() || path.startsWith(':')) return;
  const tarnsrv::FdHandle created(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

}  // namespace

CDBConnection::CDBConnection() : m_path("") {}

CDBConnection::CDBConnection(const QString& path) : m_path(path) {}

CDBConnection::~CDBConnection() {
  // A connection that never opened has nothing to shrink (and would only print noise).
  if (m_openResult == SQLITE_OK) shrinkMemory();
  close();
}

bool CDBConnection::open() {
  if (m_path.isEmpty()) return false;
  if (m_openResult != -1) return false;
  const QByteArray path = m_path.toUtf8();
  createOwnerOnly(path);
  m_openResult = sqlite3_open_v2(path.constData(), &m_handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (m_openResult != SQLITE_OK) {
    printf("ERROR %d :: %s\n", m_openResult, m_handle ? sqlite3_errmsg(m_handle) : "out of memory");
    return false;
  }
  const int rc = ::chmod(path.constData(), 0600);
  if (rc != 0) printf("Failed to change permissions on tarnorrery.pdb to read-only. error: %d", rc);
  // Every working connection gets the larger page cache, not only the set-up one.
  sqlite3_exec(m_handle, "PRAGMA cache_size = 10000", nullptr, nullptr, nullptr);
  return true;
}

bool CDBConnection::inTransaction() const { return m_handle && !sqlite3_get_autocommit(m_handle); }

CDBStatement* CDBConnection::createStatement(const QString& sql) {
  if (m_openResult == -1) {
    printf("ERROR :: Database not yet initialized");
    return nullptr;
  }
  QMutexLocker lock(&m_mutex);
  auto* statement = new CDBStatement(sql, this);
  statement->setId(++m_lastStatementId);
  delete m_statements.value(statement->id(), nullptr);
  m_statements.insert(statement->id(), statement);
  // A statement that failed to prepare keeps the error and fails when it is executed.
  (void)statement->prepare();
  return statement;
}

CDBStatement* CDBConnection::cachedStatement(const QString& sql) {
  if (m_openResult == -1) {
    printf("ERROR :: Database not yet initialized");
    return nullptr;
  }
  {
    QMutexLocker lock(&m_mutex);
    auto it = m_cache.find(sql);
    if (it != m_cache.end()) {
      CDBStatement* statement = it.value();
      if (!statement->m_inUse) {
        statement->m_inUse = true;
        return statement;
      }
    }
  }
  CDBStatement* statement = createStatement(sql);
  // One that does not prepare is not kept: the next use tries again, and its release
  // deletes it as any other.
  if (!statement || statement->lastResult() != SQLITE_OK) return statement;
  QMutexLocker lock(&m_mutex);
  if (m_cache.contains(sql)) return statement;  // the cached one is busy: this one is temporary
  // The store's texts are few per class; condition finders can add many. A full cache
  // starts over rather than grow without bound.
  if (m_cache.size() >= kCacheLimit) clearCacheLocked();
  m_statements.remove(statement->id());
  statement->m_cached = true;
  statement->m_inUse = true;
  statement->m_key = sql;
  m_cache.insert(sql, statement);
  return statement;
}

void CDBConnection::clearCacheLocked() {
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    if (it.value()->m_inUse) {
      // Finalised on release instead: it leaves the cache now and becomes an ordinary one.
      it.value()->m_cached = false;
      it.value()->m_inUse = false;
      m_statements.insert(it.value()->id(), it.value());
    } else {
      delete it.value();
    }
    it = m_cache.erase(it);
  }
}

void CDBConnection::clearStatementCache() {
  QMutexLocker lock(&m_mutex);
  clearCacheLocked();
}

bool CDBConnection::releaseStatement(CDBStatement*& statement) {
  QMutexLocker lock(&m_mutex);
  if (!statement || m_openResult == -1) {
    printf("ERROR :: Database not yet initialized");
    return false;
  }
  if (statement->m_cached) {
    auto cached = m_cache.find(statement->m_key);
    if (cached == m_cache.end() || cached.value() != statement) return false;
    statement->rewind();
    statement->m_inUse = false;
    statement = nullptr;
    return true;
  }
  // Only the very statement registered under the id goes; one of another connection
  // that happens to carry the same id is left alone.
  auto it = m_statements.find(statement->id());
  if (it == m_statements.end() || it.value() != statement) return false;
  m_statements.erase(it);
  delete statement;
  statement = nullptr;
  return true;
}

void CDBConnection::deleteStatements() {
  qDeleteAll(m_statements);
  m_statements.clear();
  qDeleteAll(m_cache);
  m_cache.clear();
}

void CDBConnection::finalizeStatements() {
  // Statements a caller forgot to release go; the cache stays, every statement of it
  // rewound (one still held is given up: it is finalised on its release).
  if (m_openResult == -1) return;
  qDeleteAll(m_statements);
  m_statements.clear();
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    if (it.value()->m_inUse) {
      it.value()->m_cached = false;
      it.value()->m_inUse = false;
      it.value()->rewind();
      m_statements.insert(it.value()->id(), it.value());
      it = m_cache.erase(it);
    } else {
      ++it;
    }
  }
}

void CDBConnection::shrinkMemory() {
  CDBStatementGuard statement(*this, cachedStatement("PRAGMA shrink_memory"));
  if (!statement) return;
  if (!statement->execute()) printf("Warning :: Failed to shrink memory");
}

bool CDBConnection::close() {
  if (m_openResult == -1) return true;
  deleteStatements();
  const int rc = sqlite3_close(m_handle);
  if (rc == SQLITE_BUSY) {
    printf("Warning :: Sqlite database at %s is busy. Please try again.\n", m_path.toUtf8().constData());
    return false;
  }
  if (rc == SQLITE_OK) {
    m_openResult = -1;
    m_handle = nullptr;
    return true;
  }
  printf("ERROR %d :: %s\n", rc, sqlite3_errmsg(m_handle));
  return false;
}

int CDBConnection::backup(const QString& targetPath) {
  if (targetPath.isEmpty()) return SQLITE_ERROR;
  // The copy holds the same credentials as the database: owner-only like it, also when
  // an earlier copy with a wider mode is overwritten.
  const QByteArray path = targetPath.toUtf8();
  createOwnerOnly(path);
  if (!path.startsWith(':')) ::chmod(path.constData(), 0600);
  sqlite3* target = nullptr;
  int result = sqlite3_open(path.constData(), &target);
  if (result == SQLITE_OK) {
    if (sqlite3_backup* copy = sqlite3_backup_init(target, "main", m_handle, "main")) {
      sqlite3_backup_step(copy, -1);
      sqlite3_backup_finish(copy);
    }
    result = sqlite3_errcode(target);
  }
  sqlite3_close(target);
  return result;
}

void CDBConnection::printMemoryStatistics() const {
  printf("SQLlite usage statistics\n");
  printf("---------------------------\n");
  for (int op = 0; op < 10; ++op) {
    int current = 0;
    int highest = 0;
    sqlite3_status(op, &current, &highest, 0);
    printf("%s :: pCurrent=%d , Max reached = %d\n", kMemoryLabels[op], current, highest);
  }
}

void CDBConnection::printDatabaseStatistics() const {
  if (m_openResult == -1) {
    printf("Database not yet initialized");
    return;
  }
  printf("Database usage statistics for file %s\n", m_path.toUtf8().constData());
  printf("-----------------------------------------\n");
  for (int op = 0; op < 10; ++op) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(m_handle, op, &current, &highest, 0);
    printf("%s :: pCurrent=%d , Max reached = %d\n", kDatabaseLabels[op], current, highest);
  }
}
