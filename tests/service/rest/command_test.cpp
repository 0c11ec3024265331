// The command record and the set command's option rules: which values pass, what they
// are rewritten to, the texts a refusal prints and logs, and the records a command
// carries to its executors.
#include "command.h"

#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <memory>
#include <string>

#include "commandid.h"
#include "logcapture.h"
#include "testhostroot.h"

namespace {

// Each test gets its own host root and log capture. The root is a plain member, so it exists
// before SetUp creates the capture and outlives the reset in TearDown; the capture therefore lives
// entirely inside the root's lifetime.
class Command : public testing::Test {
 protected:
  void SetUp() override { log_.reset(new quilltest::LogCapture); }
  void TearDown() override { log_.reset(); }

  quilltest::TestHostRoot root_;
  std::unique_ptr<quilltest::LogCapture> log_;
};

// Runs one row at a time through validateOptionValue and checks four effects: the verdict, the
// value left in the caller's string, the exact standard output and the number of new log entries.
// A new rule needs a row on each side of its limit, as 1, 2, 1440 and 1441 do for polling.
TEST_F(Command, OptionValues) {
  // One character over the 256 limit; the row before it in the table uses exactly 256 and passes.
  const QString longMessage(257, QLatin1Char('m'));
  struct Case {
    const char* name;
    // Written as a plain number and not as a CCommand constant, so a constant that gets renumbered
    // cannot silently carry the rows along with it.
    int option;
    QString value;
    bool accepted;
    // Checked for refused rows too: a refused value has to come back exactly as it was passed in.
    QString stored;    // the value after the check
    const char* text;  // printed and logged on refusal; empty: nothing printed
  };
  // Both ends of the range are legal values: 2 and 1440 pass, while 1 and 1441 give this text.
  // Input that is no number, such as "abc", gets the same text.
  const char* range2 = "Invalid options: Value given is out of range (2-1440)";
  const char* range60 = "Invalid options: Value given is out of range (60-3600)";
  const char* range0 = "Invalid options: Value given is out of range (0-10)";
  const char* trueFalse = "Invalid options: Supported values are true or false";
  const char* force =
      "Invalid options: Supported values are DOWNGRADE, REWRITE, FIRMWARE, SOFTWARE, ALL or None";
  const char* modes =
      "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot";
  const char* uri = "Invalid options: Baselineuri value must start with http/https and end with .iso";
  // Acceptance normally leaves the spelling alone, so "autostage" stays lower case. The rewrites
  // are "firmware,all", which collapses to "ALL", and for option 23 "yes" to "True" and "No" to
  // "False", while "true" stays as typed. Option 12 takes "abc" because it reads as 0, which lies
  // within 0-10. Ids 0 and 29, outside the known options, are accepted unchanged.
  const Case cases[] = {
      {"polling 1", 1, "1", false, "1", range2},
      {"polling 2", 1, "2", true, "2", ""},
      {"polling 1440", 1, "1440", true, "1440", ""},
      {"polling 1441", 1, "1441", false, "1441", range2},
      {"polling no number", 1, "abc", false, "abc", range2},
      {"mode autostage stays lower case", 2, "autostage", true, "autostage", ""},
      {"mode auto", 2, "auto", false, "auto", modes},
      {"staging empty", 3, "", false, "", "Invalid options: Staging directory path cannot be empty"},
      {"staging set", 3, "/var/staging", true, "/var/staging", ""},
      {"force firmware,all", 4, "firmware,all", true, "ALL", ""},
      {"force firmware,software", 4, "firmware,software", true, "firmware,software", ""},
      {"force trailing comma", 4, "firmware,", false, "firmware,", force},
      {"force none", 4, "none", true, "none", ""},
      {"ignorewarnings TRUE", 5, "TRUE", true, "TRUE", ""},
      {"ignorewarnings yes", 5, "yes", false, "yes", trueFalse},
      {"components snmp,wbem", 6, "snmp,wbem", true, "snmp,wbem", ""},
      {"components leading blank", 6, "snmp, wbem", false, "snmp, wbem",
       "Invalid options: Supported values are SNMP, OWL, WBEM, or None"},
      {"action yes", 7, "yes", true, "yes", ""},
      {"action ifneeded", 7, "ifneeded", true, "ifneeded", ""},
      {"action sometimes", 7, "sometimes", false, "sometimes",
       "Invalid options: Supported values for rebootaction are Always, Never or IfNeeded"},
      {"reboot message 256", 8, QString(256, QLatin1Char('m')), true, QString(256, QLatin1Char('m')), ""},
      {"reboot message 257", 8, longMessage, false, longMessage,
       "Invalid options: Maximum allowed length for rebootmessage is 256 characters"},
      {"delay 59", 9, "59", false, "59", range60},
      {"delay 60", 9, "60", true, "60", ""},
      {"delay 3600", 9, "3600", true, "3600", ""},
      {"delay 3601", 9, "3601", false, "3601", range60},
      {"baseline none", 10, "NONE", true, "NONE", ""},
      {"baseline https iso", 10, "HTTPS://host/b.ISO", true, "HTTPS://host/b.ISO", ""},
      {"baseline ftp", 10, "ftp://host/b.iso", false, "ftp://host/b.iso", uri},
      {"baseline zip", 10, "http://host/b.zip", false, "http://host/b.zip", uri},
      {"savelogs false", 11, "false", true, "false", ""},
      {"retry count no number reads as 0", 12, "abc", true, "abc", ""},
      {"retry count -1", 12, "-1", false, "-1", range0},
      {"retry count 10", 12, "10", true, "10", ""},
      {"retry count 11", 12, "11", false, "11", range0},
      {"tpm bypass other", 13, "1", false, "1", trueFalse},
      {"install mode empty", 21, "", true, "", ""},
      {"install mode listed", 21, "stagedinautomode", true, "stagedinautomode", ""},
      {"install mode unknown, no text", 21, "Staged", false, "Staged", ""},
      {"reboot allowed yes", 23, "yes", true, "True", ""},
      {"reboot allowed No", 23, "No", true, "False", ""},
      {"reboot allowed true stays", 23, "true", true, "true", ""},
      {"reboot allowed maybe", 23, "maybe", false, "maybe", trueFalse},
      {"queued updates", 24, "False", true, "False", ""},
      {"requestor any", 14, "", true, "", ""},
      {"verify any", 22, "whatever", true, "whatever", ""},
      {"password any", 26, "", true, "", ""},
      {"certificate any", 28, "x", true, "x", ""},
      {"id 0", 0, "x", true, "x", ""},
      {"id above 28", 29, "x", true, "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check rewrites its argument in place, so it works on a copy and the table row stays as
    // written.
    QString value = c.value;
    // Several rows share one text (range2 belongs to 1, 1441 and "abc") and the capture lasts for
    // the whole table, so only the growth of the count says anything about this row.
    const int loggedBefore = c.text[0] ? log_->count(QLatin1String(c.text)) : 0;
    // Has to be paired with GetCapturedStdout before the next row, because googletest allows only
    // one standard output capture at a time.
    testing::internal::CaptureStdout();
    // The last argument is the quiet flag; false lets a refusal print. If this expectation fails,
    // googletest's own message lands in the captured output, so the comparison of the printed text
    // fails as well.
    EXPECT_EQ(CCommand::validateOptionValue(c.option, value, false), c.accepted);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, c.stored);
    // A refusal prints its text once, followed by a single newline. Rows with an empty text must
    // print nothing at all, including the refused install mode "Staged".
    EXPECT_EQ(printed, c.text[0] ? std::string(c.text) + "\n" : std::string());
    // Exactly one new entry is required, so logging a refusal twice fails too. For rows without a
    // text the log is not examined.
    if (c.text[0]) {
      EXPECT_EQ(log_->count(QLatin1String(c.text)), loggedBefore + 1);
    }
  }
}

// The counterpart of the table above, with the quiet flag set: 1441 is still refused and still
// logged, and only the printing stops.
TEST_F(Command, QuietRefusalPrintsNothingAndIsLogged) {
  QString value = QStringLiteral("1441");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CCommand::validateOptionValue(CCommand::kPollingIntervalInMinutes, value, true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(log_->contains(QStringLiteral("Invalid options: Value given is out of range (2-1440)")));
}

// The third argument switches internal options on. With it set, just 14 to 20 and 22 are accepted;
// with it clear, no id is. The fourth argument is false throughout, so these results hold for that
// setting only.
TEST_F(Command, InternalOptionsFollowTheFlag) {
  // Starts below the first option id and ends one above the last, 28, so both edges are covered.
  for (int id = 0; id <= 29; ++id) {
    SCOPED_TRACE(id);
    // Id 27 is expected to be refused here even though the internal table lists it as
    // DIRECTDEPLOY; being in that table is not enough to be accepted.
    const bool internal = (id >= 14 && id <= 20) || id == 22;
    EXPECT_EQ(CCommand::acceptInternalOption(id, QString(), true, false), internal);
    EXPECT_FALSE(CCommand::acceptInternalOption(id, QStringLiteral("x"), false, false));
  }
}

// Covers both ways the tables get filled: by the constructor, which does so for the set command,
// and by a direct call of buildParameterTable on tables the caller owns.
TEST_F(Command, TablesOnlyForTheSetCommand) {
  CCommand set(CommandId::kSet, QStringLiteral("SET"), QStringLiteral("mode=OnDemand"));
  // Adding an option means raising this count or the internal one below; the internal count also
  // feeds the total of 10 at the end of this test.
  EXPECT_EQ(set.publicOptions().size(), 19);
  EXPECT_EQ(set.internalOptions().size(), 9);
  EXPECT_EQ(set.publicOptions().value(QStringLiteral("REBOOTALLOWED")), 23);
  EXPECT_EQ(set.publicOptions().value(QStringLiteral("MIRACERTIFICATE")), 28);
  EXPECT_EQ(set.internalOptions().value(QStringLiteral("DIRECTDEPLOY")), 27);
  EXPECT_FALSE(set.publicOptions().contains(QStringLiteral("VERIFY")));
  // -1 means that no option has been selected yet; constructing the command with "mode=OnDemand"
  // does not select one.
  EXPECT_EQ(set.currentOptionId(), -1);

  CCommand other(CommandId::kStatus, QStringLiteral("DEPLOY"), QString());
  EXPECT_TRUE(other.publicOptions().isEmpty());
  EXPECT_TRUE(other.internalOptions().isEmpty());

  // The public table starts over; the caller's internal table is only added to.
  QHash<QString, int> publicOptions{{QStringLiteral("OLD"), 99}};
  // The seed values 98 and 99 lie outside the option ids, so they cannot be mistaken for entries
  // that the call adds.
  QHash<QString, int> internalOptions{{QStringLiteral("KEPT"), 98}};
  CCommand::buildParameterTable(publicOptions, internalOptions);
  EXPECT_FALSE(publicOptions.contains(QStringLiteral("OLD")));
  EXPECT_EQ(internalOptions.value(QStringLiteral("KEPT")), 98);
  // The nine internal options plus KEPT.
  EXPECT_EQ(internalOptions.size(), 10);
}

// buildCommandRecord takes a snapshot. Parameters added later reach the live collection but not
// the record already built, so a command has to be complete before its record is built.
TEST_F(Command, CommandRecordCarriesACopyOfTheParameters) {
  CCommand command(CommandId::kSet, QStringLiteral("SET"), QStringLiteral("mode=OnDemand"));
  // Selected before addParameter, which is given no id of its own; the entry is later expected to
  // carry 2, the id of mode, as its parameter_index.
  command.setCurrentOptionId(CCommand::kMode);
  command.addParameter(QStringLiteral("mode"), QStringLiteral("OnDemand"));
  command.buildCommandRecord();
  // Comes after the record was built on purpose: the record must still list one parameter while
  // the collection lists two.
  command.addParameter(QStringLiteral("late"), QStringLiteral("x"));

  const HSharedPtr record = command.commandRecord();
  bool ok = false;
  EXPECT_EQ(record->className(), QStringLiteral("command"));
  EXPECT_EQ(record->getString(QStringLiteral("command_name"), ok), QStringLiteral("SET"));
  // The number of CommandId::kSet, the same one the id table test below pins.
  EXPECT_EQ(record->getLongLong(QStringLiteral("command_index"), ok), 6);
  const HSharedPtr parameters = record->getHIntent(QStringLiteral("parameters"), ok);
  // Asserts instead of expecting, because the next line dereferences the pointer; the size check
  // after it guards list[0] in the same way.
  ASSERT_TRUE(ok && parameters);
  const HIntentList list = parameters->getHIntentList(QStringLiteral("parameter"), ok);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0]->getString(QStringLiteral("parameter_name"), ok), QStringLiteral("mode"));
  EXPECT_EQ(list[0]->getString(QStringLiteral("parameter_value"), ok), QStringLiteral("OnDemand"));
  EXPECT_EQ(list[0]->getLongLong(QStringLiteral("parameter_index"), ok), 2);
  EXPECT_EQ(command.parameterCollection()->listSize(QStringLiteral("parameter")), 2);

  // A new parse starts from empty records.
  command.reset(CommandId::kStatus, QStringLiteral("DEPLOY"), QString());
  EXPECT_EQ(command.currentOptionId(), -1);
  // At most 0, not exactly 0, so a negative size reported for a list that does not exist passes as
  // well.
  EXPECT_LE(command.parameterCollection()->listSize(QStringLiteral("parameter")), 0);
  EXPECT_FALSE(command.commandRecord()->hasAttribute(QStringLiteral("command_name")));
}

// The ids are stored in the command records and printed in the logs: a renumbered id would
// change both.
TEST(CommandIdTable, EveryIdWithItsNumberVerbAndName) {
  struct Case {
    CommandId id;
    int number;
    const char* verb;  // nullptr: no verb reaches it
    const char* name;
  };
  // The numbers have gaps at 18, 21 and 24. A new id gets a row here, and if a verb reaches it,
  // the verb total below rises too.
  const Case cases[] = {
      {CommandId::kHelp, 1, "HELP", "HELP"},
      {CommandId::kStatus, 2, "STATUS", "STATUS"},
      {CommandId::kStage, 3, "STAGE", "STAGE"},
      {CommandId::kDeploy, 4, "DEPLOY", "DEPLOY"},
      {CommandId::kDeployReboot, 5, "DEPLOYREBOOT", "DEPLOYREBOOT"},
      {CommandId::kSet, 6, "SET", "SET"},
      {CommandId::kImportConfig, 7, "IMPORTCONFIG", "IMPORTCONFIG"},
      {CommandId::kExportConfig, 8, "EXPORTCONFIG", "EXPORTCONFIG"},
      {CommandId::kRegister, 9, "REGISTER", "REGISTER"},
      {CommandId::kDeregister, 10, "DEREGISTER", "DEREGISTER"},
      {CommandId::kClearStaging, 11, "CLEARSTAGING", "CLEARSTAGING"},
      {CommandId::kActivate, 12, "ACTIVATE", "ACTIVATE"},
      {CommandId::kStop, 13, "STOP", "STOP"},
      {CommandId::kStart, 14, "START", "START"},
      {CommandId::kVersion, 15, "VERSION", "VERSION"},
      {CommandId::kDeployFinish, 16, "DEPLOYFINISH", "DEPLOYFINISH"},
      {CommandId::kVerify, 17, "VERIFY", "VERIFY"},
      {CommandId::kIsSelfUpdate, 19, "ISSELFUPDATE", "ISSELFUPDATE"},
      {CommandId::kConfigure, 20, "CONFIGURE", "CONFIGURE"},
      {CommandId::kImportKeys, 22, "IMPORTKEYS", "IMPORTKEYS"},
      {CommandId::kImportConfigFromSheaf, 23, "IMPORTCONFIGFROMSHEAF", "IMPORTCONFIGFROMSHEAF"},
      {CommandId::kMiraQueuedUpdate, 25, nullptr, "MIRAQUEUEDUPDATE"},
      {CommandId::kClearMiraCreds, 26, "CLEARMIRACREDS", "CLEARMIRACREDS"},
      {CommandId::kAddCertificate, 27, "ADDCERTIFICATE", "ADDCERTIFICATE"},
      {CommandId::kClearCertificate, 28, "CLEARCERTIFICATE", "CLEARCERTIFICATE"},
  };
  // A map keeps one entry per spelling, so its size counts distinct verbs; if a spelling were
  // listed twice, the later row would win.
  std::map<std::string, int> verbs;
  for (const auto& row : CommandVerbs()) verbs[row.first] = static_cast<int>(row.second);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.id), c.number);
    EXPECT_EQ(CommandIdName(c.id), QLatin1String(c.name));
    if (c.verb) {
      // Checked before the lookup because operator[] inserts a missing key with 0, which would
      // also distort the size compared at the end.
      ASSERT_EQ(verbs.count(c.verb), 1u);
      EXPECT_EQ(verbs[c.verb], c.number);
    }
  }
  // "?" is the one second spelling; no other verb is in the table.
  EXPECT_EQ(verbs["?"], 1);
  // 24 of the 25 ids have a verb, kMiraQueuedUpdate being the exception, and "?" makes 25.
  EXPECT_EQ(verbs.size(), 25u);
  // 18 is one of the gaps: a number without a name is given back as its decimal digits.
  EXPECT_EQ(CommandIdName(static_cast<CommandId>(18)), QLatin1String("18"));
}

}  // namespace
