// Command lines typed by an administrator through the parser and the rules of every verb:
// no crash, a record only for an accepted line, and no stored value cut at a second "=".
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "commandlineparser.h"

// The set rule prints its refusals; millions of them would bury the run's own report.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  (void)CCommand::maskSecrets(text);
  CCommandLineParser parser;
  const bool accepted = parser.parseCommandLine(text);
  const HSharedPtr record = parser.getCommandRecord();
  if (accepted != bool(record)) std::abort();
  if (!record) return 0;
  bool ok = false;
  const HSharedPtr parameters = record->getHIntent(QStringLiteral("parameters"), ok);
  if (!ok || !parameters) std::abort();
  if (!parameters->hasAttribute(QStringLiteral("parameter"))) return 0;
  for (const HSharedPtr& p : parameters->getHIntentList(QStringLiteral("parameter"), ok)) {
    // Only the file rules take the whole rest of the line, which may hold "=".
    if (p->getString(QStringLiteral("parameter_name"), ok) == QLatin1String("FILENAME")) continue;
    if (p->getString(QStringLiteral("parameter_value"), ok).contains(QLatin1Char('='))) std::abort();
  }
  return 0;
}
