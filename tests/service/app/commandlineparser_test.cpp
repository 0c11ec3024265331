// The on-demand command line: which verbs are found and refused, which parameters each
// verb accepts and the records it makes, the texts printed and logged, and that no
// password reaches the log.
#include "commandlineparser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "logcapture.h"
#include "testhostroot.h"

namespace {

// The parameters of a command record, one "NAME=value|index" each, in record order.
QStringList Parameters(const HSharedPtr& record) {
  QStringList out;
  bool ok = false;
  const HSharedPtr parameters = record->getHIntent(QStringLiteral("parameters"), ok);
  // A record without the "parameters" intent and one whose intent holds no "parameter" entry both
  // give an empty list, so callers cannot tell the two apart.
  if (!ok || !parameters || !parameters->hasAttribute(QStringLiteral("parameter"))) return out;
  // A name MODE with value ondemand and index 2 becomes "MODE=ondemand|2". The two strings go in
  // with one arg() call, so a "%2" inside a name is not mistaken for a placeholder.
  for (const HSharedPtr& p : parameters->getHIntentList(QStringLiteral("parameter"), ok))
    out << QStringLiteral("%1=%2|%3")
               .arg(p->getString(QStringLiteral("parameter_name"), ok),
                    p->getString(QStringLiteral("parameter_value"), ok))
               .arg(p->getLongLong(QStringLiteral("parameter_index"), ok));
  return out;
}

// Each test gets its own host root, log capture and parser. The tables inside a test feed all
// their lines to the one parser_, so state left over from an earlier line would show up in a later
// case.
class Parser : public testing::Test {
 protected:
  void SetUp() override {
    log_.reset(new quilltest::LogCapture);
    // Debug logging is on for the whole fixture, so the searches for passwords in the log cover
    // the debug texts too.
    g_pLogger->setDebug(true);
    // Paths the file rules look at, inside this case's own host root.
    base_ = QString::fromStdString(root_.root());
    // The same file has two spellings: "/settings.dat" as seen from the host root, and file_ as
    // the full path. -importconfig is given the first and -addcertificate the second.
    file_ = base_ + QStringLiteral("/settings.dat");
    root_.writeFile("/settings.dat", "x");
  }
  // Ends the capture while parser_ and root_ still exist. Left to the destructor, parser_ would go
  // first, since members are destroyed in reverse order of declaration.
  void TearDown() override { log_.reset(); }

  // Parses the line; the printed text goes to printed.
  bool parse(const QString& line, std::string& printed) {
    // googletest allows one stdout capture at a time, so each start needs its matching
    // GetCapturedStdout; an early return between the two would break the next call. The result
    // replaces whatever printed held before.
    testing::internal::CaptureStdout();
    const bool accepted = parser_.parseCommandLine(line);
    printed = testing::internal::GetCapturedStdout();
    return accepted;
  }

  quilltest::TestHostRoot root_;
  // A pointer, so that SetUp and TearDown decide when capturing starts and stops rather than the
  // fixture's construction.
  std::unique_ptr<quilltest::LogCapture> log_;
  CCommandLineParser parser_;
  QString base_;
  QString file_;
};

// Either "-" or "/" introduces a verb and ASCII case does not matter, but the record keeps the
// typed verb in upper case. "-?" and "-help" therefore share index 1 under the names "?" and
// "HELP".
TEST_F(Parser, VerbSpellings) {
  struct Case {
    QString line;
    const char* name;  // nullptr: refused
    int id;
  };
  // The non-ASCII rows catch Unicode-aware text handling: U+017F upper-cases to S and U+0131 to I,
  // so a plain toUpper() would turn them into STATUS and VERSION, and U+00A0 counts as a space
  // when trimming. A trailing tab, in contrast, is dropped and the verb accepted.
  const Case cases[] = {
      {"-status", "STATUS", 2},
      {"/STATUS", "STATUS", 2},
      {"-Status", "STATUS", 2},
      {"/?", "?", 1},
      {"-?", "?", 1},
      {"-help", "HELP", 1},
      {"-stage", "STAGE", 3},
      {"-deploy", "DEPLOY", 4},
      {"-deployreboot", "DEPLOYREBOOT", 5},
      {"-set mode=ondemand", "SET", 6},
      {"-importconfig /settings.dat", "IMPORTCONFIG", 7},
      {"-exportconfig", "EXPORTCONFIG", 8},
      {"-deregister", "DEREGISTER", 10},
      {"-clearstaging", "CLEARSTAGING", 11},
      {"/Activate", "ACTIVATE", 12},
      {"-version", "VERSION", 15},
      {"-deployfinish", "DEPLOYFINISH", 16},
      {"-verify", "VERIFY", 17},
      {"-isselfupdate", "ISSELFUPDATE", 19},
      {"-configure stage", "CONFIGURE", 20},
      {"-importkeys dir=" + base_, "IMPORTKEYS", 22},
      {"-ImportConfigFromSheaf", "IMPORTCONFIGFROMSHEAF", 23},
      {"-clearmiracreds", "CLEARMIRACREDS", 26},
      {"-addcertificate " + file_, "ADDCERTIFICATE", 27},
      {"-clearcertificate", "CLEARCERTIFICATE", 28},
      // Found in the table and refused whatever follows.
      {"-register", nullptr, 0},
      {"/register force", nullptr, 0},
      {"-stop", nullptr, 0},
      {"-STOP", nullptr, 0},
      {"-start", nullptr, 0},
      {"/start x=1", nullptr, 0},
      // Not a verb.
      {"status", nullptr, 0},
      {"--help", nullptr, 0},
      {"-unknown", nullptr, 0},
      {"-", nullptr, 0},
      {"-stage -deploy", nullptr, 0},
      // Letters and blanks outside ASCII are no part of a verb.
      {QString::fromUtf8("-\u017Ftatus"), nullptr, 0},
      {QString::fromUtf8("-clearmiracreds\u00A0"), nullptr, 0},
      {QString::fromUtf8("-\u00A0status"), nullptr, 0},
      {QString::fromUtf8("-vers\u0131on"), nullptr, 0},
      {"-status\t", "STATUS", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    std::string printed;
    const bool accepted = parse(c.line, printed);
    // Neither an accepted nor a refused verb in this table writes to stdout.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(accepted, c.name != nullptr);
    const HSharedPtr record = parser_.getCommandRecord();
    if (!c.name) {
      // The parser still held a record from the last accepted line, as when -register follows
      // -clearcertificate, so this also checks that a refusal drops the old record.
      EXPECT_FALSE(record);
      continue;
    }
    // Stops the test before a null record is dereferenced below; the remaining cases are then not
    // run.
    ASSERT_TRUE(record);
    bool ok = false;
    EXPECT_EQ(record->className(), QStringLiteral("command"));
    EXPECT_EQ(record->getString(QStringLiteral("command_name"), ok), QLatin1String(c.name));
    EXPECT_EQ(record->getLongLong(QStringLiteral("command_index"), ok), c.id);
  }
}

TEST_F(Parser, RefusalsAreLogged) {
  struct Case {
    QString line;
    const char* logged;
  };
  // The logged text shows how far the parse got: without a leading switch character the line is
  // quoted as typed, while "--help" loses one dash and is looked up, and logged, as "-HELP".
  const Case cases[] = {
      {"", "No command provided"},
      {"status now", "Command status now is invalid"},
      {"--help", "Command -HELP is invalid"},
      {"-start", "at the end of the parseSingleCommand status is false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    std::string printed;
    // The capture gathers the log of all cases, so the count is compared with the one taken just
    // before the parse; the text must appear exactly once more.
    const int before = log_->count(QLatin1String(c.logged));
    EXPECT_FALSE(parse(c.line, printed));
    EXPECT_EQ(log_->count(QLatin1String(c.logged)), before + 1);
  }
}

TEST_F(Parser, ParametersPerVerb) {
  // Nothing creates this path, so it stands for a file that does not exist under an existing
  // directory.
  const QString missing = base_ + QStringLiteral("/missing");
  struct Case {
    QString line;
    bool accepted;
    QStringList parameters;  // NAME=value|index
    // Text expected on stdout; most refusals print nothing, so it defaults to empty and is given
    // only where a -set value breaks its rule.
    std::string printed = "";
  };
  // Index -1 marks words outside -set, whose keywords carry an index of their own, such as 2 for
  // MODE. Repeated keywords are kept in order, not merged. Extra blanks are accepted after the
  // verb but refused between parameters. Values keep their typed case, yet force=firmware,all is
  // stored as ALL and rebootallowed=yes as True. An unknown -set keyword is refused silently, but
  // checking goes on: bogus=1 followed by a polling interval of 1 still prints the range message,
  // while an interval of 5 prints nothing.
  const Case cases[] = {
      // Verbs without parameters.
      {"-help x", false, {}},
      {"-deregister force", false, {}},
      {"-isselfupdate x", false, {}},
      {"-importconfigfromsheaf x", false, {}},
      {"-clearmiracreds x", false, {}},
      {"-clearcertificate x", false, {}},
      // Key lists.
      {"-status serversettings", true, {"SERVERSETTINGS=|-1"}},
      {"-status serversettings=abc", true, {"SERVERSETTINGS=abc|-1"}},
      {"-status  serversettings", true, {"SERVERSETTINGS=|-1"}},
      {"-status mirausername mirapassword=p", true, {"MIRAUSERNAME=|-1", "MIRAPASSWORD=p|-1"}},
      {"-status serversettings  mirausername=u", false, {}},
      {"-stage simulate=yes", true, {"SIMULATE=yes|-1"}},
      {"-stage offlinehighsecurity", false, {}},
      {"-deploy simulate offlinehighsecurity noautoverify",
       true,
       {"SIMULATE=|-1", "OFFLINEHIGHSECURITY=|-1", "NOAUTOVERIFY=|-1"}},
      {"-deploy reboot", false, {}},
      {"-deployreboot noautoverify MiraCertificate=c", true, {"NOAUTOVERIFY=|-1", "MIRACERTIFICATE=c|-1"}},
      {"-deployreboot simulate", false, {}},
      {"-clearstaging mirausername=u mirapassword=p", true, {"MIRAUSERNAME=u|-1", "MIRAPASSWORD=p|-1"}},
      {"-clearstaging miracertificate=c", false, {}},
      {"-activate force", true, {"FORCE=|-1"}},
      {"-verify force force", true, {"FORCE=|-1", "FORCE=|-1"}},
      {"-verify now", false, {}},
      // The set command.
      {"-set", false, {}},
      {"-set mode", false, {}},
      {"-set operationrequestor=x", false, {}},
      {"-set mode=ondemand mode=autostage", true, {"MODE=ondemand|2", "MODE=autostage|2"}},
      {"-set force=firmware,all rebootallowed=yes", true, {"FORCE=ALL|4", "REBOOTALLOWED=True|23"}},
      {"-set mode=ondemand  savelogs=true", false, {}},
      {"-set mode=auto",
       false,
       {},
       "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot\n"},
      {"-set bogus=1 pollingintervalinminutes=1",
       false,
       {},
       "Invalid options: Value given is out of range (2-1440)\n"},
      {"-set bogus=1 pollingintervalinminutes=5", false, {}},
      // Keywords and value words in ASCII letters only.
      {QString::fromUtf8("-status \u017Ferversettings"), false, {}},
      {QString::fromUtf8("-status serversettings\u00A0"), false, {}},
      {QString::fromUtf8("-set \u017Favelogs=true"), false, {}},
      {QString::fromUtf8("-set savelogs=fal\u017Fe"),
       false,
       {},
       "Invalid options: Supported values are true or false\n"},
      {QString::fromUtf8("-set mode=auto\u017Ftage"),
       false,
       {},
       "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot\n"},
      {QString::fromUtf8("-set baselineuri=http\u017F://depot/a.iso"),
       false,
       {},
       "Invalid options: Baselineuri value must start with http/https and end with .iso\n"},
      {"-set savelogs=TrUe mode=AUTOSTAGE", true, {"SAVELOGS=TrUe|11", "MODE=AUTOSTAGE|2"}},
      // Files: the settings files are named as the host sees them.
      {"-importconfig /settings.dat", true, {"FILENAME=" + file_ + "|-1"}},
      {"-importconfig /", true, {"FILENAME=" + base_ + "/|-1"}},
      {"-importconfig /missing", false, {}},
      {"-importconfig " + file_, false, {}},
      {"-importconfig", false, {}},
      {"-addcertificate " + missing, false, {}},
      {"-addcertificate " + base_, true, {"FILENAME=" + base_ + "|-1"}},
      {"-exportconfig", true, {"FILENAME=|-1"}},
      {"-exportconfig /settings.dat", true, {"FILENAME=" + file_ + "|-1"}},
      {"-exportconfig out.dat", true, {"FILENAME=out.dat|-1"}},
      // Configure.
      {"-configure options=bios", true, {"OPTIONS=bios|-1"}},
      {"-configure Options=LocalStorage,x serversettings",
       true,
       {"OPTIONS=LocalStorage,x|-1", "SERVERSETTINGS=|-1"}},
      {"-configure stage=x", true, {"STAGE=|-1"}},
      {"-configure options=raid", false, {}},
      {"-configure options", false, {}},
      {"-configure", false, {}},
      {"-configure stage reboot", false, {}},
      // Import keys.
      {"-importkeys dir=" + base_ + " DIR=" + file_,
       true,
       {"IMPORTKEYS=" + base_ + "|-1", "IMPORTKEYS=" + file_ + "|-1"}},
      {"-importkeys " + base_, false, {}},
      {"-importkeys dir=" + missing, false, {}},
      {"-importkeys", false, {}},
      // Version.
      {"-version short", true, {"short=|-1"}},
      {"-version SHORT", true, {"SHORT=|-1"}},
      {"-version long", false, {}},
      // Deploy-finish.
      {"-deployfinish quillreturncode=3", true, {"QUILLRETURNCODE=3|-1"}},
      {"-deployfinish quillreturncode", false, {}},
      {"-deployfinish stray quillreturncode=3", true, {"QUILLRETURNCODE=3|-1"}},
      {"-deployfinish quillreturncode=3 stray", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    std::string printed;
    EXPECT_EQ(parse(c.line, printed), c.accepted);
    EXPECT_EQ(printed, c.printed);
    const HSharedPtr record = parser_.getCommandRecord();
    // A refused line must leave no record at all, not one with the parameters read before the bad
    // word.
    if (!c.accepted) {
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record);
    // The lists are compared in order, so the record must keep the parameters in the order they
    // were typed.
    EXPECT_EQ(Parameters(record), c.parameters);
  }
}

// A second "=" cannot be told from one inside the value: such a word is refused rather
// than stored cut short.
TEST_F(Parser, ValueHoldingEqualsIsRefused) {
  struct Case {
    QString line;
    std::string printed;
  };
  // Only -set explains the refusal on stdout, naming the keyword but not the value; the other
  // verbs refuse without printing.
  const Case cases[] = {
      {"-set mirausername=u mirapassword=ab=cd",
       "Invalid options: The value of MIRAPASSWORD cannot hold \"=\"\n"},
      {"-set baselineuri=http://h/a=b.iso", "Invalid options: The value of BASELINEURI cannot hold \"=\"\n"},
      {"-status mirapassword=ab=cd", ""},
      {"-deploy simulate=a=b", ""},
      {"-configure options=bios=x", ""},
      {"-importkeys dir=" + base_ + "=x", ""},
      {"-deployfinish quillreturncode=3=4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    std::string printed;
    EXPECT_FALSE(parse(c.line, printed));
    EXPECT_EQ(printed, c.printed);
    EXPECT_FALSE(parser_.getCommandRecord());
  }
  // In "ab=cd" the part after the second "=" belongs to the password as much as "ab" does, so
  // hiding only the piece between the two signs would leave "cd" in the log.
  EXPECT_FALSE(log_->contains(QStringLiteral("cd")));
}

TEST_F(Parser, PasswordsNeverReachTheLog) {
  // The lines take different roads through the parser: accepted, refused as no verb, refused for
  // the value, and the deploy-finish check that logs the rest of its line. Each of these must mask
  // before it logs.
  const QStringList lines = {
      "-set mirausername=admin mirapassword=S3cret!",
      "-status MiraPassword=S3cret!",
      "status mirapassword=S3cret!",
      "-deployfinish mirapassword=S3cret! quillreturncode=1",
      "-set mirapassword=S3cret!=x",
      // A password with a blank reaches the parser as two words.
      "-set mirapassword=S3cret! S3cret!",
  };
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    std::string printed;
    // The result is ignored because some of these lines are accepted and others refused; only what
    // they leave in the log matters here.
    parse(line, printed);
  }
  bool installer = false;
  // Removing -installer logs the shortened command line, which is another place where the password
  // could show. The switch is reported through installer, which starts false so that the check
  // below means something.
  CCommandLineParser::removeSwitches({"-status", "mirapassword=S3cret!", "-installer"}, installer);
  EXPECT_TRUE(installer);

  const QString text = log_->text();
  EXPECT_FALSE(text.contains(QStringLiteral("S3cret"))) << text.toStdString();
  // These positive checks go with the negative one above: an empty log would also hold no
  // password, so the masked lines have to be there.
  EXPECT_TRUE(text.contains(
      QStringLiteral("Command without EXE name: -set mirausername=admin mirapassword=<********>")));
  EXPECT_TRUE(text.contains(QStringLiteral("Command status mirapassword=<********> is invalid")));
  EXPECT_TRUE(text.contains(QStringLiteral(
      "Inside validateParametersInstallFinishCommand rest of the command mirapassword=<********>")));
  EXPECT_TRUE(text.contains(
      QStringLiteral("Detected Installer parameter, truncating it to -status mirapassword=<********>")));
}

TEST(CommandMask, Words) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // The key matches in any case and keeps its spelling, and an empty value is masked too. In
  // "mirapassword=a b mode=ondemand" the word b may be the rest of a password with a blank, so it
  // is masked as well, and masking ends at mode=ondemand. The mask has a fixed width and does not
  // give away the length. Without "=" there is no value and the word stays.
  const Case cases[] = {
      {"-status", "-status"},
      {"-set mirapassword=p", "-set mirapassword=<********>"},
      {"-set MIRAPASSWORD=", "-set MIRAPASSWORD=<********>"},
      {"-set mirapassword=a b mode=ondemand", "-set mirapassword=<********> <********> mode=ondemand"},
      {"-set -mirapassword=p", "-set -mirapassword=<********>"},
      {"-set mirausername=u", "-set mirausername=u"},
      {"-set mirapassword", "-set mirapassword"},
      {"-set MODE=AutoStage MiraUserName=u MiraPassword=p POLLINGINTERVALINMINUTES=30",
       "-set MODE=AutoStage MiraUserName=u MiraPassword=<********> POLLINGINTERVALINMINUTES=30"},
      {"-status serversettings MIRAPASSWORD=p", "-status serversettings MIRAPASSWORD=<********>"},
      {"/status mirapassword=p mirausername=u", "/status mirapassword=<********> mirausername=u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CCommand::maskSecrets(QLatin1String(c.text)), QLatin1String(c.masked));
  }
}

// The parse only names the file: a directory is made when the command runs, so a command
// that never runs leaves nothing behind, here or where the line was typed.
TEST_F(Parser, ExportMakesNothingWhileParsing) {
  const QString cwd = QDir::currentPath();
  // -exportconfig knows no "filename" key, so "filename=/x" is a relative path as a whole; making
  // its directory would create "filename=" in the current directory.
  for (const char* line : {"-exportconfig /new/levels/backup.dat", "-exportconfig filename=/x"}) {
    SCOPED_TRACE(line);
    std::string printed;
    ASSERT_TRUE(parse(QLatin1String(line), printed));
    EXPECT_EQ(printed, "");
  }
  // Three places are checked: the path below this case's host root, the same path on the real file
  // system, and the directory the test runs in.
  EXPECT_FALSE(QFileInfo::exists(base_ + QStringLiteral("/new")));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/new/levels")));
  EXPECT_FALSE(QFileInfo::exists(cwd + QStringLiteral("/filename=")));
  // The parser holds the record of the last line only. The first "=" comes from Parameters, the
  // second belongs to the file name.
  EXPECT_EQ(Parameters(parser_.getCommandRecord()), QStringList{"FILENAME=filename=/x|-1"});
}

TEST_F(Parser, RecordOutlivesTheNextParse) {
  std::string printed;
  ASSERT_TRUE(parse(QStringLiteral("-stage simulate"), printed));
  // This shared pointer must keep the record alive and unchanged, so the parser has to drop its
  // own reference for the next line instead of clearing or refilling the record in place.
  const HSharedPtr first = parser_.getCommandRecord();
  ASSERT_FALSE(parse(QStringLiteral("-deploy reboot"), printed));
  // After a refusal the parser gives null, although the record handed out earlier still exists.
  EXPECT_FALSE(parser_.getCommandRecord());
  ASSERT_TRUE(parse(QStringLiteral("-status"), printed));
  bool ok = false;
  EXPECT_EQ(first->getString(QStringLiteral("command_name"), ok), QStringLiteral("STAGE"));
  EXPECT_EQ(Parameters(first), QStringList{"SIMULATE=|-1"});
  EXPECT_EQ(Parameters(parser_.getCommandRecord()), QStringList());
}

// None of these ids appears in the verb table tested above, so the commands are built directly
// instead of through a parser. Of them, only 25 validates, with nothing after it or with
// quillreturncode.
TEST(CommandRules, IdsWithoutAVerb) {
  struct Case {
    int id;
    const char* rest;
    bool accepted;
  };
  const Case cases[] = {
      {25, "", true},   {25, "quillreturncode=0", true},
      {25, "x", false}, {0, "", false},
      {18, "", false},  {21, "", false},
      {24, "", false},  {29, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CCommand command(static_cast<CommandId>(c.id), QString(), QLatin1String(c.rest));
    EXPECT_EQ(command.validateParameters(), c.accepted);
    // commandRecord() is looked at after validateParameters(), since the name is expected in the
    // record only once validation has succeeded. Unlike the parser's getCommandRecord(), it gives
    // a record here even for a refused command.
    EXPECT_EQ(command.commandRecord()->hasAttribute(QStringLiteral("command_name")), c.accepted);
  }
}

TEST(CommandLineSwitches, RemovedAndRefusalText) {
  struct Case {
    QStringList arguments;
    QStringList remaining;
    bool installer;
    const char* refusal;
  };
  const char* notAllowed = "Command not allowed.";
  const char* invalid =
      "Command or parameter(s) is invalid or out-of-range. Use quill /help to get available commands and "
      "syntax.";
  // A leading "--silent" is removed while a later one stays, and only in lower case. Each
  // lower-case "-installer" is removed; "-INSTALLER" still sets the flag but stays in the list.
  // The "not allowed" text is given for start, stop and register in any case, with either prefix
  // and also behind another word, but only as whole words: "-registers" gets the general text.
  const Case cases[] = {
      {{"--silent", "-status", "--silent"}, {"-status", "--silent"}, false, invalid},
      {{"--SILENT", "-status"}, {"--SILENT", "-status"}, false, invalid},
      {{"-installer", "-deploy", "-installer"}, {"-deploy"}, true, invalid},
      {{"-INSTALLER", "-deploy"}, {"-INSTALLER", "-deploy"}, true, invalid},
      {{"-START"}, {"-START"}, false, notAllowed},
      {{"/stop", "x"}, {"/stop", "x"}, false, notAllowed},
      {{"-set", "-register"}, {"-set", "-register"}, false, notAllowed},
      {{"-registers"}, {"-registers"}, false, invalid},
      {{}, {}, false, invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // Starts as the opposite of the expected result, so removeSwitches has to write the flag in
    // both directions; leaving it untouched fails the case.
    bool installer = !c.installer;
    const QStringList remaining = CCommandLineParser::removeSwitches(c.arguments, installer);
    EXPECT_EQ(remaining, c.remaining);
    EXPECT_EQ(installer, c.installer);
    // The refusal text is chosen from the list that is left after the switches are gone, not from
    // the original arguments.
    EXPECT_EQ(CCommandLineParser::refusalText(remaining), QLatin1String(c.refusal));
  }
}

// The help's usage lines: "  -verb words   Description", a description that does not fit
// beside the words continuing on lines of blanks; the -set keys with their value rules.
struct HelpUsage {
  QString words;        // "-verb [optional] required=PLACEHOLDER ..."
  QString description;  // all its lines joined
};

// A line matching neither form is skipped without closing the current usage, and indented lines
// before the first usage are dropped.
std::vector<HelpUsage> HelpUsages(const QString& text) {
  std::vector<HelpUsage> usages;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("  -"))) {
      // The search starts behind the two-blank indent, and only a double blank ends the words, so
      // single blanks between them are kept. "  -stage   Text" has its gap at 8 and gives mid(2,
      // 6), "-stage". Without a gap the whole line is words and the description starts empty.
      const int gap = line.indexOf(QLatin1String("  "), 2);
      usages.push_back({line.mid(2, gap < 0 ? -1 : gap - 2).trimmed(), gap < 0 ? QString() : line.mid(gap)});
    } else if (line.startsWith(QLatin1String("    ")) && !usages.empty()) {
      usages.back().description += QLatin1Char(' ') + line.trimmed();
    }
  }
  // Collapses the column padding and the line joins to single blanks, so a phrase broken across
  // help lines can be found by a plain search.
  for (HelpUsage& usage : usages) usage.description = usage.description.simplified();
  return usages;
}

// The command lines one usage stands for: each verb spelling, without and with its
// optional words, with every alternative of a word (a|b), and "..." as one more of the
// word before it. PATH names the given file.
QStringList HelpLines(const QString& words, const QString& path) {
  // The words must not be empty, since takeFirst() needs a token; HelpUsages ensures this because
  // its usages start with "-".
  QStringList tokens = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList verbs{tokens.takeFirst()};
  // For "-help, -?" the comma is cut from "-help" and "-?" is added; that one has no comma, which
  // ends the loop.
  while (verbs.last().endsWith(QLatin1Char(',')) && !tokens.isEmpty()) {  // "-help, -?"
    verbs.last().chop(1);
    verbs << tokens.takeFirst();
  }
  QStringList lines;
  for (const QString& verb : verbs) {
    // The shortest line holds the required words only, the full one the optional words as well.
    // "-verb [x] y=a|b" gives "-verb y=a", "-verb x y=a" and "-verb y=b".
    QStringList plain{verb};
    QStringList full{verb};
    QStringList alternatives;
    for (QString word : tokens) {
      if (word == QLatin1String("...")) {
        // The repetition goes only into the full line, so the short line still shows the word
        // given once or not at all.
        full << full.last();
        continue;
      }
      const bool optional = word.startsWith(QLatin1Char('[')) && word.endsWith(QLatin1Char(']'));
      // Brackets are recognised only around a single word, because the tokens were split at blanks
      // before.
      if (optional) word = word.mid(1, word.size() - 2);
      word.replace(QLatin1String("PATH"), path);
      const QString name = word.section(QLatin1Char('='), 0, 0);
      const QStringList values = word.section(QLatin1Char('='), 1).split(QLatin1Char('|'));
      // Alternatives count only behind "=": the first value stays in the word, and each other
      // value later becomes a line of its own with the verb and nothing else. A usage with further
      // required words would therefore get incomplete lines from its alternatives.
      if (word.contains(QLatin1Char('=')) && values.size() > 1) {
        for (const QString& value : values.mid(1)) alternatives << name + QLatin1Char('=') + value;
        word = name + QLatin1Char('=') + values.first();
      }
      if (!optional) plain << word;
      full << word;
    }
    lines << plain.join(QLatin1Char(' ')) << full.join(QLatin1Char(' '));
    for (const QString& alternative : alternatives) lines << verb + QLatin1Char(' ') + alternative;
  }
  // A usage without optional words yields the same short and full line; one of them is enough.
  lines.removeDuplicates();
  return lines;
}

// The keys the -set usage names, each with its rule in brackets when it has one.
std::vector<std::pair<QString, QString>> HelpSetKeys(QString description) {
  // The keys are taken from everything behind the first colon of the description, so later colons
  // stay part of the text.
  description = description.section(QLatin1Char(':'), 1).trimmed();
  // The closing full stop would otherwise stick to the last key or its rule.
  if (description.endsWith(QLatin1Char('.'))) description.chop(1);
  std::vector<std::pair<QString, QString>> keys;
  int depth = 0;
  QString item;
  // The added comma ends the last item, which would otherwise be left in item and lost.
  for (const QChar c : description + QLatin1Char(',')) {
    // Commas inside brackets belong to a rule and do not separate keys: "A (x, y), B" gives A with
    // the rule "x, y", and B with none.
    depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
    if (c != QLatin1Char(',') || depth > 0) {
      item += c;
      continue;
    }
    item = item.trimmed();
    const int open = item.indexOf(QLatin1Char('('));
    // Without a bracket open is -1, and left(-1) returns the whole item as the key. With one,
    // chopped(1) takes off the closing bracket, which therefore has to be the item's last
    // character.
    keys.emplace_back(item.left(open).trimmed(), open < 0 ? QString() : item.mid(open + 1).chopped(1));
    item.clear();
  }
  return keys;
}

// Every command line the help shows is one the parser takes as shown, and every -set key
// it names is a keyword whose values the parser takes and refuses as the help says.
TEST_F(Parser, TheHelpShowsWhatTheParserTakes) {
  QFile file(QStringLiteral(QUILL_DATA_DIR "/OnDemandHelp.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::vector<HelpUsage> usages = HelpUsages(QString::fromUtf8(file.readAll()));
  // A change in the help's layout could make HelpUsages find little or nothing, and the loop below
  // would then pass without testing much.
  ASSERT_GE(usages.size(), 20u);
  std::string printed;
  bool sawSet = false;
  for (const HelpUsage& usage : usages) {
    SCOPED_TRACE(usage.words.toStdString());
    if (usage.words.startsWith(QLatin1String("-set "))) {
      sawSet = true;
      QHash<QString, int> publicOptions, internalOptions;
      // Only the public table is compared with the help, so a keyword that is known just
      // internally fails if the help names it.
      CCommand::buildParameterTable(publicOptions, internalOptions);
      const auto keys = HelpSetKeys(usage.description);
      ASSERT_GE(keys.size(), 10u);
      for (const auto& key : keys) {
        SCOPED_TRACE(key.first.toStdString());
        EXPECT_TRUE(publicOptions.contains(key.first.toUpper()));
        const QString set = QStringLiteral("-set ") + key.first + QLatin1Char('=');
        // The rule's shape selects the check: "up to N ..." is a length, exactly one hyphen means
        // a range, and the rest is a list of values. A listed value with a single hyphen would be
        // taken for a range. A key without a rule ends in the last branch with no values, so only
        // its name is checked.
        const QStringList range = key.second.split(QLatin1Char('-'));
        if (key.second.startsWith(QLatin1String("up to "))) {
          // The third word is the limit; a value of that many characters must pass and one more
          // must fail.
          const int most = key.second.section(QLatin1Char(' '), 2, 2).toInt();
          EXPECT_TRUE(parse(set + QString(most, QLatin1Char('m')), printed));
          EXPECT_FALSE(parse(set + QString(most + 1, QLatin1Char('m')), printed));
        } else if (range.size() == 2) {
          EXPECT_TRUE(parse(set + range[0], printed));
          EXPECT_TRUE(parse(set + range[1], printed));
          // Both ends are accepted and their outer neighbours refused: a rule of "2-1440" tries 2,
          // 1440, 1 and 1441.
          EXPECT_FALSE(parse(set + QString::number(range[0].toInt() - 1), printed));
          EXPECT_FALSE(parse(set + QString::number(range[1].toInt() + 1), printed));
        } else {
          for (const QString& value : key.second.split(QLatin1String(", "), Qt::SkipEmptyParts))
            EXPECT_TRUE(parse(set + value, printed)) << value.toStdString();
        }
      }
      continue;
    }
    // The settings files are named as the host names them and reach the command under the
    // host root; the other paths are taken as they are.
    const bool hostNamed = usage.words.startsWith(QLatin1String("-importconfig ")) ||
                           usage.words.startsWith(QLatin1String("-exportconfig "));
    // Both spellings have to reach the command as file_: the host-named one gets the root put in
    // front, the other is passed on unchanged.
    const QString shown = hostNamed ? QStringLiteral("/settings.dat") : file_;
    for (const QString& line : HelpLines(usage.words, shown)) {
      SCOPED_TRACE(line.toStdString());
      EXPECT_TRUE(parse(line, printed));
      EXPECT_EQ(printed, "");
      // A path shown is the path the command gets.
      const HSharedPtr record = parser_.getCommandRecord();
      // A refused line has no record and has already failed above; lines without the path have
      // nothing to compare.
      if (record && line.contains(shown)) {
        const QStringList parameters = Parameters(record);
        // Cuts the value out of "NAME=value|index", from behind the first "=" up to the next "|",
        // and wants it equal to the full path rather than merely containing it.
        const bool given = std::any_of(parameters.begin(), parameters.end(), [&](const QString& p) {
          return p.mid(p.indexOf(QLatin1Char('=')) + 1).section(QLatin1Char('|'), 0, 0) == file_;
        });
        EXPECT_TRUE(given) << parameters.join(QLatin1Char(' ')).toStdString();
      }
    }
  }
  // If the -set usage were missing or its words began differently, its keys would go unchecked
  // without any failure; this makes that visible.
  EXPECT_TRUE(sawSet);
}

// The help tells what the update-manager commands do on this host, and how the service
// is started.
TEST_F(Parser, TheHelpTellsWhatTheUpdateManagerCommandsDo) {
  QFile file(QStringLiteral(QUILL_DATA_DIR "/OnDemandHelp.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // This searches the raw file, so the sentence has to stand on one line of the help, unlike the
  // phrases below, which are looked up in joined descriptions.
  EXPECT_TRUE(text.contains(
      QLatin1String("Without a command (no argument, or /svc) Quill runs as the update service.")));
  struct Case {
    const char* usage;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      // a bundle on this road; in the queued modes only the staging directory's clearing
      {"-stage", {"bundle", "queued updates on, only clear it"}},
      // after the reboot, not before the deploy
      {"-verify", {"after the activation reboot"}},
      {"-deployfinish",
       {"cut short", "update manager's results once it has ended", "after an update of Quill"}},
  };
  const std::vector<HelpUsage> usages = HelpUsages(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    // The words must match exactly, so a usage that gains a parameter in the help is no longer
    // found and the case fails.
    const auto usage = std::find_if(usages.begin(), usages.end(),
                                    [&](const HelpUsage& u) { return u.words == QLatin1String(c.usage); });
    // Ends the test before the end iterator would be dereferenced in the loop below.
    ASSERT_NE(usage, usages.end());
    for (const char* words : c.says) EXPECT_TRUE(usage->description.contains(QLatin1String(words))) << words;
  }
}

}  // namespace
