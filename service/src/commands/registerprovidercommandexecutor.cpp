// The forced provider registration.
#include "registerprovidercommandexecutor.h"

#include "logger.h"
#include "risadapter.h"

CRegisterProviderCommandExecutor::CRegisterProviderCommandExecutor(bool runByService, bool silent,
                                                                   CRISAdapter* risAdapter,
                                                                   CRISInterface* risInterface)
    : CCommandExecutor(runByService, silent, risInterface), m_risadapter(risAdapter) {}

CRegisterProviderCommandExecutor::~CRegisterProviderCommandExecutor() = default;

// No deploy state is consulted, so the registration can run as a step at any point of a deploy.
bool CRegisterProviderCommandExecutor::isCommandAllowed() { return true; }

// The adapter's result is returned unchanged, and nothing is caught here: an exception from the
// registration ends the calling chain unless a caller handles it.
int CRegisterProviderCommandExecutor::execute() {
  isCommandAllowed();
  QUILL_LOG(CLogger::Info, QStringLiteral("Performing provider registration"), 0);
  return m_risadapter->registerProvider(true);
}
