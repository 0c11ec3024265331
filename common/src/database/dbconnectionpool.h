// The process-wide pool of SQLite connections to the object store's database file.
#pragma once

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

class CDBConnection;

class CDBConnectionPool {
 public:
  static CDBConnectionPool& instance();

  // Points the pool at a database file and checks its set-up (WAL journal, cache
  // size); false when the file cannot be opened or set up.
  [[nodiscard]] bool open(const QString& path);
  QSharedPointer<CDBConnection> acquire();
  void release(const QSharedPointer<CDBConnection>& connection, bool discard);
  void reset();
  // Drops the cached statements of the connections waiting for reuse, after the store
  // changed the schema (a dropped or re-created table, say).
  void clearStatementCaches();

  QString path() const { return m_path; }

  CDBConnectionPool();
  virtual ~CDBConnectionPool();
  CDBConnectionPool(const CDBConnectionPool&) = delete;
  CDBConnectionPool& operator=(const CDBConnectionPool&) = delete;

 private:
  [[nodiscard]] bool initDatabase();

  QString m_path;
  QList<QSharedPointer<CDBConnection>> m_free;
  QMutex m_mutex;
};
