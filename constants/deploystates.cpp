// The deploy states' names.
#include "deploystates.h"

namespace {

// In the enum's order.
const QString kNames[] = {
    QStringLiteral("Idle"),           QStringLiteral("Pending"),
    QStringLiteral("Staging"),        QStringLiteral("Staged"),
    QStringLiteral("StageFailed"),    QStringLiteral("Scheduled"),
    QStringLiteral("ScheduleFailed"), QStringLiteral("Installing"),
    QStringLiteral("InstallFailed"),  QStringLiteral("InstalledPendingReboot"),
    QStringLiteral("Activating"),     QStringLiteral("Activated"),
    QStringLiteral("ActivateFailed"),
};

}  // namespace

// Uses the enumerator's value as an index with no range check, so kNames needs one entry per
// enumerator at the same position: kStaged is 3 and gives "Staged". An enumerator added or moved
// in the header needs the same change in the table.
const QString& DeployStateName(DeployState state) { return kNames[static_cast<int>(state)]; }

// Compares the whole text without trimming: "staged" matches kStaged, "Staged " with a trailing
// blank does not.
bool IsDeployState(const QString& text, DeployState state) {
  return text.compare(DeployStateName(state), Qt::CaseInsensitive) == 0;
}

// Stops at the first match; an empty list gives false.
bool IsAnyDeployState(const QString& text, std::initializer_list<DeployState> states) {
  for (DeployState state : states)
    if (IsDeployState(text, state)) return true;
  return false;
}

// Built at start-up from kNames, so it must stay below that table in this file.
const QStringList DEPLOY_STATES = {
    DeployStateName(DeployState::kPending),        DeployStateName(DeployState::kStaging),
    DeployStateName(DeployState::kStaged),         DeployStateName(DeployState::kStageFailed),
    DeployStateName(DeployState::kInstalling),     DeployStateName(DeployState::kInstalledPendingReboot),
    DeployStateName(DeployState::kInstallFailed),  DeployStateName(DeployState::kActivating),
    DeployStateName(DeployState::kActivateFailed), DeployStateName(DeployState::kActivated),
    DeployStateName(DeployState::kScheduleFailed), DeployStateName(DeployState::kScheduled),
};
