// Zip bundles are outside input: whatever the bytes, extraction must not crash, leak
// or write anywhere but below its target directory.
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <string>

#include "global.h"

namespace {

// The scratch directory, kept in a plain array so that its removal at exit does not
// outlive the text that names it.
char g_base[] = "/tmp/quill-fuzz-zip-XXXXXX";

const std::string& Base() {
  static const std::string base = [] {
    if (!::mkdtemp(g_base)) std::abort();
    std::atexit([] { QDir(QString::fromLocal8Bit(g_base)).removeRecursively(); });
    return std::string(g_base);
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString base = QString::fromStdString(Base());
  const QString zip = base + "/in.zip";
  const QString target = base + "/out/target";
  QDir(base + "/out").removeRecursively();
  QDir().mkpath(target);
  {
    QFile f(zip);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  // Refused or extracted, nothing may land outside the target.
  (void)CGlobal::extractZipFile(zip, target);
  // Only the target may have gained entries.
  const QStringList beside =
      QDir(base + "/out").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  if (beside != QStringList{QStringLiteral("target")}) std::abort();
  const QStringList atBase = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  if (atBase.size() != 2) std::abort();
  return 0;
}
