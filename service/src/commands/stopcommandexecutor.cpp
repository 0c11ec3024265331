// The stop command: signals the running service, waits for it to go, and publishes the
// service state.
#include "stopcommandexecutor.h"

#include <stdexcept>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "lifecycleaudit.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"
#include "sleepwithevents.h"

namespace {

// The service finishes its current wait before it ends; a pass in progress may take
// minutes, so a pending stop is watched in longer steps for a while.
constexpr int kStopSettleMs = 20000;
constexpr int kStopPollStepMs = 10000;
// Compared with <=, so polling goes on at 299999 ms and ends at 300000. With steps of ten seconds
// that gives about thirty polls, on top of the settle time before them.
constexpr qint64 kStopWaitLimitMs = 299999;

// Matches the word anywhere in the mode and in any case; an empty mode is not on demand.
bool OnDemand(const QString& mode) { return mode.contains(QLatin1String("onDemand"), Qt::CaseInsensitive); }

}  // namespace

CStopCommandExecutor::CStopCommandExecutor(bool runByService, bool silent,
                                           CTarnToolsServiceManagerSharedPtr serviceManager,
                                           CRISAdapter* risAdapter, CRISInterface* risInterface)
    : CCommandExecutor(runByService, silent, risInterface),
      m_serviceManager(std::move(serviceManager)),
      m_risadapter(risAdapter) {
  // Tests the member because the parameter was emptied by the move. The methods below use the
  // manager without checking it again.
  if (!m_serviceManager)
    throw std::runtime_error("Uninitialized pointer of type CTarnToolsServiceManagerSharedPtr");
}

CStopCommandExecutor::~CStopCommandExecutor() = default;

// More than a query: it tells the user why a stop is refused, or that the request was accepted, so
// each call can show messages again.
bool CStopCommandExecutor::isCommandAllowed() {
  // Without a readable root name space and a reachable controller there is no deploy state to
  // judge, so the stop is allowed and none of the messages below appear.
  if (!m_risadapter->isRootNameSpaceReadable() || !m_controllerReachable) return true;
  const QString status =
      m_risinterface->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
  const UpdateMode updateMode = m_risinterface->getUpdateMode();
  const QString requestor = m_risinterface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  const bool selfUpdate = m_risinterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  // The update mode can lift the refusal: a status such as "Staging" that matches no named state
  // is refused under kLegacy or kTaskRunning and allowed under another mode. An empty status
  // passes in each mode.
  const bool allowed = IsDeployState(status, DeployState::kPending) ||
                       IsDeployState(status, DeployState::kActivating) ||
                       !status.endsWith(QLatin1String("ing"), Qt::CaseInsensitive) ||
                       (IsDeployState(status, DeployState::kInstalling) && selfUpdate) ||
                       (updateMode != UpdateMode::kLegacy && updateMode != UpdateMode::kTaskRunning);
  if (!allowed) {
    if (updateMode == UpdateMode::kTaskRunning && SameText(requestor, "OS Administrator"))
      displayMessage(QStringLiteral("Stop command is not allowed when Mira queued update is in progress"),
                     true, true, 0, 0);
    else
      displayMessage(QStringLiteral("Current deploy status is %1. stop command is not allowed").arg(status),
                     true, true, 0, 0);
    return false;
  }
  // A scheduled request does not block the stop; the user is only warned that it will not be
  // processed meanwhile.
  if (IsDeployState(status, DeployState::kScheduled))
    displayMessage(
        QStringLiteral("A deploy request has been Scheduled at %1. Scheduled deploy request will not be "
                       "processed when the service is stopped.")
            .arg(m_risinterface->getScheduleDateTime()),
        true, true, 0, 0);
  displayMessage(QStringLiteral("Quill Service accepted the stop request successfully"), true, true, 0, 0);
  return true;
}

int CStopCommandExecutor::execute() {
  // Must come before isCommandAllowed(), which would otherwise see the initial false and let the
  // stop through without looking at the deploy state.
  m_controllerReachable = m_risadapter->checkMiraVersion() == ResultCode::kSuccess;
  // Read once, before the service is touched, and handed to finish(), which picks the published
  // state from it.
  const QString mode = m_risinterface->getString(NS_ROOT, QStringLiteral("Mode"));
  if (!isCommandAllowed()) return ResultCode::kNotAllowedInDeployState;
  switch (m_serviceManager->getServiceStatus()) {
    case CTarnToolsServiceManager::kRunning: {
      const int result = stopRunningService();
      return result == ResultCode::kSuccess ? finish(mode) : result;
    }
    case CTarnToolsServiceManager::kStopped:
      displayMessage(QStringLiteral("Quill is not running as a service"), true, true, 0, 0);
      // A service that was already stopped still gets its state published and audited, so the
      // controller's record is brought into line.
      return finish(mode);
    case CTarnToolsServiceManager::kNotInstalled:
      QUILL_LOG(CLogger::Warn,
                QStringLiteral(
                    "Failed to get details of Quill Service; Quill may not be registered as a service\n"),
                0);
      break;
    default:
      break;
  }
  // Reached when the service is not installed or its status is none of those above, such as a stop
  // already pending. The mode only adds a message; the result is a failure either way.
  if (OnDemand(mode))
    displayMessage(QStringLiteral("This operation is not allowed as the mode is onDemand"), true, true, 0, 0);
  return ResultCode::kFailure;
}

int CStopCommandExecutor::stopRunningService() {
  // The signal goes out under the product-wide controller lock, so the service is not cut
  // off in the middle of a controller call; the wait runs without it.
  m_risadapter->lockControllerAccess();
  displayMessage(QStringLiteral("Quill Service is running; stopping it"), true, true, 0, 0);
  // The result is not used, because the status read after the wait decides. If no signal went out,
  // the manager does not note a stop request, so an existing pid file still reads as kRunning and
  // the method ends in the failure at the bottom.
  m_serviceManager->stopService();
  m_risadapter->unlockControllerAccess();
  SleepWithEvents(kStopSettleMs);
  int status = m_serviceManager->getServiceStatus();
  if (status == CTarnToolsServiceManager::kStopPending) {
    displayMessage(QStringLiteral("Waiting for Quill Service to stop"), true, true, 0, 0);
    const qint64 start = CGlobal::monotonicMilliseconds();
    // Sleeps before it asks, since the status has just been read. The loop ends as soon as the
    // status is no longer pending, or at the first check past the limit, so the test after it has
    // to tell the two apart.
    do {
      CGlobal::sleepMilliseconds(kStopPollStepMs);
      status = m_serviceManager->getServiceStatus();
    } while (status == CTarnToolsServiceManager::kStopPending &&
             CGlobal::monotonicMilliseconds() - start <= kStopWaitLimitMs);
    if (status == CTarnToolsServiceManager::kStopPending) {
      displayMessage(
          QStringLiteral("Quill Service is performing an operation, Check the service status after the "
                         "operation is completed"),
          true, true, 0, 0);
      return ResultCode::kSuccess;
    }
  }
  if (status == CTarnToolsServiceManager::kStopped) {
    displayMessage(QStringLiteral("Quill Service stopped successfully"), true, true, 0, 0);
    return ResultCode::kSuccess;
  }
  displayMessage(QStringLiteral("Quill Service could not be stopped"), true, true, 0, 0);
  return ResultCode::kFailure;
}

// Publishes "Disabled" for a mode such as "ondemand" and "Stopped" for others, an empty one
// included, then writes the log and the audit record. It returns success, which becomes the result
// of execute().
int CStopCommandExecutor::finish(const QString& mode) {
  m_risinterface->setString(NS_ROOT, QStringLiteral("ServiceState"),
                            OnDemand(mode) ? QStringLiteral("Disabled") : QStringLiteral("Stopped"));
  QUILL_LOG(CLogger::Info, QStringLiteral("Quill Service stopped successfully"), 7);
  WriteLifecycleAuditRecord(QStringLiteral("Quill Service stopped successfully"));
  return ResultCode::kSuccess;
}
