// Side-by-side timing for the store benchmarks: the store and its hand-written baseline
// run in alternating batches (store first in even batches, baseline first in odd ones),
// so drift of the machine falls on both; each batch gives one ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchratio {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The database files of the store benchmarks live on tmpfs unless TMPDIR says otherwise:
// the figures are about the CPU the store adds, not about the disk's flushes.
inline void preferTmpfs() { setenv("TMPDIR", "/dev/shm", 0); }

struct Result {
  double storeMs = 0;
  double baselineMs = 0;
  std::vector<double> ratios;
};

// Runs batches of store(b) and baseline(b), alternating which goes first; prepare(b),
// untimed, runs before each batch.
template <typename PrepareFn, typename StoreFn, typename BaselineFn>
Result alternate(int batches, PrepareFn prepare, StoreFn store, BaselineFn baseline) {
  Result r;
  for (int b = 0; b < batches; ++b) {
    prepare(b);
    double s = 0;
    double t = 0;
    for (int side = 0; side < 2; ++side) {
      const bool storeTurn = (side == 0) == (b % 2 == 0);
      const auto start = Clock::now();
      if (storeTurn) store(b);
      else baseline(b);
      (storeTurn ? s : t) = msSince(start);
    }
    r.storeMs += s;
    r.baselineMs += t;
    r.ratios.push_back(t > 0 ? s / t : 0);
  }
  return r;
}

template <typename StoreFn, typename BaselineFn>
Result alternate(int batches, StoreFn store, BaselineFn baseline) {
  return alternate(batches, [](int) {}, store, baseline);
}

// Counters: time per item on each side, the overall ratio and the spread of the batch
// ratios (lowest, median, highest).
inline void report(benchmark::State& state, const Result& r, double items) {
  std::vector<double> sorted = r.ratios;
  std::sort(sorted.begin(), sorted.end());
  state.SetIterationTime(r.storeMs / 1000.0);
  state.counters["store_us_per_item"] = r.storeMs * 1000.0 / items;
  state.counters["sqlite_us_per_item"] = r.baselineMs * 1000.0 / items;
  state.counters["ratio"] = r.baselineMs > 0 ? r.storeMs / r.baselineMs : 0;
  if (!sorted.empty()) {
    state.counters["ratio_min"] = sorted.front();
    state.counters["ratio_median"] = sorted[sorted.size() / 2];
    state.counters["ratio_max"] = sorted.back();
  }
}

// The baselines' column readers: a column found by name once per statement, as a
// careful hand-written reader does, and a text cell copied out.
inline int columnIndex(sqlite3_stmt* s, const char* name) {
  for (int i = 0; i < sqlite3_column_count(s); ++i)
    if (std::string(sqlite3_column_name(s, i)) == name) return i;
  return -1;
}
inline std::string columnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, i)) : std::string();
}

}  // namespace benchratio
