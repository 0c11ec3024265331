// One prepared SQLite statement of the object store: prepared once, bound, stepped
// through and released by the connection that created it. A statement of the
// connection's cache is not finalised on release but rewound for its next use.
#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3_stmt;
class CDBConnection;

class CDBStatement {
 public:
  CDBStatement(const QString& sql, CDBConnection* connection);
  ~CDBStatement();
  CDBStatement(const CDBStatement&) = delete;
  CDBStatement& operator=(const CDBStatement&) = delete;

  [[nodiscard]] bool prepare();
  [[nodiscard]] bool execute();
  bool next();

  int columnCount() const;
  // The column's name as SQLite holds it (valid until the statement is prepared again).
  const char* rawColumnName(int index) const;
  QString columnName(int index) const;
  int columnType(int index) const;
  int columnInt(int index, bool& ok) const;
  qlonglong columnInt64(int index, bool& ok) const;
  double columnDouble(int index, bool& ok) const;
  QString columnText(int index, bool& ok) const;
  QByteArray columnBlob(int index, bool& ok) const;
  // The column's text as SQLite holds it, without a copy; null when it cannot be read.
  const char* columnRawText(int index, int& bytes) const;

  int parameterIndex(const QString& name) const;
  bool bindInt(int index, int value);
  bool bindInt64(int index, qlonglong value);
  bool bindDouble(int index, double value);
  bool bindText(int index, const char* text, int bytes);
  bool bindBlob(int index, const void* data, int bytes);

  int lastResult() const { return m_lastResult; }
  QString errorMessage() const;
  void printError(const QString& label) const;
  void reset();
  // Back to the state after prepare: the step is reset (ending any read it holds) and
  // every binding cleared. False when the statement was never prepared.
  bool rewind();
  bool isCached() const { return m_cached; }

  int id() const { return m_id; }
  void setId(int id) { m_id = id; }
  // Number of changed rows of the last INSERT, UPDATE or DELETE on the connection.
  int changes() const;

  // The longest a first step waits out other processes' locks before it gives up.
  static int busyWaitLimitMs();
  static void setBusyWaitLimitMs(int ms);
  // Statements prepared by this process so far (for the benchmarks).
  static qulonglong preparedCount();

 private:
  friend class CDBConnection;
  bool readable(int index) const;
  const char* connectionMessage() const;

  QByteArray m_sql;
  sqlite3_stmt* m_stmt = nullptr;
  CDBConnection* m_connection = nullptr;
  int m_id = 0;
  int m_lastResult = 0;
  int m_columnCount = 0;
  bool m_cached = false;
  QString m_key;  // the text it is cached under
  bool m_inUse = false;
};
