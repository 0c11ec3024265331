// The deploy states a RequestStatus holds: written by their names, read ignoring case.
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

enum class DeployState {
  kIdle,
  kPending,
  kStaging,
  kStaged,
  kStageFailed,
  kScheduled,
  kScheduleFailed,
  kInstalling,
  kInstallFailed,
  kInstalledPendingReboot,
  kActivating,
  kActivated,
  kActivateFailed,
};

// The RequestStatus text; also the name in the logs.
const QString& DeployStateName(DeployState state);
// Whether the text names the state, ignoring case, as every reader of a status compares.
bool IsDeployState(const QString& text, DeployState state);
bool IsAnyDeployState(const QString& text, std::initializer_list<DeployState> states);

// The deploy states besides "Idle", in their fixed order; readers test membership only.
extern const QStringList DEPLOY_STATES;
