// The stand-in of CDeleteCertificateCommandExecutor.
#include "deletecertificatecommandexecutor.h"

// Records the interface and adapter it was given, as plain addresses that do not keep them alive,
// for lookup through part(). Running it clears nothing: the inherited execute() shows the refusal
// and returns a failure.
CDeleteCertificateCommandExecutor::CDeleteCertificateCommandExecutor(bool runByService, bool silent,
                                                                     CRISInterface* risInterface,
                                                                     CRISAdapter* risAdapter)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The clear-certificate command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
}

CDeleteCertificateCommandExecutor::~CDeleteCertificateCommandExecutor() = default;
