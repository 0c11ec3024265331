// The stand-in of CHighSecurityOfflineDeployCommandExecutor.
#include "highsecurityofflinedeploycommandexecutor.h"

// Builds the offline deploy command by giving the base class the run flags, interface and title,
// then noting the interface and the mode under labels; no deploy work starts here.
CHighSecurityOfflineDeployCommandExecutor::CHighSecurityOfflineDeployCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, bool kestrelMode)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The offline high-security deploy")) {
  notePart(QStringLiteral("interface"), risInterface);
  // The flag selects no branch in this constructor; true and false take the same path.
  note(QStringLiteral("KESTREL mode"), kestrelMode);
}

CHighSecurityOfflineDeployCommandExecutor::~CHighSecurityOfflineDeployCommandExecutor() = default;
