// The application's operations for the deploy commands.
#include "tarntoolsapplicationoperations.h"

#include "commandexecutorfactory.h"
#include "constants/deployconstants.h"
#include "exportconfigcommandexecutor.h"
#include "tarntoolsapplication.h"

// The function-local static is built on the first call and lives until the process exits, so the
// reference stays valid for as long as a command can hold it. The language guarantees a single
// construction even when first calls race.
CApplicationOperations& CTARNTOOLSApplicationOperations::instance() {
  static CTARNTOOLSApplicationOperations operations;
  return operations;
}

int CTARNTOOLSApplicationOperations::importSettingsFromBackup(bool runByService, CRISInterface* risInterface,
                                                              CRISAdapter* risAdapter, bool kestrel,
                                                              const QString& backupPath,
                                                              bool importEverything) {
  return CTARNTOOLSApplication::importSettingsFromBackup(runByService, risInterface, risAdapter, kestrel,
                                                         backupPath, importEverything);
}

int CTARNTOOLSApplicationOperations::restoreInstallingSettingsBackup(bool runByService,
                                                                     CRISInterface* risInterface,
                                                                     CRISAdapter* risAdapter, bool kestrel) {
  return CTARNTOOLSApplication::restoreInstallingSettingsBackup(runByService, risInterface, risAdapter,
                                                                kestrel);
}

// Builds and runs an executor from the factory itself, where the other three operations pass
// straight to CTARNTOOLSApplication.
int CTARNTOOLSApplicationOperations::exportInstallingSettingsBackup(bool runByService,
                                                                    CRISInterface* risInterface) {
  // The shared pointer owns the executor for the whole of execute() and releases it on return.
  const QSharedPointer<CExportConfigCommandExecutor> exporter =
      CCommandExecutorFactory::createSettingsBackupExecutor(
          runByService, true, deployvalue::INSTALLING_SETTINGS_BACKUP, risInterface, true);
  // When the factory yields no executor the caller gets 1, a failure code; otherwise the
  // executor's own result passes through unchanged.
  return exporter ? exporter->execute() : 1;
}

// The static wraps returnCodeText in a "quillreturncode" parameter and answers with the executor's
// result, or 1 when no executor could be created.
int CTARNTOOLSApplicationOperations::runMiraQueuedUpdate(bool queuedMode, CRISInterface* risInterface,
                                                         CRISAdapter* risAdapter, bool kestrel,
                                                         const QString& returnCodeText) {
  return CTARNTOOLSApplication::runMiraQueuedUpdate(queuedMode, risInterface, risAdapter, kestrel,
                                                    returnCodeText);
}
