// The stand-in of CExportConfigCommandExecutor.
#include "exportconfigcommandexecutor.h"

// Sets up the export command without exporting anything: the run flags, the interface and the
// command's title go to the base class, then the body records the remaining arguments.
CExportConfigCommandExecutor::CExportConfigCommandExecutor(bool runByService, bool silent, bool backupExport,
                                                           CRISInterface* risInterface,
                                                           const QList<HSharedPtr>& parameters,
                                                           bool withSelfUpdateState)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The export-config command")) {
  note(QStringLiteral("backup export"), backupExport);
  notePart(QStringLiteral("interface"), risInterface);
  // Assigned in the body because an inherited member cannot stand in this initialiser list. QList
  // shares its data until one side changes, so later edits to the caller's list do not show here.
  m_parameters = parameters;
  note(QStringLiteral("with self-update state and inventory"), withSelfUpdateState);
}

CExportConfigCommandExecutor::~CExportConfigCommandExecutor() = default;
