// The stand-in of CRebootCommandExecutor.
#include "rebootcommandexecutor.h"

CRebootCommandExecutor::CRebootCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                               bool confirmFirst, bool queuedMode)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The activation reboot")) {
  notePart(QStringLiteral("interface"), risInterface);
  note(QStringLiteral("confirm first"), confirmFirst);
  note(QStringLiteral("queued mode"), queuedMode);
}

CRebootCommandExecutor::~CRebootCommandExecutor() = default;
