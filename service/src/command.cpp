// The command record and the set command's option rules.
#include "command.h"

#include <QStringList>

#include "global.h"
#include "logger.h"

namespace {

const char kTrueFalse[] = "Invalid options: Supported values are true or false";
// CheckRange fills in the bounds, low first; for the polling interval the text ends in "(2-1440)".
const char kOutOfRange[] = "Invalid options: Value given is out of range (%1-%2)";

// Compares whole words without regard to case and does not trim, so a word with a space around it
// does not match.
bool IsOneOf(const QString& value, const QStringList& words) {
  for (const QString& word : words)
    if (value.compare(word, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Every item between commas must be a word; empty items match none.
bool AllItemsOneOf(const QString& value, const QStringList& words) {
  // Keeping the empty parts makes "ALL," fail on its empty second item. An empty value yields one
  // empty item and fails as well.
  for (const QString& item : value.split(QLatin1Char(','), Qt::KeepEmptyParts))
    if (!IsOneOf(item, words)) return false;
  return true;
}

// A text that is no decimal number reads as 0, as the stored values always have.
bool InRange(const QString& value, qlonglong low, qlonglong high) {
  // Because such a text counts as 0, it fails ranges that start above zero, such as 60 to 3600,
  // but passes 0 to 10.
  const qlonglong number = value.toLongLong();
  return number >= low && number <= high;
}

// Always false, so a validator can report and refuse in a single return statement.
bool RefuseWith(const QString& text, bool quiet) {
  CCommand::printMessage(text, quiet);
  return false;
}

bool CheckRange(const QString& value, int low, int high, bool quiet) {
  if (InRange(value, low, high)) return true;
  return RefuseWith(QString::fromLatin1(kOutOfRange).arg(low).arg(high), quiet);
}

bool CheckTrueFalse(const QString& value, bool quiet) {
  if (IsOneOf(value, {QStringLiteral("TRUE"), QStringLiteral("FALSE")})) return true;
  return RefuseWith(QString::fromLatin1(kTrueFalse), quiet);
}

}  // namespace

CCommand::CCommand(int commandId, const QString& verb, const QString& rest) { reset(commandId, verb, rest); }

// Puts the object back to its starting state for a new command. Both records are replaced by new
// ones, not emptied. The option tables are built only for the set command; for others they keep
// what they held.
void CCommand::reset(int commandId, const QString& verb, const QString& rest) {
  m_commandId = commandId;
  m_verb = verb;
  m_rest = rest;
  // No option chosen yet. Parameters added before one is chosen carry -1 as their index.
  m_currentOptionId = -1;
  m_parameters = HSharedPtr(new CHIntent());
  m_commandRecord = HSharedPtr(new CHIntent());
  if (commandId == kSetCommandId) buildParameterTable(m_publicOptions, m_internalOptions);
}

// Appends one name and value under the current option id, so that id must be set before the call.
void CCommand::addParameter(const QString& name, const QString& value) {
  const QString list = QStringLiteral("parameter");
  // Creates the list on first use; the test covers a missing list as well as an empty one.
  if (m_parameters->listSize(list) <= 0) m_parameters->setHIntentList(list, HIntentList(), false);
  CHIntent parameter;
  parameter.setString(QStringLiteral("parameter_name"), name);
  parameter.setString(QStringLiteral("parameter_value"), value);
  parameter.setLongLong(QStringLiteral("parameter_index"), qlonglong(m_currentOptionId));
  m_parameters->appendToHIntentList(list, &parameter, true);
}

// Call this after the last addParameter. A parameter added later appears only once the record is
// built again.
void CCommand::buildCommandRecord() {
  m_commandRecord->setString(QStringLiteral("command_name"), m_verb);
  m_commandRecord->setLongLong(QStringLiteral("command_index"), qlonglong(m_commandId));
  // A copy: later parameters do not reach an already built command.
  m_commandRecord->setHIntent(QStringLiteral("parameters"), m_parameters, true);
  m_commandRecord->setClassName(QStringLiteral("command"));
}

// Maps option names to ids. The names are stored in upper case and the hash compares exactly, so a
// lookup must use upper case too.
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
  // The internal table is not cleared first, but insert replaces an existing key, so building it
  // repeatedly adds no duplicates.
  for (const auto& entry : internal) internalOptions.insert(QLatin1String(entry.first), entry.second);
}

// For the listed ids the caller's flag alone decides; the value is not examined. An id not listed
// is refused even with the flag set.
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

// Checks one option's value and may rewrite it to its stored form, so the caller must use value as
// it stands after the call. A refusal reports its reason through printMessage, except where noted.
bool CCommand::validateOptionValue(int optionId, QString& value, bool quiet) {
  switch (optionId) {
    case kPollingIntervalInMinutes:
      // Both bounds are allowed: from two minutes to 1440, a full day.
      return CheckRange(value, 2, 1440, quiet);
    case kMode:
      if (IsOneOf(value, {QStringLiteral("AUTOSTAGE"), QStringLiteral("AUTODEPLOY"),
                          QStringLiteral("AUTODEPLOYREBOOT"), QStringLiteral("ONDEMAND")}))
        return true;
      return RefuseWith(
          QStringLiteral("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot"),
          quiet);
    case kStagingDirectory:
      // Only emptiness is tested, not whether the directory exists.
      if (!value.isEmpty()) return true;
      return RefuseWith(QStringLiteral("Invalid options: Staging directory path cannot be empty"), quiet);
    case kForce: {
      const QStringList words = {QStringLiteral("DOWNGRADE"), QStringLiteral("REWRITE"), QStringLiteral("FIRMWARE"),
                                 QStringLiteral("SOFTWARE"),  QStringLiteral("ALL"),     QStringLiteral("None")};
      if (!AllItemsOneOf(value, words))
        return RefuseWith(QStringLiteral("Invalid options: Supported values are %1, %2, %3, %4, %5 or %6")
                              .arg(words[0], words[1], words[2], words[3], words[4], words[5]),
                          quiet);
      // The arguments are turned round on purpose of the search: it looks for "ALL" among the
      // given items. "FIRMWARE,all" therefore becomes "ALL", as the single word already covers the
      // rest.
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
    case kAction:
      // "yes" and "no" are accepted besides the three words the message names, and the value is
      // kept as typed.
      if (IsOneOf(value, {QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("IFNEEDED"),
                          QStringLiteral("ALWAYS"), QStringLiteral("NEVER")}))
        return true;
      return RefuseWith(QStringLiteral("Invalid options: Supported values for rebootaction are Always, Never or IfNeeded"),
                        quiet);
    case kRebootMessage:
      // QString counts UTF-16 units, so a character outside the basic plane uses two of the 256.
      if (value.length() <= 256) return true;
      return RefuseWith(
          QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is %1 characters").arg(256), quiet);
    case kRebootDelay:
      return CheckRange(value, 60, 3600, quiet);
    case kBaselineUri: {
      // "None" passes without the address checks.
      if (value.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0) return true;
      const bool scheme = value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                          value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
      // Both ends must fit: an address with a query after ".iso" is refused. Nothing is fetched to
      // test it.
      if (scheme && value.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive)) return true;
      return RefuseWith(QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso"),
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
    // "yes" and "no" are turned into "True" and "False"; a value already true or false passes with
    // its case unchanged.
    case kRebootAllowed:
      if (value.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0) {
        value = QStringLiteral("True");
        return true;
      }
      if (value.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0) {
        value = QStringLiteral("False");
        return true;
      }
      return CheckTrueFalse(value, quiet);
    // Options without a rule of their own, such as the user name, the password, the certificate
    // and the internal ones, are accepted with any value.
    default:
      return true;
  }
}

// The quiet flag silences only the console; the text goes to the log either way.
void CCommand::printMessage(const QString& text, bool quiet) {
  if (!quiet) CGlobal::printToConsole(text, true);
  QUILL_LOG(CLogger::Info, text, 0);
}
