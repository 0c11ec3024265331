// The stand-in of CImportConfigCommandExecutor.
#include "importconfigcommandexecutor.h"

#include "setcommandexecutor.h"

// Gathers what an import would need and starts none of it: the base class receives the run flags,
// interface and title, and the body hands over the parameters, the set step and two option flags.
CImportConfigCommandExecutor::CImportConfigCommandExecutor(bool runByService, bool silent,
                                                           CRISInterface* risInterface,
                                                           const QList<HSharedPtr>& parameters,
                                                           QSharedPointer<CSetCommandExecutor> setStep,
                                                           bool importEverything, bool kestrelMode)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The import-config command")) {
  notePart(QStringLiteral("interface"), risInterface);
  m_parameters = parameters;
  // The step arrives as a shared pointer taken by value, so it stays alive at least until this
  // constructor returns, even if the caller drops its own reference.
  holdStep(QStringLiteral("set step"), setStep);
  note(QStringLiteral("import everything"), importEverything);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
}

CImportConfigCommandExecutor::~CImportConfigCommandExecutor() = default;
