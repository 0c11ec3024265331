// The clearmiracreds command: the stored user name and password go, the certificate stays.
#include "clearmiracredscommandexecutor.h"

#include "resultcodes.h"
#include "risadapter.h"

CClearMIRACredsCommandExecutor::CClearMIRACredsCommandExecutor(bool runByService, bool silent,
                                                               CRISInterface* risInterface,
                                                               CRISAdapter* adapter)
    : CCommandExecutor(runByService, silent, risInterface), m_adapter(adapter) {}

CClearMIRACredsCommandExecutor::~CClearMIRACredsCommandExecutor() = default;

// The command runs in every deploy state and without the controller: credentials that no
// longer work must be removable even while the controller cannot be reached.
bool CClearMIRACredsCommandExecutor::isCommandAllowed() { return true; }

int CClearMIRACredsCommandExecutor::execute() {
  if (m_adapter->clearStoredMiraCredentials() == ResultCode::kSuccess) {
    displayMessage(QStringLiteral("Removed Mira credentials from database."), true, true, 0, 0);
    return ResultCode::kSuccess;
  }
  displayMessage(QStringLiteral("Unable to remove Mira credentials from database."), true, true, 0, 0);
  return ResultCode::kFailure;
}
