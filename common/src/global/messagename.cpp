// The one table from message codes to message registry keys.
#include "messagename.h"

#include <algorithm>
#include <iterator>

namespace {

struct MessageKey {
  qint32 code;
  const char* key;
};

// Sorted by code.
const MessageKey kMessageKeys[] = {
    {7, "ComponentFailedToDeploy"},
    {16, "StateChangedInServerSettings"},
    {33, "Success"},
    {34, "ClearStagingFailed"},
    {35, "InvalidBaselineUri"},
    {36, "InvalidBaselineUriDetail"},
    {37, "InsufficientDiskSpace"},
    {38, "InsufficientDiskSpaceDetail"},
    {39, "VirtualMediaMountingFailed"},
    {40, "VirtualMediaBusy"},
    {42, "BaselineUriIsNotAnSHEAF"},
    {43, "BaselineUriIsNotAnSHEAFDetail"},
    {44, "FileCopyError"},
    {45, "TARNORRERYExecutionError"},
    {46, "TARNORRERYInventoryFailed"},
    {47, "TARNORRERYDeploymentFailed"},
    {48, "TARNORRERYVersionMismatch"},
    {49, "OrreryRunningInstanceFound"},
    {50, "StagingDirectoryValidationFailed"},
    {51, "StagingDirectoryValidationFailedDetail"},
    {52, "StagingDirectoryCreationFailed"},
    {53, "StagingDirectoryCreationFailedDetail"},
    {54, "StagingTimeOutOccurred"},
    {55, "RebootError"},
    {56, "RecoveryStageFailed"},
    {57, "RecoveryDeployFailed"},
    {58, "UnknownDataInTarnServerSettings"},
    {63, "ScheduleMissed"},
    {64, "UnsupportedModeForSchedule"},
    {65, "InvalidScheduleTime"},
    {66, "StagedInOnDemandMode"},
    {67, "StagedInAutoMode"},
    {68, "DeployedInOnDemandMode"},
    {69, "DeployedInAutoMode"},
    {70, "RetryStageAtScheduleTime"},
    {72, "ORRERYSecurityVerficationFailed"},
    {73, "ActivationFailed"},
    {74, "ActivationFailedDetail"},
    {75, "ActivationFailedDueToMissingFiles"},
    {76, "ORRERYDebrandedVersion"},
    {77, "ORRERYPreviousVersion"},
    {78, "InstallFailedDueToMissingFiles"},
    {79, "CompSecurityVerficationFailed"},
    {80, "RebootDetectionFailed"},
    {83, "MiraQueuedUpdatePending"},
    {84, "MiraQueuedUpdateRebootRequired"},
    {85, "MiraQueuedUpdateInProgress"},
    {86, "MiraQueuedUpdateCompleted"},
    {87, "LegacyAndMiraQueuedUpdatesRequested"},
    {88, "MiraQueuedUpdateDisabled"},
    {98, "ORRERYExecutionError"},
    {99, "ORRERYInventoryFailed"},
    {100, "ORRERYDeploymentFailed"},
    {101, "StagedInOnDemandMiraQueuedMode"},
    {102, "StagedInAutoMiraQueuedMode"},
    {103, "DeployedInOnDemandMiraQueuedMode"},
    {104, "DeployedInAutoMiraQueuedMode"},
    {105, "ORRERYVersionMismatchInHighSecurityMode"},
    {106, "SystemNotInMaintenanceMode"},
    {108, "FailedDependencyComponent"},
    {110, "RebootCouldNotBeHonored"},
    {111, "PendingRequestAccepted"},
    {112, "VirtualMediaMountSuccesfull"},
    {113, "VirtualMediaMountRetry"},
    {114, "CopyingRequiredFiles"},
    {115, "LaunchORRERYStaging"},
    {116, "LaunchORRERYInstall"},
    {117, "LaunchORRERYVerify"},
    {118, "StageComponent"},
    {119, "VerifyStagedFiles"},
    {120, "RebootingSystem"},
    {123, "ComponentUptoDate"},
};

}  // namespace

QString messageName(qint32 code) {
  const auto* end = std::end(kMessageKeys);
  const auto* it = std::lower_bound(std::begin(kMessageKeys), end, code,
                                    [](const MessageKey& entry, qint32 value) { return entry.code < value; });
  if (it == end || it->code != code) return QString();
  return QString::fromLatin1(it->key);
}
