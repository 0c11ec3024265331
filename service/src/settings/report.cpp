// The status report: what the status commands print and the deploy commands of the
// update-manager path write to their results file.
#include "report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>
#include <optional>

#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "messagename.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

// Builds a text report in two stages, first the status lines and then the component inventory, and
// sends it line by line to the console or a results file. generate() drives it: collectStatus()
// fills a table keyed by the printed labels, and printStatusSection() prints that table in a fixed
// order. The request status kept in m_requeststatus then decides whether an inventory follows and
// in which form. The inventory is copied into m_inventory before anything of it is printed, so
// that a report without usable fields gets no heading. Message texts come from JSON registries,
// looked up by the last part of a message id.
const QString kSystemInventory = QStringLiteral("SystemInventory");
const QString kTaskSettings = QStringLiteral("tasksettings");
const QString kAdditional = QStringLiteral("AdditionalMessageIDs");
const QString kMessageIdKey = QStringLiteral("MessageID");
const QString kMessageArgs = QStringLiteral("MessageArgs");

const QString kProductRegistry = QStringLiteral("../data/QUILLRegistryEN_Redfish.json");
const QString kToolRegistry = QStringLiteral("ORRERYRegistryEN.json");

const QString kSystemUpdateManager = QStringLiteral("System Update Manager");
const QString kUpdateManagerUrl = QStringLiteral("Update Manager URL");
const QString kDeployType = QStringLiteral("Deploy Type");
const QString kTaskStatus = QStringLiteral("Task Status");
const QString kStagingDirectory = QStringLiteral("Staging Directory");
const QString kBaselineUri = QStringLiteral("Baseline URI");
const QString kBaselineVersion = QStringLiteral("Baseline Version");
const QString kModeOfOperation = QStringLiteral("Mode of Operation");
const QString kPollingInterval = QStringLiteral("Polling Interval In Minutes");
const QString kForceDeploy = QStringLiteral("Force Deploy");
const QString kOptionalComponents = QStringLiteral("Optional Components");
const QString kScheduledStatus = QStringLiteral("Scheduled Status");
const QString kScheduledTime = QStringLiteral("Scheduled Time in UTC");
const QString kCurrentMiraTime = QStringLiteral("Current Mira Time in UTC");
const QString kQueuedUpdates = QStringLiteral("EnableMiraQueuedUpdates");
const QString kUserAction = QStringLiteral("User Action Needed");
const QString kCurrentOperation = QStringLiteral("Current Operation Status");
const QString kSecurityMode = QStringLiteral("Mira Security Mode");
const QString kCacLogin = QStringLiteral("Mira CAC Smartcard Authentication");
const QString kCacStrict = QStringLiteral("Mira CAC Strict Mode");

// The two rules are as long as the headings they frame in printInventory(): 20 characters for the
// plain heading and 71 for the one based on staging. A changed heading needs its rule changed too.
const QString kHeavyRule = QString(20, QLatin1Char('-'));
const QString kStagingRule = QString(71, QLatin1Char('-'));

constexpr int kKeyValueWidth = 40;

bool SameAny(const QString& a, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (SameText(a, name)) return true;
  return false;
}

QString YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// A message id's registry (its first part) and key (its last part).
void SplitMessageId(const QString& messageId, QString& registry, QString& key) {
  // "quill.2.5.6.SomeKey" gives the registry "quill" and the key "SomeKey". An id without a dot
  // gives its whole text for both, and an empty id gives two empty strings, since split() then
  // still returns one part and first() and last() stay valid.
  const QStringList parts = messageId.split(QLatin1Char('.'));
  registry = parts.first();
  key = parts.last();
}

// Decides which file a message text is looked up in: callers hand the negated answer to
// getMessageText() as toolRegistry, so a registry name other than these two leads to the tool's
// file in the staging directory.
bool IsProductRegistry(const QString& registry) {
  return SameText(registry, "TARNQUILL") || SameText(registry, "QUILL");
}

// The key of a full message id, or the text itself when it carries no registry.
QString KeyOf(const QString& messageId) { return messageId.mid(messageId.lastIndexOf(QLatin1Char('.')) + 1); }

}  // namespace

// The results file is opened, and its old content cut, as soon as the report is made. A failed
// open is only logged; the object stays usable and writeLine() then drops its lines.
CReport::CReport(CRISInterface* risInterface, CRISAdapter* risAdapter, const QString& fileName, bool toFile)
    : m_risinterface(risInterface),
      m_risadapter(risAdapter),
      m_statustable(new CHIntent),
      m_filename(fileName),
      m_tofile(toFile),
      m_file(fileName) {
  initialiseStatusTable();
  if (m_tofile && !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    LogError(QStringLiteral("Failed to open %1 for writing").arg(m_filename));
}

CReport::~CReport() {
  if (m_tofile && m_file.isOpen()) m_file.close();
}

// Seeds labels with defaults that collectStatus() may leave alone. Scheduled Time and Current
// Operation Status are left out on purpose of the printing code: an empty time hides the schedule
// lines, and the operation line is printed only if its attribute exists. Force Deploy starts at
// "No" because the collector only ever raises it to "Yes".
void CReport::initialiseStatusTable() {
  for (const QString& label :
       {kSystemUpdateManager, kUpdateManagerUrl, kTaskStatus, kBaselineUri, kBaselineVersion,
        kModeOfOperation, kOptionalComponents, kScheduledStatus, kCurrentMiraTime})
    m_statustable->setString(label, QString());
  m_statustable->setString(kForceDeploy, QStringLiteral("No"));
}

// ---- line writers ----

QString CReport::keyValueText(const QString& label, const QString& value) {
  // Both columns are padded to 40 characters. "Task Status" has 11, so 29 dots follow before the
  // colon. A longer text is not cut, because leftJustified() truncates only when asked to; a long
  // value just makes the line longer.
  return label.leftJustified(kKeyValueWidth, QLatin1Char('.')) + QStringLiteral(": ") +
         value.leftJustified(kKeyValueWidth, QLatin1Char(' '));
}

void CReport::writeLine(const QString& text) {
  if (!m_tofile) {
    CGlobal::printToConsole(text, true);
    return;
  }
  // Reached with a closed file when the constructor could not open it. The error was logged there,
  // so the lines are dropped quietly and do not go to the console instead.
  if (!m_file.isOpen()) return;
  m_file.write(text.toUtf8());
  m_file.write("\n");
}

void CReport::writeKeyValue(const QString& label, const QString& value) {
  writeLine(keyValueText(label, value));
}

// A label that was not stored reads as empty text, which lets callers test for a missing value and
// an empty one in the same way.
QString CReport::statusValue(const QString& label) const {
  bool ok = false;
  const QString value = m_statustable->getString(label, ok);
  return ok ? value : QString();
}

void CReport::printStatusLine(const QString& label) { writeKeyValue(label, statusValue(label)); }

// ---- collecting the status section ----

void CReport::readTaskStates(const HIntentList& tasks, QString& biosState, QString& storageState) {
  // A record that lacks one of the nested objects or its type is skipped. When several tasks have
  // the same type, the last one wins, even if it has no results: its state is then empty and
  // replaces the earlier one.
  for (const HSharedPtr& task : tasks) {
    if (!task) continue;
    bool ok = false;
    const HSharedPtr properties = task->getHIntent(QStringLiteral("Properties"), ok);
    if (!ok || !properties) continue;
    const HSharedPtr baseline = properties->getHIntent(QStringLiteral("BaselineSettings"), ok);
    if (!ok || !baseline) continue;
    const QString type = baseline->getString(QStringLiteral("Type"), ok);
    if (!ok) continue;
    QString state;
    const HSharedPtr results = properties->getHIntent(QStringLiteral("TaskResults"), ok);
    if (ok && results) state = results->getString(QStringLiteral("TaskState"), ok);
    if (SameText(type, "BIOS"))
      biosState = state;
    else if (SameText(type, "STORAGE"))
      storageState = state;
  }
}

// An empty state means that no task of that type reported one, and it is shown as N/A. With no
// BIOS state and a storage state of "Done" the result is "Bios:N/A; LocalStorage:Done; ", ready
// for the deploy state to be appended.
QString CReport::taskStatePrefix(const QString& biosState, const QString& storageState) {
  const QString bios = biosState.isEmpty() ? QStringLiteral("N/A") : biosState;
  const QString storage = storageState.isEmpty() ? QStringLiteral("N/A") : storageState;
  return QStringLiteral("Bios:%1; ").arg(bios) + QStringLiteral("LocalStorage:%1; ").arg(storage);
}

QString CReport::taskStatusText(bool kestrelMode) {
  if (m_risinterface->isVellumMode())
    return QStringLiteral("To get the Mira Queued Update Deploy status, refer the Inventory Report");
  QString bios, storage;
  // The task list is read in this mode alone. In other modes both states stay empty, so the line
  // still has its three parts, the first two reading N/A.
  if (kestrelMode)
    readTaskStates(m_risinterface->getList(kTaskSettings, QStringLiteral("TaskSettings")), bios, storage);
  return taskStatePrefix(bios, storage) + QStringLiteral("Deploy:") +
         m_risinterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
}

// The order of the steps matters. m_requeststatus must be set before getUserAction() and
// collectCurrentOperation() read it, and collectSchedule() must run before getUserAction(), which
// looks up the schedule status in the table.
void CReport::collectStatus(bool kestrelMode) {
  const QString taskStatus = taskStatusText(kestrelMode);
  m_requeststatus = m_risinterface->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  const QString requestor = m_risinterface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  m_statustable->setString(kTaskStatus, taskStatus);
  LogInfo(QStringLiteral("State = %1 Update Manager = %2").arg(m_requeststatus, requestor));

  if (SameText(requestor, "TarnHelm")) {
    // printStatusSection() compares the stored label value with this very text to decide whether
    // the URL and deploy type lines are shown, so both places must change together.
    m_statustable->setString(kSystemUpdateManager, QStringLiteral("Tarnex Helm"));
    const COperatingSystemSettingsNS server = m_risinterface->getServerSettings();
    bool ok = false;
    QString url = server.getString(QStringLiteral("ApplianceUri"), ok);
    // The console's address is shown as the baseline's is: never with its credentials.
    if (!url.isEmpty()) {
      CGlobal::maskUriCredentials(url);
      m_statustable->setString(kUpdateManagerUrl, url);
    }
    m_statustable->setString(kDeployType, server.getString(QStringLiteral("InstallType"), ok));
  } else {
    m_statustable->setString(kSystemUpdateManager, requestor);
  }

  m_statustable->setString(kStagingDirectory,
                           m_risinterface->getString(NS_ROOT, QStringLiteral("StagingDirectory")));
  QString baseline = m_risinterface->getString(NS_SETTINGS, QStringLiteral("UriBaseline"));
  CGlobal::maskUriCredentials(baseline);
  m_statustable->setString(kBaselineUri, baseline);
  const QString version = m_risinterface->getString(NS_SETTINGS, QStringLiteral("UriBaselineVersion"));
  m_statustable->setString(kBaselineVersion,
                           version.isEmpty() ? QStringLiteral("Waiting for staging") : version);
  m_statustable->setString(kModeOfOperation, m_risinterface->getString(NS_ROOT, QStringLiteral("Mode")));
  m_statustable->setLongLong(kPollingInterval,
                             m_risinterface->getInt(NS_ROOT, QStringLiteral("PollingIntervalInMinutes")));

  bool ok = false;
  // Without this property the "No" from initialiseStatusTable() stands. One of the two options is
  // enough for "Yes".
  if (m_risinterface->hasProperty(NS_SETTINGS, QStringLiteral("InstallationOptions"))) {
    const HSharedPtr options = m_risinterface->getObject(NS_SETTINGS, QStringLiteral("InstallationOptions"));
    if (options && (options->getBool(QStringLiteral("Rewrite"), ok) ||
                    options->getBool(QStringLiteral("Downgrade"), ok)))
      m_statustable->setString(kForceDeploy, QStringLiteral("Yes"));
  }
  // An absent property leaves the value empty, while a present one with nothing chosen gives
  // "None". With the first and last component chosen the value is "OWL,WBEM"; the names follow the
  // order of this list.
  if (m_risinterface->hasProperty(NS_SETTINGS, QStringLiteral("OptionalComponents"))) {
    const HSharedPtr optional = m_risinterface->getObject(NS_SETTINGS, QStringLiteral("OptionalComponents"));
    QStringList chosen;
    for (const char* name : {"OWL", "SNMP", "WBEM"})
      if (optional && optional->getBool(QLatin1String(name), ok)) chosen.append(QLatin1String(name));
    m_statustable->setString(kOptionalComponents,
                             chosen.isEmpty() ? QStringLiteral("None") : chosen.join(','));
  }

  collectSchedule();

  const bool queued = m_risinterface->getBool(NS_SETTINGS, kQueuedUpdates);
  m_statustable->setBool(kQueuedUpdates, queued);

  const UpdateMode mode = m_risinterface->getUpdateMode();
  LogInfo(QStringLiteral("Update mode = %1").arg(static_cast<int>(mode)));
  // A mode that has a queue message of its own takes precedence over the advice worked out from
  // the deploy state. Only the resolution part of the message is shown here, without the message
  // itself.
  if (const std::optional<MessageCode> message = QueueMessageOf(mode)) {
    const QString key = messageName(*message);
    LogInfo(QStringLiteral("Message code = %1").arg(key));
    m_statustable->setString(kUserAction, getMessageText(key, false, false));
  } else {
    QString advice;
    // True means that there is no advice to store. The label then stays unset and its line is
    // printed with an empty value.
    if (!getUserAction(kestrelMode, advice)) m_statustable->setString(kUserAction, advice);
  }

  collectCurrentOperation(kestrelMode, queued);

  // The initial text is not a fallback for the report: it is stored only if the query succeeds.
  // After a failure the label is missing from the table and its line is printed empty.
  QString security = QStringLiteral("None");
  if (m_risadapter->getMiraSecurityState(security) == ResultCode::kSuccess)
    m_statustable->setString(kSecurityMode, security);
  bool login = false, strict = false;
  if (m_risadapter->getCertificateAuthenticationState(login, strict) == ResultCode::kSuccess) {
    m_statustable->setString(kCacLogin, login ? QStringLiteral("On") : QStringLiteral("Off"));
    m_statustable->setString(kCacStrict, strict ? QStringLiteral("On") : QStringLiteral("Off"));
  }
}

// Returning early without a schedule or a date leaves Scheduled Time unset, and
// printStatusSection() then omits the whole group of schedule lines.
void CReport::collectSchedule() {
  const HSharedPtr schedule = m_risinterface->getObject(NS_SETTINGS, QStringLiteral("Schedule"));
  if (!schedule) return;
  bool ok = false;
  const QString dateTime = schedule->getString(QStringLiteral("DateTime"), ok);
  if (dateTime.isEmpty()) return;
  m_statustable->setString(kScheduledTime,
                           QStringLiteral("%1(+15 minutes window to execute the schedule)").arg(dateTime));
  const QString miraTime = m_risinterface->getMiraDateTime();
  m_statustable->setString(kCurrentMiraTime, miraTime);

  QString status = schedule->getString(QStringLiteral("ScheduleStatus"), ok);
  // Only a waiting schedule is reworded; other statuses are shown as stored. The two texts inside
  // the window keep the status word at the front, because getUserAction() searches the result for
  // "Waiting".
  if (SameText(status, "Waiting")) {
    const QDateTime scheduled = QDateTime::fromString(dateTime, Qt::ISODate);
    const QDateTime now = QDateTime::fromString(miraTime, Qt::ISODate);
    // If either time cannot be parsed the difference counts as 0, which leads to the text saying
    // that 0 minutes have passed.
    const qint64 seconds = scheduled.isValid() && now.isValid() ? now.secsTo(scheduled) : 0;
    // Truncation decides the borders. 90 seconds ahead gives 1 minute remaining, while 59 seconds
    // ahead gives 0 and is already worded as passed. 15 minutes and 59 seconds late gives -15 and
    // is still inside the window; 16 minutes late is missed.
    const qint64 minutes = seconds / 60;  // truncated toward zero
    if (minutes >= 1) {
      status = QStringLiteral("%1 (%2 minutes remaining until deployment)").arg(status).arg(minutes);
    } else if (-minutes <= 15) {
      status = QStringLiteral(
                   "%1 (%2 minutes have passed since the scheduled time, schedule will be executed in next "
                   "polling interval)")
                   .arg(status)
                   .arg(-minutes);
    } else {
      // This text replaces the status and does not contain "Waiting", so getUserAction() treats a
      // missed schedule as one that no longer waits.
      status = QStringLiteral(
          "Missed (More than 15 minutes have passed since the scheduled time, schedule could not be "
          "honored)");
    }
  }
  m_statustable->setString(kScheduledStatus, status);
}

QString CReport::fillPlaceMarkers(const QString& text, const QStringList& arguments) {
  // One pass over the text: an argument that itself holds "%n" is never filled again.
  static const QRegularExpression marker(QStringLiteral("%([1-9][0-9]?)"));
  // Arguments are assigned by the rank of a marker's number, not by the number itself, so gaps do
  // not matter and a repeated marker gets the same argument. "%3 on %5" with the arguments "disk"
  // and "bay 2" becomes "disk on bay 2".
  std::map<int, int> order;  // marker number -> argument index, lowest number first
  QRegularExpressionMatchIterator it = marker.globalMatch(text);
  while (it.hasNext()) order.emplace(it.next().captured(1).toInt(), 0);
  int index = 0;
  for (auto& entry : order) entry.second = index++;
  QString out;
  int last = 0;
  it = marker.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const int argument = order[m.captured(1).toInt()];
    // A marker without an argument stays in the text. Because last is not moved, the next piece
    // copied, or the remainder at the end, includes it: "%1 of %2" with the single argument "4"
    // becomes "4 of %2".
    if (argument >= arguments.size()) continue;
    out += text.mid(last, m.capturedStart() - last) + arguments.at(argument);
    last = m.capturedEnd();
  }
  return out + text.mid(last);
}

// Adds the operation line only while something is being staged, installed or activated, and from
// the first additional message alone. Each early return leaves the attribute unset, and
// printStatusSection() then omits the line.
void CReport::collectCurrentOperation(bool kestrelMode, bool queued) {
  if (queued || kestrelMode) return;
  if (m_requeststatus != DeployStateName(DeployState::kStaging) &&
      m_requeststatus != DeployStateName(DeployState::kInstalling) &&
      m_requeststatus != DeployStateName(DeployState::kActivating))
    return;
  const HIntentList entries = m_risinterface->getList(NS_SETTINGS, kAdditional);
  if (entries.isEmpty() || !entries.first()) return;
  const HSharedPtr entry = entries.first();
  bool ok = false;
  const QString messageId = entry->getString(kMessageIdKey, ok);
  if (messageId.isEmpty()) return;
  QString registry, key;
  SplitMessageId(messageId, registry, key);
  // A success message describes no operation in progress, so it adds nothing.
  if (key == messageName(MessageCode::kSuccess)) return;
  const QStringList args = entry->getStringList(kMessageArgs, ok);
  // The flag is kept at once because ok is shared by the lookups. Without a readable argument list
  // the text is shown with its markers unfilled.
  const bool argsAreTexts = ok;
  QStringList used = args;
  // The progress message carries the component details in its last three arguments.
  if (messageId.contains(QLatin1String("ComponentDeploymentInProgress")) && used.size() > 3)
    used = used.mid(used.size() - 3);
  // The key alone is looked up; the registry part of the id only chooses the file. Message and
  // resolution are both wanted here, as the message says what is going on.
  QString text = getMessageText(key, true, !IsProductRegistry(registry));
  // Since filling goes by rank, the shortened list works whatever numbers the markers carry. With
  // five arguments the last three remain, and the lowest marker number gets the third of the
  // original five.
  if (argsAreTexts && !args.isEmpty()) text = fillPlaceMarkers(text, used);
  m_statustable->setString(kCurrentOperation, text);
}

// ---- user action advice ----

QString CReport::toolOrNone(const QStringList& ids) const {
  // The ids are full message ids ("quill.2.5.6.<key>"): their keys are compared.
  const QString running = messageName(MessageCode::kOrreryRunningInstanceFound);
  // Serves states in which the user normally has nothing to do: "None" is the answer unless a
  // collected message says that a running ORRERY blocks the operation.
  for (const QString& id : ids)
    if (SameText(KeyOf(id), running))
      return QStringLiteral(
          "An instance of ORRERY is found to be running. Stage/Deploy operation cannot be performed when "
          "ORRERY is "
          "running.");
  return QStringLiteral("None");
}

// Turns the additional messages of a failed operation into advice. An empty result means that no
// text was found, which getUserAction() passes on to its caller as having no advice.
QString CReport::failureAdvice(const QStringList& ids) {
  const HIntentList entries = m_risinterface->getList(NS_SETTINGS, kAdditional);
  HSharedPtr chosen;
  QString chosenRegistry, chosenKey;
  // Both lists bound the index, since they come from separate reads and may differ in length. The
  // loop does not stop at the first match, so the last usable entry wins.
  for (int i = 0; i < ids.size() && i < entries.size(); ++i) {
    if (!entries.at(i)) continue;
    bool ok = false;
    QString registry, key;
    SplitMessageId(entries.at(i)->getString(kMessageIdKey, ok), registry, key);
    // Success entries explain no failure, and the entry about failed dependencies is passed over
    // as well. If only such entries exist, chosen stays null and the fallback below is used.
    if (key == messageName(MessageCode::kSuccess) ||
        key == messageName(MessageCode::kFailedDependencyComponent))
      continue;
    chosen = entries.at(i);
    chosenRegistry = registry;
    chosenKey = key;
  }
  if (chosen) {
    const QString text = getMessageText(chosenKey, true, !IsProductRegistry(chosenRegistry));
    if (text.isEmpty()) return text;
    bool ok = false;
    return fillPlaceMarkers(text, chosen->getStringList(kMessageArgs, ok));
  }
  // With no usable entry the settings' own message id supplies the advice, taken from the product
  // registry and limited to the resolution.
  return getMessageText(m_risinterface->getString(NS_SETTINGS, kMessageIdKey), false, false);
}

// Returns true when there is no advice to store, which can happen only for the failed states, and
// false when the caller should store advice, even an empty one. The branches are tried in order
// and the first match wins, so the offline hint hides the advice for the deploy state. Needs
// m_requeststatus and the schedule status to have been collected.
bool CReport::getUserAction(bool kestrelMode, QString& advice) {
  const QString mode = m_risinterface->getString(NS_ROOT, QStringLiteral("Mode"));
  const QString requestor = m_risinterface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  const QStringList ids = CRISInterface::collectMessageIds(m_risinterface->getList(NS_SETTINGS, kAdditional));
  const QString operationMode = m_risinterface->getString(NS_SETTINGS, QStringLiteral("OperationMode"));
  const QString& state = m_requeststatus;
  // These two modes are the ones that can carry out a schedule without the user; in a pending or
  // scheduled state the others are told to change the mode.
  const bool autoDeploy = SameAny(mode, {"autodeploy", "autodeployreboot"});

  if (!kestrelMode && SameText(operationMode, "Offline")) {
    advice = QStringLiteral(
        "Mode is recognised as Offline, but the Environment is Online. \"stage\", \"deploy\" and "
        "\"deployreboot\" "
        "commands are not allowed.");
  } else if (state == DeployStateName(DeployState::kIdle)) {
    advice =
        SameAny(requestor, {"TarnHelm", "Mira Lantern"})
            ? QStringLiteral(
                  "If the mode is one of the auto modes, wait for the service to start the operation / If "
                  "the "
                  "mode is onDemand, execute any command to update the status")
            : QStringLiteral(
                  "To perform the firmware updates import the server to Helm or use Mira Lantern. If "
                  "imported "
                  "into Helm create a server profile with a firmware baseline and apply the profile to the "
                  "server.");
  } else if (state == DeployStateName(DeployState::kPending) ||
             state == DeployStateName(DeployState::kScheduled)) {
    // Reads the reworded text from collectSchedule(), not the stored schedule status, so a missed
    // schedule counts as not waiting. In onDemand mode a waiting schedule gives the hint to change
    // the mode, and a missed one the hint to run a command.
    const bool waiting =
        statusValue(kScheduledStatus).contains(QLatin1String("Waiting"), Qt::CaseInsensitive);
    if (waiting && !autoDeploy)
      advice =
          SameText(requestor, "TarnHelm")
              ? QStringLiteral(
                    "Current mode is not supported for schedule, please make sure that mode is changed to "
                    "AutoDeployReboot before schedule time.")
              : QStringLiteral(
                    "Current mode is not supported for schedule, please make sure that mode is changed to "
                    "AutoDeploy/AutoDeployReboot before schedule time.");
    else if (!waiting && SameText(mode, "ondemand"))
      advice = QStringLiteral(
          "Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the components");
    else
      advice = toolOrNone(ids);
  } else if (state == DeployStateName(DeployState::kStaging)) {
    advice = QStringLiteral("Staging is in progress and will take several minutes to complete");
  } else if (state == DeployStateName(DeployState::kStaged)) {
    // In these two modes deployment needs a command from the user. In the others there is nothing
    // to do unless a running ORRERY stands in the way.
    advice = SameAny(mode, {"ondemand", "autostage"})
                 ? QStringLiteral("Execute \"deploy\" or \"deployreboot\" command to deploy the components")
                 : toolOrNone(ids);
  } else if (state == DeployStateName(DeployState::kInstalling)) {
    advice = QStringLiteral("Deploy is in progress, user needs to wait for the operation to complete");
  } else if (state == DeployStateName(DeployState::kInstalledPendingReboot)) {
    // Unlike the staged case, this list includes autodeploy: that mode deploys without the user
    // but still needs a command for the reboot.
    advice =
        SameAny(mode, {"ondemand", "autostage", "autodeploy"})
            ? QStringLiteral(
                  "Execute \"activate\" or \"deployreboot\" command to reboot the system to activate the "
                  "components")
            : QStringLiteral("None");
  } else if (state == DeployStateName(DeployState::kActivating)) {
    if (!SameText(mode, "ondemand"))
      advice = QStringLiteral("None");
    else if (SameText(m_risinterface->getString(NS_ROOT, QStringLiteral("Verify")), "autoVerify"))
      advice =
          QStringLiteral("Verification is automatic, user needs to wait until the state moves to Activated");
    else
      advice = QStringLiteral("Execute verify command after the system gets rebooted");
  } else if (state == DeployStateName(DeployState::kActivated)) {
    advice = QStringLiteral("None. Activation is complete and node is updated with the current baseline");
  } else if (state == DeployStateName(DeployState::kStageFailed) ||
             state == DeployStateName(DeployState::kInstallFailed) ||
             state == DeployStateName(DeployState::kActivateFailed) ||
             state == DeployStateName(DeployState::kScheduleFailed)) {
    advice = failureAdvice(ids);
    // Without a text the caller is told not to store anything.
    return advice.isEmpty();
  } else {
    // A state not handled above gives an empty advice that is still stored, so the line appears
    // without a value.
    advice.clear();
    return false;
  }
  return false;
}

// ---- printing the status section ----

void CReport::printStatusSection() {
  // The order of these calls is the order of the report. Labels that were not collected print with
  // an empty value, except where a condition below leaves the line out.
  printStatusLine(kSystemUpdateManager);
  if (SameText(statusValue(kSystemUpdateManager), "Tarnex Helm")) {
    printStatusLine(kUpdateManagerUrl);
    printStatusLine(kDeployType);
  }
  printStatusLine(kTaskStatus);
  printStatusLine(kStagingDirectory);
  if (!m_risinterface->isVellumMode()) {
    printStatusLine(kBaselineUri);
    printStatusLine(kBaselineVersion);
  }
  printStatusLine(kModeOfOperation);
  printStatusLine(kPollingInterval);
  printStatusLine(kForceDeploy);
  printStatusLine(kOptionalComponents);
  // The scheduled time stands for the whole group: collectSchedule() sets it only when a schedule
  // has a date, whereas the schedule status exists from the start as an empty default.
  if (!statusValue(kScheduledTime).isEmpty()) {
    printStatusLine(kScheduledStatus);
    printStatusLine(kScheduledTime);
    if (!statusValue(kCurrentMiraTime).isEmpty()) printStatusLine(kCurrentMiraTime);
  }
  printStatusLine(kQueuedUpdates);
  printStatusLine(kUserAction);
  if (m_statustable->hasAttribute(kCurrentOperation)) printStatusLine(kCurrentOperation);
  printStatusLine(kSecurityMode);
  if (CGlobal::isWave10Server()) {
    printStatusLine(kCacLogin);
    printStatusLine(kCacStrict);
  }
}

// ---- the whole report and the inventory section ----

void CReport::generate(bool kestrelMode) {
  // Collecting comes first because it sets m_requeststatus, which the choice of the inventory form
  // below depends on.
  collectStatus(kestrelMode);
  printStatusSection();
  if (m_risinterface->isVellumMode()) {
    LogInfo(QStringLiteral("Vellum Mode : Fetch Mira task queue directly"));
    return;
  }
  const QStringList ids = CRISInterface::collectMessageIds(m_risinterface->getList(NS_SETTINGS, kAdditional));
  QString retry;
  CGlobal::buildMessageId(MessageCode::kRetryStageAtScheduleTime, retry);
  bool retryPending = false;
  // A retry message means that staging is to be tried again at the scheduled time, so a scheduled
  // deploy with this message has no staging results to show yet.
  for (const QString& id : ids) retryPending = retryPending || SameText(id, retry);

  const QString& state = m_requeststatus;
  // The deployed form is the default for states that neither test below names, such as an
  // installation waiting for its reboot. The order of the tests matters: Scheduled is in both, and
  // it reaches the second one only with a retry pending, where the report ends without an
  // inventory.
  int form = kDeployedForm;
  if (IsAnyDeployState(state, {DeployState::kStaged, DeployState::kInstalling}) ||
      (IsDeployState(state, DeployState::kScheduled) && !retryPending))
    form = kStagedForm;
  else if (IsAnyDeployState(
               state, {DeployState::kIdle, DeployState::kPending, DeployState::kStaging,
                       DeployState::kStageFailed, DeployState::kScheduleFailed, DeployState::kScheduled}))
    return;
  if (loadInventory(form)) printInventory(form);
}

// Copies the fields that exist from the inventory namespace into m_inventory and returns whether
// there is anything worth a heading. The yes/no fields, the node status and the component count
// make it reportable; the lists and the two partial counts do not.
bool CReport::loadInventory(int form) {
  m_inventory = HSharedPtr(new CHIntent);
  const bool deployed = form == kDeployedForm;
  bool reportable = false;
  auto present = [&](const char* property) {
    if (m_risinterface->hasProperty(kSystemInventory, QLatin1String(property))) return true;
    LogInfo(QStringLiteral("Field %1 does not exist in %2 namespace")
                .arg(QLatin1String(property), kSystemInventory));
    return false;
  };
  auto readYesNo = [&](const char* property) {
    if (!present(property)) return false;
    const bool value = m_risinterface->getBool(kSystemInventory, QLatin1String(property));
    m_inventory->setString(QLatin1String(property), YesNo(value));
    reportable = true;
    return value;
  };
  // Unlike readYesNo(), this returns whether the field exists, not its value, and leaves
  // reportable to the caller. A stored count of 0 therefore still counts as present.
  auto readCount = [&](const char* property) {
    if (!present(property)) return false;
    m_inventory->setLongLong(QLatin1String(property),
                             m_risinterface->getInt(kSystemInventory, QLatin1String(property)));
    return true;
  };
  auto readList = [&](const char* property) {
    if (!present(property)) return;
    HIntentList copies;
    // Null records are dropped and the rest are copied into new objects, so the report's list does
    // not share its record objects with the namespace.
    for (const HSharedPtr& record : m_risinterface->getList(kSystemInventory, QLatin1String(property)))
      if (record) copies.append(HSharedPtr(new CHIntent(*record)));
    m_inventory->setHIntentList(QLatin1String(property), copies, false);
  };

  if (deployed) {
    readYesNo("IsInstallerSuccess");
    if (present("NodeStatus")) {
      m_inventory->setString(QStringLiteral("NodeStatus"),
                             m_risinterface->getString(kSystemInventory, QStringLiteral("NodeStatus")));
      reportable = true;
    }
  }
  // The value is kept because it also decides, at the end, whether the list of failed dependencies
  // is loaded. A missing field counts as no.
  const bool failedDependencies = readYesNo("HasFailedDependencies");
  readYesNo("HasOmittedComponents");
  readYesNo("RebootRequiredAfterDeploy");
  // The call stands on the left of the || so that it runs in any case. The other way round, an
  // earlier yes/no field would make it skip the count, and the component details with it.
  reportable = readCount("ComponentCount") || reportable;
  bool ok = false;
  // The lookup has to be evaluated before ok is tested, since it sets the flag. Without a positive
  // count the partial counts and the component list are not loaded.
  if (m_inventory->getLongLong(QStringLiteral("ComponentCount"), ok) > 0 && ok) {
    readCount("SoftwareAndDriverComponentCount");
    readCount("FirmwareComponentCount");
    readList("ComponentInventory");
  }
  if (failedDependencies) readList("FailedDependencyComponents");
  return reportable;
}

void CReport::printInventory(int form) {
  const bool deployed = form == kDeployedForm;
  bool ok = false;
  // A field that loadInventory() did not find is left out instead of being printed empty. number()
  // below turns the same case into 0, so that counts can be compared directly.
  auto line = [&](const char* label) {
    if (!m_inventory->hasAttribute(QLatin1String(label))) return;
    writeKeyValue(QLatin1String(label), m_inventory->getString(QLatin1String(label), ok));
  };
  auto number = [&](const char* label) {
    const qlonglong value = m_inventory->getLongLong(QLatin1String(label), ok);
    return ok ? value : 0;
  };

  writeLine(QString());
  // The heading depends on whether an installer result is stored, not on the form. The namespace
  // is asked because loadInventory() copies this field only for the deployed form, so a staged
  // form would otherwise not see it.
  if (m_risinterface->hasProperty(kSystemInventory, QStringLiteral("IsInstallerSuccess"))) {
    writeLine(kHeavyRule);
    writeLine(QStringLiteral("[ INVENTORY REPORT ]"));
    writeLine(kHeavyRule);
  } else {
    writeLine(kStagingRule);
    writeLine(QStringLiteral("[ INVENTORY REPORT ] <The report is based on the staging results alone>"));
    writeLine(kStagingRule);
  }
  writeLine(QString());

  const qlonglong count = number("ComponentCount");
  line("ComponentCount");
  line("HasFailedDependencies");
  line("HasOmittedComponents");
  if (deployed) {
    line("IsInstallerSuccess");
    line("NodeStatus");
  }
  line("RebootRequiredAfterDeploy");
  // Without components the report ends here, and the failed dependencies further down are not
  // printed either.
  if (count <= 0) return;

  const bool direct = m_risinterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"));
  // For a direct deploy both counts stay 0 and are not printed; its components are listed below in
  // a single section without being sorted by type.
  qlonglong software = 0, firmware = 0;
  if (!direct) {
    line("SoftwareAndDriverComponentCount");
    software = number("SoftwareAndDriverComponentCount");
    line("FirmwareComponentCount");
    firmware = number("FirmwareComponentCount");
  }
  if (m_inventory->hasAttribute(QStringLiteral("ComponentInventory"))) {
    const HIntentList components = m_inventory->getHIntentList(QStringLiteral("ComponentInventory"), ok);
    if (!m_risinterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"))) {
      HIntentList softwareList, firmwareList;
      splitComponentsByType(components, softwareList, firmwareList);
      // The stored counts decide whether a section appears, not the length of the list that was
      // split off.
      if (software > 0)
        printComponentSection(QStringLiteral("SOFTWARE AND DRIVER COMPONENTS"), softwareList, form);
      if (firmware > 0) printComponentSection(QStringLiteral("FIRMWARE COMPONENTS"), firmwareList, form);
    } else {
      printComponentSection(QStringLiteral("Components"), components, form);
    }
  }

  const HIntentList failed = m_inventory->getHIntentList(QStringLiteral("FailedDependencyComponents"), ok);
  if (failed.isEmpty()) return;
  writeLine(QString());
  writeLine(QStringLiteral("FAILED DEPENDENCY COMPONENTS"));
  writeLine(QString());
  int index = 0;
  for (const HSharedPtr& record : failed) {
    if (!record) continue;
    // Only printed records advance the number, so a null record leaves no gap.
    // printComponentSection() numbers in the same way, starting again at 1 for each section.
    writeLine(QStringLiteral("Component %1)").arg(++index));
    writeLine(QString());
    for (const char* label : {"ComponentFileName", "ComponentName", "VersionInBaseline"})
      if (record->hasAttribute(QLatin1String(label)))
        writeKeyValue(QLatin1String(label), record->getString(QLatin1String(label), ok));
    if (!record->hasAttribute(QStringLiteral("ReasonForFailedDependency"))) continue;
    const QStringList parts =
        record->getString(QStringLiteral("ReasonForFailedDependency"), ok).split(QLatin1Char(','));
    writeKeyValue(QStringLiteral("ReasonForFailedDependency"),
                  QStringLiteral("Following components or libraries are not installed on the system"));
    // The reason is a comma-separated text, and each part gets a line of its own. The label of 30
    // blanks is padded with ten dots, so the parts line up in the value column: "libA,libB" gives
    // two such lines.
    for (const QString& part : parts) writeKeyValue(QString(30, QLatin1Char(' ')), part);
  }
}

// The form selects the fields: the deployment result and the previous version make sense only
// after a deploy, so the staged form leaves them out even if the record holds them.
void CReport::printComponentSection(const QString& title, const HIntentList& components, int form) {
  const bool deployed = form == kDeployedForm;
  writeLine(QString());
  writeLine(title);
  int index = 0;
  bool ok = false;
  for (const HSharedPtr& record : components) {
    if (!record) continue;
    writeLine(QString());
    writeLine(QStringLiteral("Component %1)").arg(++index));
    writeLine(QString());
    auto line = [&](const char* label) {
      if (record->hasAttribute(QLatin1String(label)))
        writeKeyValue(QLatin1String(label), record->getString(QLatin1String(label), ok));
    };
    line("ComponentFileName");
    line("ComponentName");
    if (deployed) line("DeploymentResult");
    line("InstalledVersion");
    if (deployed) line("PreviousInstalledVersion");
    // An attribute test would not be enough here, because splitComponentsByType() gives its copies
    // every key, with empty text for missing ones. The other labels are printed with an empty
    // value in that case; this one is omitted.
    if (!record->getString(QStringLiteral("VersionInBaseline"), ok).isEmpty()) line("VersionInBaseline");
    line("RebootRequired");
  }
}

void CReport::splitComponentsByType(const HIntentList& components, HIntentList& software,
                                    HIntentList& firmware) {
  bool ok = false;
  for (const HSharedPtr& record : components) {
    if (!record) continue;
    const QString type = record->getString(QStringLiteral("ComponentType"), ok);
    // Drivers share a section with software. A component of another type goes into neither list;
    // it is logged and does not appear in the report.
    const bool isSoftware = SameText(type, "software") || SameText(type, "driver");
    if (!isSoftware && !SameText(type, "firmware")) {
      LogInfo(QStringLiteral("Component %1 is not Software or Driver or Firmware")
                  .arg(record->getString(QStringLiteral("ComponentFileName"), ok)));
      continue;
    }
    HSharedPtr copy(new CHIntent);
    for (const char* key : {"ComponentFileName", "ComponentName", "DeploymentResult", "InstalledVersion",
                            "PreviousInstalledVersion", "RebootRequired", "VersionInBaseline"}) {
      const QString value = record->getString(QLatin1String(key), ok);
      // Missing values become empty text, so each copy carries the same seven keys whatever the
      // source record held. The component type is not copied, as the list already expresses it.
      copy->setString(QLatin1String(key), ok ? value : QString());
    }
    (isSoftware ? software : firmware).append(copy);
  }
}

// ---- message texts ----

QString CReport::getMessageText(const QString& key, bool withMessage, bool toolRegistry) {
  // The tool's registry is expected in the staging directory, the product's relative to the
  // application directory. The file is read and parsed anew on each call. Any failure on the way,
  // from a missing file to an unknown key, is logged and returns empty text, which callers must be
  // ready for.
  const QString path =
      toolRegistry
          ? QDir(CGlobal::hostPath(m_risinterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"))))
                .filePath(kToolRegistry)
          : QDir::cleanPath(CGlobal::applicationDirectory().absoluteFilePath(kProductRegistry));
  QString content;
  if (!CGlobal::readTextFile(content, path)) {
    LogError(QStringLiteral("Reading Contents from file %1 failed").arg(path));
    return QString();
  }
  const HSharedPtr registry = CHIntent::fromJson(content);
  if (!registry) {
    LogError(QStringLiteral("Could not convert JSON content from %1 to HIntent").arg(path));
    return QString();
  }
  bool ok = false;
  const HSharedPtr messages = registry->getHIntent(QStringLiteral("Messages"), ok);
  if (!ok || !messages) {
    LogError(QStringLiteral("File %1 does not contain 'Messages' section").arg(path));
    return QString();
  }
  const HSharedPtr member = messages->getHIntent(key, ok);
  if (!ok || !member) {
    LogError(QStringLiteral("File %1 does not contain %2 code").arg(path, key));
    return QString();
  }
  QString text = member->getString(QStringLiteral("Resolution"), ok);
  if (withMessage) {
    const QString message = member->getString(QStringLiteral("Message"), ok);
    // A resolution of "None" is dropped when there is a message to show, so "Copying files." with
    // "None" stays "Copying files.". Otherwise the two are joined directly, without a separator.
    // Callers that ask for the resolution alone do receive the word "None".
    text = SameText(text, "None") ? message : message + text;
  }
  LogInfo(QStringLiteral("Resolution message is%1").arg(text));
  return text;
}
