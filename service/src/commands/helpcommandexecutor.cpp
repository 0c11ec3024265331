// The help command: prints the installed help text unchanged.
#include "helpcommandexecutor.h"

#include "global.h"
#include "productnotice.h"
#include "resultcodes.h"

namespace {
const char kHelpFile[] = "../data/OnDemandHelp.txt";
}  // namespace

CHelpCommandExecutor::CHelpCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface)
    : CCommandExecutor(runByService, silent, risInterface) {}

CHelpCommandExecutor::~CHelpCommandExecutor() = default;

bool CHelpCommandExecutor::isCommandAllowed() { return true; }

int CHelpCommandExecutor::execute() {
  isCommandAllowed();
  displayMessage(ProductNotice(), true, true, 0, 0);
  QString text;
  const QString path = CGlobal::applicationDirectory().path() + QLatin1Char('/') + QLatin1String(kHelpFile);
  if (!CGlobal::readTextFile(text, path)) {
    displayMessage(QStringLiteral("Failed to read the %1 content").arg(QLatin1String(kHelpFile)), true, true,
                   0, 0);
    return ResultCode::kFailure;
  }
  // Printed as it stands, and kept out of the log.
  displayMessage(text, false, true, 3, 0);
  return ResultCode::kSuccess;
}
