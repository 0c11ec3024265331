// The start command: starts the installed service of an agent that runs automatically.
#include "startcommandexecutor.h"

#include <stdexcept>

#include "constants/deploystates.h"
#include "lifecycleaudit.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sleepwithevents.h"

namespace {

// The service needs this long to write its pid file after a detached start.
constexpr int kStartSettleMs = 20000;

}  // namespace

// The manager is moved into the member before the null check, so the check has to read the member:
// the parameter is empty by then, even for a valid manager. The adapter is borrowed and execute()
// calls it first thing, so it must stay valid as long as this object is used.
CStartCommandExecutor::CStartCommandExecutor(bool runByService, bool silent,
                                             CTarnToolsServiceManagerSharedPtr serviceManager,
                                             CRISAdapter* risAdapter, CRISInterface* risInterface,
                                             bool queuedMode)
    : CCommandExecutor(runByService, silent, risInterface),
      m_serviceManager(std::move(serviceManager)),
      m_risadapter(risAdapter),
      m_queuedMode(queuedMode) {
  if (!m_serviceManager)
    throw std::runtime_error("Uninitialized pointer of type CTarnToolsServiceManagerSharedPtr");
}

CStartCommandExecutor::~CStartCommandExecutor() = default;

bool CStartCommandExecutor::isCommandAllowed() {
  // The flag starts false and execute() sets it, so a call made before execute() answers true
  // without reading a status.
  if (!m_controllerReachable) return true;
  const QString status =
      m_risinterface->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
  const bool selfUpdate =
      m_risinterface->getBool(QStringLiteral("TARNQUILL"), QStringLiteral("IsSelfUpdate"));
  // An empty status passes, since it does not end in "ing". A text such as "Staging", if it
  // matches none of the named states, is refused unless queued mode is on.
  if (IsDeployState(status, DeployState::kPending) || IsDeployState(status, DeployState::kActivating) ||
      !status.endsWith(QLatin1String("ing"), Qt::CaseInsensitive) ||
      (IsDeployState(status, DeployState::kInstalling) && selfUpdate) || m_queuedMode)
    return true;
  displayMessage(QStringLiteral("Current deploy status is %1. start command is not allowed").arg(status),
                 true, true, 0, 0);
  return false;
}

int CStartCommandExecutor::execute() {
  // Set before the gate, which reads it. When the version check fails, the deploy state and the
  // mode are both skipped and the service status alone decides.
  m_controllerReachable = m_risadapter->checkMiraVersion() == ResultCode::kSuccess;
  if (!isCommandAllowed()) return ResultCode::kFailure;
  if (m_controllerReachable) {
    const QString mode = m_risinterface->getString(QStringLiteral("TARNQUILL"), QStringLiteral("Mode"));
    if (!mode.contains(QLatin1String("auto"), Qt::CaseInsensitive)) {
      displayMessage(QStringLiteral("This operation is not allowed as the mode is onDemand"), true, true, 0,
                     0);
      return ResultCode::kFailure;
    }
  }
  switch (m_serviceManager->getServiceStatus()) {
    case CTarnToolsServiceManager::kRunning:
      displayMessage(QStringLiteral("Quill Service is already running"), true, true, 0, 0);
      return ResultCode::kSuccess;
    case CTarnToolsServiceManager::kNotInstalled:
      displayMessage(
          QStringLiteral("Failed to get details of Quill Service; Quill may not be registered as a service"),
          true, true, 0, 0);
      return ResultCode::kFailure;
    case CTarnToolsServiceManager::kStopped:
      return startStoppedService();
    // A start or stop still pending on this manager (12 or 13) ends here, as a failure without a
    // message.
    default:
      return ResultCode::kFailure;
  }
}

int CStartCommandExecutor::startStoppedService() {
  if (m_serviceManager->startService() != ResultCode::kSuccess) return failedToStart();
  // Read at once, the status would tend to be kStartPending, because the manager reports kRunning
  // only when the pid file exists.
  SleepWithEvents(kStartSettleMs);
  const int status = m_serviceManager->getServiceStatus();
  // A pending start counts as success with a softer text; another status, such as kNotInstalled,
  // is a failure.
  if (status != CTarnToolsServiceManager::kRunning && status != CTarnToolsServiceManager::kStartPending)
    return failedToStart();
  const QString text = status == CTarnToolsServiceManager::kRunning
                           ? QStringLiteral("Quill Service started successfully")
                           : QStringLiteral(
                                 "Quill Service accepted the start request successfully\n"
                                 "Check the service status after some time");
  // The accepted-request text keeps its line break.
  displayMessage(text, status == CTarnToolsServiceManager::kRunning, true, 0, 7);
  WriteLifecycleAuditRecord(text);
  return ResultCode::kSuccess;
}

// Shared end of both failures, a launch that did not succeed and a wrong status after the wait. It
// returns the failure code so that callers can pass it straight on.
int CStartCommandExecutor::failedToStart() {
  displayMessage(QStringLiteral("Failed to start Quill Service"), true, true, 1, 7);
  WriteLifecycleAuditRecord(QStringLiteral("Quill failed to start its service"));
  return ResultCode::kFailure;
}
