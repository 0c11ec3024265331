// Message codes: registry keys and MessageId texts.
#include <gtest/gtest.h>

#include <iterator>

#include "global.h"
#include "messagecode.h"
#include "messagename.h"

namespace {

// Pins down the mapping from numeric message codes to registry keys, and the message identifiers
// built from those keys. Three tests work together: the first probes the edges and gaps of the
// number range, the second counts the numbers that have a key, and the last lists each enumerator
// with its number and key. The count and the list must agree, so adding or removing a message
// means changing both of them. Nothing here depends on the order in which the tests run.
TEST(MessageId, KeysAndIds) {
  struct Case {
    const char* name;
    qint32 code;
    const char* key;
  };
  // The rows sit on both sides of each limit: 7 and 123 have keys, 6 and 124 do not. 109 lies in a
  // gap between the listed 108 and 110, so being inside the range is not enough. 45 and 98 are
  // separate codes whose keys differ only by the leading TARN, and neither may be answered with
  // the other's key. An empty key means that the code has none.
  const Case cases[] = {
      {"success", 33, "Success"},
      {"lowest listed", 7, "ComponentFailedToDeploy"},
      {"highest listed", 123, "ComponentUptoDate"},
      {"two generations of one failure", 98, "ORRERYExecutionError"},
      {"first generation", 45, "TARNORRERYExecutionError"},
      {"between two listed codes", 109, ""},
      {"below the table", 6, ""},
      {"above the table", 124, ""},
      {"zero", 0, ""},
      {"negative", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QString::fromLatin1(c.key), messageName(c.code));
    // Filled beforehand so that a buildMessageId that appended to its argument, or left it alone,
    // would fail the comparison below.
    QString id = QStringLiteral("previous content");
    // The result is 0 for codes without a key too, so a caller cannot use it to detect an unknown
    // code.
    EXPECT_EQ(0, CGlobal::buildMessageId(c.code, id));
    // The prefix is present even when the key is empty: 33 gives "quill.2.5.6.Success", while 109
    // gives "quill.2.5.6." with nothing after the last dot. The version is part of the expected
    // text, so a version change has to be made here and in the last test as well.
    EXPECT_EQ(QStringLiteral("quill.2.5.6.") + QString::fromLatin1(c.key), id);
  }
}

TEST(MessageId, SeventyTwoCodesHaveKeys) {
  int withKey = 0;
  // Scans 210 numbers, from -10 to 199, well past both ends of the table, so that a key given to a
  // number just outside 7 to 123 is noticed too.
  for (qint32 code = -10; code < 200; ++code) {
    if (!messageName(code).isEmpty()) {
      ++withKey;
      EXPECT_GE(code, 7);
      EXPECT_LE(code, 123);
    }
  }
  // The range from 7 to 123 holds 117 numbers, so 45 of them are gaps without a key.
  EXPECT_EQ(72, withKey);
}

// The codes are reported to the controller and their keys name the registry's messages:
// a renumbered or renamed enumerator would change both.
TEST(MessageId, EveryCodeWithItsNumberAndKey) {
  struct Case {
    MessageCode code;
    // Written out separately from the enumerator on purpose. A number derived from the enumerator
    // would follow any renumbering, and the comparison could not fail.
    qint32 number;
    // Compared letter for letter, case included, so "ComponentUptoDate" must stand exactly like
    // this on both sides.
    const char* key;
  };
  // Each key is the enumerator's name without its leading k, and the rows rise by number, which
  // makes gaps such as 41, 71 or 89 to 97 easy to see. A new message needs its row here, and the
  // 72 in this test and in the counting test has to go up with it.
  const Case cases[] = {
      {MessageCode::kComponentFailedToDeploy, 7, "ComponentFailedToDeploy"},
      {MessageCode::kStateChangedInServerSettings, 16, "StateChangedInServerSettings"},
      {MessageCode::kSuccess, 33, "Success"},
      {MessageCode::kClearStagingFailed, 34, "ClearStagingFailed"},
      {MessageCode::kInvalidBaselineUri, 35, "InvalidBaselineUri"},
      {MessageCode::kInvalidBaselineUriDetail, 36, "InvalidBaselineUriDetail"},
      {MessageCode::kInsufficientDiskSpace, 37, "InsufficientDiskSpace"},
      {MessageCode::kInsufficientDiskSpaceDetail, 38, "InsufficientDiskSpaceDetail"},
      {MessageCode::kVirtualMediaMountingFailed, 39, "VirtualMediaMountingFailed"},
      {MessageCode::kVirtualMediaBusy, 40, "VirtualMediaBusy"},
      {MessageCode::kBaselineUriIsNotAnSHEAF, 42, "BaselineUriIsNotAnSHEAF"},
      {MessageCode::kBaselineUriIsNotAnSHEAFDetail, 43, "BaselineUriIsNotAnSHEAFDetail"},
      {MessageCode::kFileCopyError, 44, "FileCopyError"},
      {MessageCode::kTARNORRERYExecutionError, 45, "TARNORRERYExecutionError"},
      {MessageCode::kTARNORRERYInventoryFailed, 46, "TARNORRERYInventoryFailed"},
      {MessageCode::kTARNORRERYDeploymentFailed, 47, "TARNORRERYDeploymentFailed"},
      {MessageCode::kTARNORRERYVersionMismatch, 48, "TARNORRERYVersionMismatch"},
      {MessageCode::kOrreryRunningInstanceFound, 49, "OrreryRunningInstanceFound"},
      {MessageCode::kStagingDirectoryValidationFailed, 50, "StagingDirectoryValidationFailed"},
      {MessageCode::kStagingDirectoryValidationFailedDetail, 51, "StagingDirectoryValidationFailedDetail"},
      {MessageCode::kStagingDirectoryCreationFailed, 52, "StagingDirectoryCreationFailed"},
      {MessageCode::kStagingDirectoryCreationFailedDetail, 53, "StagingDirectoryCreationFailedDetail"},
      {MessageCode::kStagingTimeOutOccurred, 54, "StagingTimeOutOccurred"},
      {MessageCode::kRebootError, 55, "RebootError"},
      {MessageCode::kRecoveryStageFailed, 56, "RecoveryStageFailed"},
      {MessageCode::kRecoveryDeployFailed, 57, "RecoveryDeployFailed"},
      {MessageCode::kUnknownDataInTarnServerSettings, 58, "UnknownDataInTarnServerSettings"},
      {MessageCode::kScheduleMissed, 63, "ScheduleMissed"},
      {MessageCode::kUnsupportedModeForSchedule, 64, "UnsupportedModeForSchedule"},
      {MessageCode::kInvalidScheduleTime, 65, "InvalidScheduleTime"},
      {MessageCode::kStagedInOnDemandMode, 66, "StagedInOnDemandMode"},
      {MessageCode::kStagedInAutoMode, 67, "StagedInAutoMode"},
      {MessageCode::kDeployedInOnDemandMode, 68, "DeployedInOnDemandMode"},
      {MessageCode::kDeployedInAutoMode, 69, "DeployedInAutoMode"},
      {MessageCode::kRetryStageAtScheduleTime, 70, "RetryStageAtScheduleTime"},
      {MessageCode::kORRERYSecurityVerficationFailed, 72, "ORRERYSecurityVerficationFailed"},
      {MessageCode::kActivationFailed, 73, "ActivationFailed"},
      {MessageCode::kActivationFailedDetail, 74, "ActivationFailedDetail"},
      {MessageCode::kActivationFailedDueToMissingFiles, 75, "ActivationFailedDueToMissingFiles"},
      {MessageCode::kORRERYDebrandedVersion, 76, "ORRERYDebrandedVersion"},
      {MessageCode::kORRERYPreviousVersion, 77, "ORRERYPreviousVersion"},
      {MessageCode::kInstallFailedDueToMissingFiles, 78, "InstallFailedDueToMissingFiles"},
      {MessageCode::kCompSecurityVerficationFailed, 79, "CompSecurityVerficationFailed"},
      {MessageCode::kRebootDetectionFailed, 80, "RebootDetectionFailed"},
      {MessageCode::kMiraQueuedUpdatePending, 83, "MiraQueuedUpdatePending"},
      {MessageCode::kMiraQueuedUpdateRebootRequired, 84, "MiraQueuedUpdateRebootRequired"},
      {MessageCode::kMiraQueuedUpdateInProgress, 85, "MiraQueuedUpdateInProgress"},
      {MessageCode::kMiraQueuedUpdateCompleted, 86, "MiraQueuedUpdateCompleted"},
      {MessageCode::kLegacyAndMiraQueuedUpdatesRequested, 87, "LegacyAndMiraQueuedUpdatesRequested"},
      {MessageCode::kMiraQueuedUpdateDisabled, 88, "MiraQueuedUpdateDisabled"},
      {MessageCode::kORRERYExecutionError, 98, "ORRERYExecutionError"},
      {MessageCode::kORRERYInventoryFailed, 99, "ORRERYInventoryFailed"},
      {MessageCode::kORRERYDeploymentFailed, 100, "ORRERYDeploymentFailed"},
      {MessageCode::kStagedInOnDemandMiraQueuedMode, 101, "StagedInOnDemandMiraQueuedMode"},
      {MessageCode::kStagedInAutoMiraQueuedMode, 102, "StagedInAutoMiraQueuedMode"},
      {MessageCode::kDeployedInOnDemandMiraQueuedMode, 103, "DeployedInOnDemandMiraQueuedMode"},
      {MessageCode::kDeployedInAutoMiraQueuedMode, 104, "DeployedInAutoMiraQueuedMode"},
      {MessageCode::kORRERYVersionMismatchInHighSecurityMode, 105, "ORRERYVersionMismatchInHighSecurityMode"},
      {MessageCode::kSystemNotInMaintenanceMode, 106, "SystemNotInMaintenanceMode"},
      {MessageCode::kFailedDependencyComponent, 108, "FailedDependencyComponent"},
      {MessageCode::kRebootCouldNotBeHonored, 110, "RebootCouldNotBeHonored"},
      {MessageCode::kPendingRequestAccepted, 111, "PendingRequestAccepted"},
      {MessageCode::kVirtualMediaMountSuccesfull, 112, "VirtualMediaMountSuccesfull"},
      {MessageCode::kVirtualMediaMountRetry, 113, "VirtualMediaMountRetry"},
      {MessageCode::kCopyingRequiredFiles, 114, "CopyingRequiredFiles"},
      {MessageCode::kLaunchORRERYStaging, 115, "LaunchORRERYStaging"},
      {MessageCode::kLaunchORRERYInstall, 116, "LaunchORRERYInstall"},
      {MessageCode::kLaunchORRERYVerify, 117, "LaunchORRERYVerify"},
      {MessageCode::kStageComponent, 118, "StageComponent"},
      {MessageCode::kVerifyStagedFiles, 119, "VerifyStagedFiles"},
      {MessageCode::kRebootingSystem, 120, "RebootingSystem"},
      {MessageCode::kComponentUptoDate, 123, "ComponentUptoDate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(static_cast<qint32>(c.code), c.number);
    // Asks with the enumerator itself, where the tests above pass plain integers; both ways must
    // lead to the same key.
    EXPECT_EQ(messageName(c.code), QLatin1String(c.key));
    QString id;
    CGlobal::buildMessageId(c.code, id);
    EXPECT_EQ(id, QStringLiteral("quill.2.5.6.") + QLatin1String(c.key));
  }
  // Ties the table to the scan above: 72 numbers have a key and 72 different numbers are listed
  // here, so no keyed code within the scanned range is left out. Without this check a row could be
  // dropped and the loop would still pass.
  EXPECT_EQ(std::size(cases), 72u);
}

}  // namespace
