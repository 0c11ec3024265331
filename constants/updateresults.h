// Result ids of a component update, as the controller's update task queue carries them
// in a task's message id.
#pragma once

#include <QString>

// Gives each update result one fixed text that callers can compare with a received id. The
// constants are inline, so the translation units that include them share one object for each.
inline const QString RESULT_UPDATE_FAILED = QStringLiteral("UpdateFailed");
inline const QString RESULT_SUCCESS_FEEDBACK = QStringLiteral("SuccessFeedback");
// This is also the beginning of "SuccessFeedback", so a prefix test would mix up the two results.
inline const QString RESULT_SUCCESS = QStringLiteral("Success");
inline const QString RESULT_SYSTEM_RESET_REQUIRED = QStringLiteral("SystemResetRequired");
inline const QString RESULT_DEVICE_RESET_REQUIRED = QStringLiteral("DeviceResetRequired");
inline const QString RESULT_ALREADY_UP_TO_DATE = QStringLiteral("AlreadyUpToDate");
inline const QString RESULT_UPDATE_REPOSITORY_UNAVAILABLE = QStringLiteral("UpdateRepositoryUnavailable");
inline const QString RESULT_UPDATE_NOT_APPLICABLE = QStringLiteral("UpdateNotApplicable");
inline const QString RESULT_UPDATE_BAD_PARAMETER = QStringLiteral("UpdateBadParameter");
inline const QString RESULT_UPDATE_INVALID_OS = QStringLiteral("UpdateInvalidOS");
inline const QString RESULT_UPDATE_INVALID_FILE = QStringLiteral("UpdateInvalidFile");
// The same words end "SystemResetRequired" and "DeviceResetRequired". Compare the whole text,
// since a test for contained text would match all three.
inline const QString RESULT_RESET_REQUIRED = QStringLiteral("ResetRequired");
inline const QString RESULT_UPDATE_CANCELLED = QStringLiteral("UpdateCancelled");
inline const QString RESULT_UPDATE_DEPENDENCY_FAILURE = QStringLiteral("UpdateDependencyFailure");
inline const QString RESULT_INTERNAL_ERROR = QStringLiteral("InternalError");
inline const QString RESULT_FW_FLASH_TPM_OVERRIDE_ENABLED = QStringLiteral("FWFlashTPMOverrideEnabled");
inline const QString RESULT_UPDATE_ALREADY_IN_PROGRESS = QStringLiteral("UpdateAlreadyInProgress");
