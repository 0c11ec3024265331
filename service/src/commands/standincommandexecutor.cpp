// The shared answer of the executors that are not part of this build.
#include "standincommandexecutor.h"

#include "resultcodes.h"

CStandInCommandExecutor::CStandInCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                                 const QString& what)
    : CCommandExecutor(runByService, silent, risInterface), m_what(what) {}

CStandInCommandExecutor::~CStandInCommandExecutor() = default;

int CStandInCommandExecutor::execute() {
  displayMessage(QStringLiteral("%1 is not available in this build.").arg(m_what), true, true, 1, 0);
  return ResultCode::kFailure;
}

bool CStandInCommandExecutor::isCommandAllowed() { return true; }
