// The register command: installs and starts the system service where the agent runs
// automatically, under the deploy-state gate.
#include "registercommandexecutor.h"

#include <QDir>
#include <stdexcept>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "lifecycleaudit.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sleepwithevents.h"
#include "stagingdirectory.h"

namespace {

// Wait in milliseconds after an installation attempt, before its result is evaluated and the start
// step may run.
constexpr int kInstallSettleMs = 5000;

}  // namespace

CRegisterCommandExecutor::CRegisterCommandExecutor(bool runByService, bool silent,
                                                   CTarnToolsServiceManagerSharedPtr serviceManager,
                                                   QSharedPointer<CCommandExecutor> startStep,
                                                   const QString& programFilePath, CRISAdapter* risAdapter,
                                                   CRISInterface* risInterface, bool installAlways,
                                                   bool skipStart)
    : CCommandExecutor(runByService, silent, risInterface),
      m_serviceManager(std::move(serviceManager)),
      m_startStep(std::move(startStep)),
      m_programFilePath(programFilePath),
      m_risadapter(risAdapter),
      m_installAlways(installAlways),
      m_skipStart(skipStart) {
  // The parameter was moved from in the initialiser list, so the check has to look at the member.
  if (!m_serviceManager)
    throw std::runtime_error("Uninitialized pointer of type CTarnToolsServiceManagerSharedPtr");
}

CRegisterCommandExecutor::~CRegisterCommandExecutor() = default;

// Relies on m_controllerReachable, which execute() sets just before calling this. Without a
// reachable controller there is no deploy state to read, and the command is allowed.
bool CRegisterCommandExecutor::isCommandAllowed() {
  if (!m_controllerReachable) return true;
  const QString status =
      m_risinterface->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
  const bool selfUpdate = m_risinterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  // A status ending in "ing" counts as work in progress and blocks the command: "Staging" is
  // refused, while "Activated" or an empty status passes. "Pending" has the same ending and so
  // needs its own exemption, and the installing state is let through only during a self-update.
  if (IsDeployState(status, DeployState::kPending) ||
      (IsDeployState(status, DeployState::kInstalling) && selfUpdate) ||
      !status.endsWith(QLatin1String("ing"), Qt::CaseInsensitive))
    return true;
  displayMessage(QStringLiteral("Current deploy status is %1. Register command is not allowed").arg(status),
                 true, true, 0, 0);
  return false;
}

// Reachability comes first because the gate, the mode lookup and the staging directory all depend
// on it. A refused command returns before any service call, audit record or directory work.
int CRegisterCommandExecutor::execute() {
  m_controllerReachable = m_risadapter->checkMiraVersion() == ResultCode::kSuccess;
  if (!isCommandAllowed()) return ResultCode::kNotAllowedInDeployState;
  LogInfo(QStringLiteral("Mira Accessibility = %1").arg(m_controllerReachable ? 1 : 0));
  // The mode is left empty when the controller cannot be reached; the last condition below then
  // selects the service registration anyway.
  const QString mode =
      m_controllerReachable ? m_risinterface->getString(NS_ROOT, QStringLiteral("Mode")) : QString();
  // An on-demand agent with a reachable controller keeps no system service.
  const bool touchService =
      m_installAlways || mode.contains(QLatin1String("auto"), Qt::CaseInsensitive) || !m_controllerReachable;
  // With a reachable controller, a mode without "auto" and m_installAlways clear, nothing is
  // installed or started, and the command still reports success.
  const int result = touchService ? registerService() : ResultCode::kSuccess;
  if (result == ResultCode::kSuccess) {
    displayMessage(QStringLiteral("Registration successful"), true, true, 0, 7);
    WriteLifecycleAuditRecord(QStringLiteral("Quill service is registered successfully"));
  } else {
    displayMessage(QStringLiteral("Registration failed"), true, true, 1, 7);
    WriteLifecycleAuditRecord(QStringLiteral("Quill service registration failed"));
  }
  // The directory is prepared even after a failed registration, and a failure there is logged
  // without changing the result.
  if (m_controllerReachable) prepareStagingDirectory();
  return result;
}

// A running or stopped service counts as registered and is not installed again; any other status
// leads to an installation.
int CRegisterCommandExecutor::registerService() {
  const int status = m_serviceManager->getServiceStatus();
  if (status == CTarnToolsServiceManager::kRunning || status == CTarnToolsServiceManager::kStopped) {
    displayMessage(QStringLiteral("Service already registered"), true, true, 0, 0);
    // The start step runs for a service that is already running too, so its result becomes the
    // result of the registration.
    return m_skipStart ? ResultCode::kSuccess : runStartStep();
  }
  const int installed = m_serviceManager->installService(m_programFilePath);
  // The wait comes before the result is looked at, so a failed installation also takes the full
  // five seconds.
  SleepWithEvents(kInstallSettleMs);
  LogInfo(QStringLiteral("installService status is = %1").arg(installed));
  if (installed != ResultCode::kSuccess) return installed;
  return m_skipStart ? ResultCode::kSuccess : runStartStep();
}

// m_startStep is dereferenced without a test, so a caller that leaves m_skipStart clear must
// supply one.
int CRegisterCommandExecutor::runStartStep() {
  const int result = m_startStep->execute();
  LogInfo(QStringLiteral("start command retCode is = %1").arg(result));
  return result;
}

void CRegisterCommandExecutor::prepareStagingDirectory() {
  const QString path = m_risinterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  // The existence test uses the host form of the path, while the calls below receive the path as
  // the controller gave it. An existing directory is left as it is.
  if (QDir(CGlobal::hostPath(path)).exists()) return;
  // The path comes from the controller: only an allowed one is made (as root).
  QString error;
  // The order matters: prepare() runs only once isAllowedPath() has accepted the path. Both report
  // through the same error text, so the log line gives the reason of whichever one refused.
  if (!CStagingDirectory::isAllowedPath(path, error) || !CStagingDirectory::prepare(path, error))
    QUILL_LOG(CLogger::Error, QStringLiteral("Staging directory %1 not created: %2").arg(path, error), 0);
}
