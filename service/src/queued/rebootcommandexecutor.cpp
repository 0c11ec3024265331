// The activation reboot: the deploy-state gate, the reboot options, the administrator's
// confirmation, the deploy-state moves around the reboot and esxcli's reboot command,
// run with each word as one argument so no stored text reaches a shell.
#include "rebootcommandexecutor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "esxclirunner.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "messagename.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagingdirectory.h"

namespace {

// esxcli refuses a shorter reboot delay.
constexpr int kMinimumDelaySeconds = 10;

// The actions that reboot; the comparison keeps letter case, as the console writes them.
bool RebootsOnAction(const QString& action) {
  static const QStringList rebooting = {QStringLiteral("Always"), QStringLiteral("IfNeeded"),
                                        QStringLiteral("Yes"), QStringLiteral("No")};
  return rebooting.contains(action);
}

// A missing or unreadable value comes back as an empty string, so callers need no separate error
// path: an empty Action matches none of the rebooting actions and ends in the manual-reboot
// answer.
QString Member(const HSharedPtr& record, const char* name) {
  bool ok = false;
  const QString value = record->getString(QLatin1String(name), ok);
  return ok ? value : QString();
}

// The configured delay, never below what esxcli accepts.
int DelaySeconds(const HSharedPtr& options) {
  bool ok = false;
  const qlonglong value = options->getLongLong(QStringLiteral("DelaySeconds"), ok);
  // An absent value gets the minimum too. With the floor at 10, a stored 5 gives 10 and a stored
  // 60 stays 60.
  if (!ok || value < kMinimumDelaySeconds) return kMinimumDelaySeconds;
  // The value is capped in 64 bits before it is narrowed, so 3000000000 becomes 2147483647 instead
  // of wrapping to a negative delay.
  return static_cast<int>(std::min<qlonglong>(value, 0x7fffffff));
}

}  // namespace

// The interface pointer goes to the base and is also kept here. Neither copy is owned by this
// class, so the interface must outlive the executor.
CRebootCommandExecutor::CRebootCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                               bool promptUser, bool queuedMode)
    : CCommandExecutor(runByService, silent, risInterface),
      m_interface(risInterface),
      m_promptUser(promptUser),
      m_queuedMode(queuedMode) {}

CRebootCommandExecutor::~CRebootCommandExecutor() = default;

// Compares the boot time stored at install with the host's present one. A false result means
// either that no reboot happened or that none could be shown, and isCommandAllowed lets the
// activation proceed in both cases.
bool CRebootCommandExecutor::rebootedSinceInstall() {
  const QString property = QStringLiteral("LastBootUptime");
  const QString recorded =
      m_interface->hasProperty(NS_ROOT, property) ? m_interface->getString(NS_ROOT, property) : QString();
  // An empty or malformed record parses to an invalid QDateTime, which the check below catches.
  const QDateTime installBoot = QDateTime::fromString(recorded, QStringLiteral("yyyyMMddhhmmss"));
  QDateTime hostBoot;
  const bool hostBootRead = CGlobal::getLastBootTime(hostBoot);
  // Without both times no reboot can be shown to have happened; the activation goes on.
  if (!installBoot.isValid() || !hostBootRead || !hostBoot.isValid()) {
    LogInfo(QStringLiteral("Unable to compare the boot time %1 recorded at install with the host's last boot")
                .arg(recorded));
    return false;
  }
  // Five seconds of slack keep small differences between two readings of the same boot from
  // counting as a reboot. With 12:00:00 recorded, a host boot of 12:00:05 is still the same boot,
  // while 12:00:06 is a new one.
  return installBoot.addSecs(5) < hostBoot;
}

// The gate that execute passes first. A queued pass requested by the OS administrator skips the
// deploy state; otherwise, while m_checkDeployState is set, the state must be
// installed-pending-reboot with no reboot seen since the install. Refusals show their own message,
// so the caller just returns.
bool CRebootCommandExecutor::isCommandAllowed() {
  const QString requestor = m_interface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  if (SameText(requestor, "OS Administrator") && m_queuedMode) {
    m_checkDeployState = false;
    return true;
  }
  // The flag starts true, so a first call does check the state. Once execute has cleared it in
  // queued mode, later calls on the same object pass here.
  if (!m_checkDeployState) return true;

  const QString state = m_interface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (IsDeployState(state, DeployState::kInstalledPendingReboot)) {
    // If the host has already been rebooted, the components had their restart and a second one is
    // pointless; the user is sent to -verify instead.
    if (!rebootedSinceInstall()) return true;
    displayMessage(QStringLiteral("Reboot detected. Use -verify command to move the state to activated"),
                   true, true, 0, 7);
    return false;
  }
  displayMessage(QStringLiteral("Current deploy status is %1. Activation cannot be performed.").arg(state),
                 true, true, 0, 0);
  return false;
}

int CRebootCommandExecutor::execute() {
  if (!isCommandAllowed()) return ResultCode::kFailure;

  // Refreshed before the reboot options are read, so the decision below rests on the refreshed
  // settings.
  m_interface->refreshNameSpaces(true, false, false, true);
  const HSharedPtr options = m_interface->getObject(NS_SETTINGS, QStringLiteral("RebootOptions"));
  // Set after the gate, which reads the earlier value. From here the flag decides whether this
  // method writes deploy states: a queued pass writes neither Activating nor ActivateFailed.
  m_checkDeployState = !m_queuedMode;

  // Without reboot options nobody asked for an automatic reboot.
  const QString action = options ? Member(options, "Action") : QString();
  if (!RebootsOnAction(action)) {
    displayMessage(
        QStringLiteral("Manual reboot is required as Operation requestor requested a manual reboot"), true,
        true, 1, 0);
    return ResultCode::kFailure;
  }

  // A run by the service has nobody at a console to answer, so it never waits here even when
  // prompting was requested.
  if (m_promptUser && !m_runbyservice) {
    const QString prompt =
        QStringLiteral("Ready to activate\nneed to reboot the server\nproceed with reboot?[yes/no]:")
            .simplified();
    LogInfo(prompt);
    const QString answer = CGlobal::readConsoleLine(prompt, true);
    // The answer needs to contain "yes" in any letter case: "YES" goes on, while "y" or an empty
    // line aborts. Nothing has been written to the deploy state yet, so an abort leaves it as it
    // was.
    if (!answer.contains(QLatin1String("yes"), Qt::CaseInsensitive)) {
      displayMessage(QStringLiteral("Activate aborted"), true, true, 1, 0);
      return ResultCode::kFailure;
    }
  }

  // Activating is recorded before the reboot command, since the host may go down soon after it. If
  // the write fails, its code is returned and no reboot is requested.
  if (m_checkDeployState) {
    const int written =
        updateRequestStatus(DeployStateName(DeployState::kActivating),
                            static_cast<int>(MessageCode::kSuccess), {}, false, {}, QString());
    if (written != ResultCode::kSuccess) return written;
  }

  const int delay = DelaySeconds(options);
  if (g_pLogger) {
    g_pLogger->writeAuditRecord(QStringLiteral("Quill is requesting system reboot"), 0, QString(), false, 3,
                                3);
    // Flushed before the reboot command is issued, so the audit record does not depend on what the
    // process manages to do during shutdown.
    g_pLogger->flushBlackbox();
  }

  if (rebootWithStatus(Member(options, "RebootMessage"), delay)) {
    displayMessage(QStringLiteral("System is going to be rebooted in %1 seconds").arg(delay), true, true, 0,
                   0);
    return ResultCode::kSuccessMessage;
  }

  // Replaces the Activating state written above, which would otherwise stand although no reboot is
  // coming. A failed write returns its own code in place of kRebootError, and the message below is
  // then not shown.
  if (m_checkDeployState) {
    const int written =
        updateRequestStatus(DeployStateName(DeployState::kActivateFailed),
                            static_cast<int>(MessageCode::kRebootError), {}, false, {}, QString());
    if (written != ResultCode::kSuccess) return written;
  }
  displayMessage(QStringLiteral("Reboot Failed"), true, true, 1, 0);
  return ResultCode::kRebootError;
}

// Sets the granular status before the command starts, then hands over to rebootHost. Calling
// rebootHost directly skips that status.
bool CRebootCommandExecutor::rebootWithStatus(const QString& rebootMessage, int delaySeconds) {
  setGranularStatus(static_cast<int>(MessageCode::kRebootingSystem), QString(), false);
  return rebootHost(rebootMessage, delaySeconds);
}

int CRebootCommandExecutor::runEsxcli(const QStringList& words, const QString& logName,
                                      const QString& stagingDirectory, QString& consoleLog) {
  QByteArray output;
  QByteArray error;
  qint32 exitCode = -1;
  const bool ran =
      CEsxcliRunner::runCaptured(CEsxcliRunner::Call::kReboot, QString(), words, output, error, exitCode);
  QByteArray console = output;
  // The newline goes in only when both streams have text, so a lone stream is kept unchanged.
  if (!output.isEmpty() && !error.isEmpty()) console += '\n';
  console += error;

  // The console log is kept only in a staging directory the product may write into;
  // written whole beside itself and renamed, so a link of that name is replaced, not followed.
  consoleLog = QString();
  QString reason;
  const QString directory = CGlobal::hostPath(stagingDirectory);
  // The checks take the staging path as stored, while the directory test and the file use the path
  // that hostPath returns. A refusal costs only the log: the exit code is still returned.
  if (CStagingDirectory::isAllowedPath(stagingDirectory, reason) &&
      CStagingDirectory::isReachedWithoutLink(stagingDirectory, reason) && QFileInfo(directory).isDir()) {
    QSaveFile file(QDir(directory).filePath(logName));
    // A short write counts as a failure. Without commit, QSaveFile discards its temporary file and
    // an earlier log of that name stays in place.
    if (file.open(QIODevice::WriteOnly) && file.write(console) == console.size() && file.commit())
      consoleLog = QString::fromUtf8(console.constData(), console.size());
    else
      LogError(QStringLiteral("Unable to write %1").arg(file.fileName()));
  } else {
    LogInfo(reason.isEmpty() ? QStringLiteral("Staging directory %1 does not exist").arg(stagingDirectory)
                             : reason);
  }
  // A command that did not run to its end yields -1, which cannot be mistaken for the 0 that
  // rebootHost takes as success.
  return ran ? exitCode : -1;
}

bool CRebootCommandExecutor::rebootHost(const QString& rebootMessage, int delaySeconds) {
  const QString staging = m_interface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QStringList reboot = {QStringLiteral("system"),
                              QStringLiteral("shutdown"),
                              QStringLiteral("reboot"),
                              QStringLiteral("-d"),
                              QString::number(delaySeconds),
                              QStringLiteral("-r"),
                              rebootMessage};
  // This joined text serves the log lines alone; what runs is the word list, where a message with
  // spaces stays one argument.
  const QString command = CEsxcliRunner::commandText(reboot);
  LogInfo(QStringLiteral("Rebooting the system using command (%1)").arg(command));
  QString consoleLog;
  if (runEsxcli(reboot, QStringLiteral("quillsystemreboot.log"), staging, consoleLog) == 0) return true;

  LogError(QStringLiteral("Rebooting the system using command (%1) failed").arg(command));
  if (!consoleLog.isNull())
    LogInfo(QStringLiteral("Console log content for the command is : [%1]").arg(consoleLog));
  // Asked only after a failed reboot, to find out whether maintenance mode was the cause.
  reportMaintenanceMode(staging);
  return false;
}

// Works from the kept console text and ignores the exit code. If the staging directory was refused
// or the log could not be written, there is no text and nothing is reported.
void CRebootCommandExecutor::reportMaintenanceMode(const QString& stagingDirectory) {
  const QStringList query = {QStringLiteral("system"), QStringLiteral("maintenanceMode"),
                             QStringLiteral("get")};
  QString consoleLog;
  runEsxcli(query, QStringLiteral("quillmaintenancemode.log"), stagingDirectory, consoleLog);
  if (consoleLog.isNull()) return;
  LogInfo(QStringLiteral("Console log content for the command (%1) is : %2")
              .arg(CEsxcliRunner::commandText(query), consoleLog));
  // Without "Disabled" in the output, maintenance mode is not shown to be the cause, so the
  // message ID is left alone.
  if (!consoleLog.contains(QLatin1String("Disabled"), Qt::CaseInsensitive)) return;
  // The console learns why the reboot did not happen.
  m_interface->setString(NS_SETTINGS, QStringLiteral("MessageID"),
                         messageName(MessageCode::kSystemNotInMaintenanceMode));
  // Follows the setString above so that the sync comes after the new message ID. A failed sync is
  // logged and does not change the result of rebootHost, which is false either way.
  if (m_interface->syncStateToHelm(false, false) != ResultCode::kSuccess)
    LogError(QStringLiteral("Failed to patch Maintenance mode information to Helm"));
}
