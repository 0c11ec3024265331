// The adapter's stored controller credentials against the simulated controller and the
// product database in the test's host root: the first save, saves in later processes
// that keep what was stored decryptable, loads of damaged stores, refreshes that pick up
// what another process changed, the clears and the key file, the fresh-login test, and
// that no secret reaches a log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "credentialstorecase.h"
#include "global.h"
#include "hintent.h"
#include "logfiles.h"
#include "logger.h"
#include "mirastate.h"
#include "risadapter.h"

namespace {

constexpr char kRoot[] = "/redfish/v1/systems/1/tarnquill/";
constexpr char kKeyFile[] = "/opt/quill/vital/quill_aes";
constexpr char kDatabase[] = "/opt/quill/vital/quill.pdb";
constexpr char kUser[] = "quilladmin";
constexpr char kPassword[] = "S3cret-Pass";
constexpr char kCertificate[] = "/nonexistent/client.pem";
constexpr char kPrivateKey[] = "/nonexistent/client.key";
constexpr char kKeyPassword[] = "Key-Pw-77";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

using quilltest::ReadRecord;
using quilltest::StoredRecord;

class CredentialStore : public quilltest::CredentialStoreCase {
 protected:
  std::string keyFile() const { return hostRoot().path(kKeyFile); }
  // Nothing stored, as on a fresh system; for the next case of a table.
  void forgetRecord() {
    bool ok = false;
    const HSharedPtr old = CHIntent::findOne("CQUILLMiraDetails", ok, "miraname", "localmira");
    if (old) {
      ASSERT_TRUE(old->remove());
    }
  }
  void forgetStore() {
    QFile::remove(QString::fromStdString(keyFile()));
    forgetRecord();
  }
  std::string keyFileText() const { return hostRoot().readFile(kKeyFile); }
  // The entries of the key file's directory named after it.
  QStringList keyFileEntries() const {
    QStringList names =
        QDir(QString::fromStdString(hostRoot().path("/opt/quill/vital")))
            .entryList(QStringList() << "quill_aes*", QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }

  // The AES key and a column's plain text, decrypted as a peer reading the store does:
  // the key file under the record's pass phrase, the column under the key.
  QString aesKey() const {
    QString key;
    if (!CGlobal::decryptFromHex(QString::fromStdString(keyFileText()), ReadRecord().passPhrase, key, true,
                                 32))
      return QString();
    return key;
  }
  QString decrypted(const QString& column) const {
    QString plain;
    if (!CGlobal::decryptFromHex(column, aesKey(), plain, false)) return QStringLiteral("<undecryptable>");
    return plain;
  }

  int rows() const {
    std::string out;
    quilltest::RunProgram(
        "sqlite3", {"-batch", hostRoot().path(kDatabase), "SELECT count(*) FROM CQUILLMiraDetails;"}, &out);
    return std::stoi("0" + out);
  }

  size_t count(const std::string& method, const std::string& pathPart) const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      if (r.method == method && r.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }

  // The user name and password the adapter holds.
  static std::pair<QString, QString> held(CRISAdapter& a) {
    QString user, password;
    a.getMiraCredentials(user, password);
    return {user, password};
  }
};

TEST_F(CredentialStore, TheFirstSaveMakesTheKeyFileAndOneEncryptedRecord) {
  auto a = adapter();
  ASSERT_EQ(a->saveMiraCredentials(kUser, kPassword), 0);
  EXPECT_EQ(rows(), 1);
  const StoredRecord r = ReadRecord();
  EXPECT_EQ(r.userName, kUser);
  EXPECT_FALSE(r.password.isEmpty());
  EXPECT_FALSE(r.password.contains(kPassword));
  EXPECT_TRUE(QRegExp("[0-9a-f]{64}").exactMatch(r.passPhrase)) << r.passPhrase.toStdString();
  EXPECT_TRUE(r.certificatePath.isEmpty());
  // The format peers read: the AES key under the pass phrase, the password under the key.
  EXPECT_EQ(aesKey().size(), 64);
  EXPECT_EQ(decrypted(r.password), kPassword);
  // Only the owner reads either file, whatever the umask.
  EXPECT_EQ(Mode(keyFile()), 0600);
  EXPECT_EQ(Mode(hostRoot().path(kDatabase)), 0600);
  // Nothing but the key file is left in its directory by the write.
  EXPECT_EQ(keyFileEntries(), QStringList() << "quill_aes");
  EXPECT_EQ(held(*a), std::make_pair(QString(kUser), QString(kPassword)));
  // The next process loads what was stored.
  auto next = adapter();
  EXPECT_EQ(next->loadStoredMiraCredentials(true), 0);
  EXPECT_EQ(held(*next), std::make_pair(QString(kUser), QString(kPassword)));
}

TEST_F(CredentialStore, ALaterSaveKeepsWhatIsStoredDecryptable) {
  struct Case {
    const char* name;
    bool certificateFirst;
    bool sameProcess;   // the second save in the process of the first
    bool refreshFirst;  // the second process refreshes (loads the store) before saving
  };
  const Case cases[] = {
      {"certificate in a new process that loaded the store", false, false, true},
      {"certificate in a new process that did not load it", false, false, false},
      {"certificate in the same process", false, true, false},
      {"credentials after a certificate, new process, loaded", true, false, true},
      {"credentials after a certificate, same process", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetStore();
    auto saveCredentials = [](CRISAdapter& a) { return a.saveMiraCredentials(kUser, kPassword); };
    auto saveCertificate = [](CRISAdapter& a) {
      return a.saveMiraCertificate(kCertificate, kPrivateKey, kKeyPassword);
    };
    std::function<int(CRISAdapter&)> first = saveCredentials, second = saveCertificate;
    if (c.certificateFirst) std::swap(first, second);

    auto one = adapter();
    ASSERT_EQ(first(*one), 0);
    const QString passPhrase = ReadRecord().passPhrase;
    const std::string key = keyFileText();
    std::unique_ptr<CRISAdapter> two;
    if (!c.sameProcess) {
      one.reset();
      two = adapter();
      if (c.refreshFirst) two->refreshMiraCredentials();
    }
    ASSERT_EQ(second(c.sameProcess ? *one : *two), 0);
    // The keys were reused, not made again.
    EXPECT_EQ(ReadRecord().passPhrase, passPhrase);
    EXPECT_EQ(keyFileText(), key);
    const StoredRecord r = ReadRecord();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(decrypted(r.password), kPassword);
    EXPECT_EQ(decrypted(r.keyPassword), kKeyPassword);
    EXPECT_EQ(r.certificatePath, kCertificate);
    EXPECT_EQ(r.privateKeyPath, kPrivateKey);
    // A third process loads both without a decryption error.
    one.reset();
    two.reset();
    const int errorsBefore = log_->count("Unable to decrypt");
    auto three = adapter();
    EXPECT_EQ(three->loadStoredMiraCredentials(true), 0);
    EXPECT_EQ(held(*three), std::make_pair(QString(kUser), QString(kPassword)));
    EXPECT_EQ(log_->count("Unable to decrypt"), errorsBefore);
  }
}

TEST_F(CredentialStore, LoadsOfWhatIsStored) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool loadValues;
    int result;
    const char* user;
    const char* password;
    const char* logged;  // "" for none
    bool errorLogged;
  };
  auto setColumn = [](const char* column, const char* value) {
    return [=] {
      bool ok = false;
      const HSharedPtr record = CHIntent::findOne("CQUILLMiraDetails", ok, "miraname", "localmira");
      ASSERT_TRUE(record);
      ASSERT_TRUE(record->setString(column, QString(value)));
      ASSERT_NE(record->update(true), 0);
    };
  };
  const Case cases[] = {
      {"as stored", [] {}, true, 0, kUser, kPassword, "Loading mira credentials", false},
      {"keys only", [] {}, false, 0, "", "", "", false},
      {"no record", [&] { forgetRecord(); }, true, 1, "", "", "", false},
      {"key file deleted", [&] { QFile::remove(QString::fromStdString(keyFile())); }, true, 1, "", "",
       "Failed to read from AES file", true},
      {"key file damaged", [&] { hostRoot().writeFile(kKeyFile, "00ff", 0600); }, true, 1, "", "",
       "Failed to import session key", true},
      {"empty password", setColumn("password", ""), true, 0, kUser, "", "", false},
      {"password not decryptable", setColumn("password", "00112233"), true, 0, kUser, "",
       "Unable to decrypt mira credentials", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetStore();
    ASSERT_EQ(adapter()->saveMiraCredentials(kUser, kPassword), 0);
    c.damage();
    const QString logBefore = log_->text();
    auto a = adapter();
    EXPECT_EQ(a->loadStoredMiraCredentials(c.loadValues), c.result);
    EXPECT_EQ(held(*a), std::make_pair(QString(c.user), QString(c.password)));
    const QString logged = log_->text().mid(logBefore.size());
    if (*c.logged) {
      EXPECT_TRUE(logged.contains(c.logged)) << logged.toStdString();
    }
    EXPECT_EQ(logged.contains("Failed to") || logged.contains("Unable to decrypt"), c.errorLogged)
        << logged.toStdString();
    if (!c.loadValues) {
      EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
    }
  }
}

// A running process (the service) and the changes other processes make to the store.
TEST_F(CredentialStore, ARefreshPicksUpWhatAnotherProcessChanged) {
  constexpr char kNewPassword[] = "N3w-Pass-2";
  struct Case {
    const char* name;
    std::function<void()> change;  // in another process
    const char* user;              // held after the refresh
    const char* password;
    bool newLogin;  // the next call logs in again
    bool callSucceeds;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, kUser, kPassword, false, true},
      {"password changed",
       [&] {
         rest_->clear();
         rest_->addKnob("redfish.auth=required");
         rest_->addKnob(std::string("redfish.user=") + kUser + ":" + kNewPassword);
         ASSERT_EQ(adapter()->saveMiraCredentials(kUser, kNewPassword), 0);
       },
       kUser, kNewPassword, true, true},
      {"a certificate added",
       [&] { ASSERT_EQ(adapter()->saveMiraCertificate(kCertificate, kPrivateKey, kKeyPassword), 0); }, kUser,
       kPassword, true, true},
      {"credentials cleared, a certificate kept",
       [&] {
         ASSERT_EQ(adapter()->saveMiraCertificate(kCertificate, kPrivateKey, kKeyPassword), 0);
         ASSERT_EQ(adapter()->clearStoredMiraCredentials(), 0);
       },
       "", "", true, false},
      {"key file deleted", [&] { QFile::remove(QString::fromStdString(keyFile())); }, "", "", true, false},
      {"store made again",
       [&] {
         ASSERT_EQ(adapter()->clearStoredMiraCredentials(), 0);
         ASSERT_EQ(adapter()->saveMiraCredentials(kUser, kPassword), 0);
       },
       kUser, kPassword, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetStore();
    rest_->clear();
    rest_->addKnob("redfish.auth=required");
    rest_->addKnob(std::string("redfish.user=") + kUser + ":" + kPassword);
    ASSERT_EQ(adapter()->saveMiraCredentials(kUser, kPassword), 0);

    auto service = adapter();
    service->refreshMiraCredentials();
    ASSERT_EQ(held(*service), std::make_pair(QString(kUser), QString(kPassword)));
    QByteArray output;
    ASSERT_EQ(service->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
    const size_t sessions = rest_->sessionCount();
    const size_t logins = count("POST", "Sessions");

    c.change();
    service->refreshMiraCredentials();
    EXPECT_EQ(held(*service), std::make_pair(QString(c.user), QString(c.password)));
    EXPECT_EQ(service->performRestOperation("rawget", kRoot, output, HSharedPtr()) == 0, c.callSucceeds);
    if (c.newLogin) {
      // The client with the earlier values was dropped (its session ended).
      if (*c.password) {
        EXPECT_EQ(lastLoginPassword(), c.password);
      }
      EXPECT_LE(rest_->sessionCount(), sessions);
    } else {
      EXPECT_EQ(count("POST", "Sessions"), logins);
    }
    // A second refresh without a change does nothing.
    const size_t loginsNow = count("POST", "Sessions");
    const int loads = log_->count("Loading mira credentials");
    service->refreshMiraCredentials();
    EXPECT_EQ(log_->count("Loading mira credentials"), loads);
    EXPECT_EQ(count("POST", "Sessions"), loginsNow);
  }
}

TEST_F(CredentialStore, ClearsKeepTheKeyFileWhileTheOtherKindIsStored) {
  struct Case {
    const char* name;
    bool storeCertificate;
    bool storeCredentials;
    bool clearCertificate;  // else the credentials
    int result;
    bool keyFileAfter;
  };
  const Case cases[] = {
      {"credentials, a certificate kept", true, true, false, 0, true},
      {"certificate, credentials kept", true, true, true, 0, true},
      {"credentials, nothing else", false, true, false, 0, false},
      {"certificate, nothing else", true, false, true, 0, false},
      {"credentials, no record", false, false, false, 1, false},
      {"certificate, no record", false, false, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetStore();
    auto a = adapter();
    if (c.storeCredentials) {
      ASSERT_EQ(a->saveMiraCredentials(kUser, kPassword), 0);
    }
    if (c.storeCertificate) {
      ASSERT_EQ(a->saveMiraCertificate(kCertificate, kPrivateKey, kKeyPassword), 0);
    }
    const StoredRecord before = ReadRecord();
    EXPECT_EQ(c.clearCertificate ? a->clearStoredMiraCertificate() : a->clearStoredMiraCredentials(),
              c.result);
    EXPECT_EQ(Exists(keyFile()), c.keyFileAfter);
    if (c.result != 0) continue;
    const StoredRecord r = ReadRecord();
    EXPECT_EQ(r.passPhrase, before.passPhrase);  // kept for the next save to replace
    if (c.clearCertificate) {
      EXPECT_TRUE(r.certificatePath.isEmpty() && r.privateKeyPath.isEmpty() && r.keyPassword.isEmpty());
      EXPECT_EQ(r.password, before.password);
    } else {
      EXPECT_TRUE(r.userName.isEmpty() && r.password.isEmpty());
      EXPECT_EQ(r.keyPassword, before.keyPassword);
    }
    // What stays still decrypts.
    if (c.keyFileAfter && c.clearCertificate) {
      EXPECT_EQ(decrypted(r.password), kPassword);
    }
    if (c.keyFileAfter && !c.clearCertificate) {
      EXPECT_EQ(decrypted(r.keyPassword), kKeyPassword);
    }
  }
}

TEST_F(CredentialStore, TheKeyFileIsReplacedWholeAndOwnerOnly) {
  struct Case {
    const char* name;
    bool keyFileIsDirectory;
    int result;
  };
  const Case cases[] = {
      {"an old world-readable file is replaced", false, 0},
      {"a directory in the way", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(keyFile());
    if (c.keyFileIsDirectory)
      quilltest::MakeDirs(keyFile());
    else
      hostRoot().writeFile(kKeyFile, "stale text", 0644);
    forgetRecord();
    const QString logBefore = log_->text();
    auto a = adapter();
    EXPECT_EQ(a->saveMiraCredentials(kUser, kPassword), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Mode(keyFile()), 0600);
      EXPECT_EQ(decrypted(ReadRecord().password), kPassword);
      EXPECT_EQ(keyFileEntries(), QStringList() << "quill_aes");
    } else {
      EXPECT_TRUE(log_->text().mid(logBefore.size()).contains("Failed to write AES key to file"));
      EXPECT_FALSE(ReadRecord().found);  // nothing stored without the key file
      EXPECT_EQ(held(*a), std::make_pair(QString(), QString()));
      EXPECT_EQ(keyFileEntries(), QStringList() << "quill_aes");  // the directory only, no temporary file
    }
  }
  quilltest::RemoveTree(keyFile());
}

TEST_F(CredentialStore, TheLoginTestUsesAFreshLoginWithTheGivenCredentials) {
  struct Case {
    const char* name;
    bool authRequired;     // else token-less access works (Production)
    bool ownSession;       // the adapter's client already holds a session of the right user
    const char* password;  // tested with kUser
    int result;
  };
  const Case cases[] = {
      {"right password", false, false, kPassword, 0},
      {"wrong password, token-less access works", false, false, "wrong", 1},
      {"wrong password, a session exists", true, true, "wrong", 1},
      {"right password, a session exists", true, true, kPassword, 0},
      {"no password", false, false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->clearRequests();
    if (c.authRequired) rest_->addKnob("redfish.auth=required");
    rest_->addKnob(std::string("redfish.user=") + kUser + ":" + kPassword);
    auto a = adapter();
    if (c.ownSession) a->setMiraCredentials(kUser, kPassword);
    const size_t sessions = rest_->sessionCount();
    EXPECT_EQ(a->testMiraLogin(kUser, c.password), c.result);
    EXPECT_EQ(rest_->sessionCount(), sessions);  // the test's own session was ended
    EXPECT_EQ(count("POST", "Sessions"), (c.ownSession ? 1u : 0u) + (*c.password ? 1u : 0u));
    EXPECT_FALSE(ReadRecord().found);  // the test stores nothing
  }
}

TEST_F(CredentialStore, NoSecretReachesALogFile) {
  rest_->addKnob("redfish.auth=required");
  rest_->addKnob(std::string("redfish.user=") + kUser + ":" + kPassword);
  {
    auto a = adapter();
    ASSERT_EQ(a->testMiraLogin(kUser, kPassword), 0);
    EXPECT_EQ(a->testMiraLogin(kUser, "Wrong-Pass-5"), 1);
    ASSERT_EQ(a->saveMiraCredentials(kUser, kPassword), 0);
  }
  std::vector<QString> secrets = {kPassword, kKeyPassword, "Wrong-Pass-5"};
  {
    auto a = adapter();
    a->refreshMiraCredentials();
    ASSERT_EQ(a->saveMiraCertificate(kCertificate, kPrivateKey, kKeyPassword), 0);
    QByteArray output;
    EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  }
  const StoredRecord r = ReadRecord();
  secrets.push_back(r.passPhrase);
  secrets.push_back(aesKey());
  secrets.push_back(QString::fromStdString(keyFileText()));
  secrets.push_back(r.password);
  secrets.push_back(r.keyPassword);
  {
    auto a = adapter();
    a->refreshMiraCredentials();
    EXPECT_EQ(a->clearStoredMiraCredentials(), 0);
    EXPECT_EQ(a->clearStoredMiraCertificate(), 0);
    a->refreshMiraCredentials();
  }
  // The set-up's debug lines are there, so every level was written.
  EXPECT_TRUE(log_->contains("Generate AES key"));
  // The logger wraps long lines: the logs are compared with their white space taken out.
  const std::string logs = quilltest::ReadLogs(hostRoot());
  ASSERT_FALSE(logs.empty());
  for (const QString& secret : secrets) {
    ASSERT_FALSE(secret.isEmpty());
    EXPECT_EQ(QString::fromStdString(logs).indexOf(secret, 0, Qt::CaseInsensitive), -1)
        << secret.toStdString();
  }
}

}  // namespace
