// The esxcli output parser: the header line picks the form of the answer, the body's
// Message and Reboot Required (or the error text) pick the outcome.
#include "esxclioutputparser.h"

#include <QStringList>

#include "constants/updateresults.h"
#include "logger.h"
#include "sametext.h"

namespace {

const int kUntrustedSigner = 100;
const int kFailed = 7;

struct MessageRule {
  const char* phrase;
  int withoutReboot;  // the code when no reboot is required; the id is Success either way
};

// In this order: a message that also says the host was not changed is that.
const MessageRule kMessageRules[] = {
    {"Host is not changed", 2},
    {"Operation finished successfully", 0},
    {"update completed successfully", 0},
};

// esxcli's phrases for a host that has to reboot before it takes another install; an
// install it broke off says "It is not safe to continue. Please reboot the host
// immediately to discard the unfinished update."
const char* const kRebootFirstPhrases[] = {
    "must be rebooted before",     "reboot the host before", "pending reboot",   "reboot is required before",
    "reboot the host immediately", "not safe to continue",   "requires a reboot"};

// A dry run ("Dryrun only, host not changed.") installs nothing, whatever its Reboot
// Required says.
const char kDryRunPhrase[] = "Dryrun only";

// esxcli and localcli may also answer an error with this line first and the bracketed
// error class indented on a line below it, the message lines after the class.
const char kErrorsLine[] = "Errors:";

bool isErrorClass(const QString& header) {
  return header.startsWith(QLatin1Char('[')) && header.endsWith(QLatin1Char(']'));
}

void logOutput(const QString& output) {
  QUILL_LOG(CLogger::Info, QStringLiteral("ESXCLI console output is : %1").arg(output), 0);
}

}  // namespace

CEsxcliOutputParser::CEsxcliOutputParser() {
  m_headerTable.insert(QStringLiteral("Installation Result:"), kResult);
  m_headerTable.insert(QStringLiteral("Installation Result"), kResultNoColon);
  m_headerTable.insert(QStringLiteral("[InstallationError]"), kInstallationError);
  m_headerTable.insert(QStringLiteral("[DependencyError]"), kDependencyError);
}

void CEsxcliOutputParser::reset() {
  m_header.clear();
  m_attributes.clear();
  m_errorText.clear();
  m_parsed = false;
  m_dryRun = false;
}

int CEsxcliOutputParser::parse(const QString& output) {
  m_parsed = true;
  m_dryRun = false;
  m_resultCode = kUntrustedSigner;
  m_resultId = RESULT_UPDATE_FAILED;
  m_output = output.trimmed();
  const QStringList lines = m_output.split(QLatin1Char('\n'));
  const int headerLine = parseHeader(lines);
  parseAttributes(lines.mid(headerLine + 1));
  evaluateResult();
  return 0;
}

int CEsxcliOutputParser::getResult(int& resultCode, QString& resultId) const {
  if (!m_parsed) return 1;
  resultCode = m_resultCode;
  resultId = m_resultId;
  return 0;
}

void CEsxcliOutputParser::setResult(int resultCode, QString& resultId) {
  struct Row {
    int code;
    const QString* id;
  };
  static const Row table[] = {
      {0, &RESULT_SUCCESS},
      {1, &RESULT_SYSTEM_RESET_REQUIRED},
      {2, &RESULT_ALREADY_UP_TO_DATE},
      {3, &RESULT_ALREADY_UP_TO_DATE},
      {5, &RESULT_UPDATE_CANCELLED},
      {6, &RESULT_UPDATE_DEPENDENCY_FAILURE},
      {100, &RESULT_INTERNAL_ERROR},
  };
  m_resultCode = resultCode;
  m_resultId = RESULT_UPDATE_FAILED;
  for (const Row& row : table)
    if (row.code == resultCode) m_resultId = *row.id;
  resultId = m_resultId;
}

bool CEsxcliOutputParser::requiresRebootFirst() const {
  if (!m_parsed || !isErrorClass(m_header)) return false;
  for (const char* phrase : kRebootFirstPhrases)
    if (m_errorText.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
  return false;
}

QString CEsxcliOutputParser::failureText() const {
  if (!m_parsed) return QString();
  const bool recognised = m_headerTable.contains(m_header);
  const bool result = recognised && m_headerTable.value(m_header) <= kResultNoColon;
  if (result) {
    if (m_resultCode != kFailed) return QString();
    return QStringLiteral("%1 Message: %2").arg(m_header, m_attributes.value(QStringLiteral("Message")));
  }
  // An error class of esxcli's own, or an answer of no known form: all of it, in one line.
  return recognised || isErrorClass(m_header) ? QStringLiteral("%1 %2").arg(m_header, m_errorText)
                                              : m_output.simplified();
}

int CEsxcliOutputParser::parseHeader(const QStringList& lines) {
  int headerLine = 0;
  m_header = lines.first().simplified();
  if (m_header == QLatin1String(kErrorsLine)) {
    int next = 1;
    while (next < lines.size() && lines.at(next).simplified().isEmpty()) ++next;
    if (next < lines.size() && isErrorClass(lines.at(next).simplified())) {
      headerLine = next;
      m_header = lines.at(next).simplified();
    }
  }
  if (m_headerTable.contains(m_header)) return headerLine;
  m_resultCode = kFailed;
  m_resultId = RESULT_UPDATE_FAILED;
  QUILL_LOG(CLogger::Error,
            QStringLiteral("ESXCLI console output has an unknown header string = [%1]").arg(m_header), 0);
  logOutput(m_output);
  return headerLine;
}

void CEsxcliOutputParser::parseAttributes(const QStringList& lines) {
  if (!SameText(m_header, "Installation Result:") && !SameText(m_header, "Installation Result")) {
    m_errorText = lines.join(QLatin1Char('\n')).simplified();
    m_attributes.clear();
    return;
  }
  for (const QString& raw : lines) {
    const QString line = raw.simplified();
    QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() < 2) {
      QUILL_LOG(CLogger::Info, QStringLiteral("Ignoring line [%1]").arg(line), 0);
      continue;
    }
    const QString name = parts.takeFirst().simplified();
    m_attributes.insert(name, parts.join(QLatin1Char(':')).simplified());
  }
  m_errorText.clear();
}

void CEsxcliOutputParser::evaluateResult() {
  if (!m_headerTable.contains(m_header)) return;
  switch (m_headerTable.value(m_header)) {
    case kResult:
    case kResultNoColon:
      evaluateInstallationResult();
      return;
    case kInstallationError:
      if (m_errorText.contains(QLatin1String("Could not find a trusted signer"), Qt::CaseInsensitive)) {
        m_resultCode = kUntrustedSigner;
        m_resultId = RESULT_UPDATE_INVALID_FILE;
        return;
      }
      failUnknown(QStringLiteral("ESXCLI console output has an unknown installation error"));
      return;
    case kDependencyError:
      if (m_errorText.contains(QLatin1String("change the host acceptance level"), Qt::CaseInsensitive)) {
        m_resultCode = 6;
        m_resultId = RESULT_UPDATE_DEPENDENCY_FAILURE;
        return;
      }
      failUnknown(QStringLiteral("ESXCLI console output has an unknown dependency error"));
      return;
    default:
      return;
  }
}

void CEsxcliOutputParser::evaluateInstallationResult() {
  const QString message = m_attributes.value(QStringLiteral("Message"));
  const bool reboot = m_attributes.value(QStringLiteral("Reboot Required"))
                          .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  if (message.contains(QLatin1String(kDryRunPhrase), Qt::CaseInsensitive)) {
    m_dryRun = true;
    m_resultCode = 2;
    m_resultId = RESULT_SUCCESS;
    return;
  }
  for (const MessageRule& rule : kMessageRules) {
    if (!message.contains(QLatin1String(rule.phrase), Qt::CaseInsensitive)) continue;
    m_resultCode = reboot ? 1 : rule.withoutReboot;
    m_resultId = reboot ? RESULT_SYSTEM_RESET_REQUIRED : RESULT_SUCCESS;
    return;
  }
  failUnknown(
      QStringLiteral("ESXCLI console output Message string [%1] does not match known values").arg(message));
}

void CEsxcliOutputParser::failUnknown(const QString& reason) {
  m_resultCode = kFailed;
  m_resultId = RESULT_UPDATE_FAILED;
  QUILL_LOG(CLogger::Error, reason, 0);
  logOutput(m_output);
}
