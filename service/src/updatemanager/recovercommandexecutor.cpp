// The recovery of an interrupted stage or deploy after a restart.
#include "recovercommandexecutor.h"

#include "global.h"
#include "installfinishcommandexecutor.h"
#include "interruptedupdate.h"
#include "logger.h"
#include "resultcodes.h"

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
  CInterruptedUpdate interrupted(*this, m_risInterface, m_risAdapter, m_kestrelMode);
  const CInterruptedUpdate::Finding finding = interrupted.examine();
  if (finding == CInterruptedUpdate::Finding::kNone) return ResultCode::kRefusedInUpdateMode;
  if (m_runbyservice && CGlobal::isUpgradeInProgress()) return ResultCode::kRefusedInUpdateMode;

  switch (finding) {
    case CInterruptedUpdate::Finding::kNone:
    case CInterruptedUpdate::Finding::kBusy:
      // Another instance may be the one still staging or deploying.
      LogInfo(interrupted.processId() > 0
                  ? QStringLiteral("Quill process %1 (%2) is staging or deploying; no recovery")
                        .arg(interrupted.processId())
                        .arg(interrupted.processCommand())
                  : QStringLiteral("The host's processes could not be listed; no recovery"));
      return ResultCode::kRefusedInUpdateMode;
    case CInterruptedUpdate::Finding::kToolRuns:
    case CInterruptedUpdate::Finding::kRecordedToolRuns:
      // Never failed while its tool runs: the tool may be writing firmware. Its results are
      // taken up once it has ended, by the deploy-finish command or the service's next start.
      LogInfo(QStringLiteral("Orrery is running; no recovery needed\n"));
      return ResultCode::kRefusedInUpdateMode;
    case CInterruptedUpdate::Finding::kResults:
      LogInfo(
          QStringLiteral("ORRERY_InstallDetails.xml exists; running deploy finish as part of recovery\n"));
      m_deployFinishExecutor->execute();
      return ResultCode::kRefusedInUpdateMode;
    case CInterruptedUpdate::Finding::kStageCut:
      return interrupted.endStage();
    case CInterruptedUpdate::Finding::kDeployCut:
      return interrupted.failDeploy();
  }
  return ResultCode::kRefusedInUpdateMode;
}
