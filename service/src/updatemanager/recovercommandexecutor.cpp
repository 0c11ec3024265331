// The recovery of an interrupted stage or deploy after a restart.
#include "recovercommandexecutor.h"

#include <QFileInfo>

#include "constants/deployfinishconstants.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "installfinishcommandexecutor.h"
#include "isomounter.h"
#include "logger.h"
#include "messagecode.h"
#include "processlisting.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagedcontentproof.h"
#include "tarnorreryadapter.h"

namespace {

int Code(MessageCode code) { return static_cast<int>(code); }

}  // namespace

CRecoverCommandExecutor::CRecoverCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
    QSharedPointer<CInstallFinishCommandExecutor> deployFinishStep, bool kestrelMode)
    : CCommandExecutor(runByService, silent, risInterface),
      m_risInterface(risInterface),
      m_risAdapter(risAdapter),
      m_deployFinishExecutor(deployFinishStep),
      m_kestrelMode(kestrelMode) {}

CRecoverCommandExecutor::~CRecoverCommandExecutor() = default;

bool CRecoverCommandExecutor::isCommandAllowed() { return true; }

int CRecoverCommandExecutor::execute() {
  if (!isCommandAllowed()) return ResultCode::kFailure;
  const QString state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  const bool selfUpdate = m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));

  const bool staging = IsDeployState(state, DeployState::kStaging);
  if (!staging && !IsDeployState(state, DeployState::kInstalling)) return ResultCode::kRefusedInUpdateMode;

  // Another instance may be the one still staging or deploying.
  if (m_runbyservice ? CGlobal::isUpgradeInProgress() : CGlobal::checkRunningInstances())
    return ResultCode::kRefusedInUpdateMode;

  return staging ? recoverStaging() : recoverInstalling(selfUpdate, stagingText);
}

int CRecoverCommandExecutor::recoverStaging() {
  QString newState = DeployStateName(DeployState::kStageFailed);
  QList<int> codes;
  if (m_risInterface->isScheduleActive() && SameText(m_risInterface->getScheduleStatusText(), "Waiting")) {
    if (SameText(m_risInterface->getScheduleOption(), deployfinish::STAGE_IMMEDIATELY_AND_RETRY)) {
      newState = DeployStateName(DeployState::kScheduled);
      codes << Code(MessageCode::kRetryStageAtScheduleTime);
      // The stage retries at the scheduled time with a fresh image.
      if (!m_kestrelMode) {
        CIsoMounter mounter(m_risAdapter);
        if (mounter.unmountImage(QStringLiteral("DVD")) == ResultCode::kSuccess)
          LogInfo(QStringLiteral("Dismounting ISO Success\n"));
        else
          LogError(QStringLiteral("Dismounting ISO failed\n"));
      }
    } else {
      newState = DeployStateName(DeployState::kScheduleFailed);
      codes << Code(MessageCode::kScheduleMissed);
    }
  }
  const int written =
      updateRequestStatus(newState, Code(MessageCode::kRecoveryStageFailed), codes, false, {}, QString());
  if (written != ResultCode::kSuccess) return written;
  LogInfo(QStringLiteral("Successfully recovered from staging; state set to StageFailed"));
  return Code(MessageCode::kRecoveryStageFailed);
}

bool CRecoverCommandExecutor::toolStillRuns() {
  const CProcessListing listing;
  if (!listing.taken() || listing.showsOrreryService()) return true;
  const qint64 processId = m_risInterface->getInt(NS_ROOT, QStringLiteral("TARNORRERYPID"));
  return processId > 0 && CGlobal::isProcessAlive(processId) &&
         listing.orreryToolIdentity(processId) == CProcessListing::Identity::kNamed;
}

int CRecoverCommandExecutor::failInstall() {
  return updateRequestStatus(DeployStateName(DeployState::kInstallFailed),
                             Code(MessageCode::kRecoveryDeployFailed), {}, false, {}, QString());
}

int CRecoverCommandExecutor::recoverInstalling(bool selfUpdate, const QString& stagingText) {
  if (selfUpdate) {
    const bool debranded =
        CTarnOrreryAdapter::isDebrandedToolStaged(CStagedContentProof::stagingPath(stagingText));
    if (QFileInfo::exists(CTarnOrreryAdapter::installDetailsFilePath(debranded))) {
      LogInfo(
          QStringLiteral("ORRERY_InstallDetails.xml exists; running deploy finish as part of recovery\n"));
      m_deployFinishExecutor->execute();
      return ResultCode::kRefusedInUpdateMode;
    }
  }
  // A deploy whose tool still runs is not failed: the tool may be writing firmware.
  if (toolStillRuns()) {
    LogInfo(QStringLiteral("Orrery is running; no recovery needed\n"));
    return ResultCode::kRefusedInUpdateMode;
  }
  const int written = failInstall();
  if (written != ResultCode::kSuccess) return written;
  LogInfo(QStringLiteral("Successfully recovered from installing; state set to InstallFailed"));
  if (selfUpdate) m_risInterface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  return Code(MessageCode::kRecoveryDeployFailed);
}
