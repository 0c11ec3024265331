// What the store benchmarks share: their interleaved comparison and report per item, and the hand-written
// baselines' column readers.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "interleaved.h"

namespace storebaseline {

// Counters: time per item on each side ("store_us_per_item", "sqlite_us_per_item") and
// the per-batch ratios of store time over SQLite time with their spread. The manual
// iteration time is the store's.
inline void report(benchmark::State& state, const quillbench::Ratios& ratios,
                   const quillbench::Sides& seconds, double items) {
  state.SetIterationTime(seconds.subject);
  state.counters["store_us_per_item"] = seconds.subject * 1e6 / items;
  state.counters["sqlite_us_per_item"] = seconds.baseline * 1e6 / items;
  ratios.report(state);
}

// Runs the store's side and the hand-written baseline in alternating batches, as times,
// and reports them per item.
template <class Store, class Baseline>
void compare(benchmark::State& state, int batches, Store store, Baseline baseline, double items) {
  quillbench::Sides seconds;
  const quillbench::Ratios ratios =
      quillbench::Interleave(batches, store, baseline, &seconds, 1.0, quillbench::Reading::kTime);
  report(state, ratios, seconds, items);
}

// The end of a baseline operation: "PRAGMA shrink_memory", as the store's pool runs on
// every connection that comes back to it, so that the next operation reads its pages
// again on both sides. QUILL_BENCH_KEEP_CACHE=1 leaves it out: the baseline then keeps
// its page cache from one operation to the next, which the store's connections never do.
inline void endOperation(sqlite3_stmt* shrink) {
  static const bool keepCache = std::getenv("QUILL_BENCH_KEEP_CACHE") != nullptr;
  if (keepCache) return;
  sqlite3_step(shrink);
  sqlite3_reset(shrink);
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

// The rows of one parent's linked children: its link rows, then each child's row by id,
// handed to read while the child statement stands on it.
template <class Read>
void forEachLinkedRow(sqlite3_stmt* links, sqlite3_stmt* child, sqlite3_int64 parent, Read read) {
  sqlite3_bind_int64(links, 1, parent);
  while (sqlite3_step(links) == SQLITE_ROW) {
    sqlite3_bind_int64(child, 1, sqlite3_column_int64(links, 0));
    if (sqlite3_step(child) == SQLITE_ROW) read(child);
    sqlite3_reset(child);
  }
  sqlite3_reset(links);
}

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
