// The initialisation after an installation over the installer's hand-over files.
#include "postinstallinitialisation.h"

#include <QDir>
#include <QFileInfo>

#include "applicationoperations.h"
#include "commandexecutor.h"
#include "constants/handoverconstants.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "support/fixedhostpath.h"

namespace {

// Completes an installation from the hand-over files in one fixed directory.
// initialiseAfterInstall() runs the provider registration, imports the backup and then the user
// settings through the application operations, removes the files whose import succeeded, and takes
// away the recovery file last. A failed registration or import does not stop the steps for the
// other files; it keeps the recovery file in place and makes the result false.
constexpr quill::FixedHostPath kHandOverDirectory("/usr/local/quill");

}  // namespace

CPostInstallInitialisation::CPostInstallInitialisation(
    bool quiet, CRISInterface* risInterface, CRISAdapter* risAdapter, bool kestrel,
    const QSharedPointer<CCommandExecutor>& registerProviderExecutor, CApplicationOperations& application)
    : m_quiet(quiet),
      m_risInterface(risInterface),
      m_risAdapter(risAdapter),
      m_kestrelMode(kestrel),
      m_registerProviderExecutor(registerProviderExecutor),
      m_application(application) {}

QString CPostInstallInitialisation::handOverFile(const QString& name) {
  return QDir(QString::fromStdString(kHandOverDirectory.path())).filePath(name);
}

int CPostInstallInitialisation::importIfPresent(const QString& path, const char* what) {
  // An absent file counts as success, so a run can still complete when there was nothing to import
  // or an earlier run already removed the file.
  if (!QFileInfo::exists(path)) return ResultCode::kSuccess;
  LogInfo(QStringLiteral("Importing %1 config").arg(QLatin1String(what)));
  return m_application.importSettingsFromBackup(m_quiet, m_risInterface, m_risAdapter, m_kestrelMode, path,
                                                false);
}

bool CPostInstallInitialisation::initialiseAfterInstall() {
  LogInfo(QStringLiteral("Performing the initialization related to installation"));
  // A missing registration step counts as failed: the imports still run, but the recovery file
  // stays.
  const int registration =
      m_registerProviderExecutor ? m_registerProviderExecutor->execute() : ResultCode::kFailure;

  // The backup first: the user's own settings then win where both name a value.
  const QString backupFile = handOverFile(handover::BACKUP_CONFIG_FILE);
  const QString userFile = handOverFile(handover::USER_CONFIG_FILE);
  const int backup = importIfPresent(backupFile, "backup");
  const int user = importIfPresent(userFile, "user");

  // Only an imported file goes; a failed one is tried again by the next run.
  if (backup == ResultCode::kSuccess && CGlobal::removeFile(backupFile))
    LogInfo(QStringLiteral("Backup config file successfully deleted after import"));
  if (user == ResultCode::kSuccess && CGlobal::removeFile(userFile))
    LogInfo(QStringLiteral("User config file successfully deleted after import"));

  const QString recoveryFile = handOverFile(handover::RECOVERY_FILE);
  // If registration and backup answer 0 but the user import fails, the backup file is removed
  // while the user file and the recovery file remain. The next run then finds no backup, counts it
  // as 0 and tries only the user file again.
  if (backup != ResultCode::kSuccess || registration != ResultCode::kSuccess ||
      user != ResultCode::kSuccess || !QFileInfo::exists(recoveryFile))
    return false;
  LogInfo(QStringLiteral("Recovery file exists, removing it"));
  if (!CGlobal::removeFile(recoveryFile)) return false;
  LogInfo(QStringLiteral("Recovery file successfully deleted after initialisation"));
  return true;
}
