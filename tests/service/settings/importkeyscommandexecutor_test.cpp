// The import-keys command against the simulator's Settings and the fake rpm: the key
// directory the parameters name, the deploy-state gate, the archives unpacked and the keys
// imported into the host's key ring and recorded, and key file names that stay one word.
#include "importkeyscommandexecutor.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QSharedPointer>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakehost.h"
#include "fakeupdatehost.h"
#include "restadaptercase.h"
#include "risinterface.h"
#include "securityutilitylinux.h"

namespace {

using quilltest::FakeHost;

// Resource that setRequestStatus rewrites, so the executor meets the wanted state when it reads
// the Settings.
const char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
// Logged alone when no directory is given, and after kInstalling when the deploy state refuses the
// command.
const QString kRefused =
    QStringLiteral("The Import of public keys has failed. The command was not structured correctly.");
const QString kInstalling =
    QStringLiteral("The Import of public keys has failed since the status is Installing.");
const QString kCheckLogs =
    QStringLiteral("The Import of public keys has failed. Check Logs for more details.");
const QString kDone = QStringLiteral("The Import of the public keys has been successfully done.");

// Builds one dir= parameter as an intent holding a name and a value; run appends one per
// directory.
HSharedPtr Parameter(const std::string& value) {
  HSharedPtr p(new CHIntent(QStringLiteral("parameter")));
  p->setString(QStringLiteral("parameter_name"), QStringLiteral("dir"));
  p->setString(QStringLiteral("parameter_value"), QString::fromStdString(value));
  return p;
}

// Fixture that runs the executor against a simulated controller and a fake rpm. What a run leaves
// behind lies in files: the key directories and the record under the host root, the rpm call log
// and key ring in the fake's state directory. A test that runs the command twice must therefore
// decide which of them to clear.
class ImportKeys : public quilltest::RestAdapterCase {
 protected:
  // The base comes first because the fake needs the host root. The adapter precedes ris_, which is
  // built on a raw pointer to it.
  void SetUp() override {
    RestAdapterCase::SetUp();
    fake_.reset(new FakeHost(hostRoot()));
    adapter_ = adapter();
    ris_.reset(new CRISInterface(adapter_.get(), false));
  }
  // Releases in reverse order, so ris_ is gone before the adapter it points to, and the fake
  // before the base class cleans up.
  void TearDown() override {
    ris_.reset();
    adapter_.reset();
    fake_.reset();
    RestAdapterCase::TearDown();
  }

  // Reads, changes and writes back the Settings, so the other members survive. A null state
  // removes RequestStatus altogether, which is not the same as an empty one.
  void setRequestStatus(const char* state) const {
    Json::Value settings = rest_->read(kSettingsPath);
    if (state)
      settings["RequestStatus"] = state;
    else
      settings.removeMember("RequestStatus");
    rest_->seed(kSettingsPath, Json::FastWriter().write(settings));
  }
  // A key directory under the host root with the named files.
  std::string keyDirectory(const std::string& name, const std::vector<std::string>& files) const {
    const std::string dir = hostRoot().path("/keys/" + name);
    quilltest::MakeDirs(dir);
    // The files get the same content from publicKeyFile(), so the tests tell keys apart by file
    // name: AAAA1111.pub is expected in the record as gpg-pubkey-aaaa1111-61a2b3c4.
    for (const std::string& f : files)
      quilltest::WriteWholeFile(dir + "/" + f, quilltest::FakeUpdateHost::publicKeyFile());
    return dir;
  }
  // An empty list gives the executor no parameters at all, which is how the row without a
  // directory value is made.
  int run(const std::vector<std::string>& dirs) const {
    QList<HSharedPtr> parameters;
    for (const std::string& d : dirs) parameters.append(Parameter(d));
    CImportKeysCommandExecutor executor(false, true, ris_.get(),
                                        QSharedPointer<CSecurityUtilityLinux>(new CSecurityUtilityLinux),
                                        parameters);
    return executor.execute();
  }
  // The key files rpm was asked to import, in order.
  std::vector<std::string> rpmImports() const {
    std::vector<std::string> files;
    // The size is tested before c[1] and c[2] are read, because rpm is also called with other
    // arguments. The expected names carry no directory, so the import has to run from inside the
    // key directory.
    for (const FakeHost::Call& c : fake_->callsOf("rpm"))
      if (c.size() >= 3 && c[1] == "--import") files.push_back(c[2]);
    return files;
  }
  std::string recordedKeys() const { return hostRoot().readFile("/opt/quill/.GPGimportkeys"); }

  // Declared in the order of creation, so implicit destruction would also release ris_ before the
  // adapter.
  std::unique_ptr<FakeHost> fake_;
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> ris_;
};

TEST_F(ImportKeys, GateAndOutcome) {
  struct Case {
    const char* name;
    const char* requestStatus;
    std::vector<std::vector<std::string>> directories;  // the key files of each dir= parameter
    int result;
    std::vector<QString> messages;  // in this order
    // Import attempts, not successes: the row where rpm refuses lists both files here although
    // nothing is recorded.
    std::vector<std::string> imported;
    const char* recorded;
    bool rpmRefuses = false;  // rpm fails every import
  };
  // With two directories the last parameter wins: d0 holds AAAA1111.pub and d1 holds CCCC3333.pub,
  // and only the latter reaches rpm. The state gate ignores letter case and stops Installing,
  // while Staging passes.
  const Case cases[] = {
      {"two keys imported and recorded",
       "Idle",
       {{"AAAA1111.pub", "bbbb2222.pub"}},
       0,
       {kDone},
       {"AAAA1111.pub", "bbbb2222.pub"},
       "gpg-pubkey-aaaa1111-61a2b3c4;gpg-pubkey-bbbb2222-61a2b3c4;"},
      {"only the last of two directories",
       "Idle",
       {{"AAAA1111.pub"}, {"CCCC3333.pub"}},
       0,
       {kDone},
       {"CCCC3333.pub"},
       "gpg-pubkey-cccc3333-61a2b3c4;"},
      {"installing in lower case refuses",
       "installing",
       {{"AAAA1111.pub"}},
       1,
       {kInstalling, kRefused},
       {},
       ""},
      {"another deploy state is allowed",
       "Staging",
       {{"AAAA1111.pub"}},
       0,
       {kDone},
       {"AAAA1111.pub"},
       "gpg-pubkey-aaaa1111-61a2b3c4;"},
      {"no directory value", "Idle", {}, 1, {kRefused}, {}, ""},
      {"a directory without key files", "Idle", {{"readme.txt"}}, 1, {kCheckLogs}, {}, ""},
      {"rpm refuses every key",
       "Idle",
       {{"AAAA1111.pub", "bbbb2222.pub"}},
       1,
       {kCheckLogs},
       {"AAAA1111.pub", "bbbb2222.pub"},
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows across rows, so its text before the run is kept to cut out what this row adds.
    const std::string log = log_->text().toStdString();
    // Keys already installed and recorded are skipped, so without this cleanup AAAA1111.pub of the
    // first row would not be imported again in a later one.
    quilltest::RemoveTree(hostRoot().path("/keys"));
    std::remove(hostRoot().path("/opt/quill/.GPGimportkeys").c_str());
    std::remove((fake_->stateDir() + "/calls.log").c_str());
    std::remove((fake_->stateDir() + "/rpmkeys").c_str());
    if (c.rpmRefuses)
      fake_->answer("rpm", "import", "", 1, "error: key import failed\n");
    else
      fake_->clearAnswer("rpm", "import");
    setRequestStatus(c.requestStatus);
    // the cached Settings of an earlier row must not answer
    ris_.reset(new CRISInterface(adapter_.get(), false));
    std::vector<std::string> dirs;
    for (size_t i = 0; i < c.directories.size(); ++i)
      dirs.push_back(keyDirectory("d" + std::to_string(i), c.directories[i]));
    // The executor must restore the working directory on refusal and failure as well as on
    // success.
    const QString before = QDir::currentPath();
    EXPECT_EQ(run(dirs), c.result);
    EXPECT_EQ(QDir::currentPath(), before);
    // The old text is measured as a QString because mid counts QString characters, not the bytes
    // of the std::string.
    const QString added = log_->text().mid(static_cast<int>(QString::fromStdString(log).size()));
    int at = 0;
    // Each search starts where the previous message was found, which proves the order. After a
    // miss the position stays, so later messages are still looked for.
    for (const QString& m : c.messages) {
      const int found = added.indexOf(m, at);
      EXPECT_GE(found, 0) << m.toStdString();
      at = found < 0 ? at : found;
    }
    // The outcome messages a row does not list must be absent, so a run cannot report both success
    // and failure.
    for (const QString& m : {kDone, kRefused, kCheckLogs, kInstalling}) {
      if (std::find(c.messages.begin(), c.messages.end(), m) == c.messages.end()) {
        EXPECT_FALSE(added.contains(m)) << m.toStdString();
      }
    }
    EXPECT_EQ(rpmImports(), c.imported);
    EXPECT_EQ(recordedKeys(), c.recorded);
  }
}

TEST_F(ImportKeys, ArchivesUnpackedAndRecordedKeysSkipped) {
  setRequestStatus("Idle");
  const std::string dir = keyDirectory("archive", {});
  // an archive of two keys, beside one loose key
  const std::string inner = hostRoot().path("/keys/inner");
  // This directory lies beside the key directory, not in it, so DDDD4444 and EEEE5555 can reach
  // rpm only through the archive.
  quilltest::MakeDirs(inner);
  quilltest::WriteWholeFile(inner + "/DDDD4444.pub", quilltest::FakeUpdateHost::publicKeyFile());
  quilltest::WriteWholeFile(inner + "/EEEE5555.pub", quilltest::FakeUpdateHost::publicKeyFile());
  ASSERT_EQ(std::system(
                ("tar -czf '" + dir + "/keys.tar.gz' -C '" + inner + "' DDDD4444.pub EEEE5555.pub").c_str()),
            0);
  quilltest::WriteWholeFile(dir + "/AAAA1111.pub", quilltest::FakeUpdateHost::publicKeyFile());

  EXPECT_EQ(run({dir}), 0);
  EXPECT_EQ(rpmImports(), (std::vector<std::string>{"AAAA1111.pub", "DDDD4444.pub", "EEEE5555.pub"}));
  EXPECT_TRUE(log_->contains("Successfully unzipped the keys.tar.gz file"));
  EXPECT_EQ(recordedKeys(),
            "gpg-pubkey-aaaa1111-61a2b3c4;gpg-pubkey-dddd4444-61a2b3c4;gpg-pubkey-eeee5555-61a2b3c4;");

  // a second run finds every key installed and recorded: nothing new, still a success
  std::remove((fake_->stateDir() + "/calls.log").c_str());
  // Only the call log was removed; the key ring and the record stay, so the three keys count as
  // known.
  EXPECT_EQ(run({dir}), 0);
  EXPECT_TRUE(rpmImports().empty());
  EXPECT_TRUE(log_->contains("Found no new keys to import from the input set of public keys"));
  EXPECT_EQ(log_->count("Removed the key=["), 3);
  EXPECT_TRUE(log_->contains(kDone));
}

TEST_F(ImportKeys, KeyFileNamesStayOneWord) {
  setRequestStatus("Idle");
  // The directory has a blank and the names have a quote, a semicolon and a command substitution.
  // A shell that expanded the second name would create pwned2.
  const std::string dir = keyDirectory("odd dir", {"it's;touch pwned.pub", "$(touch pwned2).pub"});
  EXPECT_EQ(run({dir}), 0);
  std::vector<std::string> imported = rpmImports();
  // The import order does not matter here; sorting puts the name starting with a dollar sign
  // first.
  std::sort(imported.begin(), imported.end());
  EXPECT_EQ(imported, (std::vector<std::string>{"$(touch pwned2).pub", "it's;touch pwned.pub"}));
  EXPECT_FALSE(QDir(QString::fromStdString(dir)).exists(QStringLiteral("pwned")));
  EXPECT_FALSE(QDir(QString::fromStdString(dir)).exists(QStringLiteral("pwned2")));
  EXPECT_FALSE(QDir::current().exists(QStringLiteral("pwned")));
}

// An absent state is an error, not permission: the run throws before rpm is asked to import
// anything.
TEST_F(ImportKeys, MissingRequestStatusThrows) {
  setRequestStatus(nullptr);
  EXPECT_THROW(run({keyDirectory("d", {"AAAA1111.pub"})}), std::runtime_error);
  EXPECT_TRUE(rpmImports().empty());
}

}  // namespace
