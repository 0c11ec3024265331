// The service role: signal handlers, the pid file, the polling loop of ticks and waits,
// and the stop steps that leave the controller showing the service stopped.
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <exception>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "risinterface.h"
#include "sametext.h"
#include "stoprequest.h"
#include "tarntoolsapplication.h"

namespace {

constexpr int kAuditService = 7;
// The longest time one round spends on events. Together with the sleep step, a round of
// waitWithEvents takes up to about six seconds.
constexpr int kEventRoundMs = 1000;
constexpr int kWaitStepMs = 5000;
// What the wait takes when the interval cannot be read.
constexpr int kWaitIntervalOnError = 5;
// A limit of 0 still gives one round of waiting, because waitWithEvents tests the limit after the
// round.
constexpr int kWaitIntervalOnUnknownError = 0;

void FlushBlackbox() {
  if (g_pLogger) g_pLogger->flushBlackbox();
}

}  // namespace

// Only a flag is set, because logging or allocating memory inside a signal handler could deadlock
// or corrupt state. C linkage matches what sigaction expects of a handler.
extern "C" void killSignalHandler(int) { CStopRequest::set(); }

// SIGUSR1 and SIGTERM lead to the same orderly stop.
bool CTARNTOOLSApplication::installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = killSignalHandler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the signal cuts the wait's sleep short.
  action.sa_flags = 0;
  ::sigaction(SIGUSR1, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  return true;
}

bool CTARNTOOLSApplication::stopRequested() { return CStopRequest::isSet(); }

void CTARNTOOLSApplication::resetStopRequest() { CStopRequest::clear(); }

// Runs the service until a stop is requested. The handlers go in before the pid file is written,
// so whoever reads the pid and signals it reaches the handler and not the default action, which
// would end the process at once.
void CTARNTOOLSApplication::startOnLinuxAsService() {
  LogInfo(QStringLiteral("Quill: startOnLinuxAsService\n"));
  CGlobal::closeStandardFds();
  installSignalHandlers();
  try {
    LogInfo(QStringLiteral("Service started\n"), kAuditService);
    // Without a pid file the service ends before its first tick and leaves the service state
    // untouched.
    if (!CGlobal::writeLinuxServicePidToFile()) {
      LogError(QStringLiteral("writeLinuxServicePidToFile:not able to create a pid file\n"));
      return;
    }
    LogInfo(QStringLiteral("Starting polling loop\n"));
    // The tick comes before the wait, so the first pass is not delayed by an interval. The flag is
    // not tested in this loop during a tick: a pass under way runs to its end first.
    while (!stopRequested()) {
      pollingTick();
      waitForPollingInterval();
    }
    // The handler only sets the flag; the line is written here, outside it.
    LogInfo(QStringLiteral("In killSignalHandler(); received kill signal\n"));
    LogInfo(QStringLiteral("Service stopped\n"), kAuditService);
    CGlobal::deleteLinuxServicePidFile();
    setServiceState(QStringLiteral("Stopped"));
    // Last, so that the lines logged by the stop steps are flushed as well.
    FlushBlackbox();
  } catch (const std::exception& e) {
    LogError(QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())));
  } catch (...) {
    LogInfo(QStringLiteral("Unknown application error\n"));
  }
}

void CTARNTOOLSApplication::waitForPollingInterval() {
  int interval = 0;
  try {
    interval = m_interface.getInt(NS_ROOT, QStringLiteral("PollingIntervalInMinutes"));
  } catch (const std::exception& e) {
    LogError(QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())));
    interval = kWaitIntervalOnError;
  } catch (...) {
    LogInfo(QStringLiteral("Unknown application error\n"));
    interval = kWaitIntervalOnUnknownError;
  }
  waitWithEvents(static_cast<qint64>(interval) * 60);
}

// Waits in whole rounds and tests the limit only between them, so it can overrun. With a limit of
// 12000 and no events, the checks fall at about 5000, 10000 and 15000, and it returns at the last.
void CTARNTOOLSApplication::waitWithEvents(qint64 limitMilliseconds) {
  const qint64 start = CGlobal::monotonicMilliseconds();
  do {
    // Event processing needs an application object; without one the round is only the sleep.
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::AllEvents, kEventRoundMs);
    // A stop asked for while events were served needs no sleep at all.
    if (stopRequested()) return;
    CGlobal::sleepMilliseconds(kWaitStepMs);
  } while (CGlobal::monotonicMilliseconds() - start < limitMilliseconds && !stopRequested());
}

// Decides from the strongest evidence down: an explicit status settles it alone, then the
// self-update flag must be set, and last the update manager's process must be alive while a
// request is under way.
bool CTARNTOOLSApplication::isSelfUpdateInProgress() {
  // A root written before these properties existed holds none of them: no self update.
  const auto has = [this](const QString& key, const char* property) {
    return m_interface.hasProperty(key, QLatin1String(property));
  };
  const QString status = has(NS_ROOT, "SelfUpdateStatus")
                             ? m_interface.getString(NS_ROOT, QStringLiteral("SelfUpdateStatus"))
                             : QStringLiteral("None");
  // Any value but "None" ends the question here: "InProgress" is true and every other word false,
  // without a look at the process.
  if (!SameText(status, "None")) return SameText(status, "InProgress");
  if (!has(NS_ROOT, "IsSelfUpdate") || !m_interface.getBool(NS_ROOT, QStringLiteral("IsSelfUpdate")))
    return false;

  // A missing pid, or one below 1, names no single process and counts as not running.
  const auto updateManagerRuns = [&] {
    if (!has(NS_ROOT, "TARNORRERYPID")) return false;
    const int pid = m_interface.getInt(NS_ROOT, QStringLiteral("TARNORRERYPID"));
    return pid >= 1 && CGlobal::isProcessAlive(pid);
  };
  const QString requestor = m_interface.getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  // The order of the tests matters: the task queue is read only when isWave10 holds.
  if (m_adapter.isWave10() &&
      m_interface.getInt(QStringLiteral("updatetaskqueue"), QStringLiteral("Members@odata.count")) > 0 &&
      SameText(requestor, "OS Administrator"))
    return updateManagerRuns();
  if (IsDeployState(m_interface.getString(NS_SETTINGS, QStringLiteral("RequestStatus")),
                    DeployState::kInstalling))
    return updateManagerRuns();
  return false;
}

// Writes only on a change, so the passes that repeat "Running" cost a read and no write. Returns 0
// when the state already matches, otherwise the result of the write.
int CTARNTOOLSApplication::setServiceState(const QString& state) {
  m_adapter.refreshMiraCredentials();
  const QString current = m_interface.getString(NS_ROOT, QStringLiteral("ServiceState"));
  if (SameText(current, state)) return 0;
  return m_interface.setString(NS_ROOT, QStringLiteral("ServiceState"), state);
}
