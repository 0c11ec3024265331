// The esxcli output parser: esxcli's answers in their real shapes, each to the result
// code the installer acts on and the update result id the task reports.
#include "esxclioutputparser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logcapture.h"
#include "testhostroot.h"

namespace {

// Feeds console texts to CEsxcliOutputParser and checks what it makes of them. parse() takes the
// whole output and leaves a state that getResult(), requiresRebootFirst(), errorText(),
// failureText() and isDryRun() then read, while reset() returns it to having no result. The larger
// tables share one parser across their rows, so they also show that reset() leaves nothing behind.
// setResult() is a separate path that turns a bare exit code into an id without any text.
const char kResult[] = "Installation Result\n";
// Holds "host not changed" as well as the dry-run words, so it must give code 2 and also set
// isDryRun().
const char kDryRunMessage[] =
    "   Message: Dryrun only, host not changed. The following installers will be applied: "
    "[BootBankInstaller]\n";
// The message runs over several indented lines. It says both that continuing is not safe and that
// the host must be rebooted, and serves the reboot test and the failure text test.
const char kBrokenOff[] =
    "[InstallationError]\n An earlier update of the host was interrupted. It is not safe to continue. "
    "Please reboot the host immediately to discard the unfinished update.\n Please refer to the log file "
    "for more details.\n";

// Checks the code and the id as a pair, since neither gives the other: codes 0 and 2 both read as
// "Success" here. Code 7 with "UpdateFailed" is the fallback for whatever is not recognised, empty
// output included.
TEST(EsxcliOutputParser, OutputsToCodesAndIds) {
  struct Case {
    const char* name;
    QString output;
    int code;
    const char* id;
  };
  // Several rows fix which finding wins. "Host is not changed" beats "finished" and gives 2, but
  // with Reboot Required true it becomes 1. A dry run stays at 2 even with Reboot Required true,
  // because nothing was installed that a reboot could complete. The value of Reboot Required and
  // the error phrases match in any case, while the header does not: "installation result" gives 7.
  const Case cases[] = {
      {"finished, no reboot line",
       QString(kResult) + "   Message: Operation finished successfully.\n   VIBs Installed: TARN_x\n", 0,
       "Success"},
      {"finished, reboot false",
       QString(kResult) + "   Message: Operation finished successfully.\n   Reboot Required: false\n", 0,
       "Success"},
      {"finished, reboot True",
       QString(kResult) + "   Message: Operation finished successfully.\n   Reboot Required: True\n", 1,
       "SystemResetRequired"},
      {"header with a colon",
       "Installation Result:\n   Message: The update completed successfully, but the system needs to be "
       "rebooted "
       "for the changes to be effective.\n   Reboot Required: true\n",
       1, "SystemResetRequired"},
      {"CRLF line ends",
       "Installation Result\r\n   Message: Operation finished successfully.\r\n   Reboot Required: true\r\n",
       1, "SystemResetRequired"},
      {"update completed without reboot",
       QString(kResult) + "   Message: The update completed successfully\n", 0, "Success"},
      {"host not changed", QString(kResult) + "   Message: Host is not changed.\n   Reboot Required: false\n",
       2, "Success"},
      {"host not changed wins over finished",
       QString(kResult) + "   Message: Operation finished successfully. Host is not changed.\n", 2,
       "Success"},
      {"host not changed with reboot",
       QString(kResult) + "   Message: Host is not changed.\n   Reboot Required: true\n", 1,
       "SystemResetRequired"},
      {"a dry run that would need a reboot", QString(kResult) + kDryRunMessage + "   Reboot Required: true\n",
       2, "Success"},
      {"a dry run in other letters",
       QString(kResult) + "   Message: DRYRUN ONLY, host not changed.\n   Reboot Required: false\n", 2,
       "Success"},
      {"leading blank lines, blanks and several blanks in the header",
       "\n\n   Installation    Result  \n   Message:  Operation   finished successfully.\n", 0, "Success"},
      {"a value holding colons",
       QString(kResult) + "   Message: note: Operation finished successfully: done\n", 0, "Success"},
      {"a later line of the same name wins",
       QString(kResult) + "   Message: nothing\n   Message: Operation finished successfully.\n", 0,
       "Success"},
      {"lines without a colon are passed over",
       QString(kResult) + "   a line without colon\n\n   Message: Operation finished successfully.\n", 0,
       "Success"},
      {"no Message", QString(kResult) + "   Reboot Required: false\n", 7, "UpdateFailed"},
      {"an unknown Message", QString(kResult) + "   Message: Something else happened\n", 7, "UpdateFailed"},
      {"empty output", "", 7, "UpdateFailed"},
      {"header in another case", "installation result\n   Message: Operation finished successfully.\n", 7,
       "UpdateFailed"},
      {"untrusted signer, any case",
       "[InstallationError]\n COULD NOT FIND A TRUSTED SIGNER: self signed certificate\n Please refer to the "
       "log "
       "file for more details.\n",
       100, "UpdateInvalidFile"},
      {"another installation error", "[InstallationError]\n There is not enough space\n", 7, "UpdateFailed"},
      {"acceptance level phrase split over lines",
       "[DependencyError]\n VIB TARN_bootbank_x requires a higher acceptance level. Please change the host\n "
       "acceptance level to continue.\n",
       6, "UpdateDependencyFailure"},
      {"another dependency error",
       "[DependencyError]\n VIB x requires y, but the requirement cannot be satisfied\n", 7, "UpdateFailed"},
      {"another error class", "[MetadataDownloadError]\n Could not download from depot\n", 7, "UpdateFailed"},
      {"Errors: with nothing below it", "Errors:\n", 7, "UpdateFailed"},
      {"Errors: with only blank lines below it", "Errors:\n\n   \r\n", 7, "UpdateFailed"},
  };
  quilltest::TestHostRoot root;
  quilltest::LogCapture log;
  CEsxcliOutputParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser is shared by all rows, so without this a finding from one row, such as a required
    // reboot, could colour the next.
    parser.reset();
    // parse() returns 0 even for empty or unknown output. Its return value says nothing about the
    // update; that has to be read from getResult().
    EXPECT_EQ(parser.parse(c.output), 0);
    // Not a code that occurs in the table, so a getResult() that returned 0 without writing the
    // code would be noticed.
    int code = -1;
    QString id;
    ASSERT_EQ(parser.getResult(code, id), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(id, c.id);
  }
}

// An unknown answer ends in the same code 7 whatever was wrong with it, so the log is where the
// reason can be told apart.
TEST(EsxcliOutputParser, UnrecognisedOutputIsLoggedWithTheReason) {
  struct Case {
    const char* name;
    QString output;
    const char* reason;
  };
  // The brackets hold what the parser took as the header or Message, so empty output and a missing
  // Message show as []. The last row reports "Errors:" itself as the unknown header, because no
  // bracketed class follows it.
  const Case cases[] = {
      {"empty output", "", "ESXCLI console output has an unknown header string = []"},
      {"unknown header", "Removal Result\n",
       "ESXCLI console output has an unknown header string = [Removal Result]"},
      {"no Message", QString(kResult) + "   Reboot Required: false\n",
       "ESXCLI console output Message string [] does not match known values"},
      {"unknown installation error", "[InstallationError]\n disk full\n",
       "ESXCLI console output has an unknown installation error"},
      {"unknown dependency error", "[DependencyError]\n missing x\n",
       "ESXCLI console output has an unknown dependency error"},
      {"Errors: without a class below it", "Errors:\n   Something went wrong\n",
       "ESXCLI console output has an unknown header string = [Errors:]"},
  };
  // Each row gets its own capture, so a reason logged for an earlier row cannot satisfy a later
  // one. The check of the output uses its first line: for the last row the log must hold "ESXCLI
  // console output is : Errors:".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::TestHostRoot root;
    quilltest::LogCapture log;
    CEsxcliOutputParser parser;
    parser.parse(c.output);
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]"))) << log.text().toStdString();
    EXPECT_TRUE(log.contains(c.reason)) << log.text().toStdString();
    // The whole output follows the reason (the log's layout breaks its lines).
    EXPECT_TRUE(log.contains(
        QString("ESXCLI console output is : " + c.output.trimmed().section('\n', 0, 0)).trimmed()))
        << log.text().toStdString();
  }
  quilltest::TestHostRoot root;
  quilltest::LogCapture log;
  CEsxcliOutputParser parser;
  // A result line without a colon is logged with its indent removed and then skipped. It does not
  // make the answer an unknown one.
  parser.parse(QString(kResult) + "   no colon here\n   Message: Operation finished successfully.\n");
  EXPECT_TRUE(log.contains("Ignoring line [no colon here]"));
}

// Without a parsed answer getResult() returns 1 and must leave both arguments alone, so a caller
// has to check the return value before using them.
TEST(EsxcliOutputParser, ResultOnlyAfterAParse) {
  CEsxcliOutputParser parser;
  // Chosen to differ from the codes the parser gives, so that any write to it shows.
  int code = 42;
  QString id = "untouched";
  EXPECT_EQ(parser.getResult(code, id), 1);
  EXPECT_EQ(code, 42);
  EXPECT_EQ(id, "untouched");
  parser.parse(QString(kResult) + "   Message: Operation finished successfully.\n");
  EXPECT_EQ(parser.getResult(code, id), 0);
  EXPECT_EQ(code, 0);
  parser.reset();
  // The successful call above wrote 0 here. Setting 42 again makes it visible whether the call
  // after reset() writes anything.
  code = 42;
  EXPECT_EQ(parser.getResult(code, id), 1);
  EXPECT_EQ(code, 42);
}

// setResult() needs no parse() before it. Its ids are not those of parsed output for the same
// number: 2 is "AlreadyUpToDate" here but "Success" after a parse, and 100 is "InternalError" here
// but "UpdateInvalidFile" after a parse.
TEST(EsxcliOutputParser, ExitCodesThroughTheCodeTable) {
  struct Case {
    int code;
    const char* id;
  };
  // The values 134 and -1 stand for codes without an id of their own and must fall back to
  // "UpdateFailed".
  const Case cases[] = {
      {0, "Success"},      {1, "SystemResetRequired"}, {2, "AlreadyUpToDate"},         {3, "AlreadyUpToDate"},
      {4, "UpdateFailed"}, {5, "UpdateCancelled"},     {6, "UpdateDependencyFailure"}, {7, "UpdateFailed"},
      {8, "UpdateFailed"}, {100, "InternalError"},     {134, "UpdateFailed"},          {-1, "UpdateFailed"}};
  CEsxcliOutputParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    parser.reset();
    // Made anew for each row, so an id left from the row before cannot pass for the answer to this
    // code.
    QString id;
    parser.setResult(c.code, id);
    EXPECT_EQ(id, c.id);
  }
}

// The flag concerns an error that blocks further installs until the host restarts. It is separate
// from code 1, which reports that an install went through and needs a reboot to finish.
TEST(EsxcliOutputParser, RebootFirstErrorsAreTold) {
  struct Case {
    const char* name;
    QString output;
    bool rebootFirst;
  };
  // The error class does not matter, and the wording may be in capitals or broken over lines:
  // "Please reboot the host" and "immediately." on two lines still count. The last row mentions a
  // reboot twice but is a result and not an error, so it stays false.
  const Case cases[] = {
      {"installation error asking for a reboot",
       "[InstallationError]\n The host must be rebooted before any further\n software can be installed.\n",
       true},
      {"another class asking for a reboot",
       "[LiveInstallationError]\n Please reboot the host before installing anything else.\n", true},
      {"an install esxcli broke off", kBrokenOff, true},
      {"not safe to continue, in capitals", "[InstallationError]\n IT IS NOT SAFE TO CONTINUE.\n", true},
      {"a reboot asked for over two lines", "[InstallationError]\n Please reboot the host\n immediately.\n",
       true},
      {"a transaction that requires a reboot",
       "[InstallationError]\n The pending transaction requires a reboot before the next one.\n", true},
      {"an error without it", "[InstallationError]\n There is not enough space\n", false},
      {"a result that mentions a reboot",
       QString(kResult) + "   Message: pending reboot\n   Reboot Required: true\n", false},
  };
  CEsxcliOutputParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parser.reset();
    parser.parse(c.output);
    EXPECT_EQ(parser.requiresRebootFirst(), c.rebootFirst);
  }
}

// esxcli and localcli answer an error in two forms: the bracketed error class as the
// first line, or a first line "Errors:" with the class indented below it; the message
// lines follow the class. Every error reads the same in every shape of both forms.
TEST(EsxcliOutputParser, ErrorsReadTheSameInBothForms) {
  // The text around an error that may vary without changing its meaning. The fields are joined
  // with a Case's class and lines to build one output.
  struct Shape {
    const char* name;
    const char* before;  // the lines before the class
    const char* indent;  // before the class and each message line
    const char* eol;
    const char* between;  // between the first and the second message line
  };
  // With the shape "below Errors:" the space error becomes "Errors:", then "
  // [InstallationError]", then "   There is not enough space", each ended by a line feed. The last
  // shape adds blank lines before "Errors:", below it and inside the message.
  const Shape shapes[] = {
      {"the class first", "", " ", "\n", ""},
      {"the class first, CRLF", "", " ", "\r\n", ""},
      {"below Errors:", "Errors:\n", "   ", "\n", ""},
      {"below Errors:, CRLF", "Errors:\r\n", "   ", "\r\n", ""},
      {"below Errors: after blank lines, a blank line in the message", "\n  \nErrors:\n\n", "   ", "\n",
       "\n"},
  };
  // The expected values belong to the error alone. They hold for all shapes, so the 9 errors and 5
  // shapes make 45 outputs.
  struct Case {
    const char* name;
    const char* errorClass;
    std::vector<const char*> lines;
    int code;
    const char* id;
    bool rebootFirst;
  };
  // Some rows guard against reading too much into a word. A line starting with "Message:" below an
  // error class is still error text and keeps that prefix. "requires" alone gives 7, and code 6
  // needs the acceptance level phrase, here split between "the host" and "acceptance level to
  // continue."
  const Case cases[] = {
      {"an untrusted signer",
       "[InstallationError]",
       {"Could not find a trusted signer: self signed certificate",
        "Please refer to the log file for more details."},
       100,
       "UpdateInvalidFile",
       false},
      {"an untrusted signer in a Message line",
       "[InstallationError]",
       {"Message: Could not find a trusted signer.", "Please refer to the log file for more details."},
       100,
       "UpdateInvalidFile",
       false},
      {"an install esxcli broke off",
       "[InstallationError]",
       {"Failed to setup upgrade using esx-update VIB: Failed to mount the esx-update tardisk. It is not "
        "safe to "
        "continue. Please reboot the host immediately to discard the unfinished update.",
        "Please refer to the log file for more details."},
       7,
       "UpdateFailed",
       true},
      {"a host that must reboot first",
       "[InstallationError]",
       {"The host must be rebooted before any further", "software can be installed."},
       7,
       "UpdateFailed",
       true},
      {"another installation error",
       "[InstallationError]",
       {"There is not enough space"},
       7,
       "UpdateFailed",
       false},
      {"the acceptance level, split over lines",
       "[DependencyError]",
       {"VIB TARN_bootbank_x requires a higher acceptance level. Please change the host",
        "acceptance level to continue."},
       6,
       "UpdateDependencyFailure",
       false},
      {"an unmet requirement",
       "[DependencyError]",
       {"VIB QLC_bootbank_qedentv_3.40.3.0-12vmw requires qedrntv >= 3.40.3.0, but the requirement cannot be "
        "satisfied within the ImageProfile.",
        "Please refer to the log file for more details."},
       7,
       "UpdateFailed",
       false},
      {"a class the parser does not know",
       "[MetadataDownloadError]",
       {"Could not download from depot at zip:/x.zip?index.xml, skipping", "url = zip:/x.zip?index.xml"},
       7,
       "UpdateFailed",
       false},
      {"a class the parser does not know, asking for a reboot",
       "[LiveInstallationError]",
       {"Please reboot the host before installing anything else."},
       7,
       "UpdateFailed",
       true},
  };
  quilltest::TestHostRoot root;
  quilltest::LogCapture log;
  CEsxcliOutputParser parser;
  for (const Case& c : cases) {
    QString message;
    // Joins the lines with one blank, the form errorText() must return: "before any further" and
    // "software can be installed." become one sentence. Indents, carriage returns and blank lines
    // of the shape must not appear in it.
    for (const char* line : c.lines) message += (message.isEmpty() ? "" : " ") + QString(line);
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::string(c.name) + ", " + s.name);
      QString output = QString(s.before) + s.indent + c.errorClass + s.eol;
      // The extra text goes in front of the second message line only, so an error with a single
      // line never gets it.
      for (size_t i = 0; i < c.lines.size(); ++i)
        output += QString(i == 1 ? s.between : "") + s.indent + c.lines[i] + s.eol;
      parser.reset();
      parser.parse(output);
      int code = -1;
      QString id;
      // Stops at the first shape without a result, since the code and id would then hold just
      // their starting values.
      ASSERT_EQ(parser.getResult(code, id), 0);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(id.toStdString(), c.id);
      EXPECT_EQ(parser.requiresRebootFirst(), c.rebootFirst);
      EXPECT_EQ(parser.errorText().toStdString(), message.toStdString());
      // The inner brackets make a std::string first, as two plain C strings cannot be added. The
      // expected text is the class, one blank and the message, such as "[InstallationError] There
      // is not enough space".
      EXPECT_EQ(parser.failureText().toStdString(), c.errorClass + (" " + message.toStdString()));
      // An error is never reported as a dry run, whatever its shape.
      EXPECT_FALSE(parser.isDryRun());
    }
  }
}

// What the task's log text carries of an answer: esxcli's error class and message when
// the install failed, nothing for a success; and whether it was a dry run.
TEST(EsxcliOutputParser, FailureTextAndDryRun) {
  // An empty failure means that the answer was a success and nothing is to be added to the log
  // text.
  struct Case {
    const char* name;
    QString output;
    const char* failure;
    bool dryRun;
  };
  // "Host is not changed" is a success but no dry run, although both give code 2. Answers the
  // parser cannot place still yield text, with all their lines joined by single blanks: the
  // unknown message keeps its header and becomes "Installation Result Message: Something else".
  const Case cases[] = {
      {"finished", QString(kResult) + "   Message: Operation finished successfully.\n", "", false},
      {"host not changed", QString(kResult) + "   Message: Host is not changed.\n", "", false},
      {"a dry run", QString(kResult) + kDryRunMessage + "   Reboot Required: true\n", "", true},
      {"an install esxcli broke off", kBrokenOff,
       "[InstallationError] An earlier update of the host was interrupted. It is not safe to continue. "
       "Please "
       "reboot the host immediately to discard the unfinished update. Please refer to the log file for more "
       "details.",
       false},
      {"an untrusted signer", "[InstallationError]\n Could not find a trusted signer\n",
       "[InstallationError] Could not find a trusted signer", false},
      {"a dependency error", "[DependencyError]\n VIB x requires y\n", "[DependencyError] VIB x requires y",
       false},
      {"an error class the parser does not know", "[MetadataDownloadError]\n Could not download\n",
       "[MetadataDownloadError] Could not download", false},
      {"an unknown message", QString(kResult) + "   Message: Something else\n",
       "Installation Result Message: Something else", false},
      {"no known form", "Error: Unknown command\n   or namespace\n", "Error: Unknown command or namespace",
       false},
      {"Errors: without a class below it", "Errors:\n   Something went wrong\n",
       "Errors: Something went wrong", false},
  };
  quilltest::TestHostRoot root;
  quilltest::LogCapture log;
  CEsxcliOutputParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the failure text and the dry-run flag of the row before. The row after the dry run
    // expects false, so a flag that stayed set would be caught there.
    parser.reset();
    parser.parse(c.output);
    EXPECT_EQ(parser.failureText(), c.failure);
    EXPECT_EQ(parser.isDryRun(), c.dryRun);
  }
  // The last row left "Errors: Something went wrong" in the parser, so the empty text below comes
  // from reset() and not from a parser that never had any.
  parser.reset();
  EXPECT_EQ(parser.failureText(), "") << "nothing parsed since the reset";
  EXPECT_FALSE(parser.isDryRun());
}

}  // namespace
