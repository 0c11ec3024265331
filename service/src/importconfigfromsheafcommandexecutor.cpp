// The stand-in of CImportConfigFromSHEAFCommandExecutor.
#include "importconfigfromsheafcommandexecutor.h"

#include "setcommandexecutor.h"

// Prepares the bundle import command by passing the common arguments to the base class and
// recording the rest; the bundle is not opened and the set step is not run here.
CImportConfigFromSHEAFCommandExecutor::CImportConfigFromSHEAFCommandExecutor(
    bool runByService, bool silent, CRISAdapter* risAdapter, CRISInterface* risInterface,
    const QList<HSharedPtr>& parameters, QSharedPointer<CSetCommandExecutor> setStep)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The import-config-from-bundle command")) {
  // Unlike the interface, the adapter is not an argument of the base constructor, so this call is
  // the only place it is passed on.
  notePart(QStringLiteral("adapter"), risAdapter);
  notePart(QStringLiteral("interface"), risInterface);
  m_parameters = parameters;
  holdStep(QStringLiteral("set step"), setStep);
}

CImportConfigFromSHEAFCommandExecutor::~CImportConfigFromSHEAFCommandExecutor() = default;
