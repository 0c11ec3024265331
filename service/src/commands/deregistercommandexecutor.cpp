// The deregister command: the provider entry off the controller, and the installer's
// clean-up of the product's lock files.
#include "deregistercommandexecutor.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "stopcommandexecutor.h"

CDeregisterCommandExecutor::CDeregisterCommandExecutor(bool runByService, bool silent,
                                                       CTarnToolsServiceManagerSharedPtr serviceManager,
                                                       QSharedPointer<CStopCommandExecutor> stopStep,
                                                       CRISAdapter* risAdapter, CRISInterface* risInterface,
                                                       bool removeProvider, bool deleteLockFiles)
    : CCommandExecutor(runByService, silent, risInterface),
      m_serviceManager(std::move(serviceManager)),
      m_stopStep(std::move(stopStep)),
      m_risadapter(risAdapter),
      m_removeProvider(removeProvider),
      m_deleteLockFiles(deleteLockFiles) {
  // The member is tested, not the parameter, because the parameter has already been moved from.
  if (!m_serviceManager)
    throw std::runtime_error("Uninitialized pointer of type CTarnToolsServiceManagerSharedPtr");
}

CDeregisterCommandExecutor::~CDeregisterCommandExecutor() = default;

// Deregistration reads no deploy state and is permitted in all of them.
bool CDeregisterCommandExecutor::isCommandAllowed() { return true; }

// The result speaks for the provider removal alone. It starts as kFailure and becomes kSuccess
// only after the controller has dropped the registration; deleting lock files does not affect it.
int CDeregisterCommandExecutor::execute() {
  isCommandAllowed();
  int result = ResultCode::kFailure;
  if (m_removeProvider) {
    if (m_risadapter->deregisterProvider() == ResultCode::kSuccess) {
      displayMessage(QStringLiteral("Successfully removed QUILL RIS Provider"), true, true, 0, 0);
      // The next read of each product name space fetches it again.
      m_risinterface->invalidateNameSpace(QStringLiteral("TARNQUILL"));
      m_risinterface->invalidateNameSpace(QStringLiteral("Settings"));
      m_risinterface->invalidateNameSpace(QStringLiteral("SystemInventory"));
      result = ResultCode::kSuccess;
    } else {
      displayMessage(QStringLiteral("Failed to remove the QUILL RIS Provider"), true, true, 1, 0);
    }
  }
  // This runs whether or not the provider removal worked, so a controller failure does not keep
  // the lock files in place.
  if (m_deleteLockFiles) deleteLockFiles();
  return result;
}

// Looks in the parent of the application directory: with the program in /opt/example/bin, the
// files are sought in /opt/example. If cdUp() fails, the directory is unchanged, so the log names
// the application directory itself.
void CDeregisterCommandExecutor::deleteLockFiles() {
  QDir directory = CGlobal::applicationDirectory();
  if (!directory.cdUp()) {
    LogInfo(QStringLiteral("Unable to access folder  %1").arg(directory.path()));
    return;
  }
  for (const char* name : {"mirarest.lock", "ondemand.lock", "service.lock"}) {
    const QString path = directory.filePath(QLatin1String(name));
    // A missing file is normal and passes without a log line. A file that cannot be removed is
    // logged, and the loop goes on to the next.
    if (!QFile::exists(path)) continue;
    if (QFile::remove(path))
      LogInfo(QStringLiteral("Deleted %1").arg(path));
    else
      LogInfo(QStringLiteral("Failed to delete %1").arg(path));
  }
}
