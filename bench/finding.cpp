// Finding stored records with their children through the store's finders against
// hand-written sqlite3 code doing the same lookups on the same file, at 1k, 10k and 100k
// records: a group of ten by an attribute value, and one record by its unique name.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// The child record of the benchmark, with a single text attribute. The name given to setClassName,
// the one registered below and the table name in fill have to agree, since rows are written by SQL
// here and read back through the store.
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

// The parent record: a unique name, a group to search by and one nested CBenchItem. The attribute
// names reappear as column names in fill and in the baseline's queries (grp as grp_h_STRING), so a
// renamed attribute has to change there too.
class CBenchOwner : public CHIntentInheritor {
 public:
  CBenchOwner() {
    setClassName("CBenchOwner");
    setString("name", QString(""));
    setString("grp", QString(""));
    CBenchItem item;
    setHIntent("item", &item, false);
    enableActiveRecord();
  }
  CHIntent* clone() const override { return new CBenchOwner(*this); }
  CHIntent* create() const override { return new CBenchOwner(); }
};

const quilltest::TestEntityRegistration<CBenchItem> g_item("CBenchItem");
const quilltest::TestEntityRegistration<CBenchOwner> g_owner("CBenchOwner");

// kGroup has to match the divisor 10 written into fill's SQL, because the group benchmark checks
// that each find returns exactly this many owners.
const int kBatches = 6;
const int kGroup = 10;

void exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// n owners "owner<i>" in groups "g<i / 10>", each with its item row and link row, in the
// store's layout, written in one statement each.
void fill(sqlite3* db, int n) {
  // Counts i from 1 to n. A WITH clause serves only the statement it precedes, so the text is put
  // before each of the three INSERTs.
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") ";
  // No ids are given: the link and item rows use i as the owner's and the item's id, which relies
  // on empty tables numbering their rows from 1. One transaction spares a commit per statement.
  // Integer division leaves the end groups short: with n = 1000, g0 holds owners 1 to 9, g1 holds
  // 10 to 19 and g100 only owner 1000.
  exec(db,
       "BEGIN;" + rows +
           "INSERT INTO CBenchOwner (name_h_STRING, grp_h_STRING, item_h_HINTENT, attachable_id_h_LONGLONG, "
           "attachable_type_h_STRING, created_at_h_STRING, update_at_h_STRING) SELECT 'owner' || i, 'g' || "
           "(i / 10), 'CBenchItem', -1, '', '', '' FROM n;" +
           rows +
           "INSERT INTO CBenchItem (label_h_STRING, attachable_id_h_LONGLONG, attachable_type_h_STRING, "
           "created_at_h_STRING, update_at_h_STRING) SELECT 'item', i, 'CBenchOwner', '', '' FROM n;" +
           rows +
           "INSERT INTO CBenchOwner_polymorphic (parent_id, child_id, child_type, child_name) SELECT i, i, "
           "'CBenchItem', 'item' FROM n; COMMIT;");
}

// What the baseline reads a record into: every column of its rows, as the store's
// records hold every attribute.
struct PlainItem : storebaseline::Stamped {
  long long id = 0;
  std::string label;
};
struct Plain : storebaseline::Stamped {
  long long id = 0;
  std::string name;
  std::string group;
  std::string itemType;
  // Filled in a second pass, once all owner rows of the lookup have been read.
  std::vector<PlainItem> items;
};

// The same lookups by hand, with the store's statements: prepared once, the owners' rows
// with one statement, their link rows with one and their items' rows with one, read by
// column name into structs; each lookup ends as the cache says (the pool's "PRAGMA
// shrink_memory", or the page cache kept).
class Baseline {
 public:
  // Opens without SQLITE_OPEN_CREATE and prepares against existing tables, so the database must
  // have been started first. The cache size is a setting of the connection, hence set here as well
  // as in Filled.
  Baseline(const std::string& file, storebaseline::Cache cache) : m_cache(cache) {
    sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    exec(m_db, "PRAGMA cache_size = 10000");
    sqlite3_prepare_v2(
        m_db, "SELECT * FROM CBenchOwner WHERE grp_h_STRING = ?1 ORDER BY h_id_h_LONGLONG ASC LIMIT -1 ", -1,
        &m_byGroup, nullptr);
    sqlite3_prepare_v2(
        m_db, "SELECT * FROM CBenchOwner WHERE name_h_STRING = ?1 ORDER BY h_id_h_LONGLONG ASC LIMIT 1 ", -1,
        &m_byName, nullptr);
    m_items.reset(new storebaseline::ChildLevel(m_db, "CBenchOwner", "CBenchItem"));
    sqlite3_prepare_v2(m_db, "PRAGMA shrink_memory", -1, &m_shrink, nullptr);
  }
  // The child level works with statements of this connection, so it goes before the close:
  // sqlite3_close answers SQLITE_BUSY while a statement is still open. Finalizing a null statement
  // does nothing.
  ~Baseline() {
    m_items.reset();
    for (sqlite3_stmt* s : {m_byGroup, m_byName, m_shrink}) sqlite3_finalize(s);
    sqlite3_close(m_db);
  }
  Baseline(const Baseline&) = delete;
  Baseline& operator=(const Baseline&) = delete;
  size_t byGroup(const std::string& group) { return run(m_byGroup, group).size(); }
  size_t byName(const std::string& name) { return run(m_byName, name).size(); }

 private:
  // Reads the owners first, then the items of all of them together, instead of one item query per
  // owner. Column positions are looked up once per call, not once per row.
  std::vector<Plain> run(sqlite3_stmt* s, const std::string& value) {
    std::vector<Plain> out;
    std::vector<long long> ids;
    sqlite3_bind_text(s, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    const int id = storebaseline::columnIndex(s, "h_id_h_LONGLONG");
    const int name = storebaseline::columnIndex(s, "name_h_STRING");
    const int group = storebaseline::columnIndex(s, "grp_h_STRING");
    const int item = storebaseline::columnIndex(s, "item_h_HINTENT");
    const storebaseline::StampColumns stamps(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Plain p;
      p.id = sqlite3_column_int64(s, id);
      p.name = storebaseline::columnText(s, name);
      p.group = storebaseline::columnText(s, group);
      p.itemType = storebaseline::columnText(s, item);
      stamps.read(s, p);
      // ids and out grow in step, so a position in one is the same owner in the other.
      ids.push_back(p.id);
      out.push_back(std::move(p));
    }
    // The statement is reused by the next lookup, so it must be reset before a new value can be
    // bound.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    sqlite3_stmt* rows = m_items->rows();
    const int itemId = storebaseline::columnIndex(rows, "h_id_h_LONGLONG");
    const int label = storebaseline::columnIndex(rows, "label_h_STRING");
    const storebaseline::StampColumns itemStamps(rows);
    // parent is a position in ids, not a row id: for group g1, ids starts with 10, and the item of
    // owner 10 goes to out[0].
    m_items->read(ids, [&](size_t parent, const std::string&, sqlite3_stmt* row) {
      PlainItem i;
      i.id = sqlite3_column_int64(row, itemId);
      i.label = storebaseline::columnText(row, label);
      itemStamps.read(row, i);
      out[parent].items.push_back(std::move(i));
    });
    // Runs inside the caller's timing, so giving memory back counts as part of the lookup.
    storebaseline::endOperation(m_shrink, m_cache);
    return out;
  }
  storebaseline::Cache m_cache;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_byGroup = nullptr;
  sqlite3_stmt* m_byName = nullptr;
  std::unique_ptr<storebaseline::ChildLevel> m_items;
  sqlite3_stmt* m_shrink = nullptr;
};

using Baselines = storebaseline::Baselines<Baseline>;

// A fresh product database holding n owners, and the baseline's own connection to it.
struct Filled {
  // The order matters: the start-up has to provide the file and its tables before the plain open,
  // which creates nothing, and before fill writes rows.
  explicit Filled(int n) {
    CDBConnectionPool::instance().reset();
    ok = CGlobal::startDatabase() == 0;
    sqlite3_open_v2(root.path("/opt/quill/vital/quill.pdb").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    exec(db, "PRAGMA cache_size = 10000");
    fill(db, n);
  }
  ~Filled() {
    sqlite3_close(db);
    CDBConnectionPool::instance().reset();
  }
  std::string file() const { return root.path("/opt/quill/vital/quill.pdb"); }
  // Declared first so that it is destroyed last, after the destructor has closed the connection
  // and reset the pool.
  quilltest::TestHostRoot root;
  sqlite3* db = nullptr;
  bool ok = false;
};

// Finds groups of ten owners with their items; state.range(0) is the number of owners. The
// database is built outside the measured loop.
void BM_FindAllByAttributes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int finds = 20;
  Filled data(n);
  // After an error set here the loop over state runs no iteration.
  if (!data.ok) state.SkipWithError("database start-up failed");
  Baselines baselines(data.file());
  for (auto _ : state) {
    bool found = true;
    // Both sides call this, so they look up the same groups in the same order. The remainder keeps
    // clear of the two short end groups: with n = 1000 it is taken by 99, giving g1 to g99; batch
    // 0 starts with g1, g38, g75, g13.
    auto group = [&](int b, int f) { return (b * finds + f) * 37 % (n / kGroup - 1) + 1; };
    // The last two arguments are the owners found, 20 * 10 * 6 = 1200, and the lookups made, 120.
    storebaseline::compare(
        state, kBatches,
        [&](int b) {
          return quillbench::Timed([&] {
            for (int f = 0; f < finds; ++f) {
              bool ok = false;
              const HIntentList list = CHIntent::findAllByAttributes(
                  "CBenchOwner", ok, {"grp"}, {QString("g%1").arg(group(b, f))}, 0, -1, "h_id", true);
              // The size is checked before first(), so an empty list is never read; the label
              // check makes sure that the child came along.
              found = found && ok && list.size() == kGroup &&
                      list.first()->getHIntent("item", ok)->getString("label", ok) == "item";
            }
          });
        },
        [&](int b, storebaseline::Cache cache) {
          return quillbench::Timed([&] {
            for (int f = 0; f < finds; ++f)
              found = found && baselines[cache].byGroup("g" + std::to_string(group(b, f))) == size_t(kGroup);
          });
        },
        double(finds) * kGroup * kBatches, double(finds) * kBatches);
    if (!found) state.SkipWithError("find failed");
  }
}

// Finds one owner by its unique name, with its item on the baseline's side; lookups and owners
// found are both 120 here.
void BM_FindOne(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int finds = 20;
  Filled data(n);
  if (!data.ok) state.SkipWithError("database start-up failed");
  Baselines baselines(data.file());
  for (auto _ : state) {
    bool found = true;
    // Stays within 1 to n, so each name exists: with n = 1000 batch 0 starts with owner1,
    // owner920, owner839. 7919 shares no factor with the sizes used, so 120 consecutive indices
    // give 120 different owners.
    auto owner = [&](int b, int f) { return (b * finds + f) * 7919 % n + 1; };
    storebaseline::compare(
        state, kBatches,
        [&](int b) {
          return quillbench::Timed([&] {
            for (int f = 0; f < finds; ++f) {
              bool ok = false;
              // ok stands last because findOne sets it; after a first miss, found stops the
              // remaining calls.
              found = found &&
                      CHIntent::findOne("CBenchOwner", ok, "name", QString("owner%1").arg(owner(b, f))) && ok;
            }
          });
        },
        [&](int b, storebaseline::Cache cache) {
          return quillbench::Timed([&] {
            for (int f = 0; f < finds; ++f)
              found = found && baselines[cache].byName("owner" + std::to_string(owner(b, f))) == 1;
          });
        },
        double(finds) * kBatches, double(finds) * kBatches);
    if (!found) state.SkipWithError("find failed");
  }
}

// One iteration is enough, as it already covers all kBatches batches; with manual time the
// reported figure is the one set on the state, not the framework's own clock.
BENCHMARK(BM_FindAllByAttributes)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FindOne)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
