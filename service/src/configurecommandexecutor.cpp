// The stand-in of CConfigureCommandExecutor.
#include "configurecommandexecutor.h"

// Records the arguments of a configure request under fixed names and leaves the answer to the base
// class, whose execute() refuses with a failure result.
CConfigureCommandExecutor::CConfigureCommandExecutor(bool runByService, bool silent,
                                                     const QList<HSharedPtr>& parameters,
                                                     CRISInterface* risInterface, CRISAdapter* risAdapter,
                                                     bool kestrelMode, bool serverSettingsRequested)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The configure command")) {
  m_parameters = parameters;
  // Only the addresses are stored, so neither object is kept alive by this; part() finds them by
  // exactly these names.
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  note(QStringLiteral("server settings requested"), serverSettingsRequested);
}

CConfigureCommandExecutor::~CConfigureCommandExecutor() = default;
