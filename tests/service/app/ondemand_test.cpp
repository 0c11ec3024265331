// The quill program's on-demand commands run as processes against the simulated
// controller in a test host root: version and help, the refusals of the parser, the
// recovery-file gate per verb, the update-mode refusals, the provider removal, the
// controller credentials that SET stores and the next command uses, and no secret in a
// log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cryptohost.h"
#include "fakehost.h"
#include "fakeupdatehost.h"
#include "installedprogram.h"
#include "logfiles.h"
#include "mirarest.h"
#include "simulatorsession.h"
#include "testhostroot.h"

namespace {

constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
constexpr char kConsolePath[] = "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
constexpr char kInvalid[] =
    "Command or parameter(s) is invalid or out-of-range. Use quill /help to get available commands and "
    "syntax.\n";
constexpr char kRecovering[] = "Quill initialization is in progress, please retry the command later.\n";
constexpr char kNoAction[] =
    "No action needed, firmware deployment request and Mira task queue both are empty.\n";
constexpr char kUser[] = "hsadmin";
constexpr char kPassword[] = "Hs-Pass-7xQ9";

struct Outcome {
  int status = -1;
  std::string output;
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class OnDemandProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = root_.path("/opt/quill/bin/quill");
    quilltest::MakeDirs(root_.path("/opt/quill/bin"));
    ASSERT_TRUE(QFile::copy(QUILL_PROGRAM, QString::fromStdString(bin)));
    ::chmod(bin.c_str(), 0755);
    const QDir data(QStringLiteral(QUILL_DATA_DIR));
    quilltest::MakeDirs(root_.path("/opt/quill/data"));
    for (const QString& name : data.entryList(QDir::Files))
      QFile::copy(data.filePath(name), QString::fromStdString(root_.path("/opt/quill/data/")) + name);
    quilltest::ProvideCryptoHost(root_);
    startController();
  }

  // A registered product on a controller whose firmware passes the gate; one still running
  // is stopped first.
  void startController() {
    rest_.reset();
    session_.reset();
    quilltest::SimulatorOptions options;
    options.generation = 4;
    options.settings = {"firmware=2.30", "stores.start=registered"};
    session_.reset(new quilltest::SimulatorSession(root_, options));
    ASSERT_TRUE(session_->start());
    rest_.reset(new quilltest::MiraRest(session_->state()));
    seedConsole();
    rest_->clearRequests();
  }
  void TearDown() override {
    rest_.reset();
    session_.reset();
  }

  Outcome run(const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTREL");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), arguments);
    Outcome o;
    process.closeWriteChannel();
    if (!process.waitForStarted(30000) || !process.waitForFinished(90000)) return o;
    o.output = process.readAllStandardOutput().toStdString();
    o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return o;
  }

  // The console's server settings, not yet driving the product.
  void seedConsole() const { rest_->seed(kConsolePath, quilltest::kUntakenConsolePage); }

  // The product's Settings with the queued-update switch set as asked.
  void setQueuedUpdates(bool on) const {
    Json::Value settings = rest_->read(kSettingsPath);
    settings["EnableMiraQueuedUpdates"] = on;
    // An initialised product: the run does not write the default pages over these.
    settings["OperationMode"] = "Online";
    rest_->seed(kSettingsPath, Json::FastWriter().write(settings));
  }

  size_t count(const std::string& method, const std::string& part) const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      if (r.method == method && Holds(r.path, part)) ++n;
    return n;
  }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  std::unique_ptr<quilltest::SimulatorSession> session_;
  std::unique_ptr<quilltest::MiraRest> rest_;
};

TEST_F(OnDemandProgram, CommandsWithoutGatesAndTheParsersRefusals) {
  const std::string notice = "Quill - host update agent for servers with the Mira management controller\n";
  const std::string help = quilltest::ReadWholeFile(QUILL_DATA_DIR "/OnDemandHelp.txt");
  struct Case {
    const char* name;
    QStringList arguments;
    int status;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"version", {"-version"}, 0, notice + "Quill version 2.5.6.0\n"},
      {"short version, any case", {"/VERSION", "SHORT"}, 0, "2.5.6.0\n"},
      {"version with a stray word", {"-version", "long"}, 1, kInvalid},
      {"help", {"-help"}, 0, notice + help + "\n"},
      {"question mark", {"/?"}, 0, notice + help + "\n"},
      {"the silent switch", {"--silent", "-version", "short"}, 0, "2.5.6.0\n"},
      {"the silent switch in capitals reaches the parser", {"--SILENT", "-version"}, 1, kInvalid},
      {"installer words", {"-installer", "-version", "-installer", "short"}, 0, "2.5.6.0\n"},
      {"start", {"-START"}, 1, "Command not allowed.\n"},
      {"stop", {"/stop"}, 1, "Command not allowed.\n"},
      {"register", {"-register"}, 1, "Command not allowed.\n"},
      {"unknown verb", {"-bogus"}, 1, kInvalid},
      {"a verb spelled with a long s", {QString::fromUtf8("-\u017Ftatus")}, 1, kInvalid},
      {"a role word spelled with a long s", {QString::fromUtf8("/\u017Fvc")}, 1, kInvalid},
      {"no dash", {"version"}, 1, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.output, c.output);
  }
  // The help names the product once: its notice line.
  const std::string helpOutput = run({"-help"}).output;
  EXPECT_EQ(helpOutput.find("Mira management controller"), helpOutput.rfind("Mira management controller"));
  // Without its help file the help command says so.
  std::remove(root_.path("/opt/quill/data/OnDemandHelp.txt").c_str());
  const Outcome o = run({"-help"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output, notice + "Failed to read the ../data/OnDemandHelp.txt content\n");
  // None of these needed the controller's name spaces.
  EXPECT_EQ(count("GET", "tarnquill"), 0u);
}

TEST_F(OnDemandProgram, DeregisterRemovesTheProviderAndOnlyTheInstallersRunTheLockFiles) {
  struct Case {
    const char* name;
    QStringList arguments;
    bool locksDeleted;
  };
  const Case cases[] = {
      {"administrator", {"-deregister"}, false},
      {"installer", {"-deregister", "-installer"}, true},
  };
  const char* locks[] = {"/opt/quill/mirarest.lock", "/opt/quill/ondemand.lock", "/opt/quill/service.lock"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startController();
    for (const char* lock : locks) root_.writeFile(lock, "");
    ASSERT_TRUE(session_->state().resourceExists("/redfish/v1/Providers/2"));
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.output, "Successfully removed QUILL RIS Provider\n");
    EXPECT_FALSE(session_->state().resourceExists("/redfish/v1/Providers/2"));
    EXPECT_EQ(count("DELETE", "/Providers/"), 1u);
    for (const char* lock : locks)
      EXPECT_EQ(!QFile::exists(QString::fromStdString(root_.path(lock))), c.locksDeleted);
  }
}

// While the installer's recovery file waits, only the commands that cannot disturb the
// recovery run.
TEST_F(OnDemandProgram, TheRecoveryFileGatePerVerb) {
  root_.writeFile("/usr/local/quill/quill_recovery.dat", "");
  struct Case {
    const char* name;
    QStringList arguments;
    std::string output;  // the start of what is printed
    int status = 1;      // a refusal, a failure or a stand-in never exits 0
  };
  const std::vector<Case> cases = {
      {"version runs", {"-version", "short"}, "2.5.6.0\n", 0},
      {"help runs", {"-help"}, "Quill - host", 0},
      {"clear credentials runs", {"-clearmiracreds"}, "Removed Mira credentials from database.\n", 0},
      {"clear certificate runs",
       {"-clearcertificate"},
       "Removed Mira certificate details from database.\n",
       0},
      {"deregister is refused", {"-deregister"}, kRecovering},
      {"status is refused", {"-status"}, kRecovering},
      {"set is refused", {"-set", "pollingintervalinminutes=5"}, kRecovering},
      // Outside the offline mode it only logs its refusal.
      {"an offline deploy runs without preparation", {"-deploy", "offlinehighsecurity"}, ""},
      // No request is pending: the view is shown and the answer is 1.
      {"server settings skip the gate", {"-status", "serversettings"}, "Update Manager URL......"},
      // Refused before it runs, an export makes no directory, here or where it was typed.
      {"export is refused", {"-exportconfig", "/new/dir/x.dat"}, kRecovering},
      {"export in the help's old form is refused", {"-exportconfig", "filename=/x"}, kRecovering},
      // Last: it ends the initialisation, and with it the refusals.
      {"deploy-finish runs", {"-deployfinish"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clearRequests();
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.output.substr(0, c.output.size()), c.output) << o.output;
    EXPECT_EQ(o.status, c.status);
  }
  EXPECT_EQ(count("DELETE", "/Providers/"), 0u);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/new"))));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/new/dir")));
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("filename="))));
}

// A reboot the command started is its success: the program exits with 0 for it.
TEST_F(OnDemandProgram, AStartedRebootExitsWithZero) {
  Json::Value settings = rest_->read(kSettingsPath);
  settings["OperationMode"] = "Online";
  settings["RequestStatus"] = "InstalledPendingReboot";
  settings["RebootOptions"]["Action"] = "Always";
  settings["RebootOptions"]["DelaySeconds"] = 60;
  rest_->seed(kSettingsPath, Json::FastWriter().write(settings));
  const Outcome o = run({"-activate", "force"});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Holds(o.output, "System is going to be rebooted in 60 seconds")) << o.output;
  size_t reboots = 0;
  for (const quilltest::FakeHost::Call& call : host_.callsOf("esxcli"))
    reboots += call.size() > 3 && call[1] == "system" && call[2] == "shutdown" && call[3] == "reboot";
  EXPECT_EQ(reboots, 1u);
}

TEST_F(OnDemandProgram, UpdateCommandsRefusedInTheUpdateMode) {
  struct Case {
    const char* name;
    bool queuedUpdates;
    QStringList arguments;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"deploy, queue empty", true, {"-deploy"}, kNoAction},
      {"deploy-reboot, queue empty", true, {"-deployreboot"}, kNoAction},
      {"stage, legacy path", false, {"-stage"}, "Firmware update request is not supported\n"},
      {"clear staging, legacy path",
       false,
       {"-clearstaging"},
       "Clear staging: Staging directory /opt/quill/staging does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setQueuedUpdates(c.queuedUpdates);
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, c.output);
  }
}

// In high-security mode the controller answers only a session: SET stores the
// credentials encrypted, and the next command logs in with them.
// In the demo's layout: the host root holds no dev/, and the keys still come from the
// system's random device.
TEST_F(OnDemandProgram, SetStoresCredentialsTheNextCommandLogsInWith) {
  ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/dev"))));
  rest_->addKnob("redfish.auth=required");
  rest_->addKnob(std::string("redfish.user=") + kUser + ":" + kPassword);
  const Outcome set = run({"-set", QString("mirausername=") + kUser, QString("mirapassword=") + kPassword});
  EXPECT_EQ(set.status, 0);
  EXPECT_TRUE(Holds(set.output, "Successfully saved Mira credentials.")) << set.output;
  struct stat st {};
  for (const char* file : {"/opt/quill/vital/quill_aes", "/opt/quill/vital/quill.pdb"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(::stat(root_.path(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  const std::string database = quilltest::ReadWholeFile(root_.path("/opt/quill/vital/quill.pdb"));
  EXPECT_TRUE(Holds(database, kUser));
  EXPECT_FALSE(Holds(database, kPassword));

  // A verb followed by a no-break space is no verb: the credentials stay.
  const Outcome lookalike = run({QString::fromUtf8("-clearmiracreds\u00A0")});
  EXPECT_EQ(lookalike.status, 1);
  EXPECT_EQ(lookalike.output, kInvalid);

  rest_->clearRequests();
  const Outcome next = run({"-clearstaging"});
  EXPECT_EQ(next.status, 1);
  std::string loginPassword;
  for (const auto& r : rest_->requests())
    if (r.method == "POST" && Holds(r.path, "Sessions") && r.body.isObject())
      loginPassword = r.body["Password"].asString();
  EXPECT_EQ(loginPassword, kPassword);
  for (const auto& r : rest_->requests())
    if (Holds(r.path, "tarnquill")) {
      EXPECT_FALSE(r.header("X-Auth-Token").empty()) << r.path;
    }

  // A command line given as one argument is logged at start-up with the password masked.
  const Outcome whole = run({QString("-set mirausername=%1 mirapassword=%2").arg(kUser, kPassword)});
  EXPECT_TRUE(Holds(whole.output, "Successfully saved Mira credentials.")) << whole.output;

  // No log holds the password or the key file's text.
  std::string logs = quilltest::ReadLogs(root_);
  logs.erase(std::remove_if(logs.begin(), logs.end(), ::isspace), logs.end());
  EXPECT_FALSE(Holds(logs, kPassword));
  const std::string keyFile = quilltest::ReadWholeFile(root_.path("/opt/quill/vital/quill_aes"));
  ASSERT_GE(keyFile.size(), 32u);
  EXPECT_FALSE(Holds(logs, keyFile.substr(0, 32)));
  EXPECT_TRUE(Holds(logs, "Arguments=-setmirausername=hsadminmirapassword=<********>"));
}

// The settings commands and the status report as the program runs them, over the pages a
// registration writes: a set reaches the controller and refreshes the backup, an export
// imported back restores it, a bad file changes nothing, and the report shows the values.
TEST_F(OnDemandProgram, SettingsRoundTripAndStatusThroughTheProgram) {
  for (const auto& page : {std::make_pair("/redfish/v1/Systems/1/tarnquill", "QUILL.json"),
                           std::make_pair(kSettingsPath, "QUILLSettings_Wave10.json")}) {
    Json::Value seeded = rest_->read(page.first);
    Json::Value defaults;
    ASSERT_TRUE(Json::Reader().parse(
        quilltest::ReadWholeFile(std::string(QUILL_DATA_DIR) + "/" + page.second), defaults));
    for (const std::string& name : defaults.getMemberNames())
      if (!seeded.isMember(name)) seeded[name] = defaults[name];
    seeded["OperationMode"] = "Online";
    rest_->seed(page.first, Json::FastWriter().write(seeded));
  }
  const std::string root = "/redfish/v1/Systems/1/tarnquill";
  // Named as the host sees it: found under the test's root, in a directory the export makes.
  const QString exported = QStringLiteral("/var/tmp/settings/quill_settings.dat");
  const std::string exportedOnHost = root_.path(exported.toStdString());

  const Outcome set = run({"-set", "pollingintervalinminutes=15", "force=downgrade"});
  EXPECT_EQ(set.status, 0) << set.output;
  EXPECT_TRUE(Holds(set.output, "Set PollingIntervalInMinutes : 15")) << set.output;
  EXPECT_EQ(rest_->read(root)["PollingIntervalInMinutes"].asInt(), 15);
  EXPECT_TRUE(rest_->read(kSettingsPath)["InstallationOptions"]["Downgrade"].asBool());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(root_.path("/opt/quill/vital/backup_cfg.dat"))));

  const Outcome exportRun = run({"-exportconfig", exported});
  EXPECT_EQ(exportRun.status, 0) << exportRun.output;
  const std::string first = quilltest::ReadWholeFile(exportedOnHost);
  EXPECT_TRUE(Holds(first, "[<POLLINGINTERVALINMINUTES>]\n15\n")) << first;

  EXPECT_EQ(run({"-set", "pollingintervalinminutes=30"}).status, 0);
  EXPECT_EQ(rest_->read(root)["PollingIntervalInMinutes"].asInt(), 30);
  const Outcome import = run({"-importconfig", exported});
  EXPECT_EQ(import.status, 0) << import.output;
  EXPECT_EQ(rest_->read(root)["PollingIntervalInMinutes"].asInt(), 15);

  const Outcome status = run({"-status"});
  EXPECT_EQ(status.status, 0) << status.output;
  EXPECT_TRUE(Holds(status.output, "Polling Interval In Minutes.............: 15")) << status.output;

  // Refusals change nothing.
  root_.writeFile("/var/tmp/bad.dat", "[<POLLINGINTERVALINMINUTES>]\nabc\n");
  rest_->clearRequests();
  const Outcome badImport = run({"-importconfig", "/var/tmp/bad.dat"});
  EXPECT_EQ(badImport.status, 1);
  EXPECT_TRUE(Holds(badImport.output, "Error while reading config file")) << badImport.output;
  EXPECT_EQ(run({"-set", "pollingintervalinminutes=abc"}).status, 1);
  // The run's own preparation may note its state; the settings pages are not written.
  for (const auto& r : rest_->requests()) {
    EXPECT_NE(r.method, "PUT") << r.path;
    if (r.method == "PATCH") {
      EXPECT_FALSE(r.body.isMember("PollingIntervalInMinutes")) << r.path;
    }
  }
  EXPECT_EQ(rest_->read(root)["PollingIntervalInMinutes"].asInt(), 15);
}

}  // namespace

namespace {

TEST_F(OnDemandProgram, ImportKeysThroughTheProgram) {
  setQueuedUpdates(false);
  const std::string keys = root_.path("/var/tmp/keys");
  quilltest::MakeDirs(keys);
  quilltest::WriteWholeFile(keys + "/AAAA1111.pub", quilltest::FakeUpdateHost::publicKeyFile());
  quilltest::WriteWholeFile(keys + "/BBBB2222.pub", quilltest::FakeUpdateHost::publicKeyFile());
  // a key named by its own id: the program records the long id it reads from the file
  using TestKey = quilltest::FakeUpdateHost::TestKey;
  quilltest::WriteWholeFile(keys + "/" + quilltest::FakeUpdateHost::shortIdOf(TestKey::kBinary) + ".pub",
                            quilltest::FakeUpdateHost::publicKeyFile(TestKey::kBinary));
  const Outcome o = run({"-importkeys", QString::fromStdString("dir=" + keys)});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Holds(o.output, "The Import of the public keys has been successfully done.")) << o.output;
  std::vector<std::string> imported;
  for (const quilltest::FakeHost::Call& c : host_.callsOf("rpm"))
    if (c.size() == 3 && c[1] == "--import") imported.push_back(c[2]);
  EXPECT_EQ(imported, (std::vector<std::string>{"AAAA1111.pub", "BBBB2222.pub", "CA4DAC9C.pub"}));
  EXPECT_EQ(root_.readFile("/opt/quill/.GPGimportkeys"),
            "gpg-pubkey-aaaa1111-61a2b3c4;gpg-pubkey-bbbb2222-61a2b3c4;gpg-pubkey-ca4dac9c-61a2b3c4;");
  EXPECT_EQ(root_.readFile("/opt/quill/.GPGimportkeyids"),
            "gpg-pubkey-ca4dac9c-61a2b3c4 " + quilltest::FakeUpdateHost::longIdOf(TestKey::kBinary) + "\n");

  // a directory holding only a hostile archive: refused before extraction, nothing imported
  quilltest::FakeUpdateHost update(host_);
  update.useBusyboxTar();
  const std::string hostile = root_.path("/var/tmp/hostile");
  quilltest::MakeDirs(hostile);
  quilltest::FakeUpdateHost::makeTarGz(
      hostile + "/keys.tar.gz", {quilltest::FakeUpdateHost::TarMember::file("../CCCC3333.pub", "c\n")});
  const Outcome refused = run({"-importkeys", QString::fromStdString("dir=" + hostile)});
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_TRUE(Holds(refused.output, "The Import of public keys has failed. Check Logs for more details."))
      << refused.output;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path("/var/tmp/CCCC3333.pub"))));
}

}  // namespace
