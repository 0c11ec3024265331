// The is-self-update command: the product root's IsSelfUpdate as a word on the console.
#include "isselfupdatecommandexecutor.h"

#include "constants/restconstants.h"
#include "resultcodes.h"
#include "risinterface.h"

CIsSelfUpdateCommandExecutor::CIsSelfUpdateCommandExecutor(bool runByService, bool silent,
                                                           CRISInterface* risInterface)
    : CCommandExecutor(runByService, silent, risInterface), m_risInterface(risInterface) {}

CIsSelfUpdateCommandExecutor::~CIsSelfUpdateCommandExecutor() = default;

bool CIsSelfUpdateCommandExecutor::isCommandAllowed() { return true; }

int CIsSelfUpdateCommandExecutor::execute() {
  isCommandAllowed();
  // A root that cannot be read throws to the caller: nothing is printed then.
  const bool selfUpdate = m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  displayMessage(selfUpdate ? QStringLiteral("yes") : QStringLiteral("no"), true, true, 0, 0);
  return ResultCode::kFailure;
}
