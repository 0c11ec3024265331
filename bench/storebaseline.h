// What the store benchmarks share: their interleaved comparison and report per item, and the hand-written
// baselines' column readers.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

}  // namespace storebaseline
