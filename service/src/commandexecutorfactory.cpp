/*
 * Holds the adapter, interface and mode switches for command executors and answers requests for
 * them. Asking by command id ends in a std::runtime_error, so createExecutor() neither returns a
 * value nor fills its output pointer. The three named builders return null pointers instead of
 * throwing, so their callers must test the pointer before using it.
 */
#include "commandexecutorfactory.h"

#include <stdexcept>

#include "commandexecutor.h"

CCommandExecutorFactory::CCommandExecutorFactory(CRISAdapter* risAdapter, CRISInterface* risInterface,
                                                 bool runByService, bool kestrelMode, bool silent,
                                                 bool queuedMode)
    : m_risadapter(risAdapter),
      m_risinterface(risInterface),
      m_runbyservice(runByService),
      m_kestrelmode(kestrelMode),
      m_silent(silent),
      m_queuedmode(queuedMode) {}

CCommandExecutorFactory::~CCommandExecutorFactory() = default;

// No executor is part of this build yet: every id is refused the way an unknown one is.
bool CCommandExecutorFactory::createExecutor(int, const QList<HSharedPtr>&, QSharedPointer<CCommandExecutor>&,
                                             bool) {
  throw std::runtime_error("Failed to initialize command execution object; unsupported command");
}

QSharedPointer<CExportConfigCommandExecutor> CCommandExecutorFactory::createSettingsBackupExecutor(
    bool, bool, const QString&, CRISInterface*, bool) {
  return {};
}

QSharedPointer<CInstallCommandExecutor> CCommandExecutorFactory::buildDeployExecutor() { return {}; }

QSharedPointer<CMIRAQueuedUpdateExecutor> CCommandExecutorFactory::buildMiraQueuedDeployExecutor() {
  return {};
}

// Both references are left untouched, so they keep whatever values the caller gave them before the
// call.
void CCommandExecutorFactory::readDeployFlags(const QList<HSharedPtr>&, bool&, bool&) {}
