// The command record and the set command's option rules.
#include "command.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cctype>

#include "global.h"
#include "logger.h"
#include "sametext.h"

namespace {

// Checks the rest of a command line against the rules of its verb and turns it into a command
// record. reset() prepares empty records, validateParameters() picks the rule by command id, and
// the rule cuts the rest into words, checks them and collects them through addParameter().
// buildCommandRecord() then copies the collected parameters into the record, so it must run after
// the last of them. A refused line may leave parameters collected, but its record is not built.
const char kTrueFalse[] = "Invalid options: Supported values are true or false";
const char kOutOfRange[] = "Invalid options: Value given is out of range (%1-%2)";

// Compares whole words without regard to ASCII case, so "autostage" matches AUTOSTAGE but "auto"
// does not.
bool IsOneOf(const QString& value, const QStringList& words) {
  for (const QString& word : words)
    if (CCommand::sameWord(value, word)) return true;
  return false;
}

// Every item between commas must be a word; empty items match none.
bool AllItemsOneOf(const QString& value, const QStringList& words) {
  // Keeping the empty parts is what refuses stray commas: "SNMP,,OWL" gives three items, and the
  // empty middle one matches no word. An empty value gives one empty item and is refused too.
  for (const QString& item : value.split(QLatin1Char(','), Qt::KeepEmptyParts))
    if (!IsOneOf(item, words)) return false;
  return true;
}

// A text that is no decimal number reads as 0, as the stored values always have.
bool InRange(const QString& value, qlonglong low, qlonglong high) {
  const qlonglong number = value.toLongLong();
  return number >= low && number <= high;
}

// Always answers false, so a rule can print its reason and refuse in one return statement.
bool RefuseWith(const QString& text, bool quiet) {
  CCommand::printMessage(text, quiet);
  return false;
}

// Both bounds are allowed values, and the message shows the same two numbers that were tested.
bool CheckRange(const QString& value, int low, int high, bool quiet) {
  if (InRange(value, low, high)) return true;
  return RefuseWith(QString::fromLatin1(kOutOfRange).arg(low).arg(high), quiet);
}

bool CheckTrueFalse(const QString& value, bool quiet) {
  if (IsOneOf(value, {QStringLiteral("TRUE"), QStringLiteral("FALSE")})) return true;
  return RefuseWith(QString::fromLatin1(kTrueFalse), quiet);
}

// Of fixed length, so a masked log line does not tell how long the password is.
const char kMask[] = "<********>";

// The words of a rest of the command line: cut at every single blank, so two blanks give
// an empty word and an empty rest one empty word.
QStringList Words(const QString& rest) { return rest.split(QLatin1Char(' '), Qt::KeepEmptyParts); }

// One word name[=value]. A second "=" cannot be told apart from one inside the value, and
// dropping what follows it would silently store a truncated value (a password, say), so
// such a word is refused instead.
struct Word {
  QString name;  // upper case
  QString value;
  bool hasValue = false;
  bool ambiguous = false;
};

// "MODE=AutoStage" gives the name MODE and the value AutoStage. "MODE=" has a value that is empty,
// while "MODE" has none, and callers treat the two differently. "A=b=c" gives three pieces and is
// marked ambiguous; its value then holds only "b" and must not be used. The split yields at least
// one piece even for an empty text, so pieces[0] exists.
Word SplitWord(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char('='), Qt::KeepEmptyParts);
  Word word;
  word.name = CCommand::asciiUpper(pieces[0]);
  word.hasValue = pieces.size() > 1;
  if (word.hasValue) word.value = pieces[1];
  word.ambiguous = pieces.size() > 2;
  // Logs the name alone, because the value may be a password.
  if (word.ambiguous)
    LogInfo(QStringLiteral("Parameter %1 is refused: its value holds \"=\"").arg(word.name));
  return word;
}

const QStringList& CredentialNames() {
  static const QStringList names = {QStringLiteral("MIRAUSERNAME"), QStringLiteral("MIRAPASSWORD"),
                                    QStringLiteral("MIRACERTIFICATE")};
  return names;
}

// Takes the list by value, so the shared list of credential names is only read and the caller's
// own list is extended as a copy.
QStringList WithCredentials(QStringList names) {
  names.append(CredentialNames());
  return names;
}

}  // namespace

CCommand::CCommand(CommandId commandId, const QString& verb, const QString& rest) {
  reset(commandId, verb, rest);
}

// Starts over with new records, so nothing of an earlier command line remains in them. The option
// id -1 stands for "no set option": only the set rule changes it, so parameters of the other
// commands carry the index -1. The option tables are filled for set alone, the one command that
// looks names up in them.
void CCommand::reset(CommandId commandId, const QString& verb, const QString& rest) {
  m_commandId = commandId;
  m_verb = verb;
  m_rest = rest;
  m_currentOptionId = -1;
  m_parameters = HSharedPtr(new CHIntent());
  m_commandRecord = HSharedPtr(new CHIntent());
  if (commandId == CommandId::kSet) buildParameterTable(m_publicOptions, m_internalOptions);
}

// Creates the list on first use and appends in the order of the command line. Names are not
// checked for duplicates, so an option given twice leaves two entries. The index is whatever
// m_currentOptionId holds at that moment, so the set rule must assign it before each call.
void CCommand::addParameter(const QString& name, const QString& value) {
  const QString list = QStringLiteral("parameter");
  if (m_parameters->listSize(list) <= 0) m_parameters->setHIntentList(list, HIntentList(), false);
  CHIntent parameter;
  parameter.setString(QStringLiteral("parameter_name"), name);
  parameter.setString(QStringLiteral("parameter_value"), value);
  parameter.setLongLong(QStringLiteral("parameter_index"), qlonglong(m_currentOptionId));
  m_parameters->appendToHIntentList(list, &parameter, true);
}

void CCommand::buildCommandRecord() {
  m_commandRecord->setString(QStringLiteral("command_name"), m_verb);
  m_commandRecord->setLongLong(QStringLiteral("command_index"), qlonglong(static_cast<int>(m_commandId)));
  // A copy: later parameters do not reach an already built command.
  m_commandRecord->setHIntent(QStringLiteral("parameters"), m_parameters, true);
  m_commandRecord->setClassName(QStringLiteral("command"));
}

// The keys must be upper case, because SplitWord() upper-cases the name before the lookup. A new
// public option needs an entry here and, if its values are limited, a case in
// validateOptionValue(), whose default accepts any text. The set rule looks only at the public
// table, so an internal name typed there is refused as unknown.
void CCommand::buildParameterTable(QHash<QString, int>& publicOptions, QHash<QString, int>& internalOptions) {
  publicOptions.clear();
  const std::pair<const char*, int> publicFirst[] = {
      {"POLLINGINTERVALINMINUTES", kPollingIntervalInMinutes},
      {"MODE", kMode},
      {"MIRAUSERNAME", kMiraUserName},
      {"MIRAPASSWORD", kMiraPassword},
      {"MIRACERTIFICATE", kMiraCertificate},
      {"STAGINGDIRECTORY", kStagingDirectory},
      {"FORCE", kForce},
      {"IGNOREWARNINGS", kIgnoreWarnings},
      {"OPTIONALCOMPONENTS", kOptionalComponents},
      {"ACTION", kAction},
      {"REBOOTMESSAGE", kRebootMessage},
      {"REBOOTDELAY", kRebootDelay},
      {"BASELINEURI", kBaselineUri},
      {"SAVELOGS", kSaveLogs},
      {"STAGERETRYCOUNT", kStageRetryCount},
      {"TPMBYPASSFLAG", kTpmBypassFlag},
      {"ENABLEMIRAQUEUEDUPDATES", kEnableMiraQueuedUpdates},
      {"INSTALLSTAGEOCCURREDMODE", kInstallStageOccurredMode},
      {"REBOOTALLOWED", kRebootAllowed},
  };
  const std::pair<const char*, int> internal[] = {
      {"OPERATIONREQUESTOR", kOperationRequestor},
      {"ISSELFUPDATE", kIsSelfUpdate},
      {"SELFUPDATESTATUS", kSelfUpdateStatus},
      {"QUILLCOMPNAME", kQuillCompName},
      {"DIRECTDEPLOY", kDirectDeploy},
      {"TARNORRERYPID", kTarnOrreryPid},
      {"REQUESTSTATUS", kRequestStatus},
      {"BASELINEVERSION", kBaselineVersion},
      {"VERIFY", kVerify},
  };
  for (const auto& entry : publicFirst) publicOptions.insert(QLatin1String(entry.first), entry.second);
  for (const auto& entry : internal) internalOptions.insert(QLatin1String(entry.first), entry.second);
}

// The value plays no part: for the listed ids the caller's flag is the answer, and an id without a
// case, such as kDirectDeploy, is refused whatever the flag says.
bool CCommand::acceptInternalOption(int optionId, const QString& value, bool flag, bool quiet) {
  Q_UNUSED(value);
  Q_UNUSED(quiet);
  switch (optionId) {
    case kOperationRequestor:
    case kIsSelfUpdate:
    case kSelfUpdateStatus:
    case kQuillCompName:
    case kTarnOrreryPid:
    case kRequestStatus:
    case kBaselineVersion:
    case kVerify:
      return flag;
    default:
      return false;
  }
}

// May rewrite value as well as judge it: a force list holding ALL and the words YES and NO are
// brought to one stored form. Callers must therefore store the text as it stands after the call,
// not the one they passed in.
bool CCommand::validateOptionValue(int optionId, QString& value, bool quiet) {
  switch (optionId) {
    case kPollingIntervalInMinutes:
      return CheckRange(value, 2, 1440, quiet);
    case kMode:
      if (IsOneOf(value, {QStringLiteral("AUTOSTAGE"), QStringLiteral("AUTODEPLOY"),
                          QStringLiteral("AUTODEPLOYREBOOT"), QStringLiteral("ONDEMAND")}))
        return true;
      return RefuseWith(
          QStringLiteral(
              "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot"),
          quiet);
    // Reached with an empty text for "STAGINGDIRECTORY=", which counts as having a value.
    case kStagingDirectory:
      if (!value.isEmpty()) return true;
      return RefuseWith(QStringLiteral("Invalid options: Staging directory path cannot be empty"), quiet);
    case kForce: {
      const QStringList words = {QStringLiteral("DOWNGRADE"), QStringLiteral("REWRITE"),
                                 QStringLiteral("FIRMWARE"),  QStringLiteral("SOFTWARE"),
                                 QStringLiteral("ALL"),       QStringLiteral("None")};
      if (!AllItemsOneOf(value, words))
        return RefuseWith(QStringLiteral("Invalid options: Supported values are %1, %2, %3, %4, %5 or %6")
                              .arg(words[0], words[1], words[2], words[3], words[4], words[5]),
                          quiet);
      // The arguments are swapped on purpose: ALL is looked for among the items typed.
      // "firmware,all" is thus stored as "ALL", while "downgrade,firmware" is kept as typed. This
      // comes after the check of each item, so ALL cannot hide an unknown word.
      if (IsOneOf(QStringLiteral("ALL"), value.split(QLatin1Char(',')))) value = QStringLiteral("ALL");
      return true;
    }
    case kIgnoreWarnings:
    case kSaveLogs:
    case kTpmBypassFlag:
    case kEnableMiraQueuedUpdates:
      return CheckTrueFalse(value, quiet);
    case kOptionalComponents: {
      const QStringList words = {QStringLiteral("SNMP"), QStringLiteral("OWL"), QStringLiteral("WBEM"),
                                 QStringLiteral("None")};
      if (AllItemsOneOf(value, words)) return true;
      return RefuseWith(QStringLiteral("Invalid options: Supported values are %1, %2, %3, or %4")
                            .arg(words[0], words[1], words[2], words[3]),
                        quiet);
    }
    // Accepts yes and no besides the three words the message names, and leaves the word as typed.
    case kAction:
      if (IsOneOf(value, {QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("IFNEEDED"),
                          QStringLiteral("ALWAYS"), QStringLiteral("NEVER")}))
        return true;
      return RefuseWith(
          QStringLiteral("Invalid options: Supported values for rebootaction are Always, Never or IfNeeded"),
          quiet);
    case kRebootMessage:
      // The length counts UTF-16 units, so a character outside the basic plane counts as two. An
      // empty message passes.
      if (value.length() <= 256) return true;
      return RefuseWith(
          QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is %1 characters")
              .arg(256),
          quiet);
    case kRebootDelay:
      return CheckRange(value, 60, 3600, quiet);
    case kBaselineUri: {
      if (sameWord(value, QStringLiteral("None"))) return true;
      // The upper-case copy serves the comparison only; value keeps its case, since the path part
      // of a URI may depend on it. The text must end in .iso, so a query after the file name is
      // refused.
      const QString upper = asciiUpper(value);
      const bool scheme =
          upper.startsWith(QLatin1String("HTTP://")) || upper.startsWith(QLatin1String("HTTPS://"));
      if (scheme && upper.endsWith(QLatin1String(".ISO"))) return true;
      return RefuseWith(
          QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso"),
          quiet);
    }
    case kStageRetryCount:
      return CheckRange(value, 0, 10, quiet);
    case kInstallStageOccurredMode:
      // Refused without a text of its own.
      return value.isEmpty() ||
             IsOneOf(value, {QStringLiteral("DeployedInAutoMode"), QStringLiteral("DeployedInOnDemandMode"),
                             QStringLiteral("StagedInAutoMode"), QStringLiteral("StagedInOnDemandMode"),
                             QStringLiteral("StagedInOnDemandMiraQueuedMode"),
                             QStringLiteral("StagedInAutoMiraQueuedMode"),
                             QStringLiteral("DeployedInOnDemandMiraQueuedMode"),
                             QStringLiteral("DeployedInAutoMiraQueuedMode"), QStringLiteral("None")});
    case kRebootAllowed:
      // "yes" becomes "True" and "no" becomes "False", so the stored text is a truth word either
      // way. A typed true or false passes below and keeps its case.
      if (sameWord(value, QStringLiteral("YES"))) {
        value = QStringLiteral("True");
        return true;
      }
      if (sameWord(value, QStringLiteral("NO"))) {
        value = QStringLiteral("False");
        return true;
      }
      return CheckTrueFalse(value, quiet);
    // Options without a rule, such as the user name, password and certificate, are accepted with
    // any text, even an empty one.
    default:
      return true;
  }
}

// quiet silences the console only; the log gets the text in both cases, so no secret may be part
// of it.
void CCommand::printMessage(const QString& text, bool quiet) {
  if (!quiet) CGlobal::printToConsole(text, true);
  QUILL_LOG(CLogger::Info, text, 0);
}

// Each rule builds the command record just before it answers true, so a caller may use the record
// only after true. A new command id needs a case here, as the default refuses it.
bool CCommand::validateParameters() {
  switch (m_commandId) {
    case CommandId::kHelp:
    case CommandId::kDeregister:
    case CommandId::kIsSelfUpdate:
    case CommandId::kImportConfigFromSheaf:
    case CommandId::kClearMiraCreds:
    case CommandId::kClearCertificate:
      return validateNoParameters();
    case CommandId::kStatus:
      return validateParametersStatusCommand();
    case CommandId::kStage:
      return validateKeyList(WithCredentials({QStringLiteral("simulate")}));
    case CommandId::kDeploy:
      return validateKeyList(
          WithCredentials({QStringLiteral("simulate"), QStringLiteral("offlinehighsecurity"),
                           QStringLiteral("noautoverify")}));
    case CommandId::kDeployReboot:
      return validateKeyList(WithCredentials({QStringLiteral("noautoverify")}));
    case CommandId::kSet:
      return validateParametersSetCommand();
    case CommandId::kImportConfig:
    case CommandId::kAddCertificate:
      return validateParametersFileCommand();
    case CommandId::kExportConfig:
      return validateParametersExportConfigCommand();
    case CommandId::kClearStaging:  // the controller login only, never the certificate
      return validateKeyList({QStringLiteral("MIRAUSERNAME"), QStringLiteral("MIRAPASSWORD")});
    case CommandId::kActivate:
    case CommandId::kVerify:
      return validateKeyList(WithCredentials({QStringLiteral("force")}));
    case CommandId::kVersion:
      return validateParametersVersionCommand();
    case CommandId::kDeployFinish:
      return validateParametersInstallFinishCommand();
    case CommandId::kConfigure:
      return validateParametersConfigureCommand();
    case CommandId::kImportKeys:
      return validateParametersImportKeysCommand();
    case CommandId::kMiraQueuedUpdate:
      return validateParametersMiraQueuedUpdateCommand();
    default:  // REGISTER, STOP, START and the ids no verb reaches
      return false;
  }
}

bool CCommand::validateNoParameters() {
  // Even a single blank makes the rest non-empty and is refused.
  if (!m_rest.isEmpty()) return false;
  buildCommandRecord();
  return true;
}

// Checks names only: a value is neither required nor judged. "simulate MIRAUSERNAME=ann" gives
// SIMULATE with an empty value and MIRAUSERNAME with "ann". Two blanks in a row give an empty
// word, which matches no name and refuses the line.
bool CCommand::validateKeyList(const QStringList& acceptedNames) {
  // Needed before the loop, because an empty rest would be cut into one empty word and refused,
  // although the names are all optional.
  if (m_rest.isEmpty()) return validateNoParameters();
  bool refused = false;
  for (const QString& text : Words(m_rest)) {
    const Word word = SplitWord(text);
    if (word.ambiguous || !IsOneOf(word.name, acceptedNames)) {
      // The loop goes on after a bad word, so that SplitWord() still logs later words it finds
      // ambiguous; the refusal follows after the loop.
      refused = true;
      continue;
    }
    addParameter(word.name, word.value);
  }
  if (refused) return false;
  buildCommandRecord();
  return true;
}

bool CCommand::validateParametersStatusCommand() {
  LogInfo(QStringLiteral("Inside the validate parameter check for status"));
  return validateKeyList(WithCredentials({QStringLiteral("serversettings")}));
}

// Needs at least one option, since an empty rest gives one empty word that is in no table. For
// "MODE=AutoStage STAGERETRYCOUNT=11" the first word is collected, the second prints the range
// 0-10 and ends the check with false, so no record is built although MODE was already added.
bool CCommand::validateParametersSetCommand() {
  bool refused = false;
  for (const QString& text : Words(m_rest)) {
    const Word word = SplitWord(text);
    if (!m_publicOptions.contains(word.name)) {
      // An unknown name refuses the line only after the loop, so a bad value further on still gets
      // its message.
      refused = true;
      continue;
    }
    if (!word.hasValue) return false;
    if (word.ambiguous) {
      // Names the option but not its value, which could be a password.
      printMessage(QStringLiteral("Invalid options: The value of %1 cannot hold \"=\"").arg(word.name),
                   false);
      return false;
    }
    m_currentOptionId = m_publicOptions.value(word.name);
    // A copy that validateOptionValue() may rewrite; the line below the check stores this one, not
    // word.value.
    QString value = word.value;
    if (!validateOptionValue(m_currentOptionId, value, false)) return false;
    addParameter(word.name, value.trimmed());
  }
  if (refused) return false;
  buildCommandRecord();
  return true;
}

// The whole rest is one path and is not cut into words, so a path with blanks works here.
bool CCommand::validateParametersFileCommand() {
  // A settings file is named as the host sees it, so an exported one imports back.
  const QString path = m_commandId == CommandId::kImportConfig ? CGlobal::hostPath(m_rest) : m_rest;
  // The check uses the same path that is stored, so the command later opens the file that was
  // tested.
  if (m_rest.isEmpty() || !fileExists(path)) return false;
  addParameter(QStringLiteral("FILENAME"), path);
  buildCommandRecord();
  return true;
}

// Accepts whatever the rest holds, an empty one included, so problems with the path show only when
// the command runs.
bool CCommand::validateParametersExportConfigCommand() {
  // Nothing is made while the line is parsed: the command makes a missing directory when
  // it runs, and a command that never runs leaves nothing behind.
  addParameter(QStringLiteral("FILENAME"), CGlobal::hostPath(m_rest));
  buildCommandRecord();
  return true;
}

// An empty rest gives one empty word, which falls to the last branch and is refused, so at least
// one known word is needed.
bool CCommand::validateParametersConfigureCommand() {
  for (const QString& text : Words(m_rest)) {
    const Word word = SplitWord(text);
    if (word.ambiguous) return false;
    if (word.name == QLatin1String("OPTIONS")) {
      // Looks for either word anywhere in the value, so "bios,localstorage" passes as one text.
      // The value is stored whole, and whoever reads it has to take it apart.
      if (!word.hasValue || !(holdsWord(word.value, QStringLiteral("BIOS")) ||
                              holdsWord(word.value, QStringLiteral("LOCALSTORAGE"))))
        return false;
      addParameter(word.name, word.value.trimmed());
    } else if (word.name == QLatin1String("SERVERSETTINGS") || word.name == QLatin1String("STAGE")) {
      // These two are plain switches: a value typed with them is dropped.
      addParameter(word.name, QString());
    } else {
      return false;
    }
  }
  buildCommandRecord();
  return true;
}

// "DIR=keys" is stored under the name IMPORTKEYS with the value "keys", so readers must not look
// for DIR. The path has to exist already, and it cannot hold a blank, because the words are cut
// there.
bool CCommand::validateParametersImportKeysCommand() {
  for (const QString& text : Words(m_rest)) {
    const Word word = SplitWord(text);
    if (word.ambiguous || !word.hasValue || word.name != QLatin1String("DIR") || !fileExists(word.value))
      return false;
    addParameter(QStringLiteral("IMPORTKEYS"), word.value);
  }
  buildCommandRecord();
  return true;
}

bool CCommand::validateParametersVersionCommand() {
  if (m_rest.isEmpty()) return validateNoParameters();
  if (!sameWord(m_rest, QStringLiteral("short"))) return false;
  // Stored as typed, unlike the names from SplitWord(): "Short" stays "Short".
  addParameter(m_rest, QString());
  buildCommandRecord();
  return true;
}

bool CCommand::validateParametersInstallFinishCommand() {
  return validateReturnCode("validateParametersInstallFinishCommand");
}

bool CCommand::validateParametersMiraQueuedUpdateCommand() {
  return validateReturnCode("validateParametersMiraQueuedUpdateCommand");
}

// Only the last word decides: a return code written last passes whatever stands before it.
bool CCommand::validateReturnCode(const char* ruleName) {
  // Masked before it is logged, since the rest may carry the controller password among its words.
  LogInfo(
      QStringLiteral("Inside %1 rest of the command %2").arg(QLatin1String(ruleName), maskSecrets(m_rest)));
  bool verdict = false;
  for (const QString& text : Words(m_rest)) {
    const Word word = SplitWord(text);
    LogInfo(QStringLiteral("Parameter name %1").arg(word.name));
    if (word.name == QLatin1String("QUILLRETURNCODE")) {
      // A return code without a value, or with a second "=", ends the check at once, whatever
      // follows it.
      if (!word.hasValue || word.ambiguous) return false;
      LogInfo(QStringLiteral("Parameter value %1").arg(word.value));
      addParameter(word.name, word.value.trimmed());
      verdict = true;
    } else {
      // True only for the one empty word of an empty rest, which builds the record itself.
      verdict = validateNoParameters();
    }
  }
  // Built after the loop so that the copy holds every return code collected. "FOO
  // QUILLRETURNCODE=3" gets here with true and one parameter, while "QUILLRETURNCODE=3 FOO" ends
  // with false. For an empty rest this only sets the same fields again.
  if (verdict) buildCommandRecord();
  return verdict;
}

// True for directories as well as files, which the import of keys relies on for its DIR value.
bool CCommand::fileExists(const QString& path) { return QFileInfo::exists(path); }

// Works on a copy for the log; the command itself keeps the real text. "-MIRAPASSWORD=ab cd
// MODE=x" becomes the name with the mask, a second mask for "cd", and "MODE=x" unchanged. Empty
// words are kept, so the blanks come out as they were.
QString CCommand::maskSecrets(const QString& text) {
  QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
  // Words after the password that hold no "=" are masked too: a password with a blank
  // reaches here cut into words.
  bool inPassword = false;
  for (QString& word : words) {
    // The first "=" ends the name, so a password that holds further ones is masked up to the end
    // of its word.
    const int equals = word.indexOf(QLatin1Char('='));
    if (equals < 0) {
      if (inPassword && !word.isEmpty()) word = QLatin1String(kMask);
      continue;
    }
    QString name = word.left(equals);
    while (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    // Set again at each word with "=", so the next option ends the masking of loose words.
    inPassword = SameText(name, "MIRAPASSWORD");
    if (inPassword) word = word.left(equals + 1) + QLatin1String(kMask);
  }
  return words.join(QLatin1Char(' '));
}

// Changes a to z only, whatever the locale, and keeps the length: 'm' (109) becomes 'M' (77). A
// full Unicode conversion could lengthen the text, as it does for the German sharp s. Writing
// through the loop detaches the copy, so the argument stays as it was.
QString CCommand::asciiUpper(const QString& text) {
  QString upper = text;
  for (QChar& c : upper)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - ('a' - 'A'));
  return upper;
}

QString CCommand::asciiTrimmed(const QString& text) {
  // The test against 128 must come first, because std::isspace is undefined for values beyond an
  // unsigned char. Blanks outside ASCII, such as the no-break space, are therefore kept.
  const auto blank = [](QChar c) { return c.unicode() < 128 && std::isspace(c.unicode()); };
  int start = 0;
  int end = text.size();
  while (start < end && blank(text.at(start))) ++start;
  while (end > start && blank(text.at(end - 1))) --end;
  // For a text of blanks only, start has reached end and the result is empty.
  return text.mid(start, end - start);
}

bool CCommand::sameWord(const QString& text, const QString& word) {
  // Comparing the sizes first spares the two copies for most words, and is sound because
  // asciiUpper() keeps the length.
  return text.size() == word.size() && asciiUpper(text) == asciiUpper(word);
}

// A search within the text, not a comparison of words: "mybios" holds BIOS. An empty word is found
// in every text.
bool CCommand::holdsWord(const QString& text, const QString& word) {
  return asciiUpper(text).contains(asciiUpper(word));
}
