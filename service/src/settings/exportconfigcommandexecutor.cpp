// The settings file writer: the entries in their fixed order, the console summary, the
// file written aside and renamed, and the system inventory beside the staged content.
#include "exportconfigcommandexecutor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <initializer_list>
#include <utility>

#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "risinterface.h"
#include "tarntoolssysteminventoryns.h"

// Turns the settings behind the RIS interface into lines of keyword and value, which the import
// command reads back, and into a padded summary for the console. The execute method settles the
// file name, collects the entries in one ExportText and only then writes, so a failed write shows
// no summary. Small helpers turn option records into comma lists and keep a value on one line.
// When the deploy state is due, extra entries lead the file, and the system inventory goes as JSON
// into the staging directory.
const char CExportConfigCommandExecutor::kInventoryFileName[] = "ExportedSystemInventoryData.json";

namespace {

// Both summary columns are padded to this width and never cut: the label Mode gets 46 dots behind
// it, and a value longer than 50 characters simply runs on.
constexpr int kSummaryWidth = 50;

QString BoolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The file has no escape: a line break inside a value would start a line of its own,
// which the reader takes for another entry (a reboot message could carry a staging
// directory into the next import). Breaks become blanks, so the words survive.
QString OneLine(const QString& keyword, const QString& value) {
  if (!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) return value;
  QString line = value;
  // The CR LF pair goes first, so that it leaves one blank; replacing the single characters first
  // would leave two.
  line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  LogWarn(QStringLiteral("The value of %1 holds a line break; it is exported with blanks in its place")
              .arg(keyword));
  return line;
}

// The listed members that are present and true, joined by ","; "None" when none is.
QString TrueMembers(const CHIntent& object,
                    const std::initializer_list<std::pair<const char*, const char*>>& members) {
  // The words follow the order of the list given, not that of the record. With Rewrite and
  // SoftwareOnly true, Downgrade false and FirmwareOnly absent, the force options come out as
  // REWRITE,SOFTWARE.
  QStringList words;
  for (const auto& member : members) {
    bool ok = false;
    if (object.getBool(QLatin1String(member.first), ok) && ok) words.append(QLatin1String(member.second));
  }
  // The word None keeps the value line from being blank: the settings reader skips blank lines,
  // and the keyword would be dropped for want of a value.
  return words.isEmpty() ? QStringLiteral("None") : words.join(QLatin1Char(','));
}

// Written aside and renamed: a reader never finds half a settings file. A private file is
// readable by its owner only (a backup holds the deploy's state and the baseline).
bool WriteWhole(const QString& path, const QString& text, bool privateFile = false) {
  // QSaveFile collects the bytes in a temporary file; each early return below leaves without a
  // commit, which discards it and keeps whatever stood at path.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Narrowed while the file is still empty, before there is any content for others to read.
  if (privateFile && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size()) return false;
  return file.commit();
}

// The two texts an export builds side by side.
struct ExportText {
  QString file;
  QString summary;
  // Appends a keyword line and a value line, the layout the import expects: the keyword SAVELOGS
  // in its brackets, then true. Without a label the entry stays off the console, as with the
  // deploy-state entries. An empty value still gets its line, which the reader passes over as
  // blank, so such an entry sets nothing on import.
  void add(const QString& keyword, const QString& value, const char* label = nullptr) {
    const QString line = OneLine(keyword, value);
    file += QStringLiteral("[<") + keyword + QStringLiteral(">]\n") + line + QLatin1Char('\n');
    if (label != nullptr)
      summary += QStringLiteral("%1:  %2\n")
                     .arg(QString::fromLatin1(label).leftJustified(kSummaryWidth, '.'),
                          line.leftJustified(kSummaryWidth, ' '));
  }
};

}  // namespace

CExportConfigCommandExecutor::CExportConfigCommandExecutor(bool runByService, bool silent, bool backupMode,
                                                           CRISInterface* risInterface,
                                                           const QList<HSharedPtr>& parameters,
                                                           bool includeDeployState)
    : CCommandExecutor(runByService, silent, risInterface),
      m_backupMode(backupMode),
      m_includeDeployState(includeDeployState),
      m_parameters(parameters) {}

CExportConfigCommandExecutor::~CExportConfigCommandExecutor() = default;

// The return value speaks for the settings file alone: the inventory export at the end runs after
// a failed write too, and its own failure is only logged.
int CExportConfigCommandExecutor::execute() {
  // The file name: the first parameter's when it is FILENAME with a value.
  QString fileName;
  // Only the first parameter is looked at. The second read overwrites ok, so the test below uses
  // it for the value, while the name is judged by its text.
  if (!m_parameters.isEmpty() && m_parameters.first()) {
    bool ok = false;
    const QString name = m_parameters.first()->getString(QStringLiteral("parameter_name"), ok);
    const QString value = m_parameters.first()->getString(QStringLiteral("parameter_value"), ok);
    if (name == QLatin1String("FILENAME") && ok && !value.isEmpty()) fileName = value;
  }
  // The administrator's file may name a directory still to be made.
  const bool namedByCommand = !fileName.isEmpty() && !m_backupMode;
  // Backup mode takes a given name too, but then the directory has to exist already, since only a
  // name from the command gets a new one made.
  if (fileName.isEmpty()) fileName = defaultFileName();

  CRISInterface& ris = *m_risinterface;
  const bool isSelfUpdate = ris.getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  // Outside backup mode the IsSelfUpdate flag is reason enough; a backup carries the deploy state
  // only when its builder asked for it.
  const bool deployStateDue = m_includeDeployState || (isSelfUpdate && !m_backupMode);

  // Every value is read before anything is written: a property that cannot be read
  // stops the export with no file touched.
  ExportText text;
  text.summary = QStringLiteral("Exporting configuration setting to %1\n").arg(fileName);
  if (deployStateDue) {
    QString baseline = ris.getString(NS_SETTINGS, QStringLiteral("UriBaseline"));
    // Masks the local copy in place, so it has to come before the BASELINEURI entry is added;
    // otherwise credentials in the address would land in the file.
    CGlobal::maskUriCredentials(baseline);
    text.add(QStringLiteral("ISSELFUPDATE"), BoolText(isSelfUpdate));
    text.add(QStringLiteral("QUILLCOMPNAME"), ris.getString(NS_ROOT, QStringLiteral("QUILLCompName")));
    text.add(QStringLiteral("SELFUPDATESTATUS"), ris.getString(NS_ROOT, QStringLiteral("SelfUpdateStatus")));
    text.add(QStringLiteral("OPERATIONREQUESTOR"),
             ris.getString(NS_ROOT, QStringLiteral("OperationRequestor")));
    text.add(QStringLiteral("TARNORRERYPID"),
             QString::number(ris.getInt(NS_ROOT, QStringLiteral("TARNORRERYPID"))));
    text.add(QStringLiteral("REQUESTSTATUS"), ris.getString(NS_SETTINGS, QStringLiteral("RequestStatus")));
    text.add(QStringLiteral("BASELINEVERSION"),
             ris.getString(NS_SETTINGS, QStringLiteral("UriBaselineVersion")));
    text.add(QStringLiteral("BASELINEURI"), baseline);
    text.add(QStringLiteral("INSTALLSTAGEOCCURREDMODE"),
             ris.getString(NS_SETTINGS, QStringLiteral("InstallOrStageOccurredViaMode")));
    text.add(QStringLiteral("VERIFY"), ris.getString(NS_ROOT, QStringLiteral("Verify")));
    text.add(QStringLiteral("DirectDeploy"),
             BoolText(ris.getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"))));
  }
  text.add(QStringLiteral("FORCE"), forceOptionsText(), "ForceOptions");
  appendRebootOptions(text.file, text.summary);
  if (!ris.getString(NS_ROOT, QStringLiteral("ServiceVersion")).contains(QLatin1String("2.3.5")))
    text.add(QStringLiteral("STAGINGDIRECTORY"), ris.getString(NS_ROOT, QStringLiteral("StagingDirectory")),
             "StagingDirectory");
  text.add(QStringLiteral("SAVELOGS"), BoolText(ris.getBool(NS_SETTINGS, QStringLiteral("SaveLogs"))),
           "SaveLogs");
  text.add(QStringLiteral("TPMBYPASSFLAG"),
           BoolText(ris.getBool(NS_SETTINGS, QStringLiteral("TpmByPassFlag"))), "TpmByPassFlag");
  text.add(QStringLiteral("POLLINGINTERVALINMINUTES"),
           QString::number(ris.getInt(NS_ROOT, QStringLiteral("PollingIntervalInMinutes"))),
           "PollingIntervalInMinutes");
  text.add(QStringLiteral("IGNOREWARNINGS"),
           BoolText(ris.getBool(NS_SETTINGS, QStringLiteral("IgnoreWarnings"))), "IgnoreWarnings");
  text.add(QStringLiteral("OPTIONALCOMPONENTS"), optionalComponentsText(), "OptionalComponents");
  text.add(QStringLiteral("MODE"), ris.getString(NS_ROOT, QStringLiteral("Mode")), "Mode");
  text.add(QStringLiteral("STAGERETRYCOUNT"),
           QString::number(ris.getInt(NS_SETTINGS, QStringLiteral("StageRetryCount"))), "StageRetryCount");
  text.add(QStringLiteral("ENABLEMIRAQUEUEDUPDATES"),
           BoolText(ris.getBool(NS_SETTINGS, QStringLiteral("EnableMiraQueuedUpdates"))),
           "EnableMiraQueuedUpdates");
  text.add(QStringLiteral("REBOOTALLOWED"),
           BoolText(ris.getBool(NS_SETTINGS, QStringLiteral("RebootAllowed"))), "RebootAllowed");

  int result = 0;
  // The left side stops the right: if the directory cannot be made, no write is tried. The backup
  // flag is passed on as the wish for a file private to its owner.
  if ((namedByCommand && !makeDirectoryFor(fileName)) || !WriteWhole(fileName, text.file, m_backupMode)) {
    displayMessage(QStringLiteral("Failed to export: Unable to create %1 file").arg(fileName), true, true, 1,
                   0);
    result = 1;
  } else {
    displayMessage(text.summary, false, true, 0, 0);
    displayMessage(QStringLiteral("Exported to %1 successfully").arg(fileName), true, true, 0, 0);
  }

  if (deployStateDue) {
    LogInfo(QStringLiteral("Exporting system inventory content"));
    if (exportSystemInventory() == 0)
      LogInfo(QStringLiteral("Successfully exported system inventory content"));
    else
      LogError(QStringLiteral("Failed to export system inventory content"));
  }
  return result;
}

bool CExportConfigCommandExecutor::makeDirectoryFor(const QString& fileName) {
  const QFileInfo file(fileName);
  if (file.absoluteDir().exists()) return true;
  const QString directory = file.absolutePath();
  LogInfo(QStringLiteral("Absolute path of the file is %1").arg(directory));
  const bool made = CGlobal::createPath(QDir(directory), directory);
  LogInfo(made ? QStringLiteral("Successfully created the location provided")
               : QStringLiteral("Could not create the provided location"));
  return made;
}

// The clock is read once, so date and time in the name belong to the same moment. With no AM/PM
// mark in the format, 3 pm gives 15. The name is exact to the second: another export within that
// second gets the same name and replaces the first file.
QString CExportConfigCommandExecutor::defaultFileName() const {
  const QDateTime now = CGlobal::currentDateTime();
  return CGlobal::applicationDirectory().absolutePath() + QStringLiteral("/QuillConfiguration_") +
         now.toString(QStringLiteral("dd-MM-yyyy")) + QLatin1Char('_') +
         now.toString(QStringLiteral("hh-mm-ss")) + QStringLiteral(".dat");
}

// A missing record gives an empty value, while a record with nothing set gives None; the import
// passes over the first and reads the second as a value.
QString CExportConfigCommandExecutor::forceOptionsText() {
  const HSharedPtr options = m_risinterface->getObject(NS_SETTINGS, QStringLiteral("InstallationOptions"));
  if (!options) {
    LogError(QStringLiteral("Unable to read InstallationOptions"));
    return QString();
  }
  return TrueMembers(*options, {{"Rewrite", "REWRITE"},
                                {"Downgrade", "DOWNGRADE"},
                                {"FirmwareOnly", "FIRMWARE"},
                                {"SoftwareOnly", "SOFTWARE"}});
}

QString CExportConfigCommandExecutor::optionalComponentsText() {
  const HSharedPtr components = m_risinterface->getObject(NS_SETTINGS, QStringLiteral("OptionalComponents"));
  if (!components) {
    LogError(QStringLiteral("Unable to read OptionalComponents"));
    return QString();
  }
  return TrueMembers(*components, {{"OWL", "OWL"}, {"SNMP", "SNMP"}, {"WBEM", "WBEM"}});
}

// Without the record none of the three entries is written, yet the export goes on; the force
// options in the same case still write their keyword.
void CExportConfigCommandExecutor::appendRebootOptions(QString& fileText, QString& summary) {
  const HSharedPtr options = m_risinterface->getObject(NS_SETTINGS, QStringLiteral("RebootOptions"));
  if (!options) {
    LogError(QStringLiteral("Unable to read RebootOptions"));
    return;
  }
  // A missing member is written as the record's getter answers it.
  bool ok = false;
  ExportText text;
  text.add(QStringLiteral("ACTION"), options->getString(QStringLiteral("Action"), ok), "RebootAction");
  text.add(QStringLiteral("REBOOTMESSAGE"), options->getString(QStringLiteral("RebootMessage"), ok),
           "RebootMessage");
  text.add(QStringLiteral("REBOOTDELAY"),
           QString::number(static_cast<qint32>(options->getLongLong(QStringLiteral("DelaySeconds"), ok))),
           "RebootDelay");
  fileText += text.file;
  summary += text.summary;
}

int CExportConfigCommandExecutor::exportSystemInventory() {
  CTarnToolsSystemInventoryNS inventory;
  m_risinterface->readSystemInventory(inventory);
  inventory.removeAttribute(QStringLiteral("Type"));
  inventory.removeAttribute(QStringLiteral("@odata.type"));
  const QString json = inventory.toJson();

  const QString staging = m_risinterface->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QString directory = CGlobal::hostPath(staging);
  // The directory is expected to exist and is not made here, unlike that of a settings file named
  // by the command. The message shows the path as stored, before hostPath is applied.
  if (!QFileInfo(directory).isDir()) {
    LogError(
        QStringLiteral("Staging Directory %1 does not exists; system inventory export failed").arg(staging));
    return 1;
  }
  // The import looks for this same constant below the same StagingDirectory property, so a change
  // of place or name has to be made on both sides.
  const QString path = QDir(directory).filePath(QLatin1String(kInventoryFileName));
  if (!WriteWhole(path, json)) {
    LogError(QStringLiteral("Could not write to %1; system inventory export failed").arg(path));
    return 1;
  }
  return 0;
}
