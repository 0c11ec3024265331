// One SQLite connection of the object store and the statements created on it.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

struct sqlite3;
class CDBStatement;

class CDBConnection {
 public:
  CDBConnection();
  explicit CDBConnection(const QString& path);
  virtual ~CDBConnection();
  CDBConnection(const CDBConnection&) = delete;
  CDBConnection& operator=(const CDBConnection&) = delete;

  void setPath(const QString& path) { m_path = path; }
  QString path() const { return m_path; }

  [[nodiscard]] bool open();
  bool isOpen() const { return m_openResult != -1; }
  sqlite3* handle() const { return m_handle; }
  // Whether a transaction is open on the handle.
  bool inTransaction() const;

  CDBStatement* createStatement(const QString& sql);
  // A statement of this connection's cache: prepared on first use of the text, then
  // reused; releasing it rewinds it (reset, bindings cleared). While it is in use a
  // second request for the same text gets a statement of its own.
  CDBStatement* cachedStatement(const QString& sql);
  bool releaseStatement(CDBStatement*& statement);
  // Finalises the cached statements not in use, as after a change of the schema.
  void clearStatementCache();
  int cachedStatementCount() const { return m_cache.size(); }
  void finalizeStatements();
  void shrinkMemory();
  bool close();
  [[nodiscard]] int backup(const QString& targetPath);

  void printMemoryStatistics() const;
  void printDatabaseStatistics() const;

 private:
  void deleteStatements();
  void clearCacheLocked();
  static const int kCacheLimit = 256;

  QString m_path;
  sqlite3* m_handle = nullptr;
  QHash<int, CDBStatement*> m_statements;
  QHash<QString, CDBStatement*> m_cache;
  int m_lastStatementId = 0;
  int m_openResult = -1;
  QMutex m_mutex;
};
