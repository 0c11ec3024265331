// What the store benchmarks share: their interleaved comparison and report per item, and
// the hand-written baselines' pieces: the cache behaviours, the column readers and the
// reading of a level of children with the store's statements.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interleaved.h"

namespace storebaseline {

// Whether a baseline operation ends with "PRAGMA shrink_memory", as the store's pool runs
// it on every connection that comes back to it (so that the next operation reads its
// pages again), or keeps its page cache from one operation to the next, which the store's
// connections never do: the difference is the price of the release the pool must make.
enum class Cache { kShrunk, kKept };

// The end of a baseline operation.
inline void endOperation(sqlite3_stmt* shrink, Cache cache) {
  if (cache == Cache::kKept) return;
  sqlite3_step(shrink);
  sqlite3_reset(shrink);
}

// One baseline of each cache behaviour, each on its own connection to the file.
template <class Baseline>
struct Baselines {
  explicit Baselines(const std::string& file) : shrunk(file, Cache::kShrunk), kept(file, Cache::kKept) {}
  Baseline& operator[](Cache cache) { return cache == Cache::kKept ? kept : shrunk; }
  Baseline shrunk;
  Baseline kept;
};

// Runs the store's side and the hand-written baseline with each cache behaviour in
// rotating order (the order reverses every round), as times. Counters: time per item on
// each side ("store_us_per_item", "sqlite_us_per_item", "sqlite_kept_us_per_item"); the
// per-round ratios of store time over the baseline's that shrinks as the pool does
// ("ratio", its spread) and over the one that keeps its cache ("kept_ratio"); and
// "shrink_us_per_op", what the shrink adds to one baseline operation (the pragma and the
// pages read again after it). The manual iteration time is the store's.
// baseline(round, cache) answers its seconds.
template <class Store, class Baseline>
void compare(benchmark::State& state, int rounds, Store store, Baseline baseline, double items,
             double operations) {
  quillbench::Ratios shrunk, kept;
  double storeSeconds = 0, shrunkSeconds = 0, keptSeconds = 0;
  for (int r = 0; r < rounds; ++r) {
    double s = 0, b = 0, k = 0;
    if (r % 2 == 0) {
      s = store(r);
      b = baseline(r, Cache::kShrunk);
      k = baseline(r, Cache::kKept);
    } else {
      k = baseline(r, Cache::kKept);
      b = baseline(r, Cache::kShrunk);
      s = store(r);
    }
    storeSeconds += s;
    shrunkSeconds += b;
    keptSeconds += k;
    if (b > 0) shrunk.add(s / b);
    if (k > 0) kept.add(s / k);
  }
  state.SetIterationTime(storeSeconds);
  state.counters["store_us_per_item"] = storeSeconds * 1e6 / items;
  state.counters["sqlite_us_per_item"] = shrunkSeconds * 1e6 / items;
  state.counters["sqlite_kept_us_per_item"] = keptSeconds * 1e6 / items;
  state.counters["shrink_us_per_op"] = (shrunkSeconds - keptSeconds) * 1e6 / operations;
  shrunk.report(state);
  kept.report(state, "kept_");
}

// A column found by name once per statement, as a careful hand-written reader does, and
// a text cell copied out.
inline int columnIndex(sqlite3_stmt* s, const char* name) {
  for (int i = 0; i < sqlite3_column_count(s); ++i)
    if (std::string(sqlite3_column_name(s, i)) == name) return i;
  return -1;
}
inline std::string columnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, i)) : std::string();
}

// The ids of one level as the JSON array the store binds to its statements of a level.
inline std::string idList(const std::vector<long long>& ids) {
  std::string out;
  out.reserve(ids.size() * 8 + 2);
  out += '[';
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
  return out;
}

// The level below a level of parents, read as the store reads it: the parents' link rows
// with one statement, then every child's row with one more (for a single parent its id is
// bound alone, as the store does), each child row handed to attach with its parent's
// index and the member that holds it.
class ChildLevel {
 public:
  ChildLevel(sqlite3* db, const std::string& parentClass, const std::string& childClass) {
    const std::string links =
        "SELECT parent_id , child_id , child_type , child_name FROM  " + parentClass + "_polymorphic WHERE ";
    m_linksOne = prepare(db, links + "parent_id=?1");
    m_linksMany = prepare(db, links + "parent_id IN (SELECT value FROM json_each(?1))");
    const std::string rows = "SELECT * FROM " + childClass + " WHERE h_id_h_LONGLONG ";
    m_rowsOne = prepare(db, rows + " = ?1");
    m_rowsMany = prepare(db, rows + "IN (SELECT value FROM json_each(?1))");
    m_idColumn = columnIndex(m_rowsMany, "h_id_h_LONGLONG");
  }
  ~ChildLevel() {
    for (sqlite3_stmt* s : {m_linksOne, m_linksMany, m_rowsOne, m_rowsMany}) sqlite3_finalize(s);
  }
  ChildLevel(const ChildLevel&) = delete;
  ChildLevel& operator=(const ChildLevel&) = delete;

  // The child rows' statement, for finding its columns (both forms have the same).
  sqlite3_stmt* rows() const { return m_rowsMany; }

  // parentIds: the parents' ids, by index; attach(parent index, member, child row).
  template <class Attach>
  void read(const std::vector<long long>& parentIds, Attach attach) {
    if (parentIds.empty()) return;
    std::vector<std::pair<long long, size_t>> parents;
    parents.reserve(parentIds.size());
    for (size_t i = 0; i < parentIds.size(); ++i) parents.emplace_back(parentIds[i], i);
    std::sort(parents.begin(), parents.end());
    struct Link {
      long long child;
      size_t parent;
      std::string member;
    };
    std::vector<Link> links;
    links.reserve(parentIds.size() * 4);
    sqlite3_stmt* s = bind(m_linksOne, m_linksMany, parentIds);
    while (sqlite3_step(s) == SQLITE_ROW) {
      const long long parent = sqlite3_column_int64(s, 0);
      const auto at = std::lower_bound(parents.begin(), parents.end(), std::make_pair(parent, size_t(0)));
      if (at == parents.end() || at->first != parent) continue;
      links.push_back(Link{sqlite3_column_int64(s, 1), at->second, columnText(s, 3)});
    }
    sqlite3_reset(s);
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.child < b.child; });
    std::vector<long long> childIds;
    childIds.reserve(links.size());
    for (const Link& l : links) childIds.push_back(l.child);
    s = bind(m_rowsOne, m_rowsMany, childIds);
    while (sqlite3_step(s) == SQLITE_ROW) {
      const long long id = sqlite3_column_int64(s, m_idColumn);
      auto at = std::lower_bound(links.begin(), links.end(), id,
                                 [](const Link& l, long long value) { return l.child < value; });
      for (; at != links.end() && at->child == id; ++at) attach(at->parent, at->member, s);
    }
    sqlite3_reset(s);
  }

 private:
  static sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    return s;
  }
  sqlite3_stmt* bind(sqlite3_stmt* one, sqlite3_stmt* many, const std::vector<long long>& ids) {
    if (ids.size() == 1) {
      sqlite3_bind_int64(one, 1, ids.front());
      return one;
    }
    const std::string list = idList(ids);
    sqlite3_bind_text(many, 1, list.data(), int(list.size()), SQLITE_TRANSIENT);
    return many;
  }

  sqlite3_stmt* m_linksOne = nullptr;
  sqlite3_stmt* m_linksMany = nullptr;
  sqlite3_stmt* m_rowsOne = nullptr;
  sqlite3_stmt* m_rowsMany = nullptr;
  int m_idColumn = -1;
};

// The reserved columns every stored row has, read as the store's records hold them.
struct Stamped {
  long long attachableId = 0;
  std::string attachableType;
  std::string createdAt;
  std::string updateAt;
};
// Their columns, found once per statement.
struct StampColumns {
  explicit StampColumns(sqlite3_stmt* s)
      : attachableId(storebaseline::columnIndex(s, "attachable_id_h_LONGLONG")),
        attachableType(storebaseline::columnIndex(s, "attachable_type_h_STRING")),
        createdAt(storebaseline::columnIndex(s, "created_at_h_STRING")),
        updateAt(storebaseline::columnIndex(s, "update_at_h_STRING")) {}
  void read(sqlite3_stmt* s, Stamped& out) const {
    out.attachableId = sqlite3_column_int64(s, attachableId);
    out.attachableType = storebaseline::columnText(s, attachableType);
    out.createdAt = storebaseline::columnText(s, createdAt);
    out.updateAt = storebaseline::columnText(s, updateAt);
  }
  int attachableId, attachableType, createdAt, updateAt;
};

}  // namespace storebaseline
