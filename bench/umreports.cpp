// The update manager's reports as the adapter reads them: a combined report of 2,000
// components into the needs-install list and the inventory records, beside a plain pass
// of the XML reader over the same file; and the progress watcher's CPU over an hour of
// tool run on a faster clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "global.h"
#include "orrerygranularupdate.h"
#include "scaledclock.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"

namespace {

std::string CombinedReport(int components) {
  std::string x = "<report><inventoryreport>";
  for (int i = 0; i < components; ++i)
    x += "<component><filename>c" + std::to_string(i) + ".rpm</filename><typeofcomponent>" +
         (i % 3 ? "Software" : "Firmware") + "</typeofcomponent></component>";
  x += "</inventoryreport><updatetobeappliedreport><system><needs_install>";
  for (int i = 0; i < components; ++i)
    x += "<component><filename>c" + std::to_string(i) + ".rpm</filename><name>Component " +
         std::to_string(i) + "</name><version>2.1." + std::to_string(i) +
         "</version><installedversion>2.0.0</installedversion>"
         "<reboot_required>Yes</reboot_required></component>";
  return x +
         "</needs_install><has_failed_dependencies>false</has_failed_dependencies>"
         "<has_omitted_components>false</has_omitted_components></system></updatetobeappliedreport></report>";
}

struct Fixture {
  QTemporaryDir root;
  QString staging;
  Fixture() {
    setenv("QUILL_HOST_ROOT", root.path().toLocal8Bit().constData(), 1);
    staging = root.path() + "/staging";
    QDir().mkpath(staging);
    QFile file(staging + "/ORRERY_Combined_Report_localhost.xml");
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(CombinedReport(2000)));
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The whole process: the watcher spends its CPU on a thread of its own.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long PeakRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ReadCombinedReportIntoInventory(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    CTarnOrreryAdapter adapter(f.staging, f.staging, nullptr, nullptr, false, true);
    HIntentList needs;
    bool own = false;
    QString ownFile;
    bool nothing = false;
    adapter.readCombinedReport(needs, own, ownFile, nothing, false);
    CTarnToolsSystemInventoryNS inventory;
    adapter.getInventoryResults(inventory);
    benchmark::DoNotOptimize(inventory);
  }
  state.counters["peak_rss_kib"] = double(PeakRssKiB());
}
BENCHMARK(BM_ReadCombinedReportIntoInventory)->Unit(benchmark::kMillisecond);

void BM_PlainXmlReadOfTheSameFile(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    HSharedPtr record = CHIntent::fromXmlFile(f.staging + "/ORRERY_Combined_Report_localhost.xml");
    benchmark::DoNotOptimize(record);
  }
  state.counters["peak_rss_kib"] = double(PeakRssKiB());
}
BENCHMARK(BM_PlainXmlReadOfTheSameFile)->Unit(benchmark::kMillisecond);

// An hour of watching one unchanged report: 360 polls, one parse.
void BM_WatcherCpuPerScaledHour(benchmark::State& state) {
  Fixture& f = Shared();
  const QString logs = CGlobal::hostPath(QStringLiteral("/var/log/orrery"));
  QDir().mkpath(logs);
  QFile file(logs + "/ORRERY_Execution_Details_bench.xml");
  file.open(QIODevice::WriteOnly);
  file.write("<details><other/></details>");
  file.close();
  (void)f;
  for (auto _ : state) {
    CScaledClock clock(3600);  // one real second is an hour
    CGlobal::setClock(&clock);
    const double start = ProcessCpuSeconds();
    COrreryGranularUpdate watcher(QStringList(), nullptr);
    watcher.start();
    CScaledClock real(1);
    real.sleepMilliseconds(1000);
    watcher.stop();
    watcher.wait();
    state.counters["cpu_s_per_hour"] = ProcessCpuSeconds() - start;
    CGlobal::setClock(nullptr);
  }
}
BENCHMARK(BM_WatcherCpuPerScaledHour)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
