// The stand-in of CStatusCommandExecutor.
#include "statuscommandexecutor.h"

CStatusCommandExecutor::CStatusCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                               CRISAdapter* risAdapter, bool kestrelMode,
                                               bool serverSettingsRequested)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The status command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  note(QStringLiteral("server settings requested"), serverSettingsRequested);
}

CStatusCommandExecutor::~CStatusCommandExecutor() = default;
