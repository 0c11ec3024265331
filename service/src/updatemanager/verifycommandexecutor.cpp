// The verify command: after the activation reboot, the staged kit and components checked
// and the update-manager tool's verify run, then "Activated" or "ActivateFailed".
#include "verifycommandexecutor.h"

#include <QFileInfo>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "constants/verifyconstants.h"
#include "deregistercommandexecutor.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "messagename.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "securityutility.h"
#include "stagedcontentproof.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"

namespace {

constexpr int kBlackbox = 7;
const QString kVerify = QStringLiteral("Verify");
const QString kRequestStatus = QStringLiteral("RequestStatus");

int Code(MessageCode code) { return static_cast<int>(code); }

}  // namespace

CVerifyCommandExecutor::CVerifyCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                               CRISAdapter* risAdapter,
                                               QSharedPointer<CDeregisterCommandExecutor> deregisterExecutor,
                                               CTarnToolsServiceManagerSharedPtr serviceManager,
                                               bool autoVerify, bool force,
                                               QSharedPointer<CSecurityUtility> securityUtility)
    : CCommandExecutor(runByService, silent, risInterface),
      m_autoVerify(autoVerify),
      m_forceflag(force),
      m_risInterface(risInterface),
      m_risAdapter(risAdapter),
      m_serviceManager(std::move(serviceManager)),
      m_deregisterExecutor(std::move(deregisterExecutor)),
      m_securityUtility(std::move(securityUtility)) {}

CVerifyCommandExecutor::~CVerifyCommandExecutor() = default;

// The Verify field is judged before the deploy state. A finished run leaves NO_VERIFY there, so a
// second verify is refused even though the state Activated is itself in the allowed list.
bool CVerifyCommandExecutor::isCommandAllowed() {
  const QString state = m_risInterface->getString(NS_SETTINGS, kRequestStatus);
  const QString verify = m_risInterface->getString(NS_ROOT, kVerify);
  LogInfo(QStringLiteral("auto verify value is : %1 \n").arg(verify));
  if (SameText(verify, verifyvalue::NO_VERIFY)) {
    show(QStringLiteral("Verify command is not allowed as verification is already performed"));
    return false;
  }
  if (SameText(verify, verifyvalue::VERIFYING)) {
    show(QStringLiteral("Verify command is not allowed when verification is in progress"));
    return false;
  }
  if (IsAnyDeployState(
          state, {DeployState::kInstalledPendingReboot, DeployState::kActivating, DeployState::kActivated}))
    return true;
  show(QStringLiteral("Current deploy status is %1. Verify command is not allowed").arg(state));
  return false;
}

// Runs the verification along one of three roads: at once for an automatic verify, without proof
// for a forced one, and otherwise only after a detected reboot. The Verify field serves as the
// lock: it is set to VERIFYING first, and ends as NO_VERIFY after a verification or as its earlier
// value when none took place.
int CVerifyCommandExecutor::execute() {
  int result = ResultCode::kNotAllowedInDeployState;
  if (isCommandAllowed()) {
    const QString stagingText = m_risInterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
    const QString state = m_risInterface->getString(NS_SETTINGS, kRequestStatus);
    result = m_serviceManager->getServiceStatus();
    const QString mode = m_risInterface->getString(NS_ROOT, QStringLiteral("Mode"));
    // Decided before result is reused. The service is removed only in an on-demand mode, matched
    // anywhere in the text and in any letter case, and only when its status is running or stopped;
    // for another status there is nothing to deregister.
    const bool removeService =
        mode.contains(QLatin1String("onDemand"), Qt::CaseInsensitive) &&
        (result == CTarnToolsServiceManager::kRunning || result == CTarnToolsServiceManager::kStopped);
    const auto removeAutoVerifyService = [&]() {
      if (!removeService) return;
      show(QStringLiteral("Stopping and deregistering the service used for autoverification"));
      result = m_deregisterExecutor->execute();
    };

    // An activated deploy has nothing left to prove, so the Verify field and the stored boot time
    // stay untouched. Log gathering and the clearing of QUILLCompName further down still take
    // place.
    if (IsDeployState(state, DeployState::kActivated)) {
      removeAutoVerifyService();
    } else {
      // Must be read before the next write replaces it. restoreVerify puts this value back when no
      // verification takes place; a field left at VERIFYING would make isCommandAllowed refuse the
      // next run.
      const QString earlier = m_risInterface->getString(NS_ROOT, kVerify);
      if (m_risInterface->setString(NS_ROOT, kVerify, verifyvalue::VERIFYING) == ResultCode::kSuccess)
        LogInfo(QStringLiteral("successfully set verify field to verifying"));
      else
        LogInfo(QStringLiteral("Failed to set verify field to verifying"));
      removeAutoVerifyService();

      // Stays invalid unless detectReboot fills it, which the write of LastBootUptime below relies
      // on.
      QDateTime bootTime;
      // Means that a verification ran, not that it passed. A run that ended in ActivateFailed also
      // sets the field to NO_VERIFY.
      bool verified = false;
      bool debranded = false;
      // The automatic verify is tested before the force flag, so with both set the staged content
      // is still checked and the tool's verify run is not skipped.
      if (m_autoVerify) {
        LogInfo(QStringLiteral("Verifying before moving the state to activated"));
        result = verifyAndActivate(stagingText, debranded);
        verified = true;
      } else if (m_forceflag) {
        result = forceActivation(result);
        // A forced run ends the verification as the no-reboot path does, so that later
        // verifies are not refused as "in progress".
        restoreVerify(earlier);
      } else {
        const Reboot reboot = detectReboot(bootTime);
        // A boot time that lies before the stored one is reported through MessageID and a sync.
        // The run then also enters the else branch below, which asks for a reboot and restores the
        // Verify field, because only kDetected leads to a verification.
        if (reboot == Reboot::kWentBackwards) {
          m_risInterface->setString(NS_SETTINGS, QStringLiteral("MessageID"),
                                    messageName(MessageCode::kRebootDetectionFailed));
          result = m_risInterface->syncStateToHelm(true, false);
        }
        if (reboot == Reboot::kDetected) {
          result = verifyAndActivate(stagingText, debranded);
          verified = true;
        } else {
          LogInfo(QStringLiteral("Could not detect reboot\n"));
          show(QStringLiteral(
              "Requires reboot to activate some of the components. Use -activate command to reboot"));
          restoreVerify(earlier);
        }
      }
      // Closes the lock and records the boot this verification belongs to. The time is written in
      // the same BOOT_TIME_FORMAT that detectReboot parses; in another format it would be read
      // back as invalid and no reboot could be detected from it.
      if (verified) {
        if (m_risInterface->setString(NS_ROOT, kVerify, verifyvalue::NO_VERIFY) == ResultCode::kSuccess)
          LogInfo(QStringLiteral("successfully set verify field to noverify\n"));
        // Empty on the deploy chain's path, which reads no boot time.
        m_risInterface->setString(
            NS_ROOT, QStringLiteral("LastBootUptime"),
            bootTime.isValid() ? bootTime.toString(verifyvalue::BOOT_TIME_FORMAT) : QString());
      }

      // Comes after the verification so that debranded already holds what verifyAndActivate found.
      // It stays false on the roads that never look at the staged tool.
      if (m_risInterface->getBool(NS_SETTINGS, QStringLiteral("SaveLogs"))) {
        QString archive;
        CTarnOrreryAdapter::gatherlogs(QStringLiteral("Verify"), true, true,
                                       CStagedContentProof::stagingPath(stagingText), archive, false,
                                       debranded);
      }
      m_risInterface->setString(NS_ROOT, QStringLiteral("QUILLCompName"), QString());
    }
  }
  // Stands outside the allowed branch, so the records of a refused command are flushed as well.
  if (g_pLogger) g_pLogger->flushBlackbox();
  return result;
}

// Compares the stored boot time with the current one, allowing kSameBootSeconds of drift either
// way. With a stored time L and a tolerance of n seconds, a current time from L-n to L+n, both
// ends included, is the same boot; later than L+n is a reboot, and earlier than L-n means the
// clock went backwards. bootTime is handed back for execute to store.
CVerifyCommandExecutor::Reboot CVerifyCommandExecutor::detectReboot(QDateTime& bootTime) {
  LogInfo(QStringLiteral("In else case of m_forceflag"), kBlackbox);
  const QString lastText = m_risInterface->getString(NS_ROOT, QStringLiteral("LastBootUptime"));
  LogInfo(QStringLiteral("In verify; last boot uptime detected as %1\n").arg(lastText));
  // An empty or unreadable text gives an invalid time, which ends below as kNotDetected and not as
  // an error.
  const QDateTime last = QDateTime::fromString(lastText, verifyvalue::BOOT_TIME_FORMAT);
  CGlobal::getLastBootTime(bootTime);
  LogInfo(QStringLiteral("In verify; current boot uptime detected as %1\n")
              .arg(bootTime.toString(verifyvalue::BOOT_TIME_FORMAT)));
  // Without both times no reboot can be proven; the deploy state stays for a later run.
  if (!last.isValid() || !bootTime.isValid()) {
    LogInfo(QStringLiteral("The last or the current boot time is not known; the reboot cannot be detected"));
    return Reboot::kNotDetected;
  }
  if (last.addSecs(verifyvalue::kSameBootSeconds) < bootTime) {
    LogInfo(QStringLiteral("Current boot uptime is more than last boot uptime; Reboot detected"), kBlackbox);
    return Reboot::kDetected;
  }
  if (bootTime < last.addSecs(-verifyvalue::kSameBootSeconds)) {
    LogInfo(QStringLiteral("Current boot uptime is less than last boot uptime; Reboot detection failed"),
            kBlackbox);
    return Reboot::kWentBackwards;
  }
  LogInfo(QStringLiteral("Server Reboot didn't happen so not verifying"), kBlackbox);
  return Reboot::kNotDetected;
}

// Gathers the evidence first, cheapest checks before the proof, and starts the tool's verify run
// only when all of it holds. Both failure roads write ActivateFailed before they show a text; if
// that write fails, its own code is returned and the text is not shown.
int CVerifyCommandExecutor::verifyAndActivate(const QString& stagingText, bool& debranded) {
  const QString staging = CStagedContentProof::stagingPath(stagingText);
  const bool stagingExists = !staging.isEmpty() && QFileInfo(staging).isDir();
  // Set before the checks that can fail, so that the caller knows which tool was staged even when
  // the activation is refused.
  debranded = stagingExists && CTarnOrreryAdapter::isDebrandedToolStaged(staging);
  CTarnOrreryAdapter adapter(staging, staging, m_risInterface, m_risAdapter, false, debranded);

  const bool componentsPresent = CStagedContentProof::componentsPresent(adapter, m_risInterface);
  setGranularStatus(Code(MessageCode::kVerifyStagedFiles), QString(), true);
  // A true answer is taken as a kit file being missing, the opposite sense of componentsPresent.
  const bool kitFileMissing = adapter.compareTARNORRERYFiles();
  // The kit may have been replaced since the stage proved it: it is proven again before it
  // runs. The verify run installs nothing, so the components are only compared.
  const bool proven = stagingExists && !kitFileMissing && componentsPresent &&
                      CStagedContentProof(m_securityUtility)
                              .proveBeforeToolRun(staging, debranded, false,
                                                  CStagedContentProof::Components::kOnlyCompared) == 0;
  // The && keeps the tool's version from being asked for while the kit is unproven.
  const bool versionRead = proven && adapter.getToolVersion() == 0;

  // versionRead can be true only when proven is, and proven needs the directory, the kit files and
  // the components. A check added to proven is therefore covered here without a further term.
  if (!stagingExists || !proven || !versionRead || !componentsPresent || kitFileMissing) {
    LogWarn(QStringLiteral("Activation failed due to missing Orrery files\n"));
    const int written =
        updateRequestStatus(DeployStateName(DeployState::kActivateFailed),
                            Code(MessageCode::kActivationFailedDueToMissingFiles), {}, false, {}, QString());
    if (written != ResultCode::kSuccess) return written;
    displayMessage(stagingExists
                       ? QStringLiteral("Activation failed due to missing Orrery files/components in "
                                        "the staging directory")
                       : QStringLiteral("Staging directory does not exist; activation failed"),
                   true, true, 1, 0);
    return Code(MessageCode::kActivationFailedDueToMissingFiles);
  }
  LogInfo(QStringLiteral("Required Orrery files and components are present\n"));

  // The older tool has no verify run: every component waiting for the reboot is active.
  bool allComponents = true;
  // Only the debranded tool fills needsInstall. Its result decides success or failure; the list
  // merely supplies the names for the message.
  if (debranded) {
    setGranularStatus(Code(MessageCode::kLaunchORRERYVerify), QString(), true);
    HIntentList needsInstall;
    const int toolResult = adapter.verify(&needsInstall);
    if (toolResult != 0) {
      QStringList names;
      // A null entry, or one without a readable filename, is passed over. If that leaves no names,
      // the failure is reported as one of the run itself.
      for (const HSharedPtr& component : needsInstall) {
        bool ok = false;
        const QString name = component ? component->getString(QStringLiteral("filename"), ok) : QString();
        if (ok) names << name;
      }
      // A run that names nothing left to install failed itself: there are no components
      // to name in the detail.
      const bool named = !names.isEmpty();
      if (named)
        LogWarn(QStringLiteral(
            "Activation failed because some installed component versions have not been effected \n"));
      else
        LogWarn(QStringLiteral("The update manager's verify run failed (%1); the activation is not proven")
                    .arg(toolResult));
      // The detail id and its parameters must stay paired: both lists have one entry or both are
      // empty. Two files a and b give one detail whose single parameter is "a,b", not two details.
      const int written = updateRequestStatus(
          DeployStateName(DeployState::kActivateFailed), Code(MessageCode::kActivationFailed),
          named ? QList<int>{Code(MessageCode::kActivationFailedDetail)} : QList<int>{}, false,
          named ? QList<QStringList>{QStringList{names.join(QLatin1Char(','))}} : QList<QStringList>{},
          QString());
      if (written != ResultCode::kSuccess) return written;
      show(QStringLiteral("Verification failed"));
      return Code(MessageCode::kActivationFailed);
    }
    // With a verify run behind it, the activation no longer claims that all components became
    // active together; updateActivationResults receives this flag.
    allComponents = false;
  }
  return activate(adapter, allComponents);
}

// Writes the new state, then the inventory, then the full request status. A failed first write is
// not fatal here, since updateRequestStatus is given the same state again and its result decides
// what the command returns.
int CVerifyCommandExecutor::activate(CTarnOrreryAdapter& adapter, bool allComponents) {
  const QString activated = DeployStateName(DeployState::kActivated);
  if (m_risInterface->setString(NS_SETTINGS, kRequestStatus, activated) == ResultCode::kSuccess)
    LogInfo(QStringLiteral("State successfully set to %1").arg(activated), kBlackbox);

  // The inventory's results are a record for the administrator; the state goes on regardless.
  CTarnToolsSystemInventoryNS inventory;
  // The changed inventory is put back only after it was read and updateActivationResults answered
  // 0. On another answer nothing is written, so the stored inventory is not replaced by a partly
  // updated one.
  if (m_risInterface->readSystemInventory(inventory) != ResultCode::kSuccess) {
    show(QStringLiteral("Failed to update activation results"));
    LogError(QStringLiteral("Failed to read the System Inventory name space\n"));
  } else if (adapter.updateActivationResults(inventory, allComponents) == 0 &&
             m_risInterface->putSystemInventory(inventory) != ResultCode::kSuccess) {
    LogError(QStringLiteral("Failed to update the System Inventory name space after activation\n"));
  }

  const int written = updateRequestStatus(activated, Code(MessageCode::kSuccess), {}, false, {}, QString());
  if (written != ResultCode::kSuccess) return written;
  show(QStringLiteral("Verification successful"));
  return Code(MessageCode::kSuccess);
}

// Moves the state to Activated on the user's word alone: no staged file is checked, no tool runs
// and the inventory is not updated.
int CVerifyCommandExecutor::forceActivation(int result) {
  const QString activated = DeployStateName(DeployState::kActivated);
  if (m_risInterface->setString(NS_SETTINGS, kRequestStatus, activated) != ResultCode::kSuccess)
    return result;
  if (updateRequestStatus(activated, Code(MessageCode::kSuccess), {}, false, {}, QString()) ==
      ResultCode::kSuccess) {
    show(QStringLiteral("Force Verification successful"));
    return Code(MessageCode::kSuccess);
  }
  show(QStringLiteral("Verification failed"));
  return Code(MessageCode::kActivationFailed);
}

// The earlier value can be neither VERIFYING nor NO_VERIFY, since isCommandAllowed refuses both
// before execute reads it. Writing it back leaves the field open for the next verify; a failed
// write is logged and does not change the command's result.
void CVerifyCommandExecutor::restoreVerify(const QString& earlier) {
  if (m_risInterface->setString(NS_ROOT, kVerify, earlier) == ResultCode::kSuccess)
    LogInfo(QStringLiteral("successfully reset the verify field to %1").arg(earlier));
  else
    LogInfo(QStringLiteral("Failed to reset the verify field to %1").arg(earlier));
}
