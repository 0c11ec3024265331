// The import from a bundle image against the simulated controller's virtual media and the
// fake host: the image attached from the baseline, the configuration package found on it,
// the settings applied with what a bundle may not set left out, the image detached on
// every path after the attach, and the gate of the self-update.
#include "importconfigfromsheafcommandexecutor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exportconfigcommandexecutor.h"
#include "fakehost.h"
#include "hostclock.h"
#include "securityutility.h"
#include "setcommandexecutor.h"
#include "settingscase.h"

namespace {

using quilltest::FakeHost;
using quilltest::HostClock;
using quilltest::Parameter;

constexpr char kDvd[] = "/redfish/v1/Managers/1/VirtualMedia/2";
constexpr char kBusy[] = R"({"error":{"message":"Maximum number of connections are already established"}})";
constexpr char kPackage[] = "tarnquill-1.0.1-20.linux.x86_64_conf";
const FakeHost::CdromDrive kHostDrive{"sr0", "HL-DT-ST", "DVDRAM GUD1N"};
const FakeHost::CdromDrive kMiraDrive{"sr1", "Mira", "Virtual DVD-ROM"};

// Answers the bundle-list proof as told and records what it was asked.
class FakeSecurity : public CSecurityUtility {
 public:
  int verifyComponents(const QString&) override { return 1; }
  int checksigRpm(const QString&) override { return 1; }
  int verifyOrreryFiles(const QString&) override { return 1; }
  int reverifyOrreryFiles(const QString&) override { return 1; }
  int importKnownKeys() override { return 1; }
  int isSignedByKnownKey(const QString&) override { return 1; }
  int verifyListedBundleFile(const QString& bundleRoot, const QString& relativePath) override {
    asked.push_back((bundleRoot + QLatin1Char('|') + relativePath).toStdString());
    return answer;
  }
  int answer = 0;
  std::vector<std::string> asked;
};

class ImportFromBundle : public quilltest::SettingsCase {
 protected:
  void SetUp() override {
    SettingsCase::SetUp();
    clock_.reset();
    clock_.reset(hostClock_ = new HostClock);
    host_.reset(new FakeHost(hostRoot()));
    host_->setCdromDrives({kHostDrive});
    hostRoot().writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    selfUpdating();
  }
  void TearDown() override {
    host_.reset();
    SettingsCase::TearDown();
  }
  void selfUpdating(const char* state = "Installing", bool selfUpdate = true) {
    seed([&](Json::Value& r) { r["IsSelfUpdate"] = selfUpdate; },
         [&](Json::Value& s) {
           s["RequestStatus"] = state;
           s["UriBaseline"] = "http://depot/sheaf.iso";
         });
  }
  // The image's content in a directory the host mounts by itself once it notices it.
  std::string imageWith(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string dir = hostRoot().root() + "/image";
    quilltest::MakeDirs(dir);
    for (const auto& f : files) {
      const std::string path = dir + "/" + f.first;
      quilltest::MakeDirs(path.substr(0, path.rfind('/')));
      if (!f.second.empty() || f.first.back() != '/') quilltest::WriteWholeFile(path, f.second);
    }
    hostClock_->onDetectionWait = [this, dir] {
      std::string table = hostRoot().readFile("/fakehost/mounts");
      hostRoot().writeFile("/fakehost/mounts", table + "/dev/sr9 on " + dir + " type iso9660 (ro)\n");
    };
    return dir;
  }
  struct Run {
    int result = -1;
    std::string printed;
  };
  Run run() {
    QSharedPointer<CCommandExecutor> backup(new CExportConfigCommandExecutor(
        false, true, true, cache_.get(),
        {Parameter(QStringLiteral("FILENAME"), realQ("/opt/quill/vital/b.dat"))}, false));
    QSharedPointer<CCommandExecutor> set(
        new CSetCommandExecutor(false, true, cache_.get(), {}, {}, {}, backup, programDir_, true));
    CImportConfigFromSHEAFCommandExecutor importer(false, true, adapter_.get(), cache_.get(), {}, set,
                                                   security_);
    Run r;
    r.printed = Printed([&] { r.result = importer.execute(); });
    return r;
  }
  bool dvdInserted() const { return !rest_->read(kDvd)["Image"].isNull(); }
  size_t ejects() const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      n +=
          r.method == "PATCH" && r.path.find("VirtualMedia") != std::string::npos && r.body["Image"].isNull();
    return n;
  }
  size_t inserts() const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      n += r.method == "PATCH" && r.path.find("VirtualMedia") != std::string::npos &&
           r.body["Image"].isString();
    return n;
  }

  HostClock* hostClock_ = nullptr;
  std::unique_ptr<FakeHost> host_;
  QSharedPointer<FakeSecurity> security_{new FakeSecurity};
};

TEST_F(ImportFromBundle, SettingsFromTheConfigurationPackage) {
  const std::string conf = std::string("packages/") + kPackage + "/quill_cfg.dat";
  const std::string good = "[<SAVELOGS>]\nfalse\n[<REBOOTDELAY>]\n300\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int result;
    bool applied;        // SaveLogs false and DelaySeconds 300 afterwards
    const char* logged;  // "@" stands for the image directory
  };
  const Case cases[] = {
      {"the packages folder",
       {{conf, good}},
       0,
       true,
       "Configuration settings imported successfully and will take effect during stage/deploy operation"},
      {"the tarn layout",
       {{std::string("tarn/swpackages/") + kPackage + "/quill_cfg.dat", good}},
       0,
       true,
       "Configuration settings imported successfully"},
      {"both layouts: the packages folder wins",
       {{conf, good},
        {std::string("tarn/swpackages/") + kPackage + "/quill_cfg.dat", "[<SAVELOGS>]\nsometimes\n"}},
       0,
       true,
       "Configuration settings imported successfully"},
      {"a folder that matches only ignoring letter case",
       {{"packages/TARNQUILL-1.0.1-20.LINUX.X86_64_CONF/quill_cfg.dat", good}},
       0,
       true,
       "Configuration settings imported successfully"},
      {"a file named like the package is no package",
       {{std::string("packages/") + kPackage, good}, {"packages/other/quill_cfg.dat", good}},
       1,
       false,
       "Config file does not exist in SHEAF"},
      {"a package without the settings file",
       {{std::string("packages/") + kPackage + "/readme.txt", "x"}},
       1,
       false,
       "Config file @/packages/tarnquill-1.0.1-20.linux.x86_64_conf/quill_cfg.dat does not exist in SHEAF"},
      {"a long comment ending like a keyword",
       {{conf, "[<SAVELOGS>]\nfalse\n#" + std::string(64 * 1024 - 2, 'x') + "[<REBOOTDELAY>]\n300\n"}},
       1,
       false,
       "Error while reading config file @/packages/tarnquill-1.0.1-20.linux.x86_64_conf/quill_cfg.dat"},
      {"a settings file with an unknown entry",
       {{conf, good + "[<COLOUR>]\nblue\n"}},
       1,
       false,
       "Error while reading config file @/packages/tarnquill-1.0.1-20.linux.x86_64_conf/quill_cfg.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().root() + "/image");
    hostRoot().writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    selfUpdating();
    const std::string dir = imageWith(c.files);
    const Run r = run();
    EXPECT_EQ(r.result, c.result);
    // A silent command: everything goes to the log.
    EXPECT_EQ(r.printed, "");
    QString logged = QString::fromLatin1(c.logged);
    logged.replace(QLatin1Char('@'), QString::fromStdString(dir));
    EXPECT_TRUE(log_->contains(logged)) << logged.toStdString();
    const Json::Value s = settings();
    EXPECT_EQ(s["SaveLogs"].asBool(), !c.applied);
    EXPECT_EQ(s["RebootOptions"]["DelaySeconds"].asInt(), c.applied ? 300 : 60);
    EXPECT_EQ(inserts(), 1u);
    EXPECT_EQ(ejects(), 1u);
    EXPECT_FALSE(dvdInserted());
    EXPECT_TRUE(log_->contains(QStringLiteral("Dismounting ISO")));
  }
}

// Nothing is read through a link that leaves the image: the host's own files are not the
// bundle's settings. A link that stays on the image is followed.
TEST_F(ImportFromBundle, NoLinkLeadsOutOfTheImage) {
  const std::string good = "[<SAVELOGS>]\nfalse\n";
  struct Case {
    const char* name;
    std::string link;    // on the image
    std::string target;  // "@" the image, "%" the host's directory with a package tree
    int result;
  };
  const std::string package = kPackage;
  const Case cases[] = {
      {"the packages folder", "packages", "%/packages", 1},
      {"the tarn layout's folder", "tarn/swpackages", "%/packages", 1},
      {"the configuration folder", "packages/" + package, "%/packages/" + package, 1},
      {"the settings file", "packages/" + package + "/quill_cfg.dat",
       "%/packages/" + package + "/quill_cfg.dat", 1},
      {"a link that stays on the image", "packages", "@/elsewhere", 0},
  };
  const std::string host = hostRoot().path("/var/tmp/hostfiles");
  quilltest::WriteWholeFile(host + "/packages/" + package + "/quill_cfg.dat", good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(hostRoot().root() + "/image");
    hostRoot().writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    selfUpdating();
    const std::string dir = imageWith({{"elsewhere/" + package + "/quill_cfg.dat", good}});
    QString target = QString::fromStdString(c.target);
    target.replace(QLatin1Char('@'), QString::fromStdString(dir))
        .replace(QLatin1Char('%'), QString::fromStdString(host));
    const std::string link = dir + "/" + c.link;
    quilltest::MakeDirs(link.substr(0, link.rfind('/')));
    ASSERT_TRUE(QFile::link(target, QString::fromStdString(link)));
    const Run r = run();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(settings()["SaveLogs"].asBool(), c.result != 0);
    EXPECT_FALSE(dvdInserted());
  }
}

TEST_F(ImportFromBundle, ABundleMayNotSetInternalOptionsOrTheStagingDirectory) {
  imageWith(
      {{std::string("packages/") + kPackage + "/quill_cfg.dat",
        "[<ISSELFUPDATE>]\ntrue\n[<REQUESTSTATUS>]\nIdle\n[<OPERATIONREQUESTOR>]\nTarnHelm\n"
        "[<STAGINGDIRECTORY>]\n/opt/quill/elsewhere\n[<DirectDeploy>]\ntrue\n[<TPMBYPASSFLAG>]\ntrue\n"}});
  const Run r = run();
  EXPECT_EQ(r.result, 0);
  const Json::Value s = settings();
  const Json::Value rt = root();
  EXPECT_TRUE(s["TpmByPassFlag"].asBool());
  EXPECT_EQ(s["RequestStatus"].asString(), "Installing");
  EXPECT_FALSE(s["DirectDeploy"].asBool());
  EXPECT_EQ(rt["OperationRequestor"].asString(), "OS Administrator");
  EXPECT_EQ(rt["StagingDirectory"].asString(), "/opt/quill/staging");
  EXPECT_FALSE(QFileInfo::exists(realQ("/opt/quill/elsewhere")));
  for (const char* name :
       {"ISSELFUPDATE", "REQUESTSTATUS", "OPERATIONREQUESTOR", "STAGINGDIRECTORY", "DIRECTDEPLOY"})
    EXPECT_TRUE(
        log_->contains(QStringLiteral("Setting %1 of the bundle image is ignored").arg(QLatin1String(name))))
        << name;
  EXPECT_FALSE(dvdInserted());
}

TEST_F(ImportFromBundle, RefusedValuesArePrintedAlthoughSilent) {
  imageWith(
      {{std::string("packages/") + kPackage + "/quill_cfg.dat", "[<SAVELOGS>]\nfalse\n[<MODE>]\nManual\n"}});
  const Run r = run();
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.printed,
            "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot\n");
  EXPECT_TRUE(settings()["SaveLogs"].asBool());
  EXPECT_FALSE(dvdInserted());
}

TEST_F(ImportFromBundle, NoPackageFolderOnTheControllersDrive) {
  hostClock_->onDetectionWait = [this] { host_->setCdromDrives({kHostDrive, kMiraDrive}); };
  const Run r = run();
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(log_->contains(QStringLiteral("Config file does not exist in SHEAF")));
  // The mounter's own mount is undone and the image ejected.
  EXPECT_EQ(host_->callsOf("umount").size(), 1u);
  EXPECT_EQ(ejects(), 1u);
  EXPECT_FALSE(dvdInserted());
}

TEST_F(ImportFromBundle, AttachFailuresDetachNothing) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    int result;
    const char* logged;
  };
  const Case cases[] = {
      {"the virtual media is busy", 400, kBusy, 28,
       "Unable to mount SHEAF because Mira virtual media is busy"},
      {"the insert fails otherwise", 500, "", 1, "Unable to mount SHEAF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    selfUpdating();
    rest_->queueFault("PATCH", "*/VirtualMedia/*", c.status, -1, c.body);
    const Run r = run();
    rest_->clear();
    EXPECT_EQ(r.result, c.result);
    EXPECT_TRUE(log_->contains(QLatin1String(c.logged)));
    EXPECT_EQ(ejects(), 0u);
    EXPECT_FALSE(log_->contains(QStringLiteral("Dismounting ISO")));
  }
}

TEST_F(ImportFromBundle, OnlyDuringASelfUpdateThatInstalls) {
  struct Case {
    const char* state;
    bool selfUpdate;
    bool allowed;
  };
  const Case cases[] = {{"installing", true, true},
                        {"Installing", false, false},
                        {"Staged", true, false},
                        {"Idle", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.selfUpdate ? " self-update" : ""));
    selfUpdating(c.state, c.selfUpdate);
    quilltest::RemoveTree(hostRoot().root() + "/image");
    hostRoot().writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    imageWith({{std::string("packages/") + kPackage + "/quill_cfg.dat", "[<SAVELOGS>]\nfalse\n"}});
    const Run r = run();
    EXPECT_EQ(r.result, c.allowed ? 0 : 1);
    EXPECT_EQ(inserts(), c.allowed ? 1u : 0u);
    if (!c.allowed) {
      EXPECT_TRUE(
          log_->contains(QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed")
                             .arg(QLatin1String(c.state))));
    }
  }
}

}  // namespace

namespace {

TEST_F(ImportFromBundle, OnlySettingsTheSignedListsCoverAreApplied) {
  const std::string dir =
      imageWith({{std::string("packages/") + kPackage + "/quill_cfg.dat", "[<SAVELOGS>]\nfalse\n"}});
  security_->answer = 1;
  const Run r = run();
  EXPECT_EQ(r.result, 1);
  ASSERT_EQ(security_->asked.size(), 1u);
  EXPECT_EQ(security_->asked[0], dir + "/packages|" + kPackage + "/quill_cfg.dat");
  EXPECT_TRUE(
      log_->contains(QStringLiteral("The settings file %1/packages/%2/quill_cfg.dat of the bundle is not "
                                    "covered by its signed lists; it is not applied")
                         .arg(QString::fromStdString(dir), QLatin1String(kPackage))));
  // nothing applied, and the image detached all the same
  EXPECT_TRUE(settings()["SaveLogs"].asBool());
  EXPECT_EQ(ejects(), 1u);
  EXPECT_FALSE(dvdInserted());
}

}  // namespace
