// Settings files handed to the import commands through the reader both imports use: no
// crash, and every record it accepts carries a known option, an upper-case keyword and a
// value without white space at its ends, a NUL or a replaced character.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "importconfigcommandexecutor.h"

// The value check prints its refusals; millions of them would bury the run's own report.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QHash<QString, int> user;
  static QHash<QString, int> internal;
  if (user.isEmpty()) CCommand::buildParameterTable(user, internal);
  static const QString path = QDir::tempPath() + QStringLiteral("/quill_fuzz_settings_%1.dat").arg(getpid());
  static const bool removedAtExit = std::atexit([] { QFile::remove(path); }) == 0;
  (void)removedAtExit;
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
  }
  QList<HSharedPtr> records;
  const bool ok = CImportConfigCommandExecutor::readSettingsFile(path, user, internal, true, records);
  if (!ok) return 0;
  for (const HSharedPtr& record : records) {
    bool read = false;
    const QString name = record->getString(QStringLiteral("parameter_name"), read);
    if (!read || name != name.toUpper()) std::abort();
    const qlonglong id = record->getLongLong(QStringLiteral("parameter_index"), read);
    if (!read || user.value(name, internal.value(name, -1)) != id) std::abort();
    const QString value = record->getString(QStringLiteral("parameter_value"), read);
    if (!read || value != CCommand::asciiTrimmed(value) || value.contains(QLatin1Char('\n'))) std::abort();
    // A NUL or a byte that is no UTF-8 refuses the file; neither reaches a value.
    if (value.contains(QChar(0)) || value.contains(QChar(QChar::ReplacementCharacter))) std::abort();
  }
  return 0;
}
