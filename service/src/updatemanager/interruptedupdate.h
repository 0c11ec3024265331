// CInterruptedUpdate: what a stage or a deploy of the update manager's road left when it
// was cut short (killed, a crash, a power loss), found from the deploy state, the host's
// processes and the tool's reports; and the ends a recovery gives it. The service's
// recovery and the deploy-finish command decide by the same finding.
#pragma once

#include <QString>

class CCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CInterruptedUpdate {
 public:
  enum class Finding {
    kNone,              // RequestStatus is neither "Staging" nor "Installing"
    kBusy,              // another process of the product stages or deploys, or none can be told
    kToolRuns,          // a process of the update manager runs that the deploy did not record
    kRecordedToolRuns,  // the tool the deploy recorded still runs (or cannot be shown to have ended)
    kResults,           // the recorded tool has ended and left its complete install details
    kStageCut,          // a stage with nothing running: to be ended
    kDeployCut,         // a deploy with nothing running and no results of its tool: to be failed
  };

  // The caller writes the states (and shows what its status writers show).
  CInterruptedUpdate(CCommandExecutor& caller, CRISInterface* risInterface, CRISAdapter* risAdapter,
                     bool kestrelMode);

  // Reads RequestStatus, IsSelfUpdate, StagingDirectory and, for a deploy, TARNORRERYPID,
  // and takes one process listing.
  Finding examine();
  const QString& state() const { return m_state; }
  // The other process of the product, or the update manager's process found; 0 when the
  // processes could not be listed.
  qint64 processId() const { return m_processId; }
  const QString& processCommand() const { return m_processCommand; }

  // The stage's end by the schedule held then: "StageFailed", "Scheduled" or
  // "ScheduleFailed" with 56; 56, or the status write's code.
  int endStage();
  // "InstallFailed" with 57; the self-update flag and the recorded tool are cleared after
  // it. 57, or the status write's code (the flag then stays).
  int failDeploy();

 private:
  CCommandExecutor& m_caller;
  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  bool m_kestrelMode;
  QString m_state;
  bool m_selfUpdate = false;
  qint64 m_processId = 0;
  QString m_processCommand;
};
