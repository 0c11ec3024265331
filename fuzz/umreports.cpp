// The update manager's reports as the adapter reads them: bytes as a combined report
// (needs-install list, failed dependencies, inventory records) and as an execution-details
// report (the local node's error). No crash, no hang, no throw.
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"

namespace {

QTemporaryDir* g_root = nullptr;

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = new QTemporaryDir();
  // Every fixed host path resolves under this root.
  setenv("QUILL_HOST_ROOT", g_root->path().toLocal8Bit().constData(), 1);
  QDir().mkpath(g_root->path() + "/staging");
  QDir().mkpath(g_root->path() + "/var/log/orrery");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const QString staging = g_root->path() + "/staging";
  WriteFile(staging + "/ORRERY_Combined_Report_fuzz.xml", bytes);
  WriteFile(g_root->path() + "/var/log/orrery/ORRERY_Execution_Details_fuzz.xml", bytes);

  for (bool storageDriverRule : {false, true}) {
    CTarnOrreryAdapter adapter(staging, staging, nullptr, nullptr, false, true);
    HIntentList needs;
    bool own = false;
    QString ownFile;
    bool nothing = false;
    if (adapter.readCombinedReport(needs, own, ownFile, nothing, storageDriverRule) != 0) continue;
    // The list handed back is empty exactly when nothing is left to install, unless the
    // storage-driver rule said so of a list of one.
    if (needs.isEmpty() && !nothing) __builtin_trap();
    CTarnToolsSystemInventoryNS inventory;
    adapter.getInventoryResults(inventory);
    bool ok = false;
    if (inventory.getLongLong("ComponentCount", ok) != needs.size() && !storageDriverRule) __builtin_trap();
    adapter.compareComponents(inventory, QStringList());
  }
  CTarnOrreryAdapter::readExecutionError();
  return 0;
}
