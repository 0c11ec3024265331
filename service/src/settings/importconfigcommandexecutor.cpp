// The import-config command: its deploy-state gate, the settings-file reader, the hand
// over to the set executor and the write-back of the exported system inventory.
#include "importconfigcommandexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include "command.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "exportconfigcommandexecutor.h"
#include "global.h"
#include "logger.h"
#include "risinterface.h"
#include "tarntoolssysteminventoryns.h"

namespace {

// Brings a settings file back into the product and, on a self update or when asked, the exported
// system inventory as well. The execute method passes the deploy-state gate, has the file parsed
// into one record per pair of keyword and value, and gives the whole list to the set executor to
// apply. Parsing refuses the file at the first bad line, so a refused file applies nothing. The
// inventory follows on a path of its own and does not change the command's result.
constexpr int kUtf8Mib = 106;

// Far more than any entry needs, and a bound on what one line may hold in memory.
constexpr qint64 kLongestLineBytes = 1024 * 1024;

// One line as read, its line end included: the reason to refuse it, or empty with the
// text in line. A NUL would cut a value short and a byte that is no UTF-8 would be
// stored as a replacement character: neither is the value the file holds.
QString DecodeLine(QByteArray raw, bool atEnd, QString& line) {
  // A read that stopped at its size limit has no line end and is not at the end of the file; only
  // the last line may lack its break.
  const bool whole = raw.endsWith('\n') || atEnd;
  if (raw.endsWith('\n')) raw.chop(1);
  // The line feed is already off, but a carriage return before it still counts: 1048576 bytes
  // pass, one more is refused.
  if (!whole || raw.size() > kLongestLineBytes)
    return QStringLiteral("is longer than %1 bytes").arg(kLongestLineBytes);
  if (raw.contains('\0')) return QStringLiteral("holds a NUL byte");
  QTextCodec::ConverterState state;
  line = QTextCodec::codecForMib(kUtf8Mib)->toUnicode(raw.constData(), raw.size(), &state);
  // Bad bytes show in the first count; a character cut off at the end of the line shows in the
  // second, because the codec is still waiting for its remaining bytes.
  if (state.invalidChars > 0 || state.remainingChars > 0) return QStringLiteral("is not valid UTF-8");
  return QString();
}

// Gets the line already trimmed, so indented comments count too. A skipped line does not disturb a
// keyword that is waiting for its value.
bool IsComment(const QString& line) {
  return line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//"));
}

}  // namespace

CImportConfigCommandExecutor::CImportConfigCommandExecutor(bool runByService, bool silent,
                                                           CRISInterface* risInterface,
                                                           const QList<HSharedPtr>& parameters,
                                                           const QSharedPointer<CCommandExecutor>& setStep,
                                                           bool importEverything, bool kestrelMode)
    : CCommandExecutor(runByService, silent, risInterface),
      m_ris(risInterface),
      m_parameters(parameters),
      m_setExecutor(setStep),
      m_importEverything(importEverything),
      m_kestrelMode(kestrelMode) {
  // Fills the two keyword tables before any file is read; with both empty, readSettingsFile would
  // refuse each keyword as invalid.
  CCommand::buildParameterTable(m_userOptions, m_internalOptions);
}

CImportConfigCommandExecutor::~CImportConfigCommandExecutor() = default;

// Three ways lead to a yes: a self update that is staged, scheduled or installing, one of the
// deploy states in the second list, or Offline operation outside kestrel mode. Staged without a
// self update is thus refused, unless OperationMode reads Offline, in whatever case, and kestrel
// mode is off.
bool CImportConfigCommandExecutor::isCommandAllowed() {
  const QString state = m_ris->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  const bool selfUpdate = m_ris->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  if (selfUpdate &&
      IsAnyDeployState(state, {DeployState::kStaged, DeployState::kScheduled, DeployState::kInstalling}))
    return true;
  if (IsAnyDeployState(state, {DeployState::kIdle, DeployState::kPending, DeployState::kStageFailed,
                               DeployState::kInstallFailed, DeployState::kActivated,
                               DeployState::kActivateFailed, DeployState::kInstalledPendingReboot}))
    return true;
  if (!m_kestrelMode && m_ris->getString(NS_SETTINGS, QStringLiteral("OperationMode"))
                                .compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0)
    return true;
  displayMessage(
      QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed").arg(state), true,
      true, 0, 0);
  return false;
}

int CImportConfigCommandExecutor::execute() {
  if (!isCommandAllowed()) return 1;
  displayMessage(QStringLiteral("Importing configuration settings"), true, true, 0, 0);

  QString fileName;
  if (!m_parameters.isEmpty() && m_parameters.first()) {
    bool ok = false;
    if (m_parameters.first()->getString(QStringLiteral("parameter_name"), ok) == QLatin1String("FILENAME"))
      fileName = m_parameters.first()->getString(QStringLiteral("parameter_value"), ok);
  }

  const int result = applySettingsFile(
      *this, fileName,
      [this, &fileName](QList<HSharedPtr>& records) { return parseConfigFile(fileName, records); },
      *m_setExecutor);

  // The flag is read only now, after the set step, so a value changed by that step counts. A
  // failed settings import does not hold the inventory back.
  if (m_importEverything || m_ris->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"))) importSystemInventory();
  return result;
}

// Reader and set step come from the caller; this method fixes their order and the messages.
// Without a file nothing is parsed, and without a full parse nothing is set. The set step's result
// is passed on unchanged, and any value but 0 is reported as a failure.
int CImportConfigCommandExecutor::applySettingsFile(CCommandExecutor& importer, const QString& fileName,
                                                    const std::function<bool(QList<HSharedPtr>&)>& parse,
                                                    CCommandExecutor& setStep) {
  QList<HSharedPtr> records;
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
    importer.displayMessage(QStringLiteral("Config file %1 does not exist in SHEAF").arg(fileName), true,
                            true, 1, 0);
    return 1;
  }
  if (!parse(records)) {
    // Nothing has been applied: the set step runs only on a file read whole.
    importer.displayMessage(QStringLiteral("Error while reading config file %1").arg(fileName), true, true, 1,
                            0);
    return 1;
  }
  setStep.setParameterList(records);
  const int result = setStep.execute();
  if (result == 0)
    importer.displayMessage(
        QStringLiteral("Configuration settings imported successfully and will take effect during "
                       "stage/deploy operation"),
        true, true, 0, 0);
  else
    importer.displayMessage(QStringLiteral("Failed to import configuration settings"), true, true, 1, 0);
  return result;
}

bool CImportConfigCommandExecutor::parseConfigFile(const QString& fileName, QList<HSharedPtr>& records) {
  return readSettingsFile(fileName, m_userOptions, m_internalOptions, m_silent, records);
}

// Works with two states: expectKeyword tells whether the next line that counts must be a keyword.
// The keyword SAVELOGS followed by true yields one record with name, index and value; a further
// line false is refused, since the value has been taken. After a false return records may hold the
// entries read so far and must not be applied.
bool CImportConfigCommandExecutor::readSettingsFile(const QString& fileName,
                                                    const QHash<QString, int>& userOptions,
                                                    const QHash<QString, int>& internalOptions, bool quiet,
                                                    QList<HSharedPtr>& records) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    LogInfo(QStringLiteral("File read operation failed"));
    return false;
  }
  records.clear();
  int optionId = -1;
  HSharedPtr current;
  bool expectKeyword = true;
  QByteArray raw;
  int lineNumber = 0;
  // Line by line, each line whole: a piece of a line read as a line of its own could
  // turn the end of a comment into an entry.
  while (!(raw = file.readLine(kLongestLineBytes + 2)).isEmpty()) {
    ++lineNumber;
    QString line;
    const QString refusal = DecodeLine(raw, file.atEnd(), line);
    if (!refusal.isEmpty()) {
      LogInfo(QStringLiteral("Line %1 of the config file %2").arg(lineNumber).arg(refusal));
      return false;
    }
    line = CCommand::asciiTrimmed(line);
    if (IsComment(line)) continue;
    if (line.startsWith(QLatin1String("[<")) && line.endsWith(QLatin1String(">]"))) {
      const QString keyword = CCommand::asciiUpper(CCommand::asciiTrimmed(
          CGlobal::textWithoutEnclosed(line, QStringLiteral("[<"), QStringLiteral(">]"))));
      if (keyword.isEmpty()) {
        LogInfo(QStringLiteral("Parameter name is an empty string; config file incorrect"));
        return false;
      }
      // A keyword found in both tables gets the index of the user options.
      if (userOptions.contains(keyword)) {
        optionId = userOptions.value(keyword);
      } else if (internalOptions.contains(keyword)) {
        optionId = internalOptions.value(keyword);
      } else {
        LogInfo(QStringLiteral("Parameter name %1 is invalid").arg(keyword));
        return false;
      }
      // A keyword that never got its value is dropped.
      current.reset(new CHIntent);
      current->setString(QStringLiteral("parameter_name"), keyword);
      current->setLongLong(QStringLiteral("parameter_index"), qlonglong(optionId));
      expectKeyword = false;
      continue;
    }
    if (expectKeyword) {
      LogInfo(QStringLiteral("Parameter followed by multiple values"));
      return false;
    }
    // The check gets a copy, so the record stores the trimmed line of the file even if the check
    // rewrites its argument.
    QString checked = line;
    if (optionId == -1 || !CCommand::validateOptionValue(optionId, checked, quiet)) {
      bool ok = false;
      LogInfo(QStringLiteral("Parameter value %1 for parameter %2 is invalid")
                  .arg(line, current->getString(QStringLiteral("parameter_name"), ok)));
      return false;
    }
    current->setString(QStringLiteral("parameter_value"), line);
    records.append(current);
    current.reset();
    expectKeyword = true;
  }
  // A file that is empty or holds only comments ends here too and counts as read, with no records;
  // so does one whose last keyword has no value.
  return true;
}

// The inventory is filled in the last step only, so each return of 1 leaves it as it came.
int CImportConfigCommandExecutor::readExportedSystemInventory(CHIntent& inventory) {
  const QString staging = m_ris->getString(NS_ROOT, QStringLiteral("StagingDirectory"));
  const QString path =
      staging + QLatin1Char('/') + QLatin1String(CExportConfigCommandExecutor::kInventoryFileName);
  const QString hostFile = CGlobal::hostPath(path);
  if (!QFileInfo(hostFile).isFile()) {
    LogError(QStringLiteral("File %1 does not exists").arg(path));
    return 1;
  }
  QString text;
  if (!CGlobal::readTextFile(text, hostFile)) {
    LogError(QStringLiteral("Failed to read from %1").arg(path));
    return 1;
  }
  const HSharedPtr record = CHIntent::fromJson(text);
  if (!record) {
    LogError(QStringLiteral("Failed to create JSON out of %1").arg(path));
    return 1;
  }
  // The exporter has already dropped the first two; removing all four here also covers a file that
  // still carries them.
  for (const char* name : {"Type", "@odata.type", "@odata.id", "@odata.context"})
    record->removeAttribute(QLatin1String(name));
  inventory.deepCopy(*record);
  return 0;
}

void CImportConfigCommandExecutor::importSystemInventory() {
  LogInfo(QStringLiteral("Importing system inventory content"));
  CTarnToolsSystemInventoryNS inventory;
  // The put depends on the read through the short circuit: without it, a missing or unreadable
  // file would send an empty inventory. The outcome is only logged, as the method returns nothing.
  if (readExportedSystemInventory(inventory) == 0 && m_ris->putSystemInventory(CHIntent(inventory)) == 0)
    LogInfo(QStringLiteral("Successfully imported system inventory name space content"));
  else
    LogError(QStringLiteral("Failed to import system inventory name space content"));
}
