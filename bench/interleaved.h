// Side-by-side measurement for the benchmarks: a subject and its baseline run in
// alternating batches (the order flips every round), so load on the shared machine
// falls on both alike; the ratio of the two is taken per round and reported as its
// median with its spread, in the same counters for every benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quillbench {

using Clock = std::chrono::steady_clock;

// Files of the benchmarks (host roots, the simulator's state, databases) go to tmpfs
// when the machine has one and TMPDIR does not say otherwise: the figures are about the
// CPU of the code measured, not about the disk, and the simulator must never be the limit.
inline void PreferTmpfs() {
  struct stat st {};
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
    ::setenv("TMPDIR", "/dev/shm", 0);
}

// Every benchmark takes tmpfs before any host root or database is made.
inline const bool kOnTmpfs = (PreferTmpfs(), true);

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

// Per-round ratios of a subject to its baseline (which way they read: see Reading).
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

// How a ratio reads: kRate, the subject's rate over the baseline's (1.0: as fast; below
// 1.0: slower); kTime, the subject's time over the baseline's (above 1.0: slower).
enum class Reading { kRate, kTime };

// Seconds of each side, summed over the rounds.
struct Sides {
  double subject = 0;
  double baseline = 0;
};

// Runs `rounds` rounds of one subject batch and one baseline batch, flipping their
// order every round. Each batch is called with the round's number and returns its own
// seconds (so it can leave set-up outside its timing). scale is the subject's work over
// the baseline's; per round the ratio is scale * baseline / subject seconds (kRate) or
// subject / (scale * baseline) seconds (kTime).
template <class Subject, class Baseline>
Ratios Interleave(int rounds, Subject&& subject, Baseline&& baseline, Sides* seconds = nullptr,
                  double scale = 1.0, Reading reading = Reading::kRate) {
  Ratios ratios;
  Sides total;
  for (int r = 0; r < rounds; ++r) {
    double s, b;
    if (r % 2 == 0) {
      s = subject(r);
      b = baseline(r);
    } else {
      b = baseline(r);
      s = subject(r);
    }
    total.subject += s;
    total.baseline += b;
    if (reading == Reading::kRate && s > 0) ratios.add(scale * b / s);
    if (reading == Reading::kTime && b > 0) ratios.add(s / (scale * b));
  }
  if (seconds) *seconds = total;
  return ratios;
}

}  // namespace quillbench
