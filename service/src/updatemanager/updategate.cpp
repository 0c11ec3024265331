// The gate the stage and the deploy share, with one letter-case rule for what they read.
#include "updategate.h"

#include <unistd.h>

#include "commandexecutor.h"
#include "constants/deployconstants.h"
#include "constants/restconstants.h"
#include "logger.h"
#include "messagecode.h"
#include "processlisting.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"

CUpdateGate::CUpdateGate(CCommandExecutor& caller, CRISInterface* risInterface, Command command,
                         bool kestrelMode)
    : m_caller(caller), m_risInterface(risInterface), m_command(command), m_kestrelMode(kestrelMode) {}

void CUpdateGate::show(const QString& text) { m_caller.displayMessage(text, true, true, 0, 0); }

void CUpdateGate::showError(const QString& text) { m_caller.displayMessage(text, true, true, 1, 0); }

QString CUpdateGate::notAllowed() const {
  return m_command == Command::kStage ? QStringLiteral("Staging not allowed")
                                      : QStringLiteral("Deployment not allowed");
}

// A value other than "Offline", an empty one included, counts as online. With m_kestrelMode set,
// "offline" passes while "" is refused; without it, "" passes and "OFFLINE" is refused.
bool CUpdateGate::modeAgrees() {
  // Read from the controller, so compared without regard to case like the deploy states.
  const bool offline = SameText(m_risInterface->getString(NS_SETTINGS, QStringLiteral("OperationMode")),
                                deployvalue::OFFLINE_OPERATION_MODE);
  if (!m_kestrelMode && offline) {
    showError(QStringLiteral(
        "Mode is recognised as Offline, but the Environment is Online. Command will not proceed"));
    return false;
  }
  if (m_kestrelMode && !offline) {
    showError(
        QStringLiteral("Mode is recognised as Online but Environment is Offline. Command will not proceed"));
    return false;
  }
  if (m_kestrelMode)
    LogInfo(m_command == Command::kStage ? QStringLiteral("Stage Command, Mode is recognised as Offline")
                                         : QStringLiteral("Deploy Command, Mode is recognised as Offline"));
  return true;
}

// The state is read once and handed on, so the refusal and the hint after it speak of the same
// value. The process check comes second: a state outside the list is refused without looking for a
// running tool.
bool CUpdateGate::stateAllows(std::initializer_list<DeployState> allowed) {
  const QString state = m_risInterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (!IsAnyDeployState(state, allowed)) {
    show(QStringLiteral("Current deploy status is %1. %2").arg(state, notAllowed()));
    if (IsAnyDeployState(state, {DeployState::kStaging, DeployState::kInstalling})) tellTheWayOut(state);
    return false;
  }
  // The tool itself counts too: one a killed command left behind may still be installing.
  if (CProcessListing().orreryProcess() != nullptr) {
    show(QStringLiteral("An instance of Orrery is already running. %1").arg(notAllowed()));
    return false;
  }
  return true;
}

// Separates a command still at work from one that died and left its state behind. The caller's own
// pid is passed so that this process is not reported as the other command. The listing is held in
// a local because the row pointer is used after the lookup.
void CUpdateGate::tellTheWayOut(const QString& state) {
  const CProcessListing listing;
  if (const CProcessListing::Row* other = listing.otherProductUpdateCommand(::getpid())) {
    show(QStringLiteral("Quill process %1 (%2) is staging or deploying; retry once it has ended")
             .arg(other->id)
             .arg(other->command));
    return;
  }
  // stateAllows calls this for Staging or Installing alone, so a state that is not Staging means
  // an interrupted deploy here.
  show(IsDeployState(state, DeployState::kStaging)
           ? QStringLiteral("The stage was interrupted; quill -deployfinish ends it")
           : QStringLiteral("The deploy was interrupted; quill -deployfinish finishes it"));
}

// Takes a fresh process listing instead of remembering why stateAllows refused. If the tool ends
// between the two calls, the answer is kNotAllowedInDeployState, although the text shown named a
// running instance.
int CUpdateGate::refusalResult() {
  if (CProcessListing().orreryProcess() == nullptr) return ResultCode::kNotAllowedInDeployState;
  return m_caller.setAdditionalMessages({static_cast<int>(MessageCode::kOrreryRunningInstanceFound)}) ==
                 ResultCode::kSuccess
             ? ResultCode::kOrreryRunning
             : ResultCode::kFailure;
}
