// The texts and bounds of the deploy-finish, recover and schedule executors: the product's
// modes, the console's schedule options, the self-update status values, the schedule
// window on the controller's clock, and the waits for a tool that outlived the program.
#pragma once

#include <QString>

namespace deployfinish {

// The product root's Mode values these executors test (compared ignoring case).
inline const QString MODE_ON_DEMAND = QStringLiteral("ondemand");
inline const QString MODE_AUTO_DEPLOY = QStringLiteral("autodeploy");
inline const QString MODE_AUTO_DEPLOY_REBOOT = QStringLiteral("autodeployreboot");

// Settings.Schedule.ScheduleOptions; any other value stages along with the deploy.
inline const QString STAGE_ALONG_WITH_DEPLOY = QStringLiteral("StageAlongWithDeploy");
inline const QString STAGE_IMMEDIATELY = QStringLiteral("StageImmediately");
inline const QString STAGE_IMMEDIATELY_AND_RETRY = QStringLiteral("StageImmediatelyAndRetryAtDeployTime");

// The product root's SelfUpdateStatus while the product's own package waits or installs
// ("Completed" is verifyvalue::SELF_UPDATE_COMPLETED).
inline const QString SELF_UPDATE_PENDING = QStringLiteral("Pending");
inline const QString SELF_UPDATE_IN_PROGRESS = QStringLiteral("InProgress");

// The console's requestor whose schedules skip the baseline test.
inline const QString REQUESTOR_HELM = QStringLiteral("TarnHelm");

// Whole minutes from the controller's time to the scheduled time: from the first bound up
// to the second the time has arrived; at the third or below it has passed.
constexpr int kArrivedFromMinutes = -15;
constexpr int kArrivedToMinutes = 0;
constexpr int kPassedAtMinutes = -16;

// The wait for a tool that outlived the program: polled in steps, for at most 6 hours
// (1 hour offline).
constexpr int kToolPollMs = 10000;
constexpr qint64 kToolWaitLimitMs = 21600000;
constexpr qint64 kToolWaitLimitOfflineMs = 3600000;

// The unlock of an old staging directory the tool may leave immutable; the directory is
// a fixed host path joined to it.
inline const QString UNLOCK_COMMAND = QStringLiteral("chattr -R -i ");

}  // namespace deployfinish
