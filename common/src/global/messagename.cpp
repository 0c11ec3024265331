// The one table from message codes to message registry keys.
#include "messagename.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns a message code into its registry key by a binary search over one constant table. The
// numeric overload only converts its argument and hands it to the typed overload, which does the
// search and builds the text. The search relies on the rows standing in ascending order of code,
// so a new row belongs at its code's place; a row out of order can hide itself or others from the
// lookup. Nothing here changes at run time, so calls need no set-up and no order.
struct MessageKey {
  // The sort key, compared by the enum's numeric value and not by the key text. Each code should
  // have one row: with two, the search stops at the first and the second is never returned.
  MessageCode code;
  // Points to a string literal, which lives as long as the program, so the table owns and frees
  // nothing. Callers get the text exactly as spelled in the row; changing a letter changes the key
  // they receive. Keep it to Latin-1 characters, as it is decoded that way.
  const char* key;
};

// Sorted by code.
const MessageKey kMessageKeys[] = {
    {MessageCode::kComponentFailedToDeploy, "ComponentFailedToDeploy"},
    {MessageCode::kStateChangedInServerSettings, "StateChangedInServerSettings"},
    {MessageCode::kSuccess, "Success"},
    {MessageCode::kClearStagingFailed, "ClearStagingFailed"},
    {MessageCode::kInvalidBaselineUri, "InvalidBaselineUri"},
    {MessageCode::kInvalidBaselineUriDetail, "InvalidBaselineUriDetail"},
    {MessageCode::kInsufficientDiskSpace, "InsufficientDiskSpace"},
    {MessageCode::kInsufficientDiskSpaceDetail, "InsufficientDiskSpaceDetail"},
    {MessageCode::kVirtualMediaMountingFailed, "VirtualMediaMountingFailed"},
    {MessageCode::kVirtualMediaBusy, "VirtualMediaBusy"},
    {MessageCode::kBaselineUriIsNotAnSHEAF, "BaselineUriIsNotAnSHEAF"},
    {MessageCode::kBaselineUriIsNotAnSHEAFDetail, "BaselineUriIsNotAnSHEAFDetail"},
    {MessageCode::kFileCopyError, "FileCopyError"},
    {MessageCode::kTARNORRERYExecutionError, "TARNORRERYExecutionError"},
    {MessageCode::kTARNORRERYInventoryFailed, "TARNORRERYInventoryFailed"},
    {MessageCode::kTARNORRERYDeploymentFailed, "TARNORRERYDeploymentFailed"},
    {MessageCode::kTARNORRERYVersionMismatch, "TARNORRERYVersionMismatch"},
    {MessageCode::kOrreryRunningInstanceFound, "OrreryRunningInstanceFound"},
    {MessageCode::kStagingDirectoryValidationFailed, "StagingDirectoryValidationFailed"},
    {MessageCode::kStagingDirectoryValidationFailedDetail, "StagingDirectoryValidationFailedDetail"},
    {MessageCode::kStagingDirectoryCreationFailed, "StagingDirectoryCreationFailed"},
    {MessageCode::kStagingDirectoryCreationFailedDetail, "StagingDirectoryCreationFailedDetail"},
    {MessageCode::kStagingTimeOutOccurred, "StagingTimeOutOccurred"},
    {MessageCode::kRebootError, "RebootError"},
    {MessageCode::kRecoveryStageFailed, "RecoveryStageFailed"},
    {MessageCode::kRecoveryDeployFailed, "RecoveryDeployFailed"},
    {MessageCode::kUnknownDataInTarnServerSettings, "UnknownDataInTarnServerSettings"},
    {MessageCode::kScheduleMissed, "ScheduleMissed"},
    {MessageCode::kUnsupportedModeForSchedule, "UnsupportedModeForSchedule"},
    {MessageCode::kInvalidScheduleTime, "InvalidScheduleTime"},
    {MessageCode::kStagedInOnDemandMode, "StagedInOnDemandMode"},
    {MessageCode::kStagedInAutoMode, "StagedInAutoMode"},
    {MessageCode::kDeployedInOnDemandMode, "DeployedInOnDemandMode"},
    {MessageCode::kDeployedInAutoMode, "DeployedInAutoMode"},
    {MessageCode::kRetryStageAtScheduleTime, "RetryStageAtScheduleTime"},
    {MessageCode::kORRERYSecurityVerficationFailed, "ORRERYSecurityVerficationFailed"},
    {MessageCode::kActivationFailed, "ActivationFailed"},
    {MessageCode::kActivationFailedDetail, "ActivationFailedDetail"},
    {MessageCode::kActivationFailedDueToMissingFiles, "ActivationFailedDueToMissingFiles"},
    {MessageCode::kORRERYDebrandedVersion, "ORRERYDebrandedVersion"},
    {MessageCode::kORRERYPreviousVersion, "ORRERYPreviousVersion"},
    {MessageCode::kInstallFailedDueToMissingFiles, "InstallFailedDueToMissingFiles"},
    {MessageCode::kCompSecurityVerficationFailed, "CompSecurityVerficationFailed"},
    {MessageCode::kRebootDetectionFailed, "RebootDetectionFailed"},
    {MessageCode::kMiraQueuedUpdatePending, "MiraQueuedUpdatePending"},
    {MessageCode::kMiraQueuedUpdateRebootRequired, "MiraQueuedUpdateRebootRequired"},
    {MessageCode::kMiraQueuedUpdateInProgress, "MiraQueuedUpdateInProgress"},
    {MessageCode::kMiraQueuedUpdateCompleted, "MiraQueuedUpdateCompleted"},
    {MessageCode::kLegacyAndMiraQueuedUpdatesRequested, "LegacyAndMiraQueuedUpdatesRequested"},
    {MessageCode::kMiraQueuedUpdateDisabled, "MiraQueuedUpdateDisabled"},
    {MessageCode::kORRERYExecutionError, "ORRERYExecutionError"},
    {MessageCode::kORRERYInventoryFailed, "ORRERYInventoryFailed"},
    {MessageCode::kORRERYDeploymentFailed, "ORRERYDeploymentFailed"},
    {MessageCode::kStagedInOnDemandMiraQueuedMode, "StagedInOnDemandMiraQueuedMode"},
    {MessageCode::kStagedInAutoMiraQueuedMode, "StagedInAutoMiraQueuedMode"},
    {MessageCode::kDeployedInOnDemandMiraQueuedMode, "DeployedInOnDemandMiraQueuedMode"},
    {MessageCode::kDeployedInAutoMiraQueuedMode, "DeployedInAutoMiraQueuedMode"},
    {MessageCode::kORRERYVersionMismatchInHighSecurityMode, "ORRERYVersionMismatchInHighSecurityMode"},
    {MessageCode::kSystemNotInMaintenanceMode, "SystemNotInMaintenanceMode"},
    {MessageCode::kFailedDependencyComponent, "FailedDependencyComponent"},
    {MessageCode::kRebootCouldNotBeHonored, "RebootCouldNotBeHonored"},
    {MessageCode::kPendingRequestAccepted, "PendingRequestAccepted"},
    {MessageCode::kVirtualMediaMountSuccesfull, "VirtualMediaMountSuccesfull"},
    {MessageCode::kVirtualMediaMountRetry, "VirtualMediaMountRetry"},
    {MessageCode::kCopyingRequiredFiles, "CopyingRequiredFiles"},
    {MessageCode::kLaunchORRERYStaging, "LaunchORRERYStaging"},
    {MessageCode::kLaunchORRERYInstall, "LaunchORRERYInstall"},
    {MessageCode::kLaunchORRERYVerify, "LaunchORRERYVerify"},
    {MessageCode::kStageComponent, "StageComponent"},
    {MessageCode::kVerifyStagedFiles, "VerifyStagedFiles"},
    {MessageCode::kRebootingSystem, "RebootingSystem"},
    {MessageCode::kComponentUptoDate, "ComponentUptoDate"},
};

}  // namespace

// The cast selects the typed overload, so this does not call itself. A number that matches no row
// needs no check here, since the search below answers it with an empty string.
QString messageName(qint32 code) { return messageName(static_cast<MessageCode>(code)); }

QString messageName(MessageCode code) {
  // One past the last row, taken from the array's own size, so added rows are searched without a
  // count to update. It serves as the search limit and as the mark for nothing found.
  const auto* end = std::end(kMessageKeys);
  // Finds the first row whose code is not below the wanted one, which need not be a match. With
  // rows 10, 20 and 30, asking for 20 gives row 20, asking for 25 gives row 30, and asking for 40
  // gives the end. The comparison takes a row on the left and a bare code on the right because
  // lower_bound passes them in that order.
  const auto* it =
      std::lower_bound(std::begin(kMessageKeys), end, code,
                       [](const MessageKey& entry, MessageCode value) { return entry.code < value; });
  // Both kinds of miss end here: a code above the last row, and one that falls between two rows.
  // The end test must come first, since there is no row at that position to read.
  if (it == end || it->code != code) return QString();
  // Copies the characters into a new string, so the caller's result does not depend on the table.
  return QString::fromLatin1(it->key);
}
