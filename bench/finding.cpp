// Deleting stored records with their children through the store against one
// hand-written transaction of DELETE ... IN statements over the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "global.h"
#include "hintentinheritor.h"
#include "testentityregistration.h"
#include "testhostroot.h"

namespace {

class CBenchItem : public CHIntentInheritor {
 public:
  CBenchItem() {
    setClassName("CBenchItem");
    setString("label", QString(""));
    enableActiveRecord();
  }
  CHIntent* clone() const override { return new CBenchItem(*this); }
  CHIntent* create() const override { return new CBenchItem(); }
};

class CBenchOwner : public CHIntentInheritor {
 public:
  CBenchOwner() {
    setClassName("CBenchOwner");
    setString("name", QString(""));
    CBenchItem item;
    setHIntent("item", &item, false);
    enableActiveRecord();
  }
  CHIntent* clone() const override { return new CBenchOwner(*this); }
  CHIntent* create() const override { return new CBenchOwner(); }
};

const quilltest::TestEntityRegistration<CBenchItem> g_item("CBenchItem");
const quilltest::TestEntityRegistration<CBenchOwner> g_owner("CBenchOwner");

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// n owners named "same", each with its item row and link row, in the store's layout.
void fill(const std::string& file, int n) {
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") ";
  exec(file,
       "BEGIN; DELETE FROM CBenchItem; DELETE FROM CBenchOwner; DELETE FROM CBenchOwner_polymorphic;"
       "DELETE FROM sqlite_sequence;" +
           rows +
           "INSERT INTO CBenchOwner (name_h_STRING, item_h_HINTENT, attachable_id_h_LONGLONG, "
           "attachable_type_h_STRING, created_at_h_STRING, update_at_h_STRING) SELECT 'same', 'CBenchItem', -1, '', '', "
           "'' FROM n;" +
           rows +
           "INSERT INTO CBenchItem (label_h_STRING, attachable_id_h_LONGLONG, attachable_type_h_STRING, "
           "created_at_h_STRING, update_at_h_STRING) SELECT 'item', i, 'CBenchOwner', '', '' FROM n;" +
           rows +
           "INSERT INTO CBenchOwner_polymorphic (parent_id, child_id, child_type, child_name) SELECT i, i, "
           "'CBenchItem', 'item' FROM n; COMMIT;");
}

void BM_DeleteWhereWithChildren(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double storeMs = 0, baselineMs = 0;
  qulonglong prepared = 0;
  for (auto _ : state) {
    quilltest::TestHostRoot root;
    CDBConnectionPool::instance().reset();
    if (CGlobal::startDatabase() != 0) state.SkipWithError("database start-up failed");
    const std::string file = root.path("/opt/quill/vital/quill.pdb");
    fill(file, n);
    const qulonglong before = CDBStatement::preparedCount();
    auto start = Clock::now();
    if (!CHIntent::deleteWhere("CBenchOwner", "name", "same")) state.SkipWithError("deleteWhere failed");
    const double ms = msSince(start);
    prepared += CDBStatement::preparedCount() - before;
    storeMs += ms;
    if (CHIntent::count("CBenchItem") != 0) state.SkipWithError("items left behind");

    fill(file, n);
    const std::string ids = "(SELECT h_id_h_LONGLONG FROM CBenchOwner WHERE name_h_STRING = 'same' ORDER BY "
                            "h_id_h_LONGLONG LIMIT 9999)";
    start = Clock::now();
    exec(file, "BEGIN IMMEDIATE; DELETE FROM CBenchItem WHERE h_id_h_LONGLONG IN (SELECT child_id FROM "
               "CBenchOwner_polymorphic WHERE parent_id IN " + ids + "); DELETE FROM CBenchOwner_polymorphic WHERE "
               "parent_id IN " + ids + "; DELETE FROM CBenchOwner WHERE h_id_h_LONGLONG IN " + ids + "; COMMIT;");
    baselineMs += msSince(start);
    state.SetIterationTime(ms / 1000.0);
    CDBConnectionPool::instance().reset();
  }
  state.counters["store_ms"] = storeMs / state.iterations();
  state.counters["baseline_ms"] = baselineMs / state.iterations();
  state.counters["ratio"] = baselineMs > 0 ? storeMs / baselineMs : 0;
  state.counters["statements_per_record"] = double(prepared) / state.iterations() / n;
}
BENCHMARK(BM_DeleteWhereWithChildren)->Arg(100)->Arg(1000)->Arg(9999)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
