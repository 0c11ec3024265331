// The controller credentials of an on-demand command against the simulated controller:
// the values are taken out of the parameters, a password left out is asked for without
// echo, SET stores only what a fresh login accepted, and no secret reaches a log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <memory>
#include <string>

#include "commandlineparser.h"
#include "credentialstorecase.h"
#include "global.h"
#include "hintent.h"
#include "logfiles.h"
#include "stdinfeed.h"
#include "tarntoolsapplication.h"

namespace {

// Paths as the program sees them; the tests map them through hostRoot().path() before touching the
// files.
constexpr char kKeyFile[] = "/opt/quill/vital/quill_aes";
constexpr char kDatabase[] = "/opt/quill/vital/quill.pdb";
constexpr char kUser[] = "quilladmin";
constexpr char kPassword[] = "S3cret-Pass";
// Compared with the output character for character, so a change of wording in the program has to
// be made here too. The line end is added where the expected output is built.
constexpr char kSaved[] =
    "Successfully saved Mira credentials. Use the command quill -clearmiracreds to clear stored Mira "
    "credentials.";
constexpr char kRefused[] = "Mira cannot be accessed with the username and password supplied.";
// Ends in a space, and the program ends the line after it, so the expected output holds "username:
// " and then a newline.
constexpr char kPasswordPrompt[] = "Provide Mira password for Mira username: ";

using quilltest::StdinFeed;

// Each run() builds its own parser and application, so what one run leaves for the next is in the
// files of the host root and in the simulated controller.
class CredentialPrompts : public quilltest::CredentialStoreCase {
 protected:
  // The base must go first, since the lines below already use rest_. With the knobs set, the
  // controller demands a login and knows one account, so a wrong password is really refused.
  void SetUp() override {
    CredentialStoreCase::SetUp();
    rest_->addKnob("redfish.auth=required");
    rest_->addKnob(std::string("redfish.user=") + kUser + ":" + kPassword);
  }

  struct Run {
    int commandId = 0;
    HIntentList parameters;  // what the executor would receive
    std::string printed;
    QString userName, password;  // what the adapter holds afterwards
  };
  // Parses the line, runs the credential step on its parameters with the input typed.
  Run run(const QString& line, const std::string& typed) {
    Run r;
    CCommandLineParser parser;
    // Swallows what the parser prints, so that Run::printed holds the credential step's output
    // alone. This capture has to end before the next begins, because gtest allows one stdout
    // capture at a time.
    testing::internal::CaptureStdout();
    const bool parsed = parser.parseCommandLine(line);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(parsed) << line.toStdString();
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns
    // a value, hence the explicit return of a default Run.
    if (!parsed) return r;
    bool ok = false;
    const HSharedPtr command = parser.getCommandRecord();
    r.commandId = static_cast<int>(command->getLongLong(QStringLiteral("command_index"), ok));
    const HSharedPtr collection = command->getHIntent(QStringLiteral("parameters"), ok);
    if (collection) r.parameters = collection->getHIntentList(QStringLiteral("parameter"), ok);
    // A writable array, since argv takes char* and not a literal. It names the program alone; the
    // command line under test goes through the parser above.
    char program[] = "/opt/quill/bin/quill";
    char* argv[] = {program, nullptr};
    int argc = 1;
    CTARNTOOLSApplication application(argc, argv, false, true);
    {
      StdinFeed feed(typed);
      testing::internal::CaptureStdout();
      // The step removes the credentials from r.parameters itself, so the list afterwards is what
      // the tests check.
      application.handleMIRACredentials(static_cast<CommandId>(r.commandId), command, r.parameters);
      r.printed = testing::internal::GetCapturedStdout();
    }
    // Has to be read before the return, which destroys the application and its adapter.
    application.adapter()->getMiraCredentials(r.userName, r.password);
    return r;
  }

  static QStringList names(const HIntentList& parameters) {
    QStringList list;
    bool ok = false;
    for (const HSharedPtr& p : parameters) list << p->getString(QStringLiteral("parameter_name"), ok);
    return list;
  }
  // The stored user name and password, as a later process loads them.
  std::pair<QString, QString> stored() const {
    // A new adapter has seen nothing of the run, so whatever it returns came from the store. A
    // failed load gives two empty strings, which the tests below take as nothing stored.
    CRISAdapter next(QDir::currentPath(), false, true);
    if (next.loadStoredMiraCredentials(true) != 0) return {};
    QString user, password;
    next.getMiraCredentials(user, password);
    return {user, password};
  }
  // Counts login attempts since the last clearRequests(), refused ones included. Requests that
  // close a session are not POSTs and stay out.
  size_t logins() const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      if (r.method == "POST" && r.path.find("Sessions") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(CredentialPrompts, SetStoresOnlyCredentialsAFreshLoginAccepted) {
  struct Case {
    const char* name;
    QString line;
    std::string typed;
    const char* message;
    bool prompted;
    QString storedPassword;  // empty: what was stored before stays
    std::string tested;      // the password the login test sent
  };
  const Case cases[] = {
      {"right credentials", "-set mirausername=quilladmin mirapassword=S3cret-Pass", "", kSaved, false,
       kPassword, kPassword},
      {"wrong password", "-set mirausername=quilladmin mirapassword=Wrong-Pass-5", "", kRefused, false, "",
       "Wrong-Pass-5"},
      {"password left out, typed right", "-set mirausername=quilladmin", "S3cret-Pass\n", kSaved, true,
       kPassword, kPassword},
      {"password left out, typed wrong", "-set mirausername=quilladmin", "Typed-Wrong-9\n", kRefused, true,
       "", "Typed-Wrong-9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier SET stored, so a refusal can be seen to keep it.
    {
      // Repeated for each case, because an accepted SET replaces the stored password.
      // "Earlier-Pass-1" differs from the passwords the cases use, so the check on the store can
      // tell kept from overwritten.
      CRISAdapter earlier(QDir::currentPath(), false, true);
      ASSERT_EQ(earlier.saveMiraCredentials(kUser, "Earlier-Pass-1"), 0);
    }
    rest_->clearRequests();
    // Compared again after the run: sessions opened by its logins must be closed by then.
    const size_t sessions = rest_->sessionCount();
    const Run r = run(c.line, c.typed);
    EXPECT_EQ(r.commandId, 6);
    EXPECT_TRUE(r.parameters.isEmpty()) << names(r.parameters).join(',').toStdString();
    // For a password typed right, the whole output is the prompt, its line end, an empty line
    // where the typing was, and the saved message.
    const std::string prompt = std::string(kPasswordPrompt) + "\n";
    // Without echo the prompt is followed by the line end only, never the typed text.
    EXPECT_EQ(r.printed, (c.prompted ? prompt + "\n" : std::string()) + c.message + "\n");
    // The adapter's own login for the run, then the fresh login of the test.
    EXPECT_EQ(logins(), 2u);
    // The last login is the test of the new values: "Wrong-Pass-5" must have been sent even though
    // it was refused.
    EXPECT_EQ(lastLoginPassword(), c.tested);
    EXPECT_EQ(rest_->sessionCount(), sessions);
    const auto s = stored();
    EXPECT_EQ(s.first, kUser);
    EXPECT_EQ(s.second, c.storedPassword.isEmpty() ? QString("Earlier-Pass-1") : c.storedPassword);
    EXPECT_EQ(Mode(hostRoot().path(kKeyFile)), 0600);
    EXPECT_EQ(Mode(hostRoot().path(kDatabase)), 0600);
    EXPECT_TRUE(quilltest::LogHas(hostRoot(), c.message));
  }
}

TEST_F(CredentialPrompts, ASetWhoseStoreFailsSaysSo) {
  // A directory where the key file belongs: nothing can be stored.
  quilltest::MakeDirs(hostRoot().path(kKeyFile));
  // The credentials are right, so the login test passes and the failure can come only from
  // storing.
  const Run r = run("-set mirausername=quilladmin mirapassword=S3cret-Pass", "");
  EXPECT_EQ(r.printed, "Error while saving credentials to database.\n");
  EXPECT_EQ(stored(), std::make_pair(QString(), QString()));
  quilltest::RemoveTree(hostRoot().path(kKeyFile));
}

TEST_F(CredentialPrompts, OtherCommandsHandTheCredentialsOnAndStoreNothing) {
  struct Case {
    const char* name;
    QString line;
    std::string typed;
    QStringList left;  // the parameters the executor receives
    std::string printed;
    QString userName, password;
  };
  // The passwords here are not the controller's, yet they are expected in the adapter unchanged:
  // these commands pass on what they got without checking it.
  const Case cases[] = {
      {"deploy with both",
       "-deploy mirausername=quilladmin mirapassword=Deploy-Pass-3",
       "",
       {},
       "",
       kUser,
       "Deploy-Pass-3"},
      {"status with the password left out",
       "-status mirausername=quilladmin",
       "Typed-Pass-4\n",
       {},
       std::string(kPasswordPrompt) + "\n\n",
       kUser,
       "Typed-Pass-4"},
      {"a password without a user name is dropped",
       "-clearstaging mirapassword=Dropped-Pass-6",
       "",
       {},
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clearRequests();
    const Run r = run(c.line, c.typed);
    EXPECT_EQ(names(r.parameters), c.left);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(r.userName, c.userName);
    EXPECT_EQ(r.password, c.password);
    // Only the adapter's own login for the run; no login test.
    EXPECT_EQ(logins(), c.userName.isEmpty() ? 0u : 1u);
    EXPECT_EQ(stored(), std::make_pair(QString(), QString()));  // nothing stored
  }
}

TEST_F(CredentialPrompts, ACertificateWhoseFileIsMissingAsksNothing) {
  // No input is supplied and no output expected: the missing certificate ends the step before the
  // key path question, which the next test shows for an existing one.
  const Run r = run("-status miracertificate=/nonexistent/client.pem", "");
  EXPECT_TRUE(r.parameters.isEmpty());
  EXPECT_EQ(r.printed, "");
}

TEST_F(CredentialPrompts, TheKeyPasswordIsAskedOnlyForAnExistingKeyAndAYes) {
  hostRoot().writeFile("/certs/client.pem", "certificate");
  hostRoot().writeFile("/certs/client.key", "key");
  const QString line =
      "-status miracertificate=" + QString::fromStdString(hostRoot().path("/certs/client.pem"));
  const std::string key = hostRoot().path("/certs/client.key");
  struct Case {
    std::string keyPath;
    const char* answer;  // nullptr: not asked
    bool asked;
  };
  // The answer counts as yes when it contains the word in any case, as "YES" and "well yes it has"
  // show.
  const Case cases[] = {
      {key, "yes", true},
      {key, "YES", true},
      {key, "well yes it has", true},
      {key, "no", false},
      {hostRoot().path("/certs/missing.key"), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : c.keyPath.c_str());
    // The missing key still gets "yes" and a password as input, so a question asked by mistake
    // would be answered and show up in the output.
    const std::string answer = c.answer ? c.answer : "yes";
    const Run r = run(line, c.keyPath + "\n" + answer + "\nKey-Pw-77\n");
    EXPECT_TRUE(r.parameters.isEmpty());
    // The path and the answer are echoed, the key password is not: its prompt is followed by an
    // empty line.
    std::string expected = "Enter private key path :\n" + c.keyPath + "\n";
    if (c.answer) expected += "Does private key has an associated password(yes/no) :\n" + answer + "\n";
    if (c.asked) expected += "Enter private key password :\n\n";
    EXPECT_EQ(r.printed, expected);
  }
}

TEST_F(CredentialPrompts, NoPasswordReachesALogFile) {
  // Four routes for a password: on the line and accepted, on the line and refused, typed and
  // refused, typed and handed on to another command.
  run("-set mirausername=quilladmin mirapassword=S3cret-Pass", "");
  run("-set mirausername=quilladmin mirapassword=Wrong-Pass-5", "");
  run("-set mirausername=quilladmin", "Typed-Wrong-9\n");
  run("-deploy mirausername=quilladmin", "Deploy-Pass-3\n");
  // Proves that the step did write to the log; without this and the check for empty logs, the
  // search below would pass on no text at all.
  EXPECT_TRUE(log_->contains("In handleMIRACredentials()"));
  const QString logs = QString::fromStdString(quilltest::ReadLogs(hostRoot()));
  ASSERT_FALSE(logs.isEmpty());
  // Ignoring case also finds a password that was logged in upper or lower case.
  for (const char* secret : {kPassword, "Wrong-Pass-5", "Typed-Wrong-9", "Deploy-Pass-3"})
    EXPECT_EQ(logs.indexOf(QString(secret), 0, Qt::CaseInsensitive), -1) << secret;
}

}  // namespace
