// The finding over a stage or deploy cut short, and the recovery's two written ends.
#include "interruptedupdate.h"

#include <unistd.h>

#include "commandexecutor.h"
#include "constants/deployfinishconstants.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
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

// Tells what a cut-short stage or deploy left behind and writes the end given to it. examine()
// goes first: it reads the stored state, lists the processes once and returns a finding, while the
// state, the self-update flag and the process found stay in members. endStage() and failDeploy()
// write the new state through the caller's updateRequestStatus() and take it into m_state only
// when that write succeeded. failDeploy() clears the self-update flag only if examine() had read
// it as set, so it depends on that earlier call.
int Code(MessageCode code) { return static_cast<int>(code); }

const QString kToolProcess = QStringLiteral("TARNORRERYPID");

}  // namespace

CInterruptedUpdate::CInterruptedUpdate(CCommandExecutor& caller, CRISInterface* risInterface,
                                       CRISAdapter* risAdapter, bool kestrelMode)
    : m_caller(caller), m_risInterface(risInterface), m_risAdapter(risAdapter), m_kestrelMode(kestrelMode) {}

// The checks stand in order of precedence: another product command outranks a running tool, and a
// running tool outranks reports on disk. A stage or deploy counts as cut only after all of them
// found nothing.
CInterruptedUpdate::Finding CInterruptedUpdate::examine() {
  m_state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  m_selfUpdate = m_risInterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  m_processId = 0;
  m_processCommand.clear();
  const bool staging = IsDeployState(m_state, DeployState::kStaging);
  if (!staging && !IsDeployState(m_state, DeployState::kInstalling)) return Finding::kNone;
  // The deploy records its tool as the install starts, after the reports of earlier runs
  // were removed: without a record, no report found can be this deploy's.
  const qint64 recorded = staging ? 0 : m_risInterface->getInt(NS_ROOT, kToolProcess);

  const CProcessListing listing;
  // Without a listing nothing can be ruled out, so the answer is busy with process id 0 rather
  // than a finding that would let the update be ended.
  if (!listing.taken()) return Finding::kBusy;
  if (const CProcessListing::Row* other = listing.otherProductUpdateCommand(::getpid())) {
    m_processId = other->id;
    m_processCommand = other->command;
    return Finding::kBusy;
  }
  // Only a listing that shows the id under another name tells that the tool has ended.
  if (recorded > 0 && CGlobal::isProcessAlive(recorded) &&
      listing.orreryToolIdentity(recorded) != CProcessListing::Identity::kOther) {
    m_processId = recorded;
    return Finding::kRecordedToolRuns;
  }
  // Catches a tool running under an id the deploy did not record. For a stage this is the sole
  // tool check, because recorded is 0 there and the check above is skipped.
  if (const CProcessListing::Row* tool = listing.orreryProcess()) {
    m_processId = tool->id;
    return Finding::kToolRuns;
  }
  if (staging) return Finding::kStageCut;
  const bool debranded =
      CTarnOrreryAdapter::isDebrandedToolStaged(CStagedContentProof::stagingPath(stagingText));
  // With 4711 recorded, that process gone and complete details on disk, the finding is kResults
  // and processId() gives 4711, although that process has ended. With incomplete details it is
  // kDeployCut and processId() stays 0.
  if (recorded > 0 && CTarnOrreryAdapter::installDetailsComplete(debranded)) {
    m_processId = recorded;
    return Finding::kResults;
  }
  return Finding::kDeployCut;
}

int CInterruptedUpdate::endStage() {
  QString newState = DeployStateName(DeployState::kStageFailed);
  QList<int> codes;
  // Only an active schedule still in "Waiting" changes the end: the retry option leads back to
  // kScheduled, any other option to kScheduleFailed. Otherwise kStageFailed stands and the list of
  // extra codes stays empty.
  if (m_risInterface->isScheduleActive() && SameText(m_risInterface->getScheduleStatusText(), "Waiting")) {
    if (SameText(m_risInterface->getScheduleOption(), deployfinish::STAGE_IMMEDIATELY_AND_RETRY)) {
      newState = DeployStateName(DeployState::kScheduled);
      codes << Code(MessageCode::kRetryStageAtScheduleTime);
      // The stage retries at the scheduled time with a fresh image.
      if (!m_kestrelMode) {
        // A failed unmount is only logged; the state is written all the same.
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
  const int written = m_caller.updateRequestStatus(newState, Code(MessageCode::kRecoveryStageFailed), codes,
                                                   false, {}, QString());
  if (written != ResultCode::kSuccess) return written;
  m_state = newState;
  LogInfo(QStringLiteral("Successfully recovered from staging; state set to StageFailed"));
  return Code(MessageCode::kRecoveryStageFailed);
}

int CInterruptedUpdate::failDeploy() {
  const QString failed = DeployStateName(DeployState::kInstallFailed);
  const int written = m_caller.updateRequestStatus(failed, Code(MessageCode::kRecoveryDeployFailed), {},
                                                   false, {}, QString());
  if (written != ResultCode::kSuccess) return written;
  m_state = failed;
  LogInfo(QStringLiteral("Successfully recovered from installing; state set to InstallFailed"));
  // Cleared only after the state was written: if that write fails, the flag and the recorded tool
  // both stay, and a later examine() still has them to judge by.
  if (m_selfUpdate) m_risInterface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  // The deploy is over: its recorded tool is no longer waited for.
  if (m_risInterface->getInt(NS_ROOT, kToolProcess) != 0) m_risInterface->setInt(NS_ROOT, kToolProcess, 0);
  return Code(MessageCode::kRecoveryDeployFailed);
}
