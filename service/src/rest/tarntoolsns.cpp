// The product's root name space record and the check of what the rest of the program
// reads from it.
#include "tarntoolsns.h"

#include "command.h"
#include "logger.h"
#include "sametext.h"
#include "stagingdirectory.h"

// Checks the four root values the program relies on and gives one boolean answer for them.
// validate() reads each property through the inherited typed getters, whose ok flag tells a
// missing property from a bad value. No fault ends the check early: each clears valid and leaves a
// log line, so a single run reports the faults of all four properties. The record itself is only
// read, not corrected.
CTarnToolsNS::CTarnToolsNS() : CNameSpaceRecord("CTarnToolsNS") {}

bool CTarnToolsNS::validate() const {
  bool valid = true;
  bool ok = false;
  const qlonglong interval = getLongLong(QStringLiteral("PollingIntervalInMinutes"), ok);
  if (!ok) {
    LogInfo(QStringLiteral("Unable to find polling interval in quill settings namespace"));
    valid = false;
  } else if (interval < 2 || interval > 1440) {
    // Both ends of the range are allowed: 2 and 1440 pass, 1 and 1441 are refused.
    LogInfo(QStringLiteral("PollingIntervalInMinutes value %1 is invalid").arg(interval));
    valid = false;
  }

  QString staging = getString(QStringLiteral("StagingDirectory"), ok);
  if (!ok) {
    LogInfo(QStringLiteral("Unable to find Staging directory in quill settings namespace"));
    valid = false;
  } else {
    // The controller's value is later created and emptied as root: it must name a
    // directory the product may own.
    QString reason;
    // The path rule runs only after the option check has passed. When the option check refuses the
    // value, reason stays empty and only the general line below is logged.
    const bool allowed = CCommand::validateOptionValue(CCommand::kStagingDirectory, staging, false) &&
                         CStagingDirectory::isAllowedPath(staging, reason);
    if (!reason.isEmpty()) LogInfo(reason);
    if (!allowed) {
      LogInfo(QStringLiteral("Staging directory value %1 is invalid").arg(staging));
      valid = false;
    }
  }

  QString mode = getString(QStringLiteral("Mode"), ok);
  if (!ok) {
    LogInfo(QStringLiteral("Unable to find mode in quill namespace"));
    valid = false;
  } else if (!CCommand::validateOptionValue(CCommand::kMode, mode, false)) {
    LogInfo(QStringLiteral("Mode value %1 is invalid").arg(mode));
    valid = false;
  }

  const QString requestor = getString(QStringLiteral("OperationRequestor"), ok);
  if (!ok) {
    LogError(QStringLiteral("Unable to find OperationRequestor in tarnquill namespace"));
    valid = false;
  } else if (!SameText(requestor, "TarnHelm") && !SameText(requestor, "OS Administrator") &&
             !SameText(requestor, "Mira Lantern")) {
    LogError(QStringLiteral("OperationRequestor value %1 is invalid").arg(requestor));
    valid = false;
  }
  return valid;
}
