// The stand-in of CImportKeysCommandExecutor.
#include "importkeyscommandexecutor.h"

// Records the arguments of a key import and reads no key: the run flags, interface and title go up
// to the base class, the security utility and parameters are taken over in the body.
CImportKeysCommandExecutor::CImportKeysCommandExecutor(bool runByService, bool silent,
                                                       CRISInterface* risInterface,
                                                       QSharedPointer<CSecurityUtility> securityUtility,
                                                       const QList<HSharedPtr>& parameters)
    : CStandInCommandExecutor(runByService, silent, risInterface, QStringLiteral("The import-keys command")) {
  notePart(QStringLiteral("interface"), risInterface);
  // Passed on as a shared pointer, without calling anything on the utility here.
  hold(QStringLiteral("security utility"), securityUtility);
  m_parameters = parameters;
}

CImportKeysCommandExecutor::~CImportKeysCommandExecutor() = default;
