// The object store against hand-written sqlite3 code doing the same rows: saving and
// loading records with children, and the database start-up of a process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "global.h"
#include "hintentinheritor.h"
#include "testentityregistration.h"
#include "testhostroot.h"

namespace {

class CBenchChild : public CHIntentInheritor {
 public:
  CBenchChild() {
    setClassName("CBenchChild");
    setString("label", QString(""));
    setLongLong("size", qlonglong(0));
    enableActiveRecord();
  }
  CHIntent* clone() const override { return new CBenchChild(*this); }
  CHIntent* create() const override { return new CBenchChild(); }
};

class CBenchRecord : public CHIntentInheritor {
 public:
  CBenchRecord() {
    setClassName("CBenchRecord");
    setString("name", QString(""));
    setLongLong("count", qlonglong(0));
    setBool("enabled", false);
    CBenchChild child;
    setHIntent("child", &child, false);
    setHIntentList("children", HIntentList(), false);
    enableActiveRecord();
  }
  CHIntent* clone() const override { return new CBenchRecord(*this); }
  CHIntent* create() const override { return new CBenchRecord(); }
};

const quilltest::TestEntityRegistration<CBenchChild> g_child("CBenchChild");
const quilltest::TestEntityRegistration<CBenchRecord> g_record("CBenchRecord");

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One record with a child record and a child list of two: four rows and three links.
HSharedPtr makeRecord(int i) {
  HSharedPtr r(CHIntent::createObject("CBenchRecord", false));
  r->setString("name", QString("record%1").arg(i));
  r->setLongLong("count", qlonglong(i));
  HSharedPtr c(CHIntent::createObject("CBenchChild", false));
  c->setString("label", "child");
  r->setHIntent("child", c, true);
  for (int k = 0; k < 2; ++k) {
    c->setLongLong("size", qlonglong(k));
    r->appendToHIntentList("children", c, true);
  }
  return r;
}

// The same rows written by hand: one connection, the same pragmas, statements prepared
// once and reused, a transaction per record as the store has.
class Baseline {
 public:
  explicit Baseline(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    exec("PRAGMA journal_mode = WAL; PRAGMA cache_size = 10000;"
         "CREATE TABLE IF NOT EXISTS rec (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, count INTEGER, enabled TEXT);"
         "CREATE TABLE IF NOT EXISTS child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, label TEXT, size INTEGER);"
         "CREATE TABLE IF NOT EXISTS link (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER, child_id INTEGER,"
         " child_name TEXT); CREATE INDEX IF NOT EXISTS link_parent ON link (parent_id);");
    prepare(&m_insertRecord, "INSERT INTO rec (name, count, enabled) VALUES (?1, ?2, 'FALSE')");
    prepare(&m_insertChild, "INSERT INTO child (parent, label, size) VALUES (?1, ?2, ?3)");
    prepare(&m_insertLink, "INSERT INTO link (parent_id, child_id, child_name) VALUES (?1, ?2, ?3)");
    prepare(&m_selectRecords, "SELECT id, name, count, enabled FROM rec");
    prepare(&m_selectChildren,
            "SELECT c.id, c.label, c.size, l.child_name FROM link l JOIN child c ON c.id = l.child_id WHERE l.parent_id = ?1");
  }
  ~Baseline() {
    for (sqlite3_stmt* s : {m_insertRecord, m_insertChild, m_insertLink, m_selectRecords, m_selectChildren})
      sqlite3_finalize(s);
    sqlite3_close(m_db);
  }
  void save(int i) {
    exec("BEGIN IMMEDIATE");
    const std::string name = "record" + std::to_string(i);
    sqlite3_bind_text(m_insertRecord, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(m_insertRecord, 2, i);
    step(m_insertRecord);
    const sqlite3_int64 parent = sqlite3_last_insert_rowid(m_db);
    for (int k = 0; k < 3; ++k) {
      sqlite3_bind_int64(m_insertChild, 1, parent);
      sqlite3_bind_text(m_insertChild, 2, "child", -1, SQLITE_STATIC);
      sqlite3_bind_int64(m_insertChild, 3, k);
      step(m_insertChild);
      sqlite3_bind_int64(m_insertLink, 1, parent);
      sqlite3_bind_int64(m_insertLink, 2, sqlite3_last_insert_rowid(m_db));
      sqlite3_bind_text(m_insertLink, 3, k == 0 ? "child" : "children", -1, SQLITE_STATIC);
      step(m_insertLink);
    }
    exec("COMMIT");
  }
  int loadAll() {
    int loaded = 0;
    while (sqlite3_step(m_selectRecords) == SQLITE_ROW) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(m_selectRecords, 1));
      benchmark::DoNotOptimize(name);
      sqlite3_bind_int64(m_selectChildren, 1, sqlite3_column_int64(m_selectRecords, 0));
      while (sqlite3_step(m_selectChildren) == SQLITE_ROW) {
        std::string label = reinterpret_cast<const char*>(sqlite3_column_text(m_selectChildren, 1));
        benchmark::DoNotOptimize(label);
      }
      sqlite3_reset(m_selectChildren);
      ++loaded;
    }
    sqlite3_reset(m_selectRecords);
    return loaded;
  }

 private:
  void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
  void prepare(sqlite3_stmt** s, const char* sql) { sqlite3_prepare_v2(m_db, sql, -1, s, nullptr); }
  static void step(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_insertRecord = nullptr;
  sqlite3_stmt* m_insertChild = nullptr;
  sqlite3_stmt* m_insertLink = nullptr;
  sqlite3_stmt* m_selectRecords = nullptr;
  sqlite3_stmt* m_selectChildren = nullptr;
};

void BM_SaveRecords(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double storeMs = 0, baselineMs = 0;
  qulonglong prepared = 0;
  for (auto _ : state) {
    quilltest::TestHostRoot root;
    CDBConnectionPool::instance().reset();
    if (CGlobal::startDatabase() != 0) state.SkipWithError("database start-up failed");
    Baseline baseline(root.path("/tmp/baseline.db"));
    const qulonglong before = CDBStatement::preparedCount();
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (makeRecord(i)->insert(-1, "") == 0) state.SkipWithError("insert failed");
    }
    const double ms = msSince(start);
    prepared += CDBStatement::preparedCount() - before;
    storeMs += ms;
    start = Clock::now();
    for (int i = 0; i < n; ++i) baseline.save(i);
    baselineMs += msSince(start);
    state.SetIterationTime(ms / 1000.0);
    CDBConnectionPool::instance().reset();
  }
  state.counters["store_ms_per_record"] = storeMs / state.iterations() / n;
  state.counters["baseline_ms_per_record"] = baselineMs / state.iterations() / n;
  state.counters["ratio"] = baselineMs > 0 ? storeMs / baselineMs : 0;
  state.counters["statements_per_record"] = double(prepared) / state.iterations() / n;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SaveRecords)->Arg(1)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadRecords(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  quilltest::TestHostRoot root;
  CDBConnectionPool::instance().reset();
  CGlobal::startDatabase();
  Baseline baseline(root.path("/tmp/baseline.db"));
  for (int i = 0; i < n; ++i) {
    if (makeRecord(i)->insert(-1, "") == 0) {
      state.SkipWithError("insert failed");
      return;
    }
    baseline.save(i);
  }
  const HSharedPtr prototype = CHIntent::registeredPrototype("CBenchRecord");
  const CIdQuery all = prototype->sqlSelectIdsByAttribute("enabled", "FALSE", 0, -1, "h_id", true, false);
  double storeMs = 0, baselineMs = 0;
  qulonglong prepared = 0;
  for (auto _ : state) {
    const qulonglong before = CDBStatement::preparedCount();
    auto start = Clock::now();
    bool ok = false;
    const HIntentList list = CHIntent::loadList(all, "CBenchRecord", ok);
    const double ms = msSince(start);
    if (!ok || list.size() != n) state.SkipWithError("load failed");
    prepared += CDBStatement::preparedCount() - before;
    storeMs += ms;
    start = Clock::now();
    if (baseline.loadAll() != n) state.SkipWithError("baseline load failed");
    baselineMs += msSince(start);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["store_ms_per_record"] = storeMs / state.iterations() / n;
  state.counters["baseline_ms_per_record"] = baselineMs / state.iterations() / n;
  state.counters["ratio"] = baselineMs > 0 ? storeMs / baselineMs : 0;
  state.counters["statements_per_record"] = double(prepared) / state.iterations() / n;
  CDBConnectionPool::instance().reset();
}
BENCHMARK(BM_LoadRecords)->Arg(1)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Wall time of a child process that runs fn and exits.
template <typename Fn>
double forkAndWait(Fn fn) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return msSince(start);
}

void BM_DatabaseStartUp(benchmark::State& state) {
  quilltest::TestHostRoot root;
  CDBConnectionPool::instance().reset();
  CGlobal::startDatabase();  // the tables exist, as on every start but the first
  CDBConnectionPool::instance().reset();
  double startMs = 0, emptyMs = 0;
  for (auto _ : state) {
    const double ms = forkAndWait([] { return CGlobal::startDatabase(); });
    startMs += ms;
    emptyMs += forkAndWait([] { return 0; });
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["startup_ms"] = startMs / state.iterations();
  state.counters["empty_process_ms"] = emptyMs / state.iterations();
}
BENCHMARK(BM_DatabaseStartUp)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
