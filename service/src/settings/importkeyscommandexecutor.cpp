// The import-keys command: the administrator's key directory from the command line,
// refused while a deploy installs, imported through the security utility.
#include "importkeyscommandexecutor.h"

#include "constants/deploystates.h"
#include "risinterface.h"
#include "securityutilitylinux.h"

namespace {

// Passes the key directory given on the command line to the security utility and tells the user
// how it went. execute() first runs isCommandAllowed(), which both gives the verdict and stores
// the directory in m_keyDirectory, so the import depends on that call. A refusal returns 1;
// otherwise the utility's own result is returned, and 0 is reported as success.
void Info(CCommandExecutor& executor, const QString& text) {
  executor.displayMessage(text, true, true, 0, 0);
}

}  // namespace

CImportKeysCommandExecutor::CImportKeysCommandExecutor(bool runByService, bool silent,
                                                       CRISInterface* risInterface,
                                                       QSharedPointer<CSecurityUtilityLinux> securityUtility,
                                                       const QList<HSharedPtr>& parameters)
    : CCommandExecutor(runByService, silent, risInterface),
      m_parameters(parameters),
      m_securityUtility(std::move(securityUtility)) {}

CImportKeysCommandExecutor::~CImportKeysCommandExecutor() = default;

bool CImportKeysCommandExecutor::isCommandAllowed() {
  bool allowed = false;
  // the last directory given wins
  for (const HSharedPtr& parameter : m_parameters) {
    if (!parameter) continue;
    bool ok = false;
    const QString value = parameter->getString(QStringLiteral("parameter_value"), ok);
    if (!value.isEmpty()) {
      m_keyDirectory = value;
      allowed = true;
    }
  }
  const QString state =
      m_risinterface->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
  // The state is tested after the parameters so that a running installation overrides a directory
  // already found.
  if (IsDeployState(state, DeployState::kInstalling)) {
    Info(*this, QStringLiteral("The Import of public keys has failed since the status is Installing."));
    allowed = false;
  }
  return allowed;
}

int CImportKeysCommandExecutor::execute() {
  // A missing utility is refused in the same way as a missing directory. The order matters little
  // for the verdict, but the import below needs the directory that isCommandAllowed() stores.
  if (!isCommandAllowed() || !m_securityUtility) {
    Info(*this,
         QStringLiteral("The Import of public keys has failed. The command was not structured correctly."));
    return 1;
  }
  const int result = m_securityUtility->importKeysFromArchive(m_keyDirectory);
  if (result != 0)
    Info(*this, QStringLiteral("The Import of public keys has failed. Check Logs for more details."));
  else
    Info(*this, QStringLiteral("The Import of the public keys has been successfully done."));
  return result;
}
