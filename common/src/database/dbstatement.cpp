// One prepared SQLite statement: a single run of prepare, bind, step and column reads.
#include "dbstatement.h"

#include <sqlite3.h>

#include <QRandomGenerator>
#include <atomic>
#include <cstdio>

#include "dbconnection.h"
#include "processclock.h"

namespace {

// Other product processes hold the write lock for one short save at a time; waiting
// longer than this means one of them is stuck, and the caller must hear about it.
std::atomic<int> g_busyWaitLimitMs{30000};
// Raised once per prepare() call, before the outcome is known: retries under a lock do not add to
// it, and a text that fails to prepare still does.
std::atomic<qulonglong> g_preparedCount{0};

}  // namespace

CDBStatement::CDBStatement(const QString& sql, CDBConnection* connection)
    : m_sql(sql.toUtf8()), m_connection(connection) {}

// Has to run before the handle is closed: sqlite3_close answers SQLITE_BUSY while a statement
// still exists, so CDBConnection::close() deletes its statements first.
CDBStatement::~CDBStatement() {
  if (m_stmt) sqlite3_finalize(m_stmt);
}

int CDBStatement::busyWaitLimitMs() { return g_busyWaitLimitMs.load(); }
void CDBStatement::setBusyWaitLimitMs(int ms) { g_busyWaitLimitMs.store(ms); }
qulonglong CDBStatement::preparedCount() { return g_preparedCount.load(); }

// SQLite keeps one message per connection, that of the latest failed call, so it has to be read
// before another statement on the same handle replaces it.
const char* CDBStatement::connectionMessage() const {
  if (!m_connection || !m_connection->handle()) return "not an open database";
  return sqlite3_errmsg(m_connection->handle());
}

bool CDBStatement::prepare() {
  sqlite3* db = m_connection ? m_connection->handle() : nullptr;
  if (!db) {
    // A result other than SQLITE_OK makes every later bind and execute() refuse, so a statement
    // without a database fails there too.
    m_lastResult = SQLITE_MISUSE;
    return false;
  }
  ++g_preparedCount;
  // The byte count includes the terminating NUL, which spares SQLite a copy. Preparing
  // reads the schema, so it meets another process's lock (a fresh file being switched
  // to WAL, say) just as a step does, and waits for it the same bounded way.
  const int limit = busyWaitLimitMs();
  int waited = 0;
  for (;;) {
    m_lastResult = sqlite3_prepare_v2(db, m_sql.constData(), m_sql.size() + 1, &m_stmt, nullptr);
    // The limit is tested after the attempt, so even a limit of 0 tries once.
    if ((m_lastResult != SQLITE_BUSY && m_lastResult != SQLITE_LOCKED) || waited >= limit) break;
    // A random 0 to 249 ms keeps processes waiting for the same lock from retrying in step.
    const int pause = static_cast<int>(QRandomGenerator::global()->bounded(250));
    CProcessClock::sleepMilliseconds(pause);
    // Adds up the pauses asked for, not measured time. A pause of 0 counts as 1, so the loop must
    // end; with a limit of 30000, a last pause begun at 29999 can bring the sum to 30248.
    waited += pause > 0 ? pause : 1;
  }
  return m_lastResult == SQLITE_OK;
}

// Takes the first step only. True means it ran, with or without a row; columnCount() above 0 tells
// that a row is held. Once stepped, the result is SQLITE_ROW or SQLITE_DONE, so a second call
// fails until rewind().
bool CDBStatement::execute() {
  // The pointer is tested as well because SQLite prepares an empty or comment-only text
  // successfully but yields no statement.
  if (m_lastResult != SQLITE_OK || !m_stmt) {
    printf("Error while executing the statement  %d :: %s\n", m_lastResult, connectionMessage());
    return false;
  }
  m_lastResult = sqlite3_step(m_stmt);
  const int limit = busyWaitLimitMs();
  int waited = 0;
  while (m_lastResult == SQLITE_BUSY || m_lastResult == SQLITE_LOCKED) {
    if (waited >= limit) {
      printf(
          "Database %s is locked by another process; gave up after %d ms. Retry when the other Quill process "
          "has finished.\n",
          m_connection->path().toUtf8().constData(), waited);
      return false;
    }
    const int pause = static_cast<int>(QRandomGenerator::global()->bounded(250));
    CProcessClock::sleepMilliseconds(pause);
    waited += pause > 0 ? pause : 1;
    m_lastResult = sqlite3_step(m_stmt);
  }
  if (m_lastResult == SQLITE_ROW) {
    m_columnCount = sqlite3_data_count(m_stmt);
    return true;
  }
  if (m_lastResult == SQLITE_DONE || m_lastResult == SQLITE_OK) {
    m_columnCount = 0;
    return true;
  }
  m_columnCount = 0;
  printf("Error while executing the statement  %d :: %s\n", m_lastResult, connectionMessage());
  return false;
}

bool CDBStatement::next() {
  // After SQLITE_DONE another step would start the query over from its first row, so the end is
  // final until rewind().
  if (m_lastResult != SQLITE_OK && m_lastResult != SQLITE_ROW) return false;
  if (!m_stmt) return false;
  m_lastResult = sqlite3_step(m_stmt);
  if (m_lastResult == SQLITE_ROW) {
    m_columnCount = sqlite3_data_count(m_stmt);
    return true;
  }
  // The end of the rows and a failure both return false; lastResult() is SQLITE_DONE only for the
  // end. A lock met here is not waited out as in execute().
  m_columnCount = 0;
  if (m_lastResult == SQLITE_DONE) return false;
  printf("Failed getting the next row %d :: %s\n", m_lastResult, connectionMessage());
  return false;
}

bool CDBStatement::readable(int index) const {
  return m_stmt && m_lastResult == SQLITE_ROW && index >= 0 && index < m_columnCount;
}

int CDBStatement::columnCount() const { return m_columnCount; }

QString CDBStatement::columnName(int index) const {
  if (!readable(index)) return QString("");
  return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

int CDBStatement::columnType(int index) const {
  // SQLite's own type codes run from 1 to 5, with NULL as 5, so 0 can only mean unreadable.
  return readable(index) ? sqlite3_column_type(m_stmt, index) : 0;
}

// ok tells whether a row and column were there, not whether the value was a number: NULL gives 0
// with ok true. Larger values keep only their low 32 bits, so 4294967297 reads as 1.
int CDBStatement::columnInt(int index, bool& ok) const {
  ok = readable(index);
  return ok ? sqlite3_column_int(m_stmt, index) : 0;
}

qlonglong CDBStatement::columnInt64(int index, bool& ok) const {
  ok = readable(index);
  return ok ? static_cast<qlonglong>(sqlite3_column_int64(m_stmt, index)) : 0;
}

double CDBStatement::columnDouble(int index, bool& ok) const {
  ok = readable(index);
  return ok ? sqlite3_column_double(m_stmt, index) : 0.0;
}

QString CDBStatement::columnText(int index, bool& ok) const {
  ok = readable(index);
  if (!ok) return QString("");
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
  // Asked for after the text, because fetching the text may convert the value and change its
  // length.
  const int bytes = sqlite3_column_bytes(m_stmt, index);
  return text ? QString::fromUtf8(text, bytes) : QString("");
}

// The pointer belongs to SQLite and lasts only until the next step, rewind or release.
const char* CDBStatement::columnRawText(int index, int& bytes) const {
  bytes = 0;
  if (!readable(index)) return nullptr;
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
  bytes = sqlite3_column_bytes(m_stmt, index);
  return text ? text : "";
}

QByteArray CDBStatement::columnBlob(int index, bool& ok) const {
  ok = readable(index);
  if (!ok) return QByteArray();
  const char* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, index));
  const int bytes = sqlite3_column_bytes(m_stmt, index);
  return data ? QByteArray(data, bytes) : QByteArray("");
}

// Parameters count from 1, so 0 means not found. The name includes its prefix, as in ":id".
int CDBStatement::parameterIndex(const QString& name) const {
  if (m_lastResult != SQLITE_OK || !m_stmt) return 0;
  return sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
}

// A failed bind stays in m_lastResult, so callers may check only execute(): it refuses after any
// failure.
bool CDBStatement::bindInt(int index, int value) {
  if (m_lastResult != SQLITE_OK || !m_stmt) return false;
  m_lastResult = sqlite3_bind_int(m_stmt, index, value);
  return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindInt64(int index, qlonglong value) {
  if (m_lastResult != SQLITE_OK || !m_stmt) return false;
  m_lastResult = sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(value));
  return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindDouble(int index, double value) {
  if (m_lastResult != SQLITE_OK || !m_stmt) return false;
  m_lastResult = sqlite3_bind_double(m_stmt, index, value);
  return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindText(int index, const char* text, int bytes) {
  if (m_lastResult != SQLITE_OK || !m_stmt) return false;
  // An empty value is stored as empty text, never as NULL.
  m_lastResult = sqlite3_bind_text(m_stmt, index, text ? text : "", text ? bytes : 0, SQLITE_TRANSIENT);
  return m_lastResult == SQLITE_OK;
}

bool CDBStatement::bindBlob(int index, const void* data, int bytes) {
  if (m_lastResult != SQLITE_OK || !m_stmt) return false;
  // SQLite copies the bytes, so the caller's buffer may go at once. Null data binds NULL, unlike
  // bindText.
  m_lastResult = sqlite3_bind_blob(m_stmt, index, data, bytes, SQLITE_TRANSIENT);
  return m_lastResult == SQLITE_OK;
}

QString CDBStatement::errorMessage() const { return QString::fromUtf8(connectionMessage()); }

void CDBStatement::printError(const QString& label) const {
  printf("%s Error %d :: %s\n", label.toLatin1().constData(), m_lastResult, connectionMessage());
}

int CDBStatement::changes() const {
  return (m_connection && m_connection->handle()) ? sqlite3_changes(m_connection->handle()) : 0;
}

bool CDBStatement::rewind() {
  m_columnCount = 0;
  if (!m_stmt) return false;
  sqlite3_reset(m_stmt);
  // A reset alone keeps the bindings, and the next user of a cached statement would inherit the
  // old values.
  sqlite3_clear_bindings(m_stmt);
  m_lastResult = SQLITE_OK;
  return true;
}

const char* CDBStatement::rawColumnName(int index) const {
  // Uses the statement's column count, not the row's, so names are available before the first step
  // and when no row matches.
  if (!m_stmt || index < 0 || index >= sqlite3_column_count(m_stmt)) return "";
  const char* name = sqlite3_column_name(m_stmt, index);
  return name ? name : "";
}

void CDBStatement::reset() {
  m_sql.clear();
  m_stmt = nullptr;
  m_connection = nullptr;
  m_id = 0;
  m_lastResult = 0;
  m_columnCount = 0;
}
