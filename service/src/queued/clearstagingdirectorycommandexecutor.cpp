// The clear-staging command and step: the deploy-state gate, the move away from the old
// maker-named location, and the emptying of a staging directory the product marked or adopts.
#include "clearstagingdirectorycommandexecutor.h"

#include <QFileInfo>
#include <initializer_list>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "stagingdirectory.h"
#include "support/fixedhostpath.h"

namespace {

const QString kStagingProperty = QStringLiteral("StagingDirectory");
// Both are texts of the controller's StagingDirectory, resolved under the host root where used.
constexpr quill::FixedHostPath kBrandedStaging("/opt/tarn/tarnquill/stagingdirectory");
constexpr quill::FixedHostPath kNeutralStaging("/opt/quill/tmp/stagingdirectory");

}  // namespace

CClearStagingDirectoryCommandExecutor::CClearStagingDirectoryCommandExecutor(bool runByService, bool silent,
                                                                             CRISInterface* risInterface,
                                                                             bool allowWhileStaged,
                                                                             bool allowInAnyState)
    : CCommandExecutor(runByService, silent, risInterface),
      m_allowWhileStaged(allowWhileStaged),
      m_allowInAnyState(allowInAnyState) {}

CClearStagingDirectoryCommandExecutor::~CClearStagingDirectoryCommandExecutor() = default;

bool CClearStagingDirectoryCommandExecutor::isCommandAllowed() {
  const QString state = m_risinterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  bool allowed = true;
  // Content being staged, installed or awaiting its reboot is still needed.
  if (IsAnyDeployState(
          state, {DeployState::kStaging, DeployState::kInstalling, DeployState::kInstalledPendingReboot}))
    allowed = m_allowInAnyState;
  else if (!m_allowWhileStaged && IsDeployState(state, DeployState::kStaged))
    allowed = m_allowInAnyState;
  if (!allowed)
    displayMessage(
        QStringLiteral("Current deploy status is %1. Staging directory cannot be cleared in this state")
            .arg(state),
        true, true, 0, 0);
  return allowed;
}

QString CClearStagingDirectoryCommandExecutor::currentStagingDirectory() {
  QString directory = m_risinterface->getString(NS_ROOT, kStagingProperty);
  LogInfo(QStringLiteral("Clearing staging directory %1").arg(directory));
  if (directory.compare(QLatin1String(kBrandedStaging.fixed()), Qt::CaseInsensitive) != 0) return directory;

  LogInfo(QStringLiteral("Updating branded staging directory to debranded one"));
  directory = QLatin1String(kNeutralStaging.fixed());
  LogInfo(QStringLiteral("The new staging directory is: %1").arg(directory));
  // The neutral directory is the one in use from now on, whether or not the controller took it.
  if (m_risinterface->setString(NS_ROOT, kStagingProperty, directory) != ResultCode::kSuccess)
    LogInfo(QStringLiteral("Failed to update the new staging directory in RIS"));
  return directory;
}

int CClearStagingDirectoryCommandExecutor::execute() {
  if (!isCommandAllowed()) return ResultCode::kFailure;
  const QString directory = currentStagingDirectory();

  // A directory that is not there cannot be the one the caller expects to be empty.
  const QFileInfo info(CGlobal::hostPath(directory));
  if (!info.exists() && !info.isSymLink()) {
    displayMessage(QStringLiteral("Clear staging: Staging directory %1 does not exist").arg(directory), true,
                   true, 1, 0);
    return ResultCode::kFailure;
  }
  // The value comes from the controller: only a directory the product marked (or may
  // adopt) as its own is ever emptied, and never through a link (the host's datastore
  // names aside).
  QString reason;
  bool cleared = false;
  if (CStagingDirectory::isAllowedPath(directory, reason)) {
    if (info.isDir() && !info.isSymLink())
      cleared = CStagingDirectory::clear(directory, reason);
    else
      reason = QStringLiteral(
                   "Staging directory %1 is not a directory or is a link: its contents are left in place")
                   .arg(directory);
  }
  if (cleared) {
    displayMessage(QStringLiteral("Cleared Staging directory"), true, true, 0, 0);
    return ResultCode::kSuccess;
  }
  displayMessage(reason, true, true, 1, 0);
  displayMessage(QStringLiteral("Failed to clear staging directory"), true, true, 1, 0);
  return ResultCode::kFailure;
}
