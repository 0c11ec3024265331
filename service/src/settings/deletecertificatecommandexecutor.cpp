// The clearcertificate command: the stored certificate details go, user name and password stay.
#include "deletecertificatecommandexecutor.h"

#include "resultcodes.h"
#include "risadapter.h"

CDeleteCertificateCommandExecutor::CDeleteCertificateCommandExecutor(bool runByService, bool silent,
                                                                     CRISInterface* risInterface,
                                                                     CRISAdapter* adapter)
    : CCommandExecutor(runByService, silent, risInterface), m_adapter(adapter) {}

CDeleteCertificateCommandExecutor::~CDeleteCertificateCommandExecutor() = default;

// As for the stored credentials: removable in every deploy state, without the controller.
bool CDeleteCertificateCommandExecutor::isCommandAllowed() { return true; }

int CDeleteCertificateCommandExecutor::execute() {
  if (m_adapter->clearStoredMiraCertificate() == ResultCode::kSuccess) {
    displayMessage(QStringLiteral("Removed Mira certificate details from database."), true, true, 0, 0);
    return ResultCode::kSuccess;
  }
  displayMessage(QStringLiteral("Unable to remove Mira certificate details from database."), true, true, 0,
                 0);
  return ResultCode::kFailure;
}
