// The set command: per-option gates and setters over working copies of the two name
// spaces, the writes in their fixed order, the pending request and the backup refresh.
#include "setcommandexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <exception>
#include <functional>
#include <initializer_list>

#include "command.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagingdirectory.h"

namespace {

const QString kStagingFailure = QStringLiteral("Failed to set StagingDirectory: %1\n");
constexpr int kAuditToSyslogAndBlackbox = 3;
constexpr int kBlackboxSettings = 7;

bool IsOneOf(const QString& value, std::initializer_list<const char*> words) {
  for (const char* word : words)
    if (SameText(value, word)) return true;
  return false;
}

QString BoolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The reboot step and the queue's final step compare the action's letters exactly, so
// an action typed in another case ("always") is stored as they spell it.
QString CanonicalAction(const QString& action) {
  // Unknown words fall through to the return below and are kept as typed; "ifneeded" comes back as
  // "IfNeeded", while a word outside this list is stored unchanged.
  for (const char* spelling : {"Always", "IfNeeded", "Never", "Yes", "No"})
    if (SameText(action, spelling)) return QLatin1String(spelling);
  return action;
}

// Equal paths count as under. The slash is added before the prefix test so that /var/stage2 is not
// taken to lie under /var/stage. The root directory is handled first, because adding a slash to it
// would give "//", which a cleaned path does not start with.
bool IsUnder(const QString& path, const QString& directory) {
  if (directory == QLatin1String("/")) return true;
  return path == directory || path.startsWith(directory + QLatin1Char('/'));
}

// The path as written and, when it exists, as the file system resolves it.
QStringList PathForms(const QString& path) {
  // cleanPath works on the text alone, so this form is present even when nothing exists at the
  // path. It drops "..", doubled slashes and a trailing slash: "/var/a/../stage/" becomes
  // "/var/stage", which is what the comparison in IsUnder relies on.
  QStringList forms = {QDir::cleanPath(path)};
  // canonicalFilePath gives an empty string for a path that does not exist, as with a directory
  // still to be created. The list then holds the written form alone.
  const QString canonical = QFileInfo(CGlobal::hostPath(path)).canonicalFilePath();
  if (!canonical.isEmpty()) forms.append(canonical);
  return forms;
}

// Tries each form of one path against each form of the other, at most four pairs. Nesting that a
// symbolic link hides in the written paths still shows between the resolved ones. The test has a
// direction: swap the arguments to ask whether the first path holds the second.
bool Nested(const QStringList& inner, const QStringList& outer) {
  for (const QString& a : inner)
    for (const QString& b : outer)
      if (IsUnder(a, b)) return true;
  return false;
}

// The text goes to the log and, when the global logger exists, to an audit record as well. Without
// a logger the audit record is skipped and the mode change goes on.
void ModeChangeAudit(const QString& text) {
  LogInfo(text, kBlackboxSettings);
  if (g_pLogger) g_pLogger->writeAuditRecord(text, 0, QString(), false, kAuditToSyslogAndBlackbox, 0);
}

// One member flag set by a word of a list option.
struct WordFlag {
  // Looked for anywhere in the option's value, ignoring case.
  const char* word;
  // Name of the boolean, inside the settings object, that the word switches on.
  const char* member;
};

// Sets the members the value names (a word naming all of them, or none of them, as
// listed); a member no word names keeps its value. False when the object is missing or
// a store fails.
bool ApplyWordFlags(CHIntent& settings, const QString& objectName, const QString& value,
                    std::initializer_list<WordFlag> words, const char* allWord) {
  bool ok = false;
  const HSharedPtr object = settings.getHIntent(objectName, ok);
  if (!ok || !object) return false;
  // The words are applied to this copy, which is put into the settings only at the end and only
  // when each store has succeeded.
  CHIntent copy(*object);
  bool stored = true;
  auto setAll = [&](bool flag) {
    // The store stands to the left of && so that it still runs after an earlier one has failed.
    // With the operands swapped, the first failure would skip the rest.
    for (const WordFlag& w : words) stored = copy.setBool(QLatin1String(w.member), flag) && stored;
  };
  // No separator is needed or checked, so "DOWNGRADE,REWRITE" and "downgrade rewrite" both set the
  // same two members. Take care when adding a word that is part of another one: both would match.
  for (const WordFlag& w : words)
    if (value.contains(QLatin1String(w.word), Qt::CaseInsensitive))
      stored = copy.setBool(QLatin1String(w.member), true) && stored;
  if (allWord != nullptr && value.contains(QLatin1String(allWord), Qt::CaseInsensitive)) setAll(true);
  // Tested last, so None wins over the other words: a value holding both the all-word and None
  // ends with each listed member false.
  if (value.contains(QLatin1String("None"), Qt::CaseInsensitive)) setAll(false);
  return stored && settings.setHIntent(objectName, &copy, false);
}

// The texts of a list option's report: refused, and stored in each kind of state.
struct ListTexts {
  // Appended as it stands, whereas the three texts below carry a %1 that takes the option's value.
  const char* failed;
  const char* staged;
  const char* pending;
  const char* other;
};

// A list option (FORCE, OPTIONALCOMPONENTS): an empty value or a failed store gives the
// refusal line; otherwise the line for the deploy state, read once the value is known.
bool SetListOption(CHIntent& settings, QString& buffer, const std::function<QString()>& readState,
                   const QString& objectName, const QString& value, std::initializer_list<WordFlag> words,
                   const char* allWord, const ListTexts& texts) {
  // An empty value names no word, so ApplyWordFlags would store the object unchanged and report
  // success. It is turned away here instead.
  if (value.isEmpty()) {
    buffer += QLatin1String(texts.failed);
    return false;
  }
  const QString state = readState();
  if (!ApplyWordFlags(settings, objectName, value, words, allWord)) {
    buffer += QLatin1String(texts.failed);
    return false;
  }
  const char* text = IsDeployState(state, DeployState::kStaged)    ? texts.staged
                     : IsDeployState(state, DeployState::kPending) ? texts.pending
                                                                   : texts.other;
  buffer += QString::fromLatin1(text).arg(value);
  return true;
}

}  // namespace

// A null settingsBackup means that no backup is refreshed. With forImport, a staging directory
// that already has content passes the emptiness check, a new baseline raises no pending request,
// and switching on queued updates does not reset the baseline.
CSetCommandExecutor::CSetCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                         const QList<HSharedPtr>& parameters,
                                         const QSharedPointer<CCommandExecutor>& registerStep,
                                         const QSharedPointer<CCommandExecutor>& deregisterStep,
                                         const QSharedPointer<CCommandExecutor>& settingsBackup,
                                         const QString& programPath, bool forImport)
    : CCommandExecutor(runByService, silent, risInterface),
      m_parameters(parameters),
      m_registerStep(registerStep),
      m_deregisterStep(deregisterStep),
      m_settingsBackup(settingsBackup),
      m_programPath(programPath),
      m_import(forImport) {}

CSetCommandExecutor::~CSetCommandExecutor() = default;

// Replaces the whole list. The order of the entries matters to execute(), which gates and applies
// them one after another.
void CSetCommandExecutor::setParameterList(const QList<HSharedPtr>& parameters) { m_parameters = parameters; }

// Asks the interface and not the working copy, so a RequestStatus option earlier in the same
// command does not change what the gates and setters see.
QString CSetCommandExecutor::requestStatus() {
  return m_risinterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
}

// Read through the interface as well: an OperationRequestor option in the same list does not open
// the gates that depend on the requestor.
QString CSetCommandExecutor::operationRequestor() {
  return m_risinterface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
}

// Runs in three stages: each option is gated, checked and applied to the working copies; the
// changed name spaces are written; then the request and the backup follow. Results are 14 for an
// option its gate refused, 15 for an invalid value, or the error of a failed write.
int CSetCommandExecutor::execute() {
  CRISInterface& ris = *m_risinterface;
  // Working copies: nothing reaches the controller before every option has been seen.
  m_root = ris.getRootNameSpace();
  m_settings = ris.getSettings();
  // Kept as read, because putBackSettings writes it again when the root write fails after the
  // settings write has gone through.
  const CTarnToolsSettingsNS settingsAsRead = m_settings;
  // The per-run state is cleared here, along with the buffers below, so that a second execute()
  // does not write, remove or request something on behalf of the first.
  m_rootChanged = m_settingsChanged = m_modeGiven = m_stagingMoved = m_requestPending = false;
  m_previousStagingDirectory.clear();
  m_settingsBuffer.clear();
  m_rootBuffer.clear();
  int result = 0;

  // A refused or invalid option never stops the loop: the others are still applied.
  for (const HSharedPtr& parameter : m_parameters) {
    if (!parameter) continue;
    bool ok = false;
    const qlonglong id = parameter->getLongLong(QStringLiteral("parameter_index"), ok);
    // An entry with no usable index is passed over without a message and without touching the
    // result.
    if (!ok) continue;
    const QString value = parameter->getString(QStringLiteral("parameter_value"), ok);
    // Raised before this option's own gate, for every later option of the list.
    if (id == CCommand::kIsSelfUpdate && SameText(value, "true")) m_selfUpdate = true;
    if (!ok) continue;
    if (!isParameterChangeAllowed(int(id), value)) {
      result = 14;
      continue;
    }
    if (!isValidParameterValue(int(id), value)) {
      displayMessage(QStringLiteral("Argument value provided is invalid %1").arg(id), true, true, 1, 0);
      result = 15;
      continue;
    }
    applyOption(int(id), value);
  }

  // The setters only collect their lines in the two buffers. They are shown here, ahead of the
  // writes, so a write that fails is reported after them.
  if (!m_settingsBuffer.isEmpty()) displayMessage(m_settingsBuffer, false, true, 0, 0);
  if (!m_rootBuffer.isEmpty()) displayMessage(m_rootBuffer, false, true, 0, 0);

  // Settings first, then the root; each at most once.
  bool writeRoot = m_rootChanged;
  bool settingsWritten = false;
  if (m_settingsChanged) {
    result = ris.putSettings(m_settings);
    settingsWritten = result == 0;
    if (result != 0) {
      displayMessage(QStringLiteral("Failed to write into Quill settings namespace"), true, true, 1, 0);
      // Without a pending request nothing more can be done and the error is returned. With one,
      // the root write is skipped but the requestor step below still runs, and the error is
      // returned after it.
      if (!m_requestPending) return result;
      writeRoot = false;
    } else if (m_requestPending) {
      // This has to come after putSettings: the working copy still carries the RequestStatus it
      // was read with, and writing it later would cover the pending state.
      if (ris.setString(NS_SETTINGS, QStringLiteral("RequestStatus"),
                        DeployStateName(DeployState::kPending)) == 0)
        LogInfo(QStringLiteral("Install state set to pending"), kBlackboxSettings);
      else
        LogError(QStringLiteral("Failed to set deploy state to pending"));
    }
  }
  if (writeRoot) {
    result = ris.putRootNameSpace(m_root);
    if (result != 0) {
      displayMessage(QStringLiteral("Failed to write into Quill namespace"), true, true, 1, 0);
      // The controller keeps all of one command's changes or none: what it wrote to
      // Settings goes back, and no request is left pending.
      if (settingsWritten && putBackSettings(settingsAsRead)) return result;
      // Reached when the settings could not be put back or had not been written. If a request is
      // pending, its state is still on the controller, so the requestor is recorded below before
      // the error is returned.
      if (!m_requestPending) return result;
    } else {
      // The old directory goes only after the root write has succeeded. Removed any earlier, a
      // failed write would leave the controller naming a staging directory that is gone.
      if (m_stagingMoved) removePreviousStagingDirectory();
      // ServiceState follows the process-wide flag that setMode may have changed while the options
      // were applied, so it must be written after them.
      if (m_modeGiven)
        ris.setString(NS_ROOT, QStringLiteral("ServiceState"),
                      CGlobal::isServiceMode() ? QStringLiteral("Running") : QStringLiteral("Disabled"));
    }
  }
  if (m_requestPending) {
    // Set directly and after putRootNameSpace, since the root working copy holds the requestor as
    // it was read. DirectDeploy is cleared only once the requestor has been stored, and this
    // overrides a DirectDeploy option given in the same command.
    if (ris.setString(NS_ROOT, QStringLiteral("OperationRequestor"), QStringLiteral("OS Administrator")) !=
        0) {
      LogError(QStringLiteral("Unable to set operation requestor to OS Administrator"));
    } else {
      LogInfo(QStringLiteral("Set operation requestor to OS Administrator"));
      ris.setBool(NS_SETTINGS, QStringLiteral("DirectDeploy"), false);
    }
  }
  // Any error kept so far ends the command here, so the backup is refreshed only after a run whose
  // result is 0.
  if (result != 0) return result;
  if (m_settingsBackup) {
    // The settings are applied by now; a backup that cannot be written is logged only.
    try {
      m_settingsBackup->execute();
    } catch (const std::exception& e) {
      LogError(QStringLiteral("Unable to refresh the settings backup: %1").arg(QString::fromUtf8(e.what())));
    }
  }
  return 0;
}

// Writes the settings as they were before the command, RequestStatus included, which also
// withdraws a request just set to pending. On true, execute() returns the root write's error at
// once; on false the user is told to run the command again, as the settings part has stayed in
// place.
bool CSetCommandExecutor::putBackSettings(const CTarnToolsSettingsNS& asRead) {
  if (m_risinterface->putSettings(asRead) == 0) {
    displayMessage(
        QStringLiteral("The changes this command wrote into Quill settings namespace were put back"), true,
        true, 0, 0);
    return true;
  }
  displayMessage(QStringLiteral("Failed to put back the changes this command wrote into Quill settings "
                                "namespace: run the command again"),
                 true, true, 1, 0);
  return false;
}

bool CSetCommandExecutor::isValidParameterValue(int optionId, const QString& value) {
  // No stored value may hold a line break: the settings file would read it back as
  // lines of their own.
  if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) return false;
  // Ranges and words of the other options are checked by their setters, which put their own
  // refusal text into a buffer.
  if (optionId != CCommand::kBaselineUri) return true;
  if (SameText(value, "None")) return true;
  const bool scheme = value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                      value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  // The test looks at the very end of the text, so a location with a query after ".iso" is
  // refused, while ".ISO" passes.
  return scheme && value.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
}

// Decides from the current deploy state and requestor whether an option may be changed now; the
// value matters only for the mode and the baseline. Most refusals made through refuse() explain
// themselves, while cases that return false directly give the user no message. Either way
// execute() records 14 and goes on with the next option.
bool CSetCommandExecutor::isParameterChangeAllowed(int optionId, const QString& value) {
  const QString state = requestStatus();
  const QString requestor = operationRequestor();
  auto refuse = [this](const QString& text) {
    displayMessage(text, true, true, 1, 0);
    return false;
  };
  switch (optionId) {
    case CCommand::kPollingIntervalInMinutes:
    case CCommand::kIgnoreWarnings:
    case CCommand::kAction:
    case CCommand::kRebootMessage:
    case CCommand::kRebootDelay:
    case CCommand::kSaveLogs:
    case CCommand::kTpmBypassFlag:
    case CCommand::kRebootAllowed:
    case CCommand::kMiraUserName:
    case CCommand::kMiraPassword:
    case CCommand::kDirectDeploy:
    case CCommand::kMiraCertificate:
      return true;
    case CCommand::kMode:
      return canChangeMode(value);
    case CCommand::kStagingDirectory:
      // States whose text ends in "ing" are taken as work in progress that is using the directory.
      // The pending state is let through by name before that test is made.
      if (IsDeployState(state, DeployState::kPending) ||
          !state.endsWith(QLatin1String("ing"), Qt::CaseInsensitive))
        return true;
      return refuse(
          QStringLiteral("Failed to set StagingDirectory: Current deploy status is %1. Staging directory "
                         "cannot be changed in this state.")
              .arg(state));
    case CCommand::kForce:
      if (!IsDeployState(state, DeployState::kStaging)) return true;
      return refuse(QStringLiteral("Failed to set ForceOptions: ForceOptions cannot be set in the %1 state")
                        .arg(state));
    case CCommand::kOptionalComponents:
      if (!IsDeployState(state, DeployState::kStaging)) return true;
      return refuse(
          QStringLiteral("Failed to set OptionalComponents: OptionalComponents cannot be set in the %1 state")
              .arg(state));
    case CCommand::kBaselineUri:
      // The queue is consulted only for a real location; "None" may be set while tasks are queued.
      // The staging state and the requestor are checked for both.
      if (!SameText(value, "None") && m_risinterface->hasTaskQueueEntries())
        return refuse(QStringLiteral("Set baselineuri can be set only when Mira task queue is empty"));
      if (IsDeployState(state, DeployState::kStaging))
        return refuse(QStringLiteral("Failed to set Baseline URI: Baseline URI cannot be set in the %1 state")
                          .arg(state));
      // A self-update passes whoever the requestor is. Otherwise the baseline belongs to the local
      // administrator or Mira Lantern, and another requestor gets the message below.
      if (m_selfUpdate || IsOneOf(requestor, {"OS Administrator", "Mira Lantern"})) return true;
      return refuse(
          QStringLiteral("Failed to set Baseline URI: Server is under Helm control, Baseline URI cannot be "
                         "changed. Contact your Helm administrator to change baseline"));
    case CCommand::kStageRetryCount:
      return !IsDeployState(state, DeployState::kStaging);
    case CCommand::kOperationRequestor:
    case CCommand::kIsSelfUpdate:
    case CCommand::kSelfUpdateStatus:
    case CCommand::kQuillCompName:
    case CCommand::kTarnOrreryPid:
    case CCommand::kRequestStatus:
    case CCommand::kBaselineVersion:
    case CCommand::kVerify:
      // These options are for a self-update and pass only once m_selfUpdate is raised, which
      // execute() does on IsSelfUpdate with "true". The order in the list therefore counts:
      // RequestStatus placed before IsSelfUpdate is refused with 14, and placed after it is
      // applied.
      return m_selfUpdate;
    case CCommand::kInstallStageOccurredMode:
      if (!IsAnyDeployState(state, {DeployState::kStaging, DeployState::kInstalling})) return true;
      LogInfo(QStringLiteral("Failed to set StageDeployOccuredViaMode \n"));
      return false;
    case CCommand::kEnableMiraQueuedUpdates:
      // Needs both the local administrator as requestor and a state outside the three listed. When
      // either fails, the requestor picks the message: a Helm requestor is named in it, otherwise
      // the state is.
      if (SameText(requestor, "OS Administrator") &&
          !IsAnyDeployState(state, {DeployState::kPending, DeployState::kStaging, DeployState::kInstalling}))
        return true;
      if (IsOneOf(requestor, {"TarnHelm", "Tarnex Helm"}))
        return refuse(
            QStringLiteral("Setting enable Mira queued update flag is not allowed when system is under %1 "
                           "control. Contact your Helm administrator to change the flag")
                .arg(requestor));
      return refuse(
          QStringLiteral("Setting enable Mira queued update flag is not allowed in state %1").arg(state));
    default:
      // An option id without a case above is refused, so a new option needs a case here as well as
      // one in applyOption.
      return false;
  }
}

bool CSetCommandExecutor::canChangeMode(const QString& requestedMode) {
  const QString current = m_risinterface->getString(NS_ROOT, QStringLiteral("Mode"));
  const QString state = requestStatus();
  // The first three tests let the change through whatever the rest would say: the mode stays the
  // same, the current mode is on demand, or nothing is in progress. The per-mode rules below
  // therefore apply only to leaving another mode while the state is not idle.
  if (SameText(requestedMode, current)) return true;
  if (SameText(current, "ondemand")) return true;
  if (IsDeployState(state, DeployState::kIdle)) return true;

  // Leaving an automatic mode: the states in which the change is safe.
  const bool inD = IsAnyDeployState(
      state, {DeployState::kPending, DeployState::kStageFailed, DeployState::kInstallFailed,
              DeployState::kInstalledPendingReboot, DeployState::kActivated, DeployState::kActivateFailed,
              DeployState::kScheduled, DeployState::kScheduleFailed});
  // The same states without the one that waits for a reboot. With that state, leaving autodeploy
  // is allowed but leaving autodeployreboot is not.
  const bool inR = inD && !IsDeployState(state, DeployState::kInstalledPendingReboot);
  bool allowed = false;
  if (SameText(current, "autostage"))
    allowed = !SameText(requestedMode, "ondemand") || !IsDeployState(state, DeployState::kStaging);
  else if (SameText(current, "autodeploy"))
    allowed = inD;
  else if (SameText(current, "autodeployreboot"))
    allowed = inR;
  // A product that is updating itself is in the installing state while it runs, so the
  // IsSelfUpdate flag on the controller lifts the refusal for that state alone.
  if (!allowed && IsDeployState(state, DeployState::kInstalling) &&
      m_risinterface->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate")))
    allowed = true;
  if (!allowed)
    displayMessage(
        QStringLiteral("Mode cannot be set from %1 to %2 in the %3 state").arg(current, requestedMode, state),
        true, true, 2, 0);
  return allowed;
}

// Returns true only when the working copy was changed; a mode that is already set is reported at
// once and causes no root write. Crossing between on demand and an automatic mode also writes an
// audit record and switches the process-wide service flag, which execute() later turns into
// ServiceState. Moving from one automatic mode to another does neither.
bool CSetCommandExecutor::setMode(const QString& value, CTarnToolsNS& root, QString& rootBuffer) {
  const QString current = m_risinterface->getString(NS_ROOT, QStringLiteral("Mode"));
  if (SameText(value, current)) {
    displayMessage(QStringLiteral("Mode already set to %1").arg(value), true, true, 0, 0);
    return false;
  }
  if (!root.setString(QStringLiteral("Mode"), value)) {
    rootBuffer += QStringLiteral("Failed to set Mode\n");
    return false;
  }
  rootBuffer += QStringLiteral("Set Mode: %1\n").arg(value);
  if (SameText(current, "ondemand") && value.contains(QLatin1String("auto"), Qt::CaseInsensitive)) {
    ModeChangeAudit(QStringLiteral("Quill's mode of operation is changing from OnDemand to Automatic"));
    CGlobal::setServiceMode(true);
  } else if (current.contains(QLatin1String("auto"), Qt::CaseInsensitive) && SameText(value, "ondemand")) {
    ModeChangeAudit(QStringLiteral("Quill's mode of operation is changing from Automatic to OnDemand"));
    CGlobal::setServiceMode(false);
  }
  return true;
}

// Hands an option that passed its gate to its setter and notes which name space must be written.
// In each case the setter stands to the left of ||; placed on the right, it would be skipped as
// soon as an earlier option had set the flag.
void CSetCommandExecutor::applyOption(int optionId, const QString& value) {
  bool ok = false;
  switch (optionId) {
    case CCommand::kPollingIntervalInMinutes:
      m_rootChanged = setRange(optionId, value) || m_rootChanged;
      break;
    case CCommand::kStageRetryCount:
      m_settingsChanged = setRange(optionId, value) || m_settingsChanged;
      break;
    case CCommand::kMode:
      m_rootChanged = setMode(value, m_root, m_rootBuffer) || m_rootChanged;
      // Set even when the mode was not changed; it takes effect only if the root is written for
      // some reason, and ServiceState is then stored again.
      m_modeGiven = true;
      break;
    case CCommand::kStagingDirectory: {
      const QString previous = m_root.getString(QStringLiteral("StagingDirectory"), ok);
      if (!ok) break;
      m_rootChanged = setStagingDirectory(previous, value) || m_rootChanged;
      break;
    }
    case CCommand::kForce:
      m_settingsChanged = setForceOptions(value) || m_settingsChanged;
      break;
    case CCommand::kOptionalComponents:
      m_settingsChanged = setOptionalComponents(value) || m_settingsChanged;
      break;
    case CCommand::kIgnoreWarnings:
    case CCommand::kSaveLogs:
    case CCommand::kTpmBypassFlag:
      m_settingsChanged = setSettingsFlag(optionId, value) || m_settingsChanged;
      break;
    case CCommand::kAction:
      // The three reboot options share one setter. An empty text or a delay of -1 means "not
      // given" and leaves that member alone.
      m_settingsChanged = setRebootOptions(value, QString(), -1) || m_settingsChanged;
      break;
    case CCommand::kRebootMessage:
      m_settingsChanged = setRebootOptions(QString(), value, -1) || m_settingsChanged;
      break;
    case CCommand::kRebootDelay:
      m_settingsChanged = setRebootOptions(QString(), QString(), value.toInt()) || m_settingsChanged;
      break;
    case CCommand::kBaselineUri:
      // A backup holds the baseline masked; storing the mask would lose the real location.
      if (value.contains(QLatin1String("<********>"))) {
        LogInfo(QStringLiteral("The baseline URI %1 is masked; the current baseline URI is kept").arg(value));
        break;
      }
      m_settingsChanged = setBaselineUri(value, false) || m_settingsChanged;
      break;
    case CCommand::kOperationRequestor:
      m_rootChanged = m_root.setString(QStringLiteral("OperationRequestor"), value) || m_rootChanged;
      break;
    case CCommand::kSelfUpdateStatus:
      m_rootChanged = m_root.setString(QStringLiteral("SelfUpdateStatus"), value) || m_rootChanged;
      break;
    case CCommand::kQuillCompName:
      m_rootChanged = m_root.setString(QStringLiteral("QUILLCompName"), value) || m_rootChanged;
      break;
    case CCommand::kIsSelfUpdate:
      // Only the words true and false are stored; another value leaves the flag as it is and adds
      // no message.
      if (SameText(value, "true") || SameText(value, "false"))
        m_rootChanged =
            m_root.setBool(QStringLiteral("IsSelfUpdate"), SameText(value, "true")) || m_rootChanged;
      break;
    case CCommand::kTarnOrreryPid:
      m_rootChanged =
          m_root.setLongLong(QStringLiteral("TARNORRERYPID"), value.toLongLong()) || m_rootChanged;
      break;
    case CCommand::kRequestStatus:
      m_settingsChanged = m_settings.setString(QStringLiteral("RequestStatus"), value) || m_settingsChanged;
      break;
    case CCommand::kBaselineVersion:
      m_settingsChanged =
          m_settings.setString(QStringLiteral("UriBaselineVersion"), value) || m_settingsChanged;
      break;
    case CCommand::kInstallStageOccurredMode:
      m_settingsChanged =
          m_settings.setString(QStringLiteral("InstallOrStageOccurredViaMode"), value) || m_settingsChanged;
      LogInfo(QStringLiteral("Setting occuredmode=%1").arg(value));
      break;
    case CCommand::kVerify:
      m_rootChanged = m_root.setString(QStringLiteral("Verify"), value) || m_rootChanged;
      LogInfo(QStringLiteral("Setting autoVerify=%1").arg(value));
      break;
    case CCommand::kRebootAllowed: {
      // "yes" is the command line's word for true; a settings file may carry it as typed.
      const bool flag = SameText(value, "TRUE") || SameText(value, "YES");
      const bool stored = m_settings.setBool(QStringLiteral("RebootAllowed"), flag);
      m_settingsBuffer += (stored ? QStringLiteral("Successfully set reboot allowed flag to : %1")
                                  : QStringLiteral("Failed to set reboot allowed flag to : %1"))
                              .arg(BoolText(flag)) +
                          QLatin1Char('\n');
      m_settingsChanged = stored || m_settingsChanged;
      break;
    }
    case CCommand::kEnableMiraQueuedUpdates:
      m_settingsChanged = setEnableMiraQueuedUpdates(value) || m_settingsChanged;
      if (m_settingsChanged && !m_import && SameText(value, "true")) {
        // Queued updates take over from the baseline: no pending baseline request.
        m_requestPending = false;
        m_settingsBuffer += QLatin1Char('\n');
        // The second argument marks this as automatic, which keeps setBaselineUri from raising the
        // request just withdrawn above and from printing advice on a new baseline.
        setBaselineUri(QStringLiteral("None"), true);
      }
      break;
    case CCommand::kDirectDeploy: {
      const bool flag = SameText(value, "true");
      m_settingsChanged = m_settings.setBool(QStringLiteral("DirectDeploy"), flag) || m_settingsChanged;
      LogInfo(QStringLiteral("Setting DIRECT_DEPLOY=%1").arg(flag ? 1 : 0));
      break;
    }
    default:  // the credentials: taken by the application before the command runs
      break;
  }
}

// Serves two options with inclusive limits: 2 to 1440 for the polling interval, kept in the root,
// and 0 to 10 for the retry count, kept in the settings. The caller must raise the changed flag of
// the matching name space, as applyOption does. A polling interval of 1 is refused and 1440 is
// stored.
bool CSetCommandExecutor::setRange(int optionId, const QString& value) {
  const bool polling = optionId == CCommand::kPollingIntervalInMinutes;
  const QString name =
      polling ? QStringLiteral("PollingIntervalInMinutes") : QStringLiteral("StageRetryCount");
  const int low = polling ? 2 : 0;
  const int high = polling ? 1440 : 10;
  // Both report into the root buffer, as they always have.
  QString& buffer = m_rootBuffer;
  const int number = value.toInt();
  if (number < low || number > high) {
    buffer += QStringLiteral("Failed to set %1: Value given is out of range (%2-%3)\n")
                  .arg(name)
                  .arg(low)
                  .arg(high);
    return false;
  }
  // Both records are cast to their common base because the two branches of the conditional must
  // give one type; the reference then writes to the real working copy.
  CHIntent& record = polling ? static_cast<CHIntent&>(m_root) : static_cast<CHIntent&>(m_settings);
  if (!record.setLongLong(name, qlonglong(number))) {
    buffer += QStringLiteral("Failed to set %1\n").arg(name);
    return false;
  }
  buffer += (polling ? QStringLiteral("Set PollingIntervalInMinutes : %1\n")
                     : QStringLiteral("Set StageRetryCount: %1\n"))
                .arg(number);
  return true;
}

// An id other than the first two is taken to be the TPM flag, so a new flag needs its own branch
// here before applyOption may pass it in.
bool CSetCommandExecutor::setSettingsFlag(int optionId, const QString& value) {
  const QString name = optionId == CCommand::kIgnoreWarnings ? QStringLiteral("IgnoreWarnings")
                       : optionId == CCommand::kSaveLogs     ? QStringLiteral("SaveLogs")
                                                             : QStringLiteral("TpmByPassFlag");
  const bool isTrue = SameText(value, "true");
  if ((isTrue || SameText(value, "false")) && m_settings.setBool(name, isTrue)) {
    m_settingsBuffer +=
        QStringLiteral("Set %1: %2\n").arg(name, isTrue ? QStringLiteral("True") : QStringLiteral("False"));
    return true;
  }
  m_settingsBuffer += QStringLiteral("Failed to set %1\n").arg(name);
  return false;
}

// With "DOWNGRADE", the Downgrade member becomes true and the other three keep what they had; to
// start afresh, "None" clears all four. The state is passed as a function so that it is read only
// for a value that is not empty.
bool CSetCommandExecutor::setForceOptions(const QString& value) {
  return SetListOption(
      m_settings, m_settingsBuffer, [this] { return requestStatus(); }, QStringLiteral("InstallationOptions"),
      value,
      {{"DOWNGRADE", "Downgrade"},
       {"REWRITE", "Rewrite"},
       {"FIRMWARE", "FirmwareOnly"},
       {"SOFTWARE", "SoftwareOnly"}},
      "ALL",
      {"Failed to set ForceOptions\n",
       "Set ForceOptions: %1\nCurrent deploy status is staged. For force options to take effect "
       "reissue the stage command\n",
       "Set ForceOptions: %1\n",
       "Set ForceOptions: %1\nForce options will take effect during next stage/deploy operation\n"});
}

bool CSetCommandExecutor::setOptionalComponents(const QString& value) {
  return SetListOption(
      m_settings, m_settingsBuffer, [this] { return requestStatus(); }, QStringLiteral("OptionalComponents"),
      value, {{"OWL", "OWL"}, {"SNMP", "SNMP"}, {"WBEM", "WBEM"}}, nullptr,
      {"Failed to set OptionalComponents\n",
       "Set OptionalComponents: %1\nCurrent deploy status is staged. For OptionalComponents to take "
       "effect reissue the stage command\n",
       "Set OptionalComponents: %1\n",
       "Set OptionalComponents: %1\nOptionalComponents settings will take effect during next "
       "stage/deploy operation\n"});
}

// Changes only the members it is given inside the RebootOptions object, then puts the object back
// as a whole. The report lines are held in `lines` until that store has worked; on failure they
// are dropped and a single failure line takes their place.
bool CSetCommandExecutor::setRebootOptions(const QString& action, const QString& message, int delay) {
  bool ok = false;
  const HSharedPtr options = m_settings.getHIntent(QStringLiteral("RebootOptions"), ok);
  bool stored = ok && options;
  QString lines;
  if (stored) {
    CHIntent copy(*options);
    if (!action.isEmpty()) {
      const QString canonical = CanonicalAction(action);
      stored = copy.setString(QStringLiteral("Action"), canonical) && stored;
      lines += QStringLiteral("Set RebootAction: %1\n").arg(canonical);
    }
    if (!message.isEmpty()) {
      stored = copy.setString(QStringLiteral("RebootMessage"), message) && stored;
      lines += QStringLiteral("Set RebootMessage: %1\n").arg(message);
    }
    // Zero is a real delay and is stored; only a negative number stands for "not given".
    if (delay >= 0) {
      stored = copy.setLongLong(QStringLiteral("DelaySeconds"), qlonglong(delay)) && stored;
      lines += QStringLiteral("Set RebootDelay: %1\n").arg(delay);
    }
    stored = stored && m_settings.setHIntent(QStringLiteral("RebootOptions"), &copy, false);
  }
  if (!stored) {
    m_settingsBuffer += QStringLiteral("Failed to set RebootOptions\n");
    return false;
  }
  m_settingsBuffer += lines + QStringLiteral(
                                  "RebootOptions settings will take effect during the next activation "
                                  "operation\n");
  return true;
}

// Stores the location in full but shows it with its credentials masked. A change made by the user
// also asks for a new request and clears the version that belonged to the old baseline; an
// automatic one, an import, or a state that is already pending does not.
bool CSetCommandExecutor::setBaselineUri(const QString& value, bool automatic) {
  if (!m_settings.setString(QStringLiteral("UriBaseline"), value)) {
    m_settingsBuffer += QStringLiteral("Failed to set Baseline URI\n");
    return false;
  }
  QString shown = value;
  CGlobal::maskUriCredentials(shown);
  m_settingsBuffer += QStringLiteral("Set Baseline URI: %1\n").arg(shown);
  const QString state = requestStatus();
  const QString mode = m_risinterface->getString(NS_ROOT, QStringLiteral("Mode"));
  if (!automatic && !IsDeployState(state, DeployState::kPending) && !m_import) {
    // Only noted here. execute() sets the pending state and the requestor on the controller after
    // the settings have been written.
    m_requestPending = true;
    // The store happens inside the argument of the log call, so removing or disabling this line
    // would also leave the old baseline version in place.
    LogInfo(m_settings.setString(QStringLiteral("UriBaselineVersion"), QString())
                ? QStringLiteral("Cleared Baseline version")
                : QStringLiteral("Failed to clear Baseline version"));
    m_settingsBuffer += mode.startsWith(QLatin1String("Auto"), Qt::CaseInsensitive)
                            ? QStringLiteral(
                                  "The Mode is already set to Auto. Service will pick up the new baseline "
                                  "setting automatically\n")
                            : QStringLiteral(
                                  "Issue stage/deploy/deployreboot command for the new baseline setting to "
                                  "take effect\n");
  }
  // A real baseline and queued updates exclude each other, so setting one switches the other off.
  // "None" skips this step, which lets applyOption reset the baseline without losing the
  // queued-updates flag it has just set. As above, the store is part of the log call.
  if (!SameText(value, "None") &&
      m_risinterface->getBool(NS_SETTINGS, QStringLiteral("EnableMiraQueuedUpdates")))
    LogInfo(m_settings.setBool(QStringLiteral("EnableMiraQueuedUpdates"), false)
                ? QStringLiteral("Succesfully disabled enablemiraqueuedupdates flag")
                : QStringLiteral("Failed to disable enablemiraqueuedupdates flag"));
  return true;
}

bool CSetCommandExecutor::setEnableMiraQueuedUpdates(const QString& value) {
  if (!m_risinterface->adapter()->isWave10()) {
    m_settingsBuffer +=
        QStringLiteral("Set enable Mira queued flag is valid only on systems Wave10 and above\n");
    return false;
  }
  const bool flag = SameText(value, "TRUE");
  const bool stored = m_settings.setBool(QStringLiteral("EnableMiraQueuedUpdates"), flag);
  m_settingsBuffer += (stored ? QStringLiteral("Successfully set Enable Mira queued update to : %1")
                              : QStringLiteral("Failed to set Enable Mira queued update to : %1"))
                          .arg(BoolText(flag)) +
                      QLatin1Char('\n');
  return stored;
}

// Checks the new directory, creates and marks it, copies staged content when there is some, and
// only then changes the working copy. Each failure returns before StagingDirectory is changed, so
// the previous directory stays in use. The previous one is not removed here; execute() does that
// after the root write.
bool CSetCommandExecutor::setStagingDirectory(const QString& previous, const QString& value) {
  if (SameText(value, previous)) {
    displayMessage(QStringLiteral("Set StagingDirectory: %1\n").arg(value), true, true, 0, 0);
    // True makes execute() write the root although the value is the same, but m_stagingMoved stays
    // false, so the directory in use is not taken for a previous one and removed.
    return true;
  }
  const QString state = requestStatus();
  if (value.startsWith(QLatin1Char('\\'))) {
    m_rootBuffer += kStagingFailure.arg(QStringLiteral("Target directory cannot be a UNC path"));
    return false;
  }
  // Has to run before mkdir and the copy below, so that a path that is not allowed or is nested
  // leaves no trace on the disk.
  if (!checkNewStagingDirectory(previous, value)) return false;
  const QString directory = CGlobal::hostPath(value);
  const QFileInfo info(directory);
  // mkdir makes only the last level; if the parent is missing, it fails and the option is refused.
  if (!info.exists() && !QDir().mkdir(directory)) {
    m_rootBuffer += kStagingFailure.arg(QStringLiteral("Target directory could not be created"));
    return false;
  }
  // A symbolic link is refused even when it leads to a directory, so that the path named is itself
  // the directory that gets marked and later emptied.
  if (info.exists() && (!info.isDir() || info.isSymLink())) {
    m_rootBuffer += kStagingFailure.arg(QStringLiteral("Target directory is not a directory"));
    return false;
  }
  if (!m_import && !m_selfUpdate &&
      !QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
    m_rootBuffer += kStagingFailure.arg(QStringLiteral("Target directory is not empty"));
    return false;
  }
  // The directory becomes the product's own (marked), so that it may later be emptied;
  // an import may name a non-empty one only when the product made it.
  QString error;
  if (!CStagingDirectory::prepare(value, error)) {
    m_rootBuffer += kStagingFailure.arg(error);
    return false;
  }
  // In these states the previous directory holds components that are still needed, so they are
  // copied across; in other states the new directory starts without them.
  if (IsAnyDeployState(
          state, {DeployState::kStaged, DeployState::kScheduled, DeployState::kInstalledPendingReboot})) {
    if (!CGlobal::copyDirectory(CGlobal::hostPath(previous), directory, QStringList(), true, false, false,
                                QStringList(), 0)) {
      m_rootBuffer += kStagingFailure.arg(QStringLiteral("Copy operation Failed"));
      return false;
    }
    m_rootBuffer += QStringLiteral("Staged components moved to %1\n").arg(value);
  }
  if (!m_root.setString(QStringLiteral("StagingDirectory"), value)) {
    m_rootBuffer += QStringLiteral("Failed to set StagingDirectory\n");
    return false;
  }
  m_rootBuffer += QStringLiteral("Set StagingDirectory: %1\n").arg(value);
  // Remembered for removePreviousStagingDirectory, because by then the working copy names only the
  // new directory.
  m_previousStagingDirectory = previous;
  m_stagingMoved = true;
  return true;
}

// The staging directory is created, filled and later emptied as root: it must be a
// directory the product may own, and neither it nor the previous one may hold the
// other (a copy into itself, then the removal of the previous tree, would lose both).
bool CSetCommandExecutor::checkNewStagingDirectory(const QString& previous, const QString& value) {
  QString reason;
  if (!CStagingDirectory::isAllowedPath(value, reason)) {
    m_rootBuffer += kStagingFailure.arg(reason);
    return false;
  }
  // With no previous directory there is nothing to nest with, and the path rules above are enough.
  if (previous.isEmpty()) return true;
  const QStringList next = PathForms(value);
  const QStringList before = PathForms(previous);
  // With /var/stage as the previous directory, /var/stage/new is caught here and /var by the test
  // below. A path that differs only in a trailing slash cleans to the same text and is reported
  // here as lying inside.
  if (Nested(next, before)) {
    m_rootBuffer += kStagingFailure.arg(
        QStringLiteral("Target directory lies inside the previous staging directory %1").arg(previous));
    return false;
  }
  if (Nested(before, next)) {
    m_rootBuffer += kStagingFailure.arg(
        QStringLiteral("Target directory holds the previous staging directory %1").arg(previous));
    return false;
  }
  return true;
}

// Runs after the new directory is stored on the controller. A failure is therefore only reported
// and does not alter the command's result; the old tree stays on disk.
void CSetCommandExecutor::removePreviousStagingDirectory() {
  const QString previous = m_previousStagingDirectory;
  const QString directory = CGlobal::hostPath(previous);
  if (!QFileInfo(directory).isDir()) return;
  // Only a directory the product made or adopted is removed; any other keeps its files.
  QString error;
  if (!CStagingDirectory::isAllowedPath(previous, error) || !CStagingDirectory::isMarked(previous)) {
    displayMessage(
        QStringLiteral("Previous staging directory %1 was not created by quill; it is left in place")
            .arg(previous),
        true, true, 2, 0);
    return;
  }
  // The order is fixed: contents first, then the marker, then the directory, which rmdir removes
  // only when it is empty. If clearing fails, && stops the chain before the marker is deleted, so
  // what is left can still be recognised as the product's own.
  const bool removed =
      CStagingDirectory::clear(previous, error) &&
      QFile::remove(QDir(directory).filePath(QLatin1String(CStagingDirectory::kMarkerName))) &&
      QDir().rmdir(directory);
  if (removed)
    displayMessage(QStringLiteral("Previous staging directory %1 deleted").arg(previous), true, true, 0, 0);
  else
    displayMessage(QStringLiteral("Failed to remove previous staging directory %1").arg(previous), true, true,
                   1, 0);
}
