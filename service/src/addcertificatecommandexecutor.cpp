// The stand-in of CAddCertificateCommandExecutor.
#include "addcertificatecommandexecutor.h"

// The base takes the text that names the command, and both collaborators are handed to notePart
// under a label. This class declares no field of its own: m_parameters is inherited, so it is
// assigned in the body and cannot stand in the initializer list.
CAddCertificateCommandExecutor::CAddCertificateCommandExecutor(bool runByService, bool silent,
                                                               CRISInterface* risInterface,
                                                               CRISAdapter* risAdapter,
                                                               const QList<HSharedPtr>& parameters)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The add-certificate command")) {
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
  m_parameters = parameters;
}

CAddCertificateCommandExecutor::~CAddCertificateCommandExecutor() = default;
