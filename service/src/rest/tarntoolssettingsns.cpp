// The product's Settings name space record and the check of what the rest of the
// program reads from it.
#include "tarntoolssettingsns.h"

#include <QStringList>

#include "command.h"
#include "constants/deploystates.h"
#include "global.h"
#include "logger.h"
#include "sametext.h"

namespace {

// Checks the settings record property by property and gives one answer for all of them. validate()
// hands the record and a property name to CheckText, which reads the text, applies the caller's
// accept rule and logs one line on refusal; CheckBaseline and CheckRebootOptions build on it. Each
// later helper call stands to the left of "&& valid", so it still runs after an earlier fault and
// the log shows the later faults too. Swapping the operands would skip those checks.
bool IsOneOf(const QString& value, const QStringList& words) {
  for (const QString& word : words)
    if (SameText(value, word)) return true;
  return false;
}

// A text property: missing or refused each cost one line and a false answer.
template <typename Accept>
bool CheckText(const CHIntent& record, const char* name, const char* missing, const char* invalid,
               Accept accept) {
  bool ok = false;
  QString value = record.getString(QLatin1String(name), ok);
  if (!ok) {
    LogInfo(QLatin1String(missing));
    return false;
  }
  // The text for the log starts as a copy of the value, so an accept rule can rewrite what is
  // logged without changing what it tests.
  QString shown = value;
  if (accept(value, shown)) return true;
  LogInfo(QString::fromLatin1(invalid).arg(shown));
  return false;
}

// A baseline location may carry credentials: the logged value is masked.
bool CheckBaseline(const CHIntent& record, const char* name, const char* missing, const char* invalid) {
  // Masking is needed only on refusal, because CheckText logs nothing for an accepted value. The
  // rule changes shown alone; value still holds the unmasked location and must stay out of the
  // log.
  return CheckText(record, name, missing, invalid, [](QString& value, QString& shown) {
    if (CCommand::validateOptionValue(CCommand::kBaselineUri, value, false)) return true;
    CGlobal::maskUriCredentials(shown);
    return false;
  });
}

bool CheckRebootOptions(const CHIntent& record) {
  bool ok = false;
  const HSharedPtr options = record.getHIntent(QStringLiteral("RebootOptions"), ok);
  // The nested record may be absent or null. Without it the other options cannot be read, so this
  // fault ends the check at once.
  if (!ok || !options) {
    LogInfo(QStringLiteral("Unable to find reboot options in quill settings namespace"));
    return false;
  }
  bool valid = true;
  const qlonglong delay = options->getLongLong(QStringLiteral("DelaySeconds"), ok);
  if (!ok) {
    LogInfo(QStringLiteral("Unable to find reboot delay in quill settings namespace"));
    valid = false;
  } else if (delay < 60 || delay > 3600) {
    // The range includes its ends: 60 and 3600 pass, 59 and 3601 are refused.
    LogInfo(QStringLiteral("Reboot delay value %1 is invalid").arg(delay));
    valid = false;
  }
  valid = CheckText(*options, "RebootMessage", "Unable to find reboot message in quill settings namespace",
                    "Reboot message value %1 is invalid",
                    [](QString& value, QString&) {
                      return CCommand::validateOptionValue(CCommand::kRebootMessage, value, false);
                    }) &&
          valid;
  valid = CheckText(*options, "Action", "Unable to find reboot action in quill settings namespace",
                    "Reboot action value %1 is invalid",
                    [](QString& value, QString&) {
                      return IsOneOf(
                          value, {QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("Yes"),
                                  QStringLiteral("No"), QStringLiteral("IfNeeded")});
                    }) &&
          valid;
  return valid;
}

}  // namespace

CTarnToolsSettingsNS::CTarnToolsSettingsNS() : CNameSpaceRecord("CTarnToolsSettingsNS") {}

bool CTarnToolsSettingsNS::validate() const {
  bool valid = CheckBaseline(*this, "UriBaseline", "Unable to find Baseline uri in quill settings namespace",
                             "Baseline uri value %1 is invalid");
  valid = CheckBaseline(*this, "AdditionalBaseline",
                        "Unable to find Additional Baseline uri in quill settings namespace",
                        "Additional Baseline uri value %1 is invalid") &&
          valid;
  valid = CheckText(*this, "RequestStatus", "Unable to find request status in quill settings namespace",
                    "Request Status value %1 is invalid",
                    [](QString& value, QString&) {
                      // Idle is tested on its own, so it is accepted whether or not DEPLOY_STATES
                      // lists it.
                      return IsDeployState(value, DeployState::kIdle) || IsOneOf(value, DEPLOY_STATES);
                    }) &&
          valid;
  valid = CheckText(*this, "OperationMode", "Unable to find Operation Mode in quill settings namespace",
                    "Operation Mode value %1 is invalid",
                    [](QString& value, QString&) {
                      return IsOneOf(value, {QStringLiteral("Offline"), QStringLiteral("Online")});
                    }) &&
          valid;
  valid = CheckRebootOptions(*this) && valid;
  bool ok = false;
  // Only the flag's presence counts: its value is dropped, so false is as valid as true.
  getBool(QStringLiteral("RebootAllowed"), ok);
  if (!ok) {
    LogInfo(QStringLiteral("Unable to find reboot allowed flag in quill settings namespace"));
    valid = false;
  }
  return valid;
}
