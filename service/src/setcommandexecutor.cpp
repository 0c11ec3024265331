// The stand-in of CSetCommandExecutor.
#include "setcommandexecutor.h"

#include "deregistercommandexecutor.h"
#include "exportconfigcommandexecutor.h"
#include "registercommandexecutor.h"

CSetCommandExecutor::CSetCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                         const QList<HSharedPtr>& parameters,
                                         QSharedPointer<CRegisterCommandExecutor> registerStep,
                                         QSharedPointer<CDeregisterCommandExecutor> deregisterStep,
                                         QSharedPointer<CExportConfigCommandExecutor> settingsBackupExporter,
                                         const QString& programPath, bool forImport)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The set command")) {
  notePart(QStringLiteral("interface"), risInterface);
  // The member comes from a base class, so it is assigned in the body; an initialiser list can
  // name only the class's own members and its bases.
  m_parameters = parameters;
  holdStep(QStringLiteral("register step"), registerStep);
  holdStep(QStringLiteral("deregister step"), deregisterStep);
  holdStep(QStringLiteral("settings-backup exporter"), settingsBackupExporter);
  note(QStringLiteral("program path"), programPath);
  note(QStringLiteral("for import"), forImport);
}

CSetCommandExecutor::~CSetCommandExecutor() = default;

void CSetCommandExecutor::setParameterList(const QList<HSharedPtr>& parameters) { m_parameters = parameters; }

// The qualified call is not virtual: it cannot come back to this override, and it passes over any
// answer CStandInCommandExecutor may give.
bool CSetCommandExecutor::isCommandAllowed() { return CCommandExecutor::isCommandAllowed(); }
