// CRebootCommandExecutor: reboots the host so that installed components become active,
// as the activate command and as the reboot step of the deploy and queued-update executors.
#pragma once

#include <QString>
#include <QStringList>

#include "commandexecutor.h"

class CRISInterface;

class CRebootCommandExecutor : public CCommandExecutor {
 public:
  CRebootCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, bool promptUser,
                         bool queuedMode);
  ~CRebootCommandExecutor() override;

  // 33 when the reboot was started, 55 when the reboot command failed, 1 when the gate,
  // the reboot options or the administrator refused, else a failed deploy-state write.
  int execute() override;
  bool isCommandAllowed() override;

  bool rebootWithStatus(const QString& rebootMessage, int delaySeconds);
  bool rebootHost(const QString& rebootMessage, int delaySeconds);

  // What the executor was made with, for the callers that build it.
  bool promptsUser() const { return m_promptUser; }
  bool isQueuedMode() const { return m_queuedMode; }

 private:
  // The host was booted again after the install recorded its boot time.
  bool rebootedSinceInstall();
  // Runs esxcli with the words, its output and error into the file of the staging
  // directory (consoleLog: what was kept there, null when nothing was); the exit code,
  // or -1 when it did not run to its end.
  int runEsxcli(const QStringList& words, const QString& logName, const QString& stagingDirectory,
                QString& consoleLog);
  void reportMaintenanceMode(const QString& stagingDirectory);

  CRISInterface* m_interface;  // borrowed, the base's own
  bool m_promptUser;
  bool m_queuedMode;
  bool m_checkDeployState = true;
};
