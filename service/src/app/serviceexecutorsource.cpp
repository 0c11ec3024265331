// The executor source of the program: the executor factory.
#include "serviceexecutorsource.h"

#include <atomic>

#include "commandexecutor.h"
#include "commandexecutorfactory.h"
#include "exportconfigcommandexecutor.h"
#include "logger.h"

namespace {

// Static storage keeps this object valid for the whole run, so g_source can fall back to it at any
// time.
CServiceExecutorSource g_factorySource;
// Atomic, so a call of current() during install() gets either the old or the new pointer; the
// lifetime of the object behind it remains the installer's concern.
std::atomic<CServiceExecutorSource*> g_source{&g_factorySource};

}  // namespace

QSharedPointer<CCommandExecutor> CServiceExecutorSource::createExecutor(CRISAdapter* adapter,
                                                                        CRISInterface* risInterface,
                                                                        const Flags& flags,
                                                                        CommandId commandId,
                                                                        const QList<HSharedPtr>& parameters) {
  CCommandExecutorFactory factory(adapter, risInterface, flags.runByService, flags.kestrel, flags.silent,
                                  flags.queuedMode);
  QSharedPointer<CCommandExecutor> executor;
  // The factory's return value decides, not the pointer: on false the caller gets null even if
  // executor was filled.
  if (!factory.createExecutor(commandId, parameters, executor, false)) return {};
  return executor;
}

int CServiceExecutorSource::exportSettingsBackup(bool runByService, const QString& fileName,
                                                 CRISInterface* risInterface) {
  const QSharedPointer<CExportConfigCommandExecutor> exporter =
      CCommandExecutorFactory::createSettingsBackupExecutor(runByService, true, fileName, risInterface,
                                                            false);
  // Without an exporter the result is 1, which initialiseService() treats like a failed export.
  return exporter ? exporter->execute() : 1;
}

CServiceExecutorSource& CServiceExecutorSource::current() { return *g_source.load(); }

void CServiceExecutorSource::install(CServiceExecutorSource* source) {
  // The fallback keeps g_source from becoming null, which current() relies on when it dereferences
  // it untested.
  g_source.store(source ? source : &g_factorySource);
}
