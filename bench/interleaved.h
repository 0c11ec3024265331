// Side-by-side measurement for the benchmarks: a subject and its baseline run in
// alternating batches (the order flips every round), so load on the shared machine
// falls on both alike; the ratio of their rates is taken per round and reported with
// its spread.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quillbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The calling thread's CPU seconds (user + system) so far.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class F>
double Timed(F&& f) {
  const Clock::time_point start = Clock::now();
  f();
  return Seconds(Clock::now() - start);
}

// Wall and CPU seconds of the calling thread, summed over the batches of one side.
struct Spent {
  double wall = 0;
  double cpu = 0;
};

// Times f into *spent and answers its wall seconds.
template <class F>
double Timed(Spent* spent, F&& f) {
  const double cpu = CpuSeconds();
  const double wall = Timed(f);
  spent->wall += wall;
  spent->cpu += CpuSeconds() - cpu;
  return wall;
}

// A memory line of /proc/self/status ("VmHWM:", "VmRSS:") in MiB.
inline double StatusMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::char_traits<char>::length(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::strtod(line.c_str() + n, nullptr) / 1024.0;
  return 0;
}

// The process's resident high-water mark and present size, and the reset of the mark to
// the present size, so that one phase of a run can be measured on its own.
inline double PeakRssMiB() { return StatusMiB("VmHWM:"); }
inline double RssMiB() { return StatusMiB("VmRSS:"); }
inline void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Counters "cpu_us" and "bare_cpu_us": the calling thread's CPU per round trip of the
// subject and of the baseline; "added_cpu_us": their difference.
inline void ReportCpu(benchmark::State& state, const Spent& subject, const Spent& baseline, double trips) {
  state.counters["cpu_us"] = subject.cpu / trips * 1e6;
  state.counters["bare_cpu_us"] = baseline.cpu / trips * 1e6;
  state.counters["added_cpu_us"] = (subject.cpu - baseline.cpu) / trips * 1e6;
}

// Per-round ratios: subject rate over baseline rate (1.0: as fast as the baseline).
class Ratios {
 public:
  void add(double ratio) { values_.push_back(ratio); }
  bool empty() const { return values_.empty(); }
  double median() const {
    std::vector<double> v = values_;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
  }
  double min() const { return values_.empty() ? 0 : *std::min_element(values_.begin(), values_.end()); }
  double max() const { return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end()); }
  double stddev() const {
    if (values_.size() < 2) return 0;
    double mean = 0;
    for (double v : values_) mean += v;
    mean /= static_cast<double>(values_.size());
    double sum = 0;
    for (double v : values_) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(values_.size() - 1));
  }
  // Counters "<prefix>ratio" (median), "<prefix>ratio_sd", "<prefix>ratio_min" and
  // "<prefix>ratio_max".
  void report(benchmark::State& state, const std::string& prefix = std::string()) const {
    state.counters[prefix + "ratio"] = median();
    state.counters[prefix + "ratio_sd"] = stddev();
    state.counters[prefix + "ratio_min"] = min();
    state.counters[prefix + "ratio_max"] = max();
  }

 private:
  std::vector<double> values_;
};

// Runs `rounds` rounds of one subject batch and one baseline batch, flipping their
// order every round. Each batch returns its own seconds (so it can leave set-up
// outside its timing); ratio per round = scale * baselineSeconds / subjectSeconds,
// where scale is the subject's work over the baseline's: the subject's rate over the
// baseline's.
template <class Subject, class Baseline>
Ratios Interleave(int rounds, Subject&& subject, Baseline&& baseline, double* subjectTotal = nullptr,
                  double* baselineTotal = nullptr, double scale = 1.0) {
  Ratios ratios;
  double st = 0, bt = 0;
  for (int r = 0; r < rounds; ++r) {
    double s, b;
    if (r % 2 == 0) {
      s = subject();
      b = baseline();
    } else {
      b = baseline();
      s = subject();
    }
    st += s;
    bt += b;
    if (s > 0) ratios.add(scale * b / s);
  }
  if (subjectTotal) *subjectTotal = st;
  if (baselineTotal) *baselineTotal = bt;
  return ratios;
}

}  // namespace quillbench
