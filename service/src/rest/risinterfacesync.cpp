// The copy of a console request into the product's Settings: the check that the
// console's server settings hold only what the product understands, the request and
// its installation options, and the schedule with its status.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <mutex>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

// The console states the validation accepts. The copy reads "ActivateFailed", the
// product's own spelling, so the validation must accept that one too.
QStringList ValidConsoleStates() {
  return QStringList{QStringLiteral("Uninitialized"), QStringLiteral("NotFound")} + DEPLOY_STATES;
}

// Top-level members of the server settings the product understands: everything the
// copy reads (WaitTimeInSeconds, AdditionalMessageIDs) as well as what it only accepts.
const QStringList kKnownMembers = {
    QStringLiteral("ApplianceUri"),
    QStringLiteral("BaselineUri"),
    QStringLiteral("BaselineUriTimestamp"),
    QStringLiteral("ForceInstall"),
    QStringLiteral("InstallSchedule"),
    QStringLiteral("InstallState"),
    QStringLiteral("InstallType"),
    QStringLiteral("EnableMiraQueuedUpdates"),
    QStringLiteral("Modified"),
    QStringLiteral("Name"),
    QStringLiteral("Type"),
    QStringLiteral("@odata.type"),
    QStringLiteral("WaitTimeInSeconds"),
    QStringLiteral("AdditionalMessageIDs"),
};

// For these members only the name is checked, except State, whose value must also be one of
// ValidConsoleStates.
const QStringList kInstallStateMembers = {
    QStringLiteral("State"),
    QStringLiteral("MessageID"),
    QStringLiteral("AdditionalMessageIDs"),
    QStringLiteral("InstalledStateTimestamp"),
    QStringLiteral("InstallOrStageOccurredViaMode"),
};

// Compared without regard to case. A type added here passes validation, but installTypeToOptions
// must learn it too, or all four options stay false for it.
const QStringList kInstallTypes = {QStringLiteral("FirmwareOnly"), QStringLiteral("FirmwareOnlyOffline"),
                                   QStringLiteral("FirmwareAndOSDrivers")};

// Gives empty text for a member that cannot be read as a string, so callers cannot tell a missing
// member from an empty one.
QString Text(const CHIntent& record, const char* name) {
  bool ok = false;
  const QString value = record.getString(QLatin1String(name), ok);
  return ok ? value : QString();
}

// Gives a null pointer when the member is missing or is not an object; callers must test it before
// use.
HSharedPtr Object(const CHIntent& record, const char* name) {
  bool ok = false;
  const HSharedPtr value = record.getHIntent(QLatin1String(name), ok);
  return ok ? value : HSharedPtr();
}

QString MessageIdOf(MessageCode code) {
  QString id;
  CGlobal::buildMessageId(code, id);
  return id;
}

// The logger's pending Blackbox records go out at every end of a copy.
struct BlackboxFlush {
  ~BlackboxFlush() {
    if (g_pLogger) g_pLogger->flushBlackbox();
  }
};

// A write that failed is logged with its result and the copy goes on.
void Check(int result, const QString& failure) {
  if (result != ResultCode::kSuccess) LogError(failure.arg(result));
}

}  // namespace

// Accepts the settings only if every member is understood, and stops at the first that is not.
// Settings without members succeed, since there is nothing to reject. It only reads, so a failure
// leaves the product's Settings as they were.
int CRISInterface::validateServerSettings() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const CHIntent& server = m_serverSettings;
  const QStringList validStates = ValidConsoleStates();
  for (const QString& member : server.attributeNames()) {
    LogInfo(QStringLiteral("member=%1\n").arg(member));
    // A known name is enough for most members; the branches below replace or tighten this answer
    // for the members whose type or value matters.
    bool understood = kKnownMembers.contains(member, Qt::CaseInsensitive);
    bool ok = false;
    if (SameText(member, "ForceInstall")) {
      // The type itself is checked, so a ForceInstall sent as the text "true" is refused, although
      // its name is known.
      understood = server.attributeType(member) == QMetaType::Bool;
    } else if (SameText(member, "InstallState")) {
      const HSharedPtr installState = server.getHIntent(member, ok);
      // An InstallState that is null or no object is refused here, while settings with no
      // InstallState at all pass this check and are turned away later by syncSettingsFromHelm.
      if (!ok || !installState) {
        understood = false;
      } else {
        for (const QString& inner : installState->attributeNames()) {
          LogInfo(QStringLiteral("installStateMember=%1\n").arg(inner));
          bool accepted = kInstallStateMembers.contains(inner, Qt::CaseInsensitive);
          if (SameText(inner, "State")) {
            const QString state = installState->getString(inner, ok);
            LogInfo(QStringLiteral("osSettingsStateStr=%1, ok=%2\n").arg(state).arg(ok ? 1 : 0));
            accepted = ok && validStates.contains(state, Qt::CaseInsensitive);
          }
          if (!accepted) {
            LogError(
                QStringLiteral("Quill cannot understand member %1 in InstallState on tarnserversettings\n")
                    .arg(inner));
            return ResultCode::kFailure;
          }
        }
      }
    } else if (SameText(member, "InstallType")) {
      const QString type = server.getString(member, ok);
      LogInfo(QStringLiteral("installType=%1, ok=%2\n").arg(type).arg(ok ? 1 : 0));
      understood = ok && kInstallTypes.contains(type, Qt::CaseInsensitive);
    }
    if (!understood) {
      LogError(QStringLiteral("Quill cannot understand member %1 on tarnserversettings\n").arg(member));
      return ResultCode::kFailure;
    }
  }
  return ResultCode::kSuccess;
}

// Copies the request only when shouldCopyRequest agrees, but rebuilds the schedule on every pass
// that finds an InstallState. The result is that of the schedule write alone; failed writes inside
// copyRequest do not change it. With compare set, a state equal to the product's own blocks the
// copy.
int CRISInterface::syncSettingsFromHelm(bool compare) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  // Declared after the lock and so destroyed before it: the flush runs while the mutex is still
  // held, on the early returns too.
  const BlackboxFlush flush;
  if (!m_serverSettingsReadSucceeded) return ResultCode::kFailure;
  const CHIntent& server = m_serverSettings;
  const HSharedPtr installState = Object(server, "InstallState");
  if (!installState) {
    LogWarn(QStringLiteral("Could not get Install state from Helm namespace"));
    return ResultCode::kFailure;
  }
  const QString consoleState = Text(*installState, "State");
  // Has to be read before copyRequest, which overwrites RequestStatus with the console's state and
  // would make the two compare equal.
  const QString productState = getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  if (!SameText(consoleState, "Uninitialized") && shouldCopyRequest(consoleState, productState, compare))
    copyRequest(consoleState, *installState, compare);

  // Starts from an empty object that replaces the stored Schedule as a whole, so
  // syncScheduleFromHelm must fill in each member that is to survive.
  const HSharedPtr schedule(new CHIntent);
  syncScheduleFromHelm(consoleState, m_serverSettings, schedule);
  return setObject(NS_SETTINGS, QStringLiteral("Schedule"), schedule);
}

// Decides on the copy, but also writes: once the early refusals are past, the queued-update switch
// goes to Settings even if the answer is then false. Without compare only a pending request is
// copied, and it is copied again when the product is already pending.
bool CRISInterface::shouldCopyRequest(const QString& consoleState, const QString& productState,
                                      bool compare) {
  const CHIntent& server = m_serverSettings;
  const bool sameState = SameText(consoleState, productState);
  const QString sameText = QStringLiteral(
      "Not syncing the values from Helm, as the State in Quill Settings and Helm namespace are same.");
  // An offline request is taken only when m_kestrel is set. This test comes before the same-state
  // test, so the mismatch is logged as an error in either case.
  if (SameText(Text(server, "InstallType"), "FirmwareOnlyOffline") && !m_kestrel) {
    LogError(QStringLiteral(
        "Not syncing the values from Helm, as Environment is Online but the request is Offline"));
    if (compare && sameState) LogInfo(sameText);
    return false;
  }
  if (compare && sameState) {
    LogInfo(sameText);
    return false;
  }
  bool ok = false;
  const bool queued = server.getBool(QStringLiteral("EnableMiraQueuedUpdates"), ok);
  // Without a readable switch nothing is copied, and the value already in Settings is left alone.
  if (!ok) return false;
  setBool(NS_SETTINGS, QStringLiteral("EnableMiraQueuedUpdates"), queued);
  if (IsDeployState(consoleState, DeployState::kPending) ||
      (compare && DEPLOY_STATES.contains(consoleState, Qt::CaseInsensitive)))
    return true;
  LogWarn(QStringLiteral("Could not sync the values as OS Settings State is: %1").arg(consoleState));
  return false;
}

// Writes the request into Settings one value at a time. There is no rollback: a failed write is
// passed over and the later ones still run, so Settings can end up holding a mix of old and new
// values.
void CRISInterface::copyRequest(const QString& consoleState, const CHIntent& installState, bool compare) {
  const CHIntent& server = m_serverSettings;
  const int status = setString(NS_SETTINGS, QStringLiteral("RequestStatus"), consoleState);
  if (status == ResultCode::kSuccess)
    LogInfo(QStringLiteral("Successfully set the requestStatus in Quill settings to %1").arg(consoleState),
            7);
  else
    LogError(QStringLiteral("Setting requestStatus in Quill settings failed and retCode = %1").arg(status));
  Check(setBool(NS_SETTINGS, QStringLiteral("IgnoreWarnings"), true),
        QStringLiteral("Setting ignoreWarnings in Quill settings failed and retCode = %1"));

  bool ok = false;
  if (compare) {
    Check(setString(NS_SETTINGS, QStringLiteral("UriBaseline"), QStringLiteral("None")),
          QStringLiteral("Clearing UriBaseline in Quill settings failed and retCode = %1"));
    Check(setString(NS_SETTINGS, QStringLiteral("UriBaselineVersion"), QString()),
          QStringLiteral("Clearing UriBaselineVersion in Quill settings failed and retCode = %1"));
    Check(setString(NS_SETTINGS, QStringLiteral("MessageID"), Text(installState, "MessageID")),
          QStringLiteral("Syncing MessageID to Quill settings failed and retCode = %1"));
    const HIntentList messages = server.getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok);
    Check(setList(NS_SETTINGS, QStringLiteral("AdditionalMessageIDs"), ok ? messages : HIntentList()),
          QStringLiteral("Syncing Additional MessageIDs to Quill settings failed and retCode = %1"));
  } else {
    QString baseline = Text(server, "BaselineUri");
    // Missing, empty and the literal text "null" all become "None", which detectUpdateMode counts
    // as an empty baseline.
    if (baseline.isEmpty() || baseline == QLatin1String("null")) baseline = QStringLiteral("None");
    Check(setString(NS_SETTINGS, QStringLiteral("UriBaseline"), baseline),
          QStringLiteral("Setting UriBaseline in tarnquill settings failed and retCode = %1"));
    Check(setString(NS_SETTINGS, QStringLiteral("UriBaselineVersion"), QString()),
          QStringLiteral("Resetting UriBaselineVersion in Quill settings failed and retCode = %1"));
    Check(setString(NS_SETTINGS, QStringLiteral("MessageID"), QString()),
          QStringLiteral("Resetting MessageID in Quill settings failed and retCode = %1"));
    const HIntentList messages = installState.getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok);
    setList(NS_SETTINGS, QStringLiteral("AdditionalMessageIDs"), ok ? messages : HIntentList());
    setString(NS_SETTINGS, QStringLiteral("InstallOrStageOccurredViaMode"), QString());
  }

  // Built from scratch and stored whole, so no option of an earlier request lingers.
  const HSharedPtr options(new CHIntent);
  installTypeToOptions(server, options);
  Check(setObject(NS_SETTINGS, QStringLiteral("InstallationOptions"), options),
        QStringLiteral("Setting InstallationOptions in Quill settings failed and retCode = %1"));

  if (m_kestrel) {
    // A missing or unreadable wait time is written as 0, which clears the value left by the
    // previous request.
    const qlonglong wait = server.getLongLong(QStringLiteral("WaitTimeInSeconds"), ok);
    if (setInt(NS_SETTINGS, QStringLiteral("WaitTimeInSeconds"), ok ? static_cast<int>(wait) : 0) !=
        ResultCode::kSuccess)
      LogError(QStringLiteral("Failed to set WAITTIMEINSECONDS in Quill settings"));
  }

  // Offline can be reached only with m_kestrel set, because shouldCopyRequest has already turned
  // away the other offline requests.
  const bool offline = SameText(Text(server, "InstallType"), "FirmwareOnlyOffline");
  const QString mode = offline ? QStringLiteral("Offline") : QStringLiteral("Online");
  const int modeResult = setString(NS_SETTINGS, QStringLiteral("OperationMode"), mode);
  if (modeResult != ResultCode::kSuccess)
    LogError(QStringLiteral("Setting OperationMode to %1 in Quill settings failed and retCode = %2")
                 .arg(mode.toLower())
                 .arg(modeResult));
  LogInfo(QStringLiteral("Mira Interface : Set the Operation mode to %1").arg(mode), 7);
}

// Turns the install type and the force flag into four switches. FirmwareOnly unforced sets just
// FirmwareOnly; forced, it adds Rewrite and Downgrade. FirmwareAndOSDrivers sets all four when
// forced and none when not.
int CRISInterface::installTypeToOptions(const CHIntent& server, const HSharedPtr& options) {
  // All four are written first, so the object carries an explicit false for each switch the type
  // does not turn on.
  options->setBool(QStringLiteral("Rewrite"), false);
  options->setBool(QStringLiteral("Downgrade"), false);
  options->setBool(QStringLiteral("FirmwareOnly"), false);
  options->setBool(QStringLiteral("SoftwareOnly"), false);
  const QString type = Text(server, "InstallType");
  bool ok = false;
  // The call on the left runs before ok is read, so an unreadable ForceInstall counts as not
  // forced.
  const bool force = server.getBool(QStringLiteral("ForceInstall"), ok) && ok;
  const bool firmware = SameText(type, "FirmwareOnly") || SameText(type, "FirmwareOnlyOffline");
  const bool everything = force && SameText(type, "FirmwareAndOSDrivers");
  if (firmware || everything) options->setBool(QStringLiteral("FirmwareOnly"), true);
  if (force && (firmware || everything)) {
    options->setBool(QStringLiteral("Rewrite"), true);
    options->setBool(QStringLiteral("Downgrade"), true);
  }
  if (everything) options->setBool(QStringLiteral("SoftwareOnly"), true);
  return ResultCode::kSuccess;
}

// Fills the given object from the console's schedule and brings m_scheduleStatus up to date.
// Storing the object is left to the caller.
void CRISInterface::syncScheduleFromHelm(const QString& consoleState, const CHIntent& server,
                                         const HSharedPtr& schedule) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  QString dateTime;
  QString option;
  QStringList ids;
  QString via;
  if (const HSharedPtr installState = Object(server, "InstallState")) {
    bool ok = false;
    ids = collectMessageIds(installState->getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok));
    // Should MessageIdOf come back empty, an empty entry in the list would match it and look like
    // a missed or retried schedule.
    ids.removeAll(QString());
    via = Text(*installState, "InstallOrStageOccurredViaMode");
  }
  const HSharedPtr consoleSchedule = Object(server, "InstallSchedule");
  if (!consoleSchedule || !consoleSchedule->hasAttribute(QStringLiteral("DateTime"))) {
    // Set directly and not through setScheduleStatus, so the Schedule in Settings is not touched
    // here; the Idle text reaches it with the object filled below.
    m_scheduleStatus = 1;
    LogInfo(QStringLiteral("Schedule State reset to  Idle"));
  } else {
    dateTime = Text(*consoleSchedule, "DateTime");
    option = Text(*consoleSchedule, "ScheduleOptions");
    LogInfo(QStringLiteral("Schedule info available with Datetime=%1 and ScheduleOption=%2.")
                .arg(dateTime, option));
    const int status = scheduleStatusFor(consoleState, option, dateTime, via, ids);
    // Zero means the console state says nothing new about the schedule, so the previous status
    // stands.
    if (status != 0) setScheduleStatus(status);
  }
  schedule->setString(QStringLiteral("DateTime"), dateTime);
  schedule->setString(QStringLiteral("ScheduleOptions"), option);
  schedule->setString(QStringLiteral("ScheduleType"), QString());
  schedule->setLongLong(QStringLiteral("Recurrence"), 1);
  schedule->setString(QStringLiteral("ScheduledDelayedDateTime"), QString());
  // Comes last because it reads m_scheduleStatus, which either branch above may have changed.
  schedule->setString(QStringLiteral("ScheduleStatus"), getScheduleStatusText());
}

// Gives a number from the status table, 1 to 8, or 0 for no change. The console state picks the
// branch; the option, the mode the step was done in and the message ids then refine it. The order
// of the tests matters where several could apply.
int CRISInterface::scheduleStatusFor(const QString& state, const QString& option, const QString& dateTime,
                                     const QString& via, const QStringList& ids) {
  const bool alongWithDeploy = SameText(option, "StageAlongWithDeploy");
  const bool stagedInAuto = SameText(via, "StagedInAutoMode");
  const bool missed = ids.contains(MessageIdOf(MessageCode::kScheduleMissed), Qt::CaseInsensitive);
  const bool retry = ids.contains(MessageIdOf(MessageCode::kRetryStageAtScheduleTime), Qt::CaseInsensitive);
  // Kept as a function so that the root resource is asked only in the states that need it, and
  // only when the mode text has not already settled the answer.
  const auto deployedInAuto = [&] {
    // A root written from the default page has no IsSelfUpdate: that is no self update,
    // not a type error that ends the pass.
    const QString selfUpdate = QStringLiteral("IsSelfUpdate");
    return SameText(via, "DeployedInAutoMode") ||
           (hasProperty(NS_ROOT, selfUpdate) && getBool(NS_ROOT, selfUpdate));
  };
  // Both numbers show as "Waiting"; only the logged name tells them apart.
  if (IsDeployState(state, DeployState::kPending)) return alongWithDeploy ? 4 : 2;
  if (IsDeployState(state, DeployState::kStaging) || IsDeployState(state, DeployState::kStaged)) {
    if (!stagedInAuto) return alongWithDeploy ? 4 : 6;
    if (alongWithDeploy) return 7;
    // The option is compared first, since scheduledTimeHasPassed asks the controller for its clock
    // and may wait through the retries.
    if (SameText(option, "StageImmediatelyAndRetryAtDeployTime") && scheduledTimeHasPassed(dateTime))
      return 7;
    return 6;
  }
  if (IsDeployState(state, DeployState::kStageFailed)) {
    if (!stagedInAuto) return 0;
    return SameText(option, "StageImmediately") ? 3 : 8;
  }
  // A missed schedule outweighs a retry: with both ids present the status is 3, not 5.
  if (IsDeployState(state, DeployState::kScheduled)) return missed ? 3 : retry ? 5 : 6;
  if (IsDeployState(state, DeployState::kInstalling)) return deployedInAuto() ? 7 : 0;
  if (IsDeployState(state, DeployState::kInstallFailed) ||
      IsDeployState(state, DeployState::kInstalledPendingReboot) ||
      IsDeployState(state, DeployState::kActivating) || IsDeployState(state, DeployState::kActivated) ||
      IsDeployState(state, DeployState::kActivateFailed)) {
    // A deploy done in auto mode, or a self update, ends the schedule even if a missed or retry id
    // is still listed.
    if (deployedInAuto()) return 8;
    if (missed) return 3;
    if (retry) return 5;
    return alongWithDeploy ? 4 : 6;
  }
  if (IsDeployState(state, DeployState::kScheduleFailed)) return 3;
  // A state that no branch above names ends as Idle.
  return 1;
}

bool CRISInterface::scheduledTimeHasPassed(const QString& dateTime) {
  const QDateTime scheduled = QDateTime::fromString(dateTime, Qt::ISODate);
  const QDateTime now = QDateTime::fromString(getMiraDateTime(), Qt::ISODate);
  // An unreadable time on either side counts as not passed. The division then forgives the first
  // minute: 59 seconds late gives 0 and is not passed, 60 seconds late gives -1 and is.
  if (!scheduled.isValid() || !now.isValid()) return false;
  // Whole minutes from now to the scheduled time, rounded toward zero.
  return now.secsTo(scheduled) / 60 < 0;
}
