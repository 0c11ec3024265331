// The object store against hand-written sqlite3 code doing the same statements on the
// same file: saving records with children, loading them all, finding them by a
// condition, at 1k, 10k and 100k records; and the database start-up of a process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dbconnectionpool.h"
#include "global.h"
#include "hintentinheritor.h"
#include "interleaved.h"
#include "storebaseline.h"
#include "testentityregistration.h"
#include "testhostroot.h"

namespace {

// The save, load and find benchmarks each build a Filled, open its database file again through
// Baselines, and hand storebaseline::compare two timed lambdas: one drives the CHIntent calls, the
// other a Baseline chosen by cache setting. Both sides work on the same tables, so the two record
// classes, makeRecord and the SQL text in Baseline must agree on columns, rows and links. The
// database has to be started before Baselines is built, because the statements are compiled
// against existing tables. The connection pool is one instance for the whole process and is reset
// around each database. The start-up benchmark stands apart and measures in forked children.
class CBenchChild : public CHIntentInheritor {
 public:
  CBenchChild() {
    setClassName("CBenchChild");
    setString("label", QString(""));
    setLongLong("size", qlonglong(0));
    enableActiveRecord();
  }
  // clone carries the current attribute values over through the copy constructor, while create
  // begins again from the constructor's defaults.
  CHIntent* clone() const override { return new CBenchChild(*this); }
  CHIntent* create() const override { return new CBenchChild(); }
};

// The attribute names and setter kinds return as column names in Baseline's SQL: "count", set with
// setLongLong, is count_h_LONGLONG there. An attribute added, renamed or given another type here
// needs the same change in the INSERT texts, in readRecords and in Plain, or the two sides stop
// doing equal work.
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

// These objects are constructed before main, so both classes are registered by the time a
// benchmark starts a database or creates a record by name. The names must match the setClassName
// strings and the table names in Baseline.
const quilltest::TestEntityRegistration<CBenchChild> g_child("CBenchChild");
const quilltest::TestEntityRegistration<CBenchRecord> g_record("CBenchRecord");

// Saves split their records over this many batches; loads and finds repeat whole ones,
// more of them, as a load of 100k records is long and its rounds scatter more.
const int kBatches = 6;
const int kReadBatches = 10;

// One record with a child record and a child list of two: four rows and three links.
HSharedPtr makeRecord(int i) {
  // The values are mirrored by Baseline::save: the single child has size 0, the two list children
  // have sizes 0 and 1. For i = 7 the record is "record7" with count 7, and since counts follow i
  // without gaps, a range of counts selects a known number of records.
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

// What the baseline reads a record into: every column of its row, as the store's record
// holds every attribute of its row.
using storebaseline::StampColumns;
using storebaseline::Stamped;

struct PlainChild : Stamped {
  long long id = 0;
  std::string label;
  long long size = 0;
};
struct Plain : Stamped {
  long long id = 0;
  std::string name;
  long long count = 0;
  bool enabled = false;
  // The two type fields take the text of the child_h_HINTENT and children_h_HINTENTLIST columns,
  // which hold the child's class name and not an id. Which child rows belong to the record is told
  // by the link table.
  std::string childType;
  std::string childrenType;
  PlainChild child;
  std::vector<PlainChild> children;
};

// The store's statements written by hand on the store's own tables: one connection, the
// store's pragmas, every statement prepared once and reused, rows read into plain
// structs. A save is BEGIN, the record's INSERT, "SELECT last_insert_rowid()", each
// child's INSERT, its id read back and its link row, COMMIT. A load or find is what the
// store runs: the records' rows with one statement, their link rows with one, all their
// children's rows with one (the ids bound as one JSON array). Each operation ends as
// the cache says: with the pool's "PRAGMA shrink_memory", or keeping the page cache.
class Baseline {
 public:
  // The file must already hold the tables. A statement that fails to compile stays null, and
  // stepping a null statement does nothing but return an error code, so a wrong column name does
  // not stop the constructor.
  Baseline(const std::string& file, storebaseline::Cache cache) : m_cache(cache) {
    sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    sqlite3_exec(m_db, "PRAGMA cache_size = 10000", nullptr, nullptr, nullptr);
    // IMMEDIATE takes the write lock at BEGIN instead of at the first INSERT; the store's own
    // connections are open on the same file.
    m_begin = prepare("BEGIN IMMEDIATE");
    m_commit = prepare("COMMIT");
    // The -1 and the empty string are the values the benchmarks pass to the store's insert for a
    // record without a parent. One bound stamp, ?3, fills both time columns.
    m_insertRecord = prepare(
        "INSERT INTO CBenchRecord (name_h_STRING, count_h_LONGLONG, enabled_h_BOOL, child_h_HINTENT, "
        "children_h_HINTENTLIST, attachable_id_h_LONGLONG, attachable_type_h_STRING, created_at_h_STRING, "
        "update_at_h_STRING) VALUES (?1, ?2, 'FALSE', 'CBenchChild', 'CBenchChild', -1, '', ?3, ?3)");
    m_insertChild = prepare(
        "INSERT INTO CBenchChild (label_h_STRING, size_h_LONGLONG, attachable_id_h_LONGLONG, "
        "attachable_type_h_STRING, created_at_h_STRING, update_at_h_STRING) VALUES (?1, ?2, ?3, "
        "'CBenchRecord', ?4, "
        "?4)");
    m_insertLink = prepare(
        "INSERT INTO CBenchRecord_polymorphic (parent_id,child_id,child_type,child_name) "
        "VALUES(?1,?2,'CBenchChild',?3)");
    // A negative LIMIT means no limit in SQLite. The ordering by id makes the last element the
    // record saved last, as in the store's call, which sorts by "h_id".
    m_selectAll = prepare("SELECT * FROM CBenchRecord  ORDER BY h_id_h_LONGLONG ASC LIMIT -1");
    m_selectRange = prepare(
        "SELECT * FROM CBenchRecord WHERE count_h_LONGLONG >= ?1 AND count_h_LONGLONG < ?2  ORDER BY "
        "h_id_h_LONGLONG ASC LIMIT -1 ");
    m_children.reset(new storebaseline::ChildLevel(m_db, "CBenchRecord", "CBenchChild"));
    m_lastId = prepare("SELECT last_insert_rowid()");
    m_shrink = prepare("PRAGMA shrink_memory");
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements, so they all
  // go first. m_children was built on this connection and is reset by hand, because its own
  // destructor would run only after this body, with m_db already closed. Finalizing a null
  // statement is harmless.
  ~Baseline() {
    m_children.reset();
    for (sqlite3_stmt* s : {m_begin, m_commit, m_insertRecord, m_insertChild, m_insertLink, m_selectAll,
                            m_selectRange, m_lastId, m_shrink})
      sqlite3_finalize(s);
    sqlite3_close(m_db);
  }
  // A copy would finalize the same statements and close the same connection a second time.
  Baseline(const Baseline&) = delete;
  Baseline& operator=(const Baseline&) = delete;

  void save(int i) {
    // time() counts whole seconds, so the millisecond part of the stamp is the fixed text 000.
    char stamp[64];
    const time_t now = time(nullptr);
    strftime(stamp, sizeof stamp, "%b-%d-%Y %H:%M:%S:000", localtime(&now));
    step(m_begin);
    const std::string name = "record" + std::to_string(i);
    sqlite3_bind_text(m_insertRecord, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(m_insertRecord, 2, i);
    sqlite3_bind_text(m_insertRecord, 3, stamp, -1, SQLITE_TRANSIENT);
    step(m_insertRecord);
    // The record's id must be read before the first child is inserted, since each later INSERT on
    // this connection replaces the last row id.
    const sqlite3_int64 parent = lastId();
    // Pass 0 writes the single child, passes 1 and 2 the list. The sizes come out as 0, 0 and 1,
    // the same as in makeRecord, and the link's child_name tells the two members apart.
    for (int k = 0; k < 3; ++k) {
      sqlite3_bind_text(m_insertChild, 1, "child", -1, SQLITE_STATIC);
      sqlite3_bind_int64(m_insertChild, 2, k == 0 ? 0 : k - 1);
      sqlite3_bind_int64(m_insertChild, 3, parent);
      sqlite3_bind_text(m_insertChild, 4, stamp, -1, SQLITE_TRANSIENT);
      step(m_insertChild);
      sqlite3_bind_int64(m_insertLink, 1, parent);
      // lastId() is the child's id here because nothing has been inserted since the child's row;
      // running the link INSERT first would make it the link's own row id.
      sqlite3_bind_int64(m_insertLink, 2, lastId());
      sqlite3_bind_text(m_insertLink, 3, k == 0 ? "child" : "children", -1, SQLITE_STATIC);
      step(m_insertLink);
    }
    step(m_commit);
    storebaseline::endOperation(m_shrink, m_cache);
  }

  std::vector<Plain> loadAll() {
    std::vector<Plain> records = readRecords(m_selectAll);
    storebaseline::endOperation(m_shrink, m_cache);
    return records;
  }
  std::vector<Plain> findRange(long long from, long long to) {
    sqlite3_bind_int64(m_selectRange, 1, from);
    sqlite3_bind_int64(m_selectRange, 2, to);
    std::vector<Plain> records = readRecords(m_selectRange);
    storebaseline::endOperation(m_shrink, m_cache);
    return records;
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
    return s;
  }
  // The column is read before the reset, which ends the row's validity. The reset also lets the
  // next call run the SELECT afresh.
  sqlite3_int64 lastId() {
    sqlite3_step(m_lastId);
    const sqlite3_int64 id = sqlite3_column_int64(m_lastId, 0);
    sqlite3_reset(m_lastId);
    return id;
  }
  // For statements whose rows nobody reads. Clearing the bindings sets every parameter back to
  // NULL, so a caller has to bind all of them again before each step.
  static void step(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  // Works in two passes: first all record rows, then all their children in one read. The caller
  // binds any parameters beforehand; they are cleared here once the rows are read.
  std::vector<Plain> readRecords(sqlite3_stmt* records) {
    std::vector<Plain> out;
    std::vector<long long> ids;
    const int id = storebaseline::columnIndex(records, "h_id_h_LONGLONG");
    const int name = storebaseline::columnIndex(records, "name_h_STRING");
    const int count = storebaseline::columnIndex(records, "count_h_LONGLONG");
    const int enabled = storebaseline::columnIndex(records, "enabled_h_BOOL");
    const int child = storebaseline::columnIndex(records, "child_h_HINTENT");
    const int children = storebaseline::columnIndex(records, "children_h_HINTENTLIST");
    const StampColumns stamps(records);
    while (sqlite3_step(records) == SQLITE_ROW) {
      Plain p;
      p.id = sqlite3_column_int64(records, id);
      p.name = storebaseline::columnText(records, name);
      p.count = sqlite3_column_int64(records, count);
      p.enabled = storebaseline::columnText(records, enabled) == "TRUE";
      p.childType = storebaseline::columnText(records, child);
      p.childrenType = storebaseline::columnText(records, children);
      stamps.read(records, p);
      // ids and out grow together, so ids[i] is the id of out[i]. The child callback relies on
      // this when it uses its parent position as an index into out.
      ids.push_back(p.id);
      out.push_back(std::move(p));
    }
    sqlite3_reset(records);
    sqlite3_clear_bindings(records);
    // Column positions are looked up once, ahead of the rows, so the callback does no search by
    // name for each child.
    sqlite3_stmt* rows = m_children->rows();
    const int childId = storebaseline::columnIndex(rows, "h_id_h_LONGLONG");
    const int label = storebaseline::columnIndex(rows, "label_h_STRING");
    const int size = storebaseline::columnIndex(rows, "size_h_LONGLONG");
    const StampColumns childStamps(rows);
    m_children->read(ids, [&](size_t parent, const std::string& member, sqlite3_stmt* row) {
      PlainChild c;
      c.id = sqlite3_column_int64(row, childId);
      c.label = storebaseline::columnText(row, label);
      c.size = sqlite3_column_int64(row, size);
      childStamps.read(row, c);
      if (member == "child")
        out[parent].child = std::move(c);
      else
        out[parent].children.push_back(std::move(c));
    });
    return out;
  }

  storebaseline::Cache m_cache;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_begin = nullptr;
  sqlite3_stmt* m_commit = nullptr;
  sqlite3_stmt* m_insertRecord = nullptr;
  sqlite3_stmt* m_insertChild = nullptr;
  sqlite3_stmt* m_insertLink = nullptr;
  sqlite3_stmt* m_selectAll = nullptr;
  sqlite3_stmt* m_selectRange = nullptr;
  std::unique_ptr<storebaseline::ChildLevel> m_children;
  sqlite3_stmt* m_lastId = nullptr;
  sqlite3_stmt* m_shrink = nullptr;
};

using Baselines = storebaseline::Baselines<Baseline>;

// A fresh product database with n records saved by the store.
struct Filled {
  // root is a member and so exists before this body runs, which startDatabase needs. Filling stops
  // at the first insert that does not return a positive value, and ok then stays false.
  explicit Filled(int n) {
    CDBConnectionPool::instance().reset();
    ok = CGlobal::startDatabase() == 0;
    for (int i = 0; ok && i < n; ++i) ok = makeRecord(i)->insert(-1, "") > 0;
  }
  // The pool is reset while root still exists, since members are destroyed only after this body.
  ~Filled() { CDBConnectionPool::instance().reset(); }
  std::string file() const { return root.path("/opt/quill/vital/quill.pdb"); }
  quilltest::TestHostRoot root;
  bool ok = false;
};

void BM_Save(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Built inside the loop, so that each iteration starts from empty tables; within one iteration
    // the store and the baselines add to the same ones.
    Filled db(0);
    if (!db.ok) state.SkipWithError("database start-up failed");
    Baselines baselines(db.file());
    // The division drops the remainder: 1000 records give 166 per batch, so 6 batches save 996.
    // The totals passed to compare are computed from perBatch for that reason.
    const int perBatch = n / kBatches;
    bool saved = true;
    storebaseline::compare(
        state, kBatches,
        [&](int b) {
          // The records are built before the clock starts: only the saves are timed.
          std::vector<HSharedPtr> records;
          for (int i = 0; i < perBatch; ++i) records.push_back(makeRecord(b * perBatch + i));
          return quillbench::Timed([&] {
            // After one failed insert the && skips all further ones, and the flag is reported once
            // compare returns.
            for (const HSharedPtr& record : records) saved = saved && record->insert(-1, "") > 0;
          });
        },
        [&](int b, storebaseline::Cache cache) {
          return quillbench::Timed([&] {
            for (int i = 0; i < perBatch; ++i) baselines[cache].save(b * perBatch + i);
          });
        },
        double(perBatch) * kBatches, double(perBatch) * kBatches);
    if (!saved) state.SkipWithError("save failed");
  }
}

void BM_Load(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Filled db(n);
  if (!db.ok) state.SkipWithError("fill failed");
  // Declared after db, so the baselines' connections are closed before Filled resets the pool and
  // removes its root.
  Baselines baselines(db.file());
  for (auto _ : state) {
    bool loaded = true;
    storebaseline::compare(
        state, kReadBatches,
        [&](int) {
          return quillbench::Timed([&] {
            bool ok = false;
            // The list lives inside the timed lambda, so releasing the loaded objects counts as
            // part of the load; the baseline's vector is treated alike.
            const HIntentList list = CHIntent::findAllRecords("CBenchRecord", ok, 0, -1, "h_id", true);
            // The size is compared before last() is called, so an empty result never reaches it.
            // Asking for two children shows that the lists were loaded along with the records.
            loaded = loaded && ok && list.size() == n && list.last()->listSize("children") == 2;
          });
        },
        [&](int, storebaseline::Cache cache) {
          return quillbench::Timed([&] {
            const std::vector<Plain> records = baselines[cache].loadAll();
            loaded = loaded && records.size() == size_t(n) && records.back().children.size() == 2;
          });
        },
        double(n) * kReadBatches, kReadBatches);
    if (!loaded) state.SkipWithError("load failed");
  }
}

void BM_FindByCondition(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Record i has count i, so a range of `hits` consecutive counts matches exactly that many
  // records: 10 of 1000.
  const int hits = n / 100;
  const int finds = 10;
  Filled db(n);
  if (!db.ok) state.SkipWithError("fill failed");
  Baselines baselines(db.file());
  for (auto _ : state) {
    bool found = true;
    storebaseline::compare(
        state, kReadBatches,
        [&](int b) {
          return quillbench::Timed([&] {
            for (int f = 0; f < finds; ++f) {
              // The remainder keeps from + hits below n, so that every range is full. With n =
              // 1000 and hits = 10, b = 9 and f = 8 give 980, the range 980 to 989; f = 9 gives
              // 990 % 990 = 0 and starts over. The baseline uses the same formula and so looks for
              // the same ranges.
              const long long from = (long long)(b * finds + f) * hits % (n - hits);
              const QString condition = QString("count >= {%1} AND count < {%2}").arg(from).arg(from + hits);
              bool ok = false;
              const HIntentList list =
                  CHIntent::findAllByCondition("CBenchRecord", ok, condition, 0, -1, "h_id", true);
              found = found && ok && list.size() == hits;
            }
          });
        },
        [&](int b, storebaseline::Cache cache) {
          return quillbench::Timed([&] {
            for (int f = 0; f < finds; ++f) {
              const long long from = (long long)(b * finds + f) * hits % (n - hits);
              found = found && baselines[cache].findRange(from, from + hits).size() == size_t(hits);
            }
          });
        },
        double(hits) * finds * kReadBatches, double(finds) * kReadBatches);
    if (!found) state.SkipWithError("find failed");
  }
}

// One iteration is enough, as the repetition lies in the batches handed to compare.
BENCHMARK(BM_Save)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Load)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FindByCondition)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Wall time of a child process that runs fn and exits.
template <typename Fn>
double forkAndWait(Fn fn) {
  // The time covers the fork, fn, the exit and the wait; the factor 1000 turns Timed's seconds
  // into milliseconds.
  return quillbench::Timed([&] {
           const pid_t pid = fork();
           // _exit ends the child without running exit handlers or flushing stdio buffers copied
           // from the parent, which would otherwise print the benchmark's pending output twice.
           if (pid == 0) _exit(fn());
           int status = 0;
           waitpid(pid, &status, 0);
         }) *
         1000.0;
}

void BM_DatabaseStartUp(benchmark::State& state) {
  quilltest::TestHostRoot root;
  CDBConnectionPool::instance().reset();
  CGlobal::startDatabase();  // the tables exist, as on every start but the first
  // This must come before the forks: a child inherits whatever the parent's pool holds, and SQLite
  // forbids using a connection across a fork.
  CDBConnectionPool::instance().reset();
  double startMs = 0, emptyMs = 0;
  for (auto _ : state) {
    const double ms = forkAndWait([] { return CGlobal::startDatabase(); });
    startMs += ms;
    // A child that does nothing shows how much of startup_ms is the cost of the process itself. It
    // is reported beside the start-up time, not subtracted from it.
    emptyMs += forkAndWait([] { return 0; });
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["startup_ms"] = startMs / state.iterations();
  state.counters["empty_process_ms"] = emptyMs / state.iterations();
}
BENCHMARK(BM_DatabaseStartUp)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
