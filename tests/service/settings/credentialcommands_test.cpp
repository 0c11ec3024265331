// The addcertificate, clearmiracreds and clearcertificate commands against a simulated
// generation-5 controller that takes certificate logins, and the product database: the
// version gate, the files and console answers, a certificate stored only after the
// controller accepted it (what was stored stays otherwise), the password that no output
// shows, credentials and a certificate stored by different processes, and the clears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <string>

#include "addcertificatecommandexecutor.h"
#include "clearmiracredscommandexecutor.h"
#include "credentialstorecase.h"
#include "deletecertificatecommandexecutor.h"
#include "global.h"
#include "hintent.h"
#include "logfiles.h"
#include "stdinfeed.h"
#include "testpki.h"

namespace {

constexpr char kKeyFile[] = "/opt/quill/vital/quill_aes";
constexpr char kUser[] = "quilladmin";
constexpr char kPassword[] = "S3cret-Pass";
constexpr char kKeyPassword[] = "K3y-Pass-42";
constexpr char kStored[] =
    "Successfully connected to Mira. Use the command quill -clearcertificate to clear stored Mira "
    "certificate.\n";
constexpr char kRefused[] =
    "Mira connection was unsuccessful. Try again or verify Mira is in CAC mode and that this certificate has "
    "been "
    "imported\n";
constexpr char kNotSaved[] = "Error while saving certificate to database.\n";
constexpr char kKeyPrompt[] = "Enter private key path :\n";
constexpr char kHasPasswordPrompt[] = "Does private key has an associated password(yes/no) :\n";
constexpr char kPasswordPrompt[] = "Enter private key password :\n";

using quilltest::ReadRecord;
using quilltest::StoredRecord;

class CredentialCommands : public quilltest::CredentialStoreCase {
 protected:
  // One CA with the controller's certificate, a client certificate it issued (with a
  // plain and a password-protected key) and a self-signed one it does not trust.
  static void SetUpTestSuite() {
    char dir[] = "/tmp/quill-credcmd-pki-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    pkiDir_ = new std::string(dir);
    quilltest::TestPki pki(*pkiDir_);
    ca_ = new quilltest::PkiFiles(pki.MakeCa("ca", quilltest::KeyType::Rsa2048, "/CN=Quill Test CA"));
    controller_ =
        new quilltest::PkiFiles(pki.MakeIssued("mira", quilltest::KeyType::Rsa2048, "/CN=mira", *ca_));
    client_ =
        new quilltest::PkiFiles(pki.MakeIssued("client", quilltest::KeyType::Rsa2048, "/CN=admin", *ca_));
    encryptedKey_ = new std::string(pki.MakeEncryptedKey("clientenc", *client_, kKeyPassword));
    stranger_ = new quilltest::PkiFiles(pki.MakeSelfSigned("stranger", quilltest::KeyType::Rsa2048, "/CN=x"));
  }
  static void TearDownTestSuite() {
    quilltest::RemoveTree(*pkiDir_);
    delete pkiDir_;
    delete ca_;
    delete controller_;
    delete client_;
    delete encryptedKey_;
    delete stranger_;
  }
  quilltest::SimulatorOptions simulatorOptions() const override {
    quilltest::SimulatorOptions o = quilltest::SimulatorOptions::WithConnection(5);
    o.settings = {"firmware=2.10",
                  "stores.start=registered",
                  "security.cert=" + controller_->cert,
                  "security.key=" + controller_->key,
                  "security.clientca=" + ca_->cert,
                  std::string("security.user=") + kUser,
                  std::string("security.password=") + kPassword};
    return o;
  }
  void SetUp() override {
    CredentialStoreCase::SetUp();
    // The host trusts the controller through the CA file it looks for.
    hostRoot().writeFile("/etc/mira-ca.pem", quilltest::TestPki::ReadFile(ca_->cert));
    adapter_ = adapter();
  }
  void TearDown() override {
    adapter_.reset();
    CredentialStoreCase::TearDown();
  }

  struct Outcome {
    int result = -1;
    std::string printed;
  };
  template <typename Run>
  static Outcome console(const std::string& typed, Run run) {
    quilltest::StdinFeed feed(typed);
    Outcome o;
    testing::internal::CaptureStdout();
    o.result = run();
    o.printed = testing::internal::GetCapturedStdout();
    return o;
  }

 public:
  static HIntentList parameters(const QString& name, const std::string& value) {
    HSharedPtr p(new CHIntent);
    p->setString(QStringLiteral("parameter_name"), name);
    p->setString(QStringLiteral("parameter_value"), QString::fromStdString(value));
    return {p};
  }

 protected:
  Outcome addCertificate(const std::string& certificate, const std::string& typed,
                         const QString& name = QStringLiteral("FILENAME")) {
    CAddCertificateCommandExecutor executor(false, false, nullptr, adapter_.get(),
                                            parameters(name, certificate));
    return console(typed, [&] { return executor.execute(); });
  }
  // The AES key and a column's plain text, decrypted as a peer reading the store does.
  QString decrypted(const QString& column) const {
    QString key;
    if (!CGlobal::decryptFromHex(QString::fromStdString(hostRoot().readFile(kKeyFile)),
                                 ReadRecord().passPhrase, key, true, 32))
      return QStringLiteral("<no key>");
    QString plain;
    if (!CGlobal::decryptFromHex(column, key, plain, false)) return QStringLiteral("<undecryptable>");
    return plain;
  }
  void forgetStore() const {
    QFile::remove(QString::fromStdString(hostRoot().path(kKeyFile)));
    bool ok = false;
    const HSharedPtr old = CHIntent::findOne("CQUILLMiraDetails", ok, "miraname", "localmira");
    if (old) {
      ASSERT_TRUE(old->remove());
    }
  }
  bool keyFileExists() const { return QFile::exists(QString::fromStdString(hostRoot().path(kKeyFile))); }

  std::unique_ptr<CRISAdapter> adapter_;
  static std::string* pkiDir_;
  static quilltest::PkiFiles* ca_;
  static quilltest::PkiFiles* controller_;
  static quilltest::PkiFiles* client_;
  static std::string* encryptedKey_;
  static quilltest::PkiFiles* stranger_;
};

std::string* CredentialCommands::pkiDir_ = nullptr;
quilltest::PkiFiles* CredentialCommands::ca_ = nullptr;
quilltest::PkiFiles* CredentialCommands::controller_ = nullptr;
quilltest::PkiFiles* CredentialCommands::client_ = nullptr;
std::string* CredentialCommands::encryptedKey_ = nullptr;
quilltest::PkiFiles* CredentialCommands::stranger_ = nullptr;

constexpr char kUnsupported[] =
    "Adding certificates is supported only for Mira 5 with version greater than or equal to 2.10\n";

TEST_F(CredentialCommands, OnlyFirmware210OrLaterTakesCertificates) {
  struct Case {
    const char* firmware;
    bool allowed;
  };
  const Case cases[] = {{"2.10", true}, {"3.00", true}, {"2.09", false}, {"1.40", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_TRUE(sim().set("firmware", c.firmware));
    // A certificate file that is not there ends an allowed run before any prompt.
    const Outcome o = addCertificate("/nonexistent/client.pem", "");
    EXPECT_EQ(o.result, c.allowed ? 1 : 14);
    EXPECT_EQ(o.printed, c.allowed
                             ? "The file /nonexistent/client.pem is not present in the provided location\n"
                             : kUnsupported);
  }
}

// The adapter tests' controller: generation 4.
class Generation4Controller : public quilltest::CredentialStoreCase {};

TEST_F(Generation4Controller, TakesNoCertificateWhateverItsFirmware) {
  ASSERT_TRUE(sim().set("firmware", "3.00"));
  auto adapter = this->adapter();
  CAddCertificateCommandExecutor executor(
      false, false, nullptr, adapter.get(),
      CredentialCommands::parameters("FILENAME", "/nonexistent/client.pem"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(executor.execute(), 14);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kUnsupported);
  EXPECT_TRUE(log_->contains("Mira version is 4, 3"));
}

TEST_F(CredentialCommands, MissingFilesEndTheCommandBeforeAnythingIsStored) {
  struct Case {
    const char* name;
    QString parameterName;
    std::string certificate;
    std::string typed;
    std::string printed;
  };
  const Case cases[] = {
      {"file parameter named in lower case", "filename", client_->cert, "",
       "The file is not present in the provided location\n"},
      {"certificate missing", "FILENAME", "/nonexistent/client.pem", "",
       "The file /nonexistent/client.pem is not present in the provided location\n"},
      {"key path typed with blanks, the key missing", "FILENAME", client_->cert,
       "  /nonexistent/client.key  \n",
       std::string(kKeyPrompt) + "  /nonexistent/client.key  \n" +
           "The file /nonexistent/client.key is not present in the provided location\n"},
      {"key path empty", "FILENAME", client_->cert, "\n",
       std::string(kKeyPrompt) + "\nThe file is not present in the provided location\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = addCertificate(c.certificate, c.typed, c.parameterName);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_FALSE(ReadRecord().found);
  }
}

TEST_F(CredentialCommands, ACertificateIsStoredOnlyOnceTheControllerAcceptedIt) {
  struct Case {
    const char* name;
    std::string certificate, key;
    std::string answer;    // to the password question
    std::string password;  // typed when asked
    int result;
    std::string outcome;
    bool stored;
  };
  const Case cases[] = {
      {"trusted certificate, key without a password", client_->cert, client_->key, "no", "", 0, kStored,
       true},
      {"trusted certificate, protected key, yes in capitals inside an answer", client_->cert, *encryptedKey_,
       "I say YES", kKeyPassword, 0, kStored, true},
      {"protected key, wrong password", client_->cert, *encryptedKey_, "yes", "wrong-password", 1, kRefused,
       false},
      {"certificate the controller does not trust", stranger_->cert, stranger_->key, "", "", 1, kRefused,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetStore();
    std::string typed = "  " + c.key + "\n" + c.answer + "\n";
    std::string printed =
        std::string(kKeyPrompt) + "  " + c.key + "\n" + kHasPasswordPrompt + c.answer + "\n";
    const bool asked = c.answer.find("YES") != std::string::npos || c.answer.find("yes") != std::string::npos;
    if (asked) {
      typed += c.password + "\n";
      // Typed without echo: only the line end shows.
      printed += std::string(kPasswordPrompt) + "\n";
    }
    const Outcome o = addCertificate(c.certificate, typed);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.printed, printed + c.outcome);
    const StoredRecord r = ReadRecord();
    EXPECT_EQ(r.found, c.stored);
    if (c.stored) {
      EXPECT_EQ(r.certificatePath.toStdString(), c.certificate);
      EXPECT_EQ(r.privateKeyPath.toStdString(), c.key);
      // A key without a password keeps none; a password is kept only encrypted.
      EXPECT_EQ(c.password.empty() ? r.keyPassword.toStdString() : decrypted(r.keyPassword).toStdString(),
                c.password);
    }
    if (!c.password.empty()) {
      EXPECT_EQ(quilltest::ReadLogs(hostRoot()).find(c.password), std::string::npos);
    }
  }
}

TEST_F(CredentialCommands, ARefusedOrUnsavedCertificateLeavesWhatWasStoredInForce) {
  // A certificate the controller accepted, stored by an earlier run.
  ASSERT_EQ(addCertificate(client_->cert, client_->key + "\nno\n").result, 0);
  const StoredRecord before = ReadRecord();
  ASSERT_TRUE(before.found);

  const Outcome refused = addCertificate(stranger_->cert, stranger_->key + "\nno\n");
  EXPECT_EQ(refused.result, 1);
  EXPECT_NE(refused.printed.find(kRefused), std::string::npos);
  const StoredRecord after = ReadRecord();
  EXPECT_EQ(after.certificatePath, before.certificatePath);
  EXPECT_EQ(after.privateKeyPath, before.privateKeyPath);
  EXPECT_EQ(after.keyPassword, before.keyPassword);
  // The process still reaches the controller with the stored certificate.
  HSharedPtr managers;
  EXPECT_EQ(adapter_->readResource(QStringLiteral("/redfish/v1/Managers/"), managers), 0);
  // A new channel of the process logs in with it too, not with the refused one.
  int generation = 0;
  float version = 0;
  EXPECT_EQ(adapter_->getMiraFirmwareVersion(generation, version), 0);

  // Accepted by the controller, but the key file cannot be written: nothing is stored.
  forgetStore();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(hostRoot().path(kKeyFile))));
  const Outcome unsaved = addCertificate(client_->cert, client_->key + "\nno\n");
  EXPECT_EQ(unsaved.result, 1);
  EXPECT_NE(unsaved.printed.find(kNotSaved), std::string::npos);
  EXPECT_TRUE(ReadRecord().certificatePath.isEmpty());
  QDir(QString::fromStdString(hostRoot().path(kKeyFile))).removeRecursively();
}

// The set command's test of a typed password goes the same way: a refused one does not
// replace the credentials the process holds.
TEST_F(CredentialCommands, ARefusedPasswordTestLeavesTheProcessCredentialsInForce) {
  ASSERT_EQ(adapter_->saveMiraCredentials(kUser, kPassword), 0);
  int generation = 0;
  float version = 0;
  ASSERT_EQ(adapter_->getMiraFirmwareVersion(generation, version), 0);
  EXPECT_NE(adapter_->testMiraLogin(kUser, "wrong-password"), 0);
  EXPECT_EQ(adapter_->getMiraFirmwareVersion(generation, version), 0);
  EXPECT_EQ(adapter_->testMiraLogin(kUser, kPassword), 0);
  EXPECT_EQ(adapter_->getMiraFirmwareVersion(generation, version), 0);
}

TEST_F(CredentialCommands, ACertificateAddedByALaterProcessKeepsTheStoredPasswordDecryptable) {
  // One process stores the user name and password, as the set command does.
  ASSERT_EQ(adapter_->saveMiraCredentials(kUser, kPassword), 0);
  const QString passPhrase = ReadRecord().passPhrase;
  // The next process picks up the store before its command runs, then adds a certificate.
  adapter_.reset();
  adapter_ = adapter();
  adapter_->refreshMiraCredentials();
  const Outcome o = addCertificate(client_->cert, *encryptedKey_ + "\nyes\n" + kKeyPassword + "\n");
  ASSERT_EQ(o.result, 0) << o.printed;
  const StoredRecord r = ReadRecord();
  EXPECT_EQ(r.passPhrase, passPhrase);
  EXPECT_EQ(r.userName, kUser);
  EXPECT_EQ(decrypted(r.password), kPassword);
  EXPECT_EQ(decrypted(r.keyPassword), kKeyPassword);
  // A third process loads both.
  adapter_.reset();
  adapter_ = adapter();
  EXPECT_EQ(adapter_->loadStoredMiraCredentials(true), 0);
  QString user, password;
  adapter_->getMiraCredentials(user, password);
  EXPECT_EQ(user, kUser);
  EXPECT_EQ(password, kPassword);
  const std::string logs = quilltest::ReadLogs(hostRoot());
  EXPECT_EQ(logs.find(kKeyPassword), std::string::npos);
  EXPECT_EQ(logs.find(kPassword), std::string::npos);
}

TEST_F(CredentialCommands, TheClearsRemoveOneKindAndKeepTheKeyFileWhileTheOtherRemains) {
  enum Command { kClearCredentials, kClearCertificate };
  struct Case {
    const char* name;
    bool credentials, certificate;  // stored before
    Command command;
    int result;
    std::string printed;
    bool keyFileAfter;
  };
  const Case cases[] = {
      {"credentials, none stored", false, false, kClearCredentials, 1,
       "Unable to remove Mira credentials from database.\n", false},
      {"credentials beside a certificate", true, true, kClearCredentials, 0,
       "Removed Mira credentials from database.\n", true},
      {"credentials alone", true, false, kClearCredentials, 0, "Removed Mira credentials from database.\n",
       false},
      {"certificate, none stored", false, false, kClearCertificate, 1,
       "Unable to remove Mira certificate details from database.\n", false},
      {"certificate beside credentials", true, true, kClearCertificate, 0,
       "Removed Mira certificate details from database.\n", true},
      {"certificate alone", false, true, kClearCertificate, 0,
       "Removed Mira certificate details from database.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetStore();
    if (c.credentials) {
      ASSERT_EQ(adapter_->saveMiraCredentials(kUser, kPassword), 0);
    }
    if (c.certificate) {
      ASSERT_EQ(adapter_->saveMiraCertificate(QString::fromStdString(client_->cert),
                                              QString::fromStdString(*encryptedKey_), kKeyPassword),
                0);
    }
    Outcome o;
    if (c.command == kClearCredentials) {
      CClearMIRACredsCommandExecutor executor(false, false, nullptr, adapter_.get());
      o = console("", [&] { return executor.execute(); });
    } else {
      CDeleteCertificateCommandExecutor executor(false, false, nullptr, adapter_.get());
      o = console("", [&] { return executor.execute(); });
    }
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(keyFileExists(), c.keyFileAfter);
    const StoredRecord r = ReadRecord();
    const bool credentialsLeft = c.credentials && c.command != kClearCredentials;
    const bool certificateLeft = c.certificate && c.command != kClearCertificate;
    EXPECT_EQ(!r.userName.isEmpty(), credentialsLeft);
    EXPECT_EQ(!r.certificatePath.isEmpty(), certificateLeft);
    // What remains still decrypts.
    if (credentialsLeft) {
      EXPECT_EQ(decrypted(r.password), kPassword);
    }
    if (certificateLeft) {
      EXPECT_EQ(decrypted(r.keyPassword), kKeyPassword);
    }
  }
}

}  // namespace
