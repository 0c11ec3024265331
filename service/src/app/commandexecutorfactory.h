// CCommandExecutorFactory: the one place that knows which executor answers which command
// id, which steps each executor receives and how the process's mode flags reach them.
// One factory per request, on the caller's stack; the executor tree it hands out owns
// itself through shared pointers and outlives the factory.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "commandid.h"
#include "hintent.h"

class CClearStagingDirectoryCommandExecutor;
class CCommandExecutor;
class CExportConfigCommandExecutor;
class CInstallCommandExecutor;
class CInstallFinishCommandExecutor;
class CMIRAQueuedUpdateExecutor;
class CSetCommandExecutor;
class CStageCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CCommandExecutorFactory {
 public:
  CCommandExecutorFactory(CRISAdapter* risAdapter, CRISInterface* risInterface, bool runByService,
                          bool kestrelMode, bool silent, bool queuedMode);
  ~CCommandExecutorFactory();
  CCommandExecutorFactory(const CCommandExecutorFactory&) = delete;
  CCommandExecutorFactory& operator=(const CCommandExecutorFactory&) = delete;

  // True with the executor in `executor`; throws std::runtime_error for an id without an
  // executor, leaving `executor` untouched.
  bool createExecutor(CommandId commandId, const QList<HSharedPtr>& parameters,
                      QSharedPointer<CCommandExecutor>& executor, bool installer);

  static QSharedPointer<CExportConfigCommandExecutor> createSettingsBackupExecutor(
      bool runByService, bool backupExport, const QString& fileName, CRISInterface* risInterface,
      bool withSelfUpdate);

  QSharedPointer<CInstallCommandExecutor> buildDeployExecutor();
  QSharedPointer<CMIRAQueuedUpdateExecutor> buildMiraQueuedDeployExecutor();
  // Sets the flags it finds; never clears them.
  void readDeployFlags(const QList<HSharedPtr>& parameters, bool& noAutoVerify, bool& offlineHighSecurity);

 private:
  struct ServiceSteps;
  // The service manager and the stop step (with the deregister step when asked).
  ServiceSteps stopSteps(bool silent, bool withDeregistration);
  // The service manager with the start, stop, register and deregister steps on it.
  ServiceSteps serviceSteps(bool startQueuedMode, bool silent, bool installAlways, bool skipStart);
  QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep(bool asStep, bool queuedMode);
  QSharedPointer<CInstallCommandExecutor> buildInstallChain(bool kestrel, bool rebootAfterDeploy,
                                                            bool confirmReboot);
  QSharedPointer<CMIRAQueuedUpdateExecutor> buildQueuedExecutor(bool rebootAfterQueue, bool kestrel,
                                                                const QString& returnCodeText);
  // The stage step of the chain is handed out when asked for.
  QSharedPointer<CInstallCommandExecutor> buildInstallChain(bool kestrel, bool rebootAfterDeploy,
                                                            bool confirmReboot,
                                                            QSharedPointer<CStageCommandExecutor>& stage);
  // For the command (initialisation first, automatic verification) or as the recover
  // executor's step (neither).
  QSharedPointer<CInstallFinishCommandExecutor> buildDeployFinishChain(const QString& returnCodeText,
                                                                       bool forCommand);
  QSharedPointer<CSetCommandExecutor> buildSetChain(const QList<HSharedPtr>& parameters, bool forImport,
                                                    bool silent);
  void writeDeployRebootVerifySetting(const QList<HSharedPtr>& parameters);

  CRISAdapter* m_risadapter;      // borrowed
  CRISInterface* m_risinterface;  // borrowed
  bool m_runbyservice;
  bool m_kestrelmode;
  bool m_silent;
  bool m_queuedmode;
};
