// The registered log collector of the update manager.
#include "logcollector.h"

#include <atomic>

namespace {

// Both start as null, which the calls below answer with false. They are atomic because install may
// run on another thread than a call.
std::atomic<CLogCollector::NamingTest> g_namingTest{nullptr};
std::atomic<CLogCollector::Gather> g_gather{nullptr};

}  // namespace

void CLogCollector::install(NamingTest namingTest, Gather gather) {
  g_namingTest.store(namingTest);
  g_gather.store(gather);
}

bool CLogCollector::isDebrandedToolStaged(const QString& directory) {
  // One load into a local keeps the null test and the call on the same pointer, even if install
  // clears it in between.
  const NamingTest namingTest = g_namingTest.load();
  return namingTest != nullptr && namingTest(directory);
}

bool CLogCollector::gatherlogs(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                               const QString& directory, QString& archivePath, bool quillLogs,
                               bool debugLogDirectory) {
  const Gather gather = g_gather.load();
  // Without a collector archivePath stays as the caller passed it.
  return gather != nullptr &&
         gather(prefix, useGivenDirectory, moveToLogs, directory, archivePath, quillLogs, debugLogDirectory);
}
