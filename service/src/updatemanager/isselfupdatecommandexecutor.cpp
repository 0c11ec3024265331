// The stand-in of CIsSelfUpdateCommandExecutor.
#include "isselfupdatecommandexecutor.h"

CIsSelfUpdateCommandExecutor::CIsSelfUpdateCommandExecutor(bool runByService, bool silent,
                                                           CRISInterface* risInterface)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The is-self-update command")) {
  notePart(QStringLiteral("interface"), risInterface);
}

CIsSelfUpdateCommandExecutor::~CIsSelfUpdateCommandExecutor() = default;
