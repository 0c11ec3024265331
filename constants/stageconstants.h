// The stage's budget, margins and fixed names: what the stage command copies, how long it
// may take and the texts the controller's settings are compared with.
#pragma once

#include <QString>
#include <QStringList>

namespace stage {

// The whole stage up to the tool's inventory run is measured against this budget.
constexpr int kBudgetMs = 7200000;
// The dry run is not started with this much of the budget left, or less.
constexpr int kMinimumRunMs = 300000;
// The tool-kit space test asks for twice the kit's size and this margin.
constexpr quint64 kToolKitSpaceMargin = 1000000000ULL;
constexpr quint64 kSpaceFactor = 2;
// The pause before the bundle description follows the applicable components.
constexpr int kApplicableCopyWaitMs = 10000;

inline const QString MEDIA_TYPE = QStringLiteral("DVD");
inline const QString CONF_SUFFIX = QStringLiteral("_conf");
inline const QString CONF_PATTERN = QStringLiteral("*_conf");
inline const QString COMPSIG_SUFFIX = QStringLiteral(".compsig");
inline const QString RPM_SUFFIX = QStringLiteral(".rpm");
inline const QString SCEXE_SUFFIX = QStringLiteral(".scexe");
inline const QString RPM_PATTERN = QStringLiteral("*.rpm");
inline const QString SCEXE_PATTERN = QStringLiteral("*.scexe");
inline const QString CONSOLE_REQUESTOR = QStringLiteral("TarnHelm");
inline const QString REBOOT_IF_NEEDED = QStringLiteral("IfNeeded");
inline const QString REBOOT_NO = QStringLiteral("No");
constexpr qlonglong kRebootDelaySeconds = 60;
inline const QString REBOOT_MESSAGE = QStringLiteral("Rebooting this server");
inline const QString LOG_PREFIX = QStringLiteral("Stage");
inline const QString SCHEDULE_WAITING = QStringLiteral("Waiting");
inline const QString SCHEDULE_RETRY_OPTION = QStringLiteral("StageImmediatelyAndRetryAtDeployTime");

// The maker's self-extracting discovery packages ("CP" and six digits), copied before the
// inventory with the older tool names when the bundle gives no self-discovery list.
QStringList makerDiscoveryPackages();

}  // namespace stage
