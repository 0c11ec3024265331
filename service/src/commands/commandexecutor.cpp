// The executor base: the administrator's messages and the shared deploy-state writers.
#include "commandexecutor.h"

#include <mutex>
#include <stdexcept>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "messagename.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"

namespace {

const QString kSystemInventory = QStringLiteral("SystemInventory");
const QString kMessageIdKey = QStringLiteral("MessageID");
const QString kMessageArgs = QStringLiteral("MessageArgs");
const QString kAdditional = QStringLiteral("AdditionalMessageIDs");
const QString kSyncFailed = QStringLiteral("Failed to sync data from Quill namespace to Helm namespace\n");

constexpr int kMessagePlaces = 10;

// These built ids go into the additional-message list, whereas the main MessageID carries the
// registry key that messageName() gives. The two forms are not interchangeable.
QString FullMessageId(int code) {
  QString id;
  CGlobal::buildMessageId(code, id);
  return id;
}

// MessageArgs is left out altogether when there are no arguments, so a padding record holds
// nothing but an empty MessageID.
HSharedPtr MessageRecord(const QString& messageId, const QStringList& args) {
  HSharedPtr record(new CHIntent);
  record->setString(kMessageIdKey, messageId);
  if (!args.isEmpty()) record->setStringList(kMessageArgs, args);
  return record;
}

}  // namespace

// The base ignores parameters, so an executor that takes some has to override this.
void CCommandExecutor::setParameterList(const QList<HSharedPtr>& /*parameters*/) {}

// Throwing makes a missing gate visible: an executor that consults it without overriding it stops
// here, instead of being let through by default.
bool CCommandExecutor::isCommandAllowed() {
  throw std::runtime_error("isCommandAllowed() is not implemented");
}

// The console and the log are separate outputs: a service or silent run suppresses only the
// printing, while kinds 0 to 2 are still logged. Empty text produces neither.
void CCommandExecutor::displayMessage(const QString& text, bool simplify, bool newline, int kind,
                                      int auditType) {
  if (text.isEmpty()) return;
  // simplified() also folds line breaks into single spaces, so text whose layout matters must be
  // passed with simplify false.
  const QString shown = simplify ? text.simplified() : text;
  if (!m_runbyservice && !m_silent) CGlobal::printToConsole(shown, newline);
  if (kind == 0)
    QUILL_LOG(CLogger::Info, shown, auditType);
  else if (kind == 1)
    QUILL_LOG(CLogger::Error, shown, 0);
  else if (kind == 2)
    QUILL_LOG(CLogger::Warn, shown, 0);
}

// Hands the sync result back unchanged and only decides how it is reported. A failed precondition
// is shown to the administrator as an error, while other failures go to the log alone.
int CCommandExecutor::answerConsoleSync(int syncResult) {
  if (syncResult == ResultCode::kSuccess) return syncResult;
  if (syncResult == ResultCode::kPreconditionFailed) {
    displayMessage(
        QStringLiteral("Operation request was changed unexpectedly while processing previous request"), true,
        true, 1, 0);
    return syncResult;
  }
  LogError(kSyncFailed);
  return syncResult;
}

// Publishes a deploy state in a fixed order: old additional ids cleared, MessageID, RequestStatus,
// the new additional list, the install mode, and last the sync to the console. The sync has to
// stay last so that it covers all the writes before it. codes and args are taken by value because
// the dependency check appends to them.
int CCommandExecutor::updateRequestStatus(const QString& state, int messageCode, QList<int> codes,
                                          bool skipDependencyCheckOnActivated, QList<QStringList> args,
                                          const QString& orreryId) {
  const QString key = messageName(messageCode);
  LogInfo(QStringLiteral("retCode=%1").arg(messageCode));
  LogInfo(QStringLiteral("messageID=%1").arg(key));
  LogInfo(QStringLiteral("AdditionalMessageID count=%1").arg(codes.size()));

  m_risinterface->clearAdditionalMessageIds(true);
  // The additional ids are already cleared at this point, but MessageID and RequestStatus keep
  // their former values.
  if (key.isEmpty()) {
    // Callers pass codes with a registry key; one without would leave the console no message.
    LogError(QStringLiteral("Message code %1 has no message key; deploy state %2 not written")
                 .arg(messageCode)
                 .arg(state));
    return messageCode;
  }
  // The message goes in before the state, and a failed message write skips the state, so
  // RequestStatus does not move on without its message.
  int r = m_risinterface->setString(NS_SETTINGS, kMessageIdKey, key);
  if (r == ResultCode::kSuccess)
    r = m_risinterface->setString(NS_SETTINGS, QStringLiteral("RequestStatus"), state);
  // If the failing write's code happens to equal messageCode or MessageCode::kSuccess, kFailure is
  // returned in its place, because either value could be taken for a state that was reached. For
  // example, a write failing with code 5 while messageCode is 5 gives kFailure, but with
  // messageCode 7 it gives 5.
  if (r != ResultCode::kSuccess) {
    LogInfo(QStringLiteral("Failed to set state & message\n"));
    // The write's own code, so that no caller counts a state it could not write as reached.
    return r == messageCode || r == static_cast<int>(MessageCode::kSuccess) ? ResultCode::kFailure : r;
  }
  LogInfo(QStringLiteral("State successfully set to %1").arg(state), 7);
  LogInfo(QStringLiteral("MessageID successfully set to %1").arg(key), 7);

  // Failed dependencies travel with every failed or finished deploy.
  const bool checkDependencies =
      IsDeployState(state, DeployState::kInstallFailed) ||
      IsDeployState(state, DeployState::kInstalledPendingReboot) ||
      IsDeployState(state, DeployState::kActivateFailed) ||
      (IsDeployState(state, DeployState::kActivated) && !skipDependencyCheckOnActivated);
  // An inventory that was never written (a fresh registration) has no failed dependencies.
  if (checkDependencies &&
      m_risinterface->hasProperty(kSystemInventory, QStringLiteral("HasFailedDependencies")) &&
      m_risinterface->getBool(kSystemInventory, QStringLiteral("HasFailedDependencies"))) {
    codes.append(static_cast<int>(MessageCode::kFailedDependencyComponent));
    QStringList names;
    for (const HSharedPtr& component :
         m_risinterface->getList(kSystemInventory, QStringLiteral("FailedDependencyComponents"))) {
      // ok stays false for a null component, so both null entries and entries without a file name
      // are skipped.
      bool ok = false;
      const QString name =
          component ? component->getString(QStringLiteral("ComponentFileName"), ok) : QString();
      if (ok) names.append(name);
    }
    args.append(names.isEmpty() ? QStringList() : QStringList{names.join(QLatin1Char(','))});
  }

  // With no codes and no orreryId nothing is written, and the list stays as the clearing above
  // left it.
  if (!codes.isEmpty() || !orreryId.isEmpty()) {
    // A failure of this write is only logged; it does not change the result, and the sync still
    // runs.
    const int written =
        m_risinterface->setList(NS_SETTINGS, kAdditional, buildMessageIdList(codes, args, orreryId));
    LogInfo(QStringLiteral("RetCode for messageArgs for additional message id is %1")
                .arg(written == 0 ? QString() : messageName(written)));
  }

  // The mode is recorded for the staging, installing and activated states only; other states leave
  // the earlier entry alone. The results of these writes are not checked.
  const QString viaMode = QStringLiteral("InstallOrStageOccurredViaMode");
  if (state == DeployStateName(DeployState::kStaging))
    m_risinterface->setString(
        NS_SETTINGS, viaMode,
        messageName(m_runbyservice ? MessageCode::kStagedInAutoMode : MessageCode::kStagedInOnDemandMode));
  else if (state == DeployStateName(DeployState::kInstalling) ||
           state == DeployStateName(DeployState::kActivated))
    m_risinterface->setString(NS_SETTINGS, viaMode,
                              messageName(m_runbyservice ? MessageCode::kDeployedInAutoMode
                                                         : MessageCode::kDeployedInOnDemandMode));

  // A failing result from here concerns the sync alone: the state and its message have already
  // been written to the settings.
  return answerConsoleSync(m_risinterface->syncStateToHelm(false, false));
}

// Replaces the additional list without touching MessageID or RequestStatus. An empty codes list is
// refused with kFailure before anything is written, so this cannot be used to clear the list.
int CCommandExecutor::setAdditionalMessages(const QList<int>& codes) {
  if (codes.isEmpty()) return ResultCode::kFailure;
  if (m_risinterface->setList(NS_SETTINGS, kAdditional, buildMessageIdList(codes, {}, QString())) !=
      ResultCode::kSuccess) {
    LogInfo(QStringLiteral("Failed to set additional message\n"));
    return ResultCode::kFailure;
  }
  return answerConsoleSync(m_risinterface->syncStateToHelm(false, false));
}

// Reports progress within a state: earlier additional ids are cleared, then one message is set.
// Nothing is returned, and a failed write is only logged, so a lost progress message does not stop
// the caller.
void CCommandExecutor::setGranularStatus(int messageCode, const QString& args, bool splitArguments) {
  LogInfo(QStringLiteral("Clearing previous Additional Message ID's from Quill Settings \n"));
  m_risinterface->clearAdditionalMessageIds(false);
  const QString messageId = FullMessageId(messageCode);
  const int r = m_risinterface->setAdditionalMessage(messageId, args, splitArguments);
  LogInfo(QStringLiteral("Granular status update  is : %1").arg(messageId), 7);
  if (!args.isEmpty()) LogInfo(QStringLiteral("Granular status Args are : %1").arg(args), 7);
  if (r != ResultCode::kSuccess) LogInfo(QStringLiteral("Unable to set granular message \n"));
}

// args pairs with codes by index: args[i] belongs to codes[i], and codes past the end of args get
// no arguments. The leading records for the last error and orreryId take places without shifting
// that pairing.
HIntentList CCommandExecutor::buildMessageIdList(const QList<int>& codes, const QList<QStringList>& args,
                                                 const QString& orreryId) const {
  // The shared id is copied once, and the lock is held just for the copy, so the test and the use
  // below see the same value. Without an interface there is no adapter mutex to take, and the id
  // is read directly.
  QString lastError;
  if (m_risinterface) {
    // The progress watcher's controller calls may set it meanwhile.
    const std::lock_guard<std::recursive_mutex> lock(m_risinterface->adapter()->accessMutex());
    lastError = lastMiraErrorMessageId;
  } else {
    lastError = lastMiraErrorMessageId;
  }
  HIntentList list;
  if (!lastError.isEmpty()) list.append(MessageRecord(lastError, {}));
  if (!orreryId.isEmpty()) {
    LogInfo(QStringLiteral("ORRERYadditionalMessageID = %1").arg(orreryId));
    list.append(MessageRecord(orreryId, {}));
  }
  // The loop runs on the list's size, not on i, so it both pads and cuts. Three codes with no
  // leading records give three filled and seven empty records; ten codes behind two leading
  // records use codes[0] to codes[7] and leave out the last two.
  for (int i = 0; list.size() < kMessagePlaces; ++i) {
    if (i >= codes.size()) {
      list.append(MessageRecord(QString(), {}));
      continue;
    }
    const QString messageId = FullMessageId(codes[i]);
    LogInfo(QStringLiteral("additionalMessageID = %1").arg(messageId));
    list.append(MessageRecord(messageId, i < args.size() ? args[i] : QStringList()));
  }
  return list;
}
