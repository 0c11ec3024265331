// The quill program run as a process in a test host root: the refusal of a host without
// the controller, the roles, the installer lock, the migration switch, the database it
// opens, and the KESTREL switch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <string>
#include <vector>

#include "fakehost.h"
#include "testhostroot.h"

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class QuillProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = root_.path("/opt/quill/bin/quill");
    ASSERT_TRUE(QFile::copy(QUILL_PROGRAM, QString::fromStdString(bin)));
    ::chmod(bin.c_str(), 0755);
    copyTree(QUILL_DATA_DIR, root_.path("/opt/quill/data"));
  }

  // The host's libcrypto where the program looks for it under the root.
  void provideLibcrypto() const {
    const std::string dir = root_.path(QUILL_TEST_MULTIARCH_LIBDIR);
    QDir().mkpath(QString::fromStdString(dir));
    ::symlink(QUILL_TEST_MULTIARCH_LIBDIR "/libcrypto.so.3", (dir + "/libcrypto.so.3").c_str());
  }

  static void copyTree(const QString& from, const std::string& to) {
    QDir().mkpath(QString::fromStdString(to));
    for (const QString& name : QDir(from).entryList(QDir::Files))
      QFile::copy(from + "/" + name, QString::fromStdString(to) + "/" + name);
  }

  // A run in the service role is stopped with SIGTERM once its polling loop has started.
  Outcome run(const QStringList& arguments, const QString& kestrel = QString(), bool service = false) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTREL");
    if (!kestrel.isNull()) env.insert("KESTREL", kestrel);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), arguments);
    Outcome o;
    if (!process.waitForStarted(30000)) return o;
    if (service) {
      for (int i = 0; i < 600 && !Holds(log("quillservice"), "Starting polling loop"); ++i)
        process.waitForFinished(50);
      process.terminate();
    }
    if (!process.waitForFinished(60000)) return o;
    o.output = process.readAllStandardOutput().toStdString();
    o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return o;
  }

  // Every log file of a base name ("quill", "quillservice"), concatenated.
  std::string log(const QString& base) const {
    QDir dir(QString::fromStdString(root_.path("/opt/quill/tmp")));
    std::string text;
    for (const QString& name : dir.entryList({base + "_*.log"}, QDir::Files)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) text += f.readAll().toStdString();
    }
    return text;
  }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
};

TEST_F(QuillProgram, AHostWithoutTheControllerIsRefused) {
  provideLibcrypto();
  host_.setNoControllerDevice();
  const Outcome o = run({"-status"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output, "Quill is not supported on pre-Wave10(Wave9/Wave8) systems.\n");
  EXPECT_EQ(log("quill"), "");  // nothing is logged before the logger exists
}

TEST_F(QuillProgram, TheFirstArgumentChoosesTheRole) {
  provideLibcrypto();
  struct Case {
    const char* name;
    QStringList arguments;
    bool service;
    const char* logged;  // the first argument as logged
  };
  const std::vector<Case> cases = {
      {"no argument", {}, true, "Arguments=/svc"},
      {"empty first argument", {"", "-status"}, true, "Arguments=/svc"},
      {"capitals around", {"x/SVCy"}, true, "Arguments=x/SVCy"},
      {"service second", {"-status", "/svc"}, false, "Arguments=-status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(QString::fromStdString(root_.path("/opt/quill/tmp"))).removeRecursively();
    QDir().mkpath(QString::fromStdString(root_.path("/opt/quill/tmp")));
    const Outcome o = run(c.arguments, QString(), c.service);
    const std::string text = log(c.service ? "quillservice" : "quill");
    EXPECT_TRUE(Holds(text, c.logged)) << text;
    if (c.service) {
      // The service ends with status 0 however it ended; here a signal stopped it.
      EXPECT_EQ(o.status, 0);
      EXPECT_TRUE(Holds(text, "Service stopped")) << text;
      EXPECT_EQ(o.output, "");
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(Holds(text, "Executing OnDemand mode command")) << text;
      EXPECT_EQ(o.output,
                "Command or parameter(s) is invalid or out-of-range. Use quill /help to get available "
                "commands and syntax.\n");
    }
  }
}

TEST_F(QuillProgram, TheInstallerLockBlocksCommandsButNotTheMigration) {
  provideLibcrypto();
  root_.writeFile("/tmp/installer.lock", "");
  const char* refusal = "Quill installation is in progress, please retry the command later.\n";
  Outcome o = run({"-status"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output, refusal);
  EXPECT_FALSE(Holds(log("quill"), "Arguments="));

  o = run({"-migratedb"});
  EXPECT_EQ(o.status, 1);  // the installer's migration always exits 1
  EXPECT_EQ(o.output, "");
  EXPECT_TRUE(Holds(log("quill"), "Arguments=-migratedb"));
  EXPECT_FALSE(Holds(log("quill"), "Error While migrating database"));

  // A first argument that holds "-installer" passes the lock; the on-demand run then
  // takes the word out.
  o = run({"-installer", "-version", "short"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.output, "2.5.6.0\n");
}

TEST_F(QuillProgram, TheDatabaseHoldsTheRegisteredTable) {
  provideLibcrypto();
  run({"-status"});
  const std::string file = root_.path("/opt/quill/vital/quill.pdb");
  QProcess sqlite;
  sqlite.start("sqlite3", {"-batch", QString::fromStdString(file),
                           "SELECT name FROM sqlite_master WHERE type='table';"});
  ASSERT_TRUE(sqlite.waitForFinished(30000));
  EXPECT_TRUE(Holds(sqlite.readAllStandardOutput().toStdString(), "CQUILLMiraDetails\n"));
}

// Without OpenSSL the run ends at once; in KESTREL mode it tries to upload its logs.
TEST_F(QuillProgram, OpenSslMissingAndTheKestrelSwitch) {
  struct Case {
    const char* value;  // null: unset
    bool kestrel;
  };
  const Case cases[] = {{"1", true}, {"01", true}, {"true", false}, {"2", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    QDir(QString::fromStdString(root_.path("/opt/quill/tmp"))).removeRecursively();
    QDir().mkpath(QString::fromStdString(root_.path("/opt/quill/tmp")));
    const Outcome o = run({"-status"}, c.value ? QString(c.value) : QString());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, "Error While loading OpenSSL library\n");
    const std::string text = log("quill");
    EXPECT_TRUE(Holds(text, "Error While loading OpenSSL library"));
    EXPECT_EQ(Holds(text, "Started Generation of Gatherlogs for Offline : gatherOfflineLogs()"), c.kestrel)
        << text;
    // No log collector sits beside the built program, so the upload stops there.
    EXPECT_EQ(Holds(text, "Unable to gatherlogs"), c.kestrel) << text;
  }
}

// The program registers the update manager's collector for the log upload: in KESTREL
// mode the failed start reaches it, and it finds no script beside the program.
TEST_F(QuillProgram, TheFatalLogUploadReachesTheUpdateManagersCollector) {
  const Outcome o = run({"-status"}, QStringLiteral("1"));
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Holds(log("quill"), "Unable to collect logs ; gatherlogs file doesn't exist")) << log("quill");
}

}  // namespace
