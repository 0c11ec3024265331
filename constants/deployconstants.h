// The deploy command's own words: the product's OperationMode of an offline environment,
// the self-update states it reads and writes, the settings backup it writes around an
// install, and the name its log archives carry.
#pragma once

#include <QString>

namespace deployvalue {

// OperationMode of an appliance-driven (KESTREL) environment; compared exactly.
inline const QString OFFLINE_OPERATION_MODE = QStringLiteral("Offline");

// SelfUpdateStatus: a self-update waiting to be handed over, and one under way.
inline const QString SELF_UPDATE_PENDING = QStringLiteral("Pending");
inline const QString SELF_UPDATE_IN_PROGRESS = QStringLiteral("InProgress");

// The settings backup written before the install, relative to the product's temporary
// directory; the deploy's completion restores and removes it.
inline const QString INSTALLING_SETTINGS_BACKUP = QStringLiteral("../config/backup_cfg_installing.dat");

// The prefix of the tool's log archives after a deploy.
inline const QString DEPLOY_LOGS_PREFIX = QStringLiteral("Deploy");

}  // namespace deployvalue
