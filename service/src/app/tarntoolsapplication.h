// The application object: lives on main's stack for the whole run and owns the two
// controller access objects every other part of the program reaches the controller
// through; carries the two role entries.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include "commandid.h"
#include "hintent.h"
#include "risadapter.h"
#include "risinterface.h"

class CTARNTOOLSApplication : public QCoreApplication {
  Q_OBJECT

 public:
  // argc and argv are kept, not copied: they must outlive the object.
  CTARNTOOLSApplication(int& argc, char** argv, bool kestrel, bool wave10);
  ~CTARNTOOLSApplication() override;

  // The argument vector as texts, decoded with the locale's 8-bit encoding.
  QStringList argumentList() const;

  // The on-demand role (tarntoolsapplicationondemand.cpp): one command of the argument
  // list; its result decides the exit status. Exceptions of the controller reads, the
  // factory and the executor reach the caller.
  int runOnDemandCommand();

  // The service role (tarntoolsapplicationservice.cpp): signal handlers, the pid file, the
  // polling loop until SIGTERM or SIGUSR1, then the stop steps.
  void startOnLinuxAsService();
  static bool installSignalHandlers();
  // The stop flag the signal handler sets (CStopRequest, which the commands read directly).
  static bool stopRequested();
  // Clears the stop flag; only a test that runs the loop more than once needs it.
  static void resetStopRequest();
  // Whether the product is updating itself, from the product root and Settings.
  bool isSelfUpdateInProgress();
  // 0 when the controller already shows the state, else the write's result.
  int setServiceState(const QString& state);

  // One tick of the polling loop (tarntoolsapplicationtick.cpp): decides from its own
  // timers whether an automatic pass is due and runs it.
  void pollingTick();

  // Waits at least the given time, serving pending events before each sleep; the sleep
  // goes through the process clock (SleepWithEvents, which the commands call directly).
  static void msleepWithEvents(int milliseconds);
  // The wait between two ticks (tarntoolsapplicationservice.cpp): the polling interval times 60 ms, in steps
  // of one event round and a five-second sleep, ended early by the stop flag.
  void waitForPollingInterval();
  static void waitWithEvents(qint64 limitMilliseconds);

  // Automatic pass and initialisation (tarntoolsapplicationpass.cpp). The static ones take
  // the controller access objects, for the executors that call them back.
  void runAutoMode();
  int initialiseService(bool runByService);
  int recoverInitialisation();
  // A stage or deploy of the update manager's road that a restart cut short ("Staging" or
  // "Installing"), given to the recover executor; its result, or 27 when none was made.
  int recoverInterruptedUpdate();
  int autoDeploy();
  static int importSettingsFromBackup(bool runByService, CRISInterface* risInterface, CRISAdapter* risAdapter,
                                      bool kestrel, const QString& backupPath, bool importEverything);
  static int restoreInstallingSettingsBackup(bool runByService, CRISInterface* risInterface,
                                             CRISAdapter* risAdapter, bool kestrel);
  static int runMiraQueuedUpdate(bool queuedMode, CRISInterface* risInterface, CRISAdapter* risAdapter,
                                 bool kestrel, const QString& returnCodeText);
  bool isVersionBelow25(const QString& version) const;
  void logSystemDetails();

  CRISAdapter* adapter() { return &m_adapter; }
  CRISInterface* interface() { return &m_interface; }
  bool isKestrel() const { return m_kestrel; }
  bool isWave10() const { return m_wave10; }

  // Controller credentials of an on-demand command (tarntoolsapplicationcredentials.cpp):
  // takes the user name, password and certificate out of the parameters, prompts for what
  // is missing, hands them to the adapter for this run; SET stores the user name and
  // password once a fresh login with them succeeded.
  void handleMIRACredentials(CommandId commandId, const HSharedPtr& commandRecord, HIntentList& parameters);

 private:
  CRISAdapter m_adapter;
  CRISInterface m_interface;
  bool m_kestrel;
  bool m_wave10;
  int m_argc;
  char** m_argv;

  // The tick's timers, kept for the life of the process (tarntoolsapplicationtick.cpp).
  struct TickState {
    qint64 sinceLastPass = 0;  // 0: no tick has ended yet
    qint64 passTimerStart = -1;
    bool waiting = false;  // waiting for a self update to end
    qint64 selfUpdateTimerStart = -1;
    bool firstWait = true;
  };
  TickState m_tick;
  // The first pass that finds the update mode looks for a stage or deploy cut short.
  bool m_recoveryDue = true;
  // passNow: a re-check found the self update over, so a pass runs at once.
  void recheckSelfUpdate(bool& passNow);
  void runDueTest(int interval, bool passNow);
  qint64 passTimerElapsed() const;
};
