// The queued-update pass: the gate, the staging directory, the walk of the queue and, after
// its final step, the reset when due and the update's message id.
#include "miraqueuedupdateexecutor.h"

#include <QDir>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "install.h"
#include "logger.h"
#include "messagename.h"
#include "miraupdatetask.h"
#include "queueditem.h"
#include "queuedpass.h"
#include "queuewalk.h"
#include "resetserveritem.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "securityutility.h"
#include "stagingdirectory.h"

namespace {

using namespace queuedpass;

const QString kTaskQueue = QStringLiteral("updatetaskqueue");
const QString kOsAdministrator = QStringLiteral("OS Administrator");

}  // namespace

// The interface pointer is kept raw and also goes to the base class, so it has to outlive this
// object. The adapter is not stored here: it goes straight into the task client. clearStagingStep
// may be null; execute() then uses kFailure as its result.
CMIRAQueuedUpdateExecutor::CMIRAQueuedUpdateExecutor(bool runByService, bool silent,
                                                     CRISInterface* risInterface, CRISAdapter* risAdapter,
                                                     QSharedPointer<CCommandExecutor> clearStagingStep,
                                                     QSharedPointer<CCommandExecutor> rebootStep,
                                                     QSharedPointer<CSecurityUtility> securityUtility,
                                                     bool rebootAllowed, bool offlineEnvironment,
                                                     const QString& returnCodeText)
    : CCommandExecutor(runByService, silent, risInterface),
      m_interface(risInterface),
      m_clearStaging(std::move(clearStagingStep)),
      m_reboot(std::move(rebootStep)),
      m_taskClient(new CMIRAUpdateTask(risAdapter)),
      m_rebootAllowed(rebootAllowed),
      m_offlineEnvironment(offlineEnvironment),
      m_returnCodeText(returnCodeText),
      m_installer(new CInstall),
      m_securityUtility(std::move(securityUtility)) {}

// Defined here, not in the header, because the header only forward-declares CInstall and
// CMIRAUpdateTask, and unique_ptr needs the complete types to delete them.
CMIRAQueuedUpdateExecutor::~CMIRAQueuedUpdateExecutor() = default;

void CMIRAQueuedUpdateExecutor::showInfo(const QString& text, int auditType) {
  displayMessage(text, true, true, 0, auditType);
}

void CMIRAQueuedUpdateExecutor::showError(const QString& text, int auditType) {
  displayMessage(text, true, true, 1, auditType);
}

// The checks run in a fixed order: mode against environment, then a running instance, then
// requestor and request state. The first one that refuses reports its reason and ends the check.
bool CMIRAQueuedUpdateExecutor::isCommandAllowed() {
  const QString mode = m_interface->getString(NS_SETTINGS, QStringLiteral("OperationMode"));
  // The comparison is exact and case-sensitive, so an empty or unknown mode counts as online here
  // and is refused in an offline environment.
  if (m_offlineEnvironment && mode != QLatin1String("Offline")) {
    showError(QStringLiteral(
        "Deploy Command, Mode is recognised as Online but Environment is Offline. Command will not proceed"));
    return false;
  }
  if (!m_offlineEnvironment && mode == QLatin1String("Offline")) {
    showError(
        QStringLiteral("Deploy Command, Mode is recognised as Offline, but the Environment is Online. "
                       "Command will not proceed"));
    return false;
  }
  if (CGlobal::isOrreryServiceRunning()) {
    showInfo(QStringLiteral("An instance of ORRERY is already running. Deployment not allowed"));
    return false;
  }
  const QString requestor = m_interface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  const QString state = m_interface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  // This requestor skips the request state check but not the mode and running-instance checks
  // above.
  if (SameText(requestor, kOsAdministrator)) return true;
  if (IsAnyDeployState(state, {DeployState::kStaged, DeployState::kInstalling,
                               DeployState::kInstalledPendingReboot, DeployState::kScheduled}))
    return true;
  showInfo(QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment until "
                          "staged or installing or scheduled state is reached")
               .arg(requestor, state));
  return false;
}

int CMIRAQueuedUpdateExecutor::execute() {
  if (!isCommandAllowed()) {
    // A refusal carries no reason, so the running instance is looked up again to choose the code.
    // If it is there, its message has to be recorded as well: a non-zero result from that turns
    // kOrreryRunning into kFailure.
    if (!CGlobal::isOrreryServiceRunning()) return ResultCode::kNotAllowedInDeployState;
    return setAdditionalMessages(QList<int>{static_cast<int>(MessageCode::kOrreryRunningInstanceFound)}) == 0
               ? ResultCode::kOrreryRunning
               : ResultCode::kFailure;
  }
  const UpdateMode mode = m_interface->getUpdateMode();
  // The controller names the directory as the host sees it; the files go where that
  // path is on this host.
  const QString staging = m_interface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QString stagingDirectory = CGlobal::hostPath(staging);
  // Staging is prepared in these two modes only; in any other the walk gets the directory as it
  // stands.
  if (mode == UpdateMode::kTaskWaiting || mode == UpdateMode::kTaskRunning) {
    if (stagingDirectory.contains(
            QLatin1String("Windows\\System32\\config\\systemprofile\\AppData\\Local\\quill"),
            Qt::CaseInsensitive)) {
      LogInfo(QStringLiteral("Current Staging directory is %1, installation might fail for some components.")
                  .arg(stagingDirectory));
      CGlobal::initTempDirectory();
      LogInfo(QStringLiteral("Changing the Staging directory to %2.").arg(stagingDirectory));
    }
    if (QDir(stagingDirectory).exists()) {
      // A non-zero result ends the pass here, before the queue is read, so no item runs among
      // leftovers of an earlier pass.
      const int cleared = m_clearStaging ? m_clearStaging->execute() : ResultCode::kFailure;
      if (cleared != 0) {
        LogInfo(QStringLiteral("Clearing Staging directory failed"));
        return cleared;
      }
    } else {
      // Made with the product's marker, so that the next pass may empty it.
      QString error;
      // Unlike a failed clearing, a failed preparation is only logged and the pass goes on.
      if (!CStagingDirectory::prepare(staging, error)) LogInfo(error);
    }
  }

  const HIntentList members = m_interface->getList(kTaskQueue, QStringLiteral("Members"));
  // An empty queue ends with 0 after staging was prepared, but with no reset and no change to
  // MessageID.
  if (members.isEmpty()) return 0;
  LogInfo(QStringLiteral("Number of entries in the task queue is %1").arg(members.size()));

  // The initialisers are positional, so their order has to follow CQueuedPass. The walk and the
  // closing reset work on this same pass.
  const CQueuedPass pass{*this,    *m_interface,     *m_taskClient,    *m_installer,
                         m_reboot, stagingDirectory, m_returnCodeText, m_runbyservice};
  CQueueWalk walk(pass, m_rebootAllowed);
  walk.run(members);
  const CQueueWalk::Final final = walk.finalStep();
  // The walk started from m_rebootAllowed and may end with another value. It is copied back before
  // the reset, which must go by the latest one.
  m_rebootAllowed = walk.rebootAllowed();
  // A reset the walk has already requested is not requested a second time.
  if (final.resetDue && !walk.resetRequested())
    CResetServerItem(pass).processResetServerRequest(m_rebootAllowed);
  if (final.writeMessage)
    m_interface->setString(NS_SETTINGS, QStringLiteral("MessageID"), messageName(final.messageCode));
  else
    LogInfo(QStringLiteral("The pass was stopped before it handled any item; the update's message stays"));
  // The walk's item result alone is returned; neither the closing reset nor the message id changes
  // it.
  return walk.itemResult();
}
