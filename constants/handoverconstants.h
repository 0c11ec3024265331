// The files the product's installer hands over to the new program in its directory
// "/usr/local/quill", and the deploy's results file.
#pragma once

#include <QString>

namespace handover {

// Marks the initialisation after an installation as not yet done; only its presence counts.
inline const QString RECOVERY_FILE = QStringLiteral("quill_recovery.dat");
// Settings files in the export format: the backup first, then the user's own.
inline const QString BACKUP_CONFIG_FILE = QStringLiteral("quill_cfg_bkp.dat");
inline const QString USER_CONFIG_FILE = QStringLiteral("quill_cfg.dat");

// The status report's file form after a deploy, in the "logs" directory of the product's
// temporary directory.
inline const QString DEPLOY_RESULTS_FILE = QStringLiteral("quill_deploy_results.txt");

}  // namespace handover
