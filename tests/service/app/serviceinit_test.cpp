// The initialisation of the product's name spaces: the current provider with its
// settings backup or its defaults, the migration of an older provider that keeps its
// settings, the installing product's backup, the version rule and the system details.
#include <gtest/gtest.h>

#include "servicecase.h"

namespace {

using quilltest::kRootPath;
using quilltest::kSettingsPath;
using quilltest::SameFlags;
using Flags = CServiceExecutorSource::Flags;

// Calls the application object in process and checks which settings backup it chooses, what it
// does to the provider and what it returns. Most tests are tables: a row lays out controller
// documents, backup files and scripted answers, makes one call, then compares the result with the
// recorded import and export requests and the REST traffic. The recording source carries out no
// real import or export, so a row's scripted result can be followed into the return value. Rows
// share the fixture, so each loop resets the files, requests and objects its rows depend on.
constexpr char kBackup[] = "/opt/quill/vital/backup_cfg.dat";
constexpr char kSelfUpdateBackup[] = "/opt/quill/tmp/backup_cfg_selfupdate.dat";
// Has the same file name as kBackup but lies in tmp. An export called "backup_cfg.dat" is written
// to kBackup in these tests, not here.
constexpr char kOldBackup[] = "/opt/quill/tmp/backup_cfg.dat";

class ServiceInit : public quilltest::ServiceCase {
 protected:
  // The import requests as "FILENAME=<path under the fixed root>".
  std::vector<std::string> imports() const {
    std::vector<std::string> out;
    // Checks the command id and the flags of each request on the way, so comparing the returned
    // list also catches a request of another kind.
    for (const auto& r : source_->requests) {
      EXPECT_EQ(r.id, 7);
      // Run by the service, silent, outside the queued mode.
      EXPECT_TRUE(SameFlags(r.flags, Flags{true, false, true, false}));
      for (std::string p : r.parameters) {
        // The test root differs between runs, so it is cut out:
        // "FILENAME=<root>/opt/quill/vital/backup_cfg.dat" becomes
        // "FILENAME=/opt/quill/vital/backup_cfg.dat". Text without the root stays as it is.
        const std::string real = hostRoot().root();
        const size_t at = p.find(real);
        if (at != std::string::npos) p.erase(at, real.size());
        out.push_back(p);
      }
    }
    return out;
  }
};

TEST_F(ServiceInit, TheCurrentProviderTakesItsBackupOrItsDefaults) {
  struct Case {
    const char* name;
    bool kestrel;
    const char* operationMode;
    bool backup;
    int importResult;
    // 1 where no import ran, otherwise the result of the import itself, as the rows with 0 and 5
    // show.
    int expected;
    std::vector<std::string> imports;
    // Grouped by property and not by time: the RequestStatus values come first, then those of
    // OperationMode. After the import that answers 5 there is no OperationMode write, so the mode
    // stays Offline.
    std::vector<std::string> settingsWrites;  // "RequestStatus=..", "OperationMode=.."
    bool defaultsWritten;
  };
  // One row spells the mode "offline" and still gets its backup imported, so the comparison must
  // ignore case.
  const std::vector<Case> cases = {
      {"online", false, "Online", true, 0, 1, {}, {}, false},
      {"offline in KESTREL mode", true, "Offline", true, 0, 1, {}, {}, false},
      {"offline with a backup",
       false,
       "offline",
       true,
       0,
       0,
       {std::string("FILENAME=") + kBackup},
       {"RequestStatus=Idle", "OperationMode=Online"},
       false},
      {"offline with a backup that does not import",
       false,
       "Offline",
       true,
       5,
       5,
       {std::string("FILENAME=") + kBackup},
       {"RequestStatus=Idle"},
       false},
      {"offline without a backup",
       false,
       "Offline",
       false,
       0,
       1,
       {},
       // the default page as it is put, then the mode that ends the initialisation
       {"RequestStatus=Idle", "OperationMode=Offline", "OperationMode=Online"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rows change both documents, so the starting values are put back for each row.
    merge(kSettingsPath,
          Parse(std::string(R"({"RequestStatus":"Staged","OperationMode":")") + c.operationMode + R"("})"));
    merge(kRootPath, Parse(R"({"Mode":"AutoDeploy"})"));
    ::unlink(realPath(kBackup).c_str());
    if (c.backup) hostRoot().writeFile(kBackup, "settings");
    // KESTREL mode is fixed when the application is constructed, so each row needs a new object.
    makeApplication(c.kestrel);
    source_->requests.clear();
    source_->answers[7] = {true, c.importResult, nullptr};
    // Drops what the preparation may have recorded, so the counts below cover the one call.
    rest_->clearRequests();

    EXPECT_EQ(app_->initialiseService(true), c.expected);
    // imports() lists parameters, so a request without any would go unnoticed there; this row
    // looks at the raw list instead.
    if (c.kestrel) {
      EXPECT_TRUE(source_->requests.empty());
    } else {
      EXPECT_EQ(imports(), c.imports);
    }
    std::vector<std::string> settings;
    for (const char* p : {"RequestStatus", "OperationMode"})
      for (const std::string& v : writes("tarnquill/settings", p))
        settings.push_back(std::string(p) + "=" + v);
    EXPECT_EQ(settings, c.settingsWrites);
    EXPECT_EQ(count("PUT", "tarnquill/settings"), c.defaultsWritten ? 1u : 0u);
    // The first count includes the settings document, so it is subtracted. Without a backup 2 - 1
    // leaves one PUT, for the other page of defaults.
    EXPECT_EQ(count("PUT", "/tarnquill/") - count("PUT", "tarnquill/settings"), c.defaultsWritten ? 1u : 0u);
    if (c.defaultsWritten) {
      EXPECT_EQ(rest_->read(kRootPath)["Mode"].asString(), "OnDemand");
      // Written once: the next pass leaves the administrator's changes alone.
      merge(kRootPath, Parse(R"({"Mode":"AutoDeploy"})"));
      // A new object remembers nothing of the first pass, so what holds back a second write of the
      // defaults must be the state kept outside it.
      makeApplication(false);
      rest_->clearRequests();
      EXPECT_EQ(app_->initialiseService(true), 1);
      EXPECT_EQ(count("PUT", "/tarnquill/"), 0u);
      EXPECT_EQ(rest_->read(kRootPath)["Mode"].asString(), "AutoDeploy");
    }
  }
}

TEST_F(ServiceInit, AnOlderProviderIsMigratedOnlyWithItsSettingsSaved) {
  struct Case {
    const char* name;
    bool selfUpdate;
    const char* serviceVersion;
    std::vector<const char*> backups;  // present before
    int exportResult;
    bool providerDeleteFails;
    // Bare file names as the source receives them, without a directory.
    std::vector<std::string> exports;
    bool removed;
    std::vector<std::string> imports;
    // Is 0 after a successful import and 1 where a failed export keeps the provider; a failed
    // removal has its own value.
    int expected;
    // A log text that shows which branch the row went through.
    const char* text;
  };
  // The rows fix the choice of backup. A self update exports to its own file; otherwise an
  // existing kBackup is used without a new export. Below 2.5 the file in tmp wins over kBackup
  // when both exist, and kBackup serves when it is absent.
  const std::vector<Case> cases = {
      {"self update",
       true,
       "2.5.0",
       {},
       0,
       false,
       {"backup_cfg_selfupdate.dat"},
       true,
       {std::string("FILENAME=") + kSelfUpdateBackup},
       0,
       "Self Update flag on RIS is 1"},
      {"self update whose export fails",
       true,
       "2.5.0",
       {},
       1,
       false,
       {"backup_cfg_selfupdate.dat"},
       false,
       {},
       1,
       "before the provider migration; the Quill external provider is kept"},
      {"no self update, no backup",
       false,
       "2.5.0",
       {},
       0,
       false,
       {"backup_cfg.dat"},
       true,
       {std::string("FILENAME=") + kBackup},
       0,
       "Self Update flag on RIS is 0"},
      {"no self update, no backup, export fails",
       false,
       "2.5.0",
       {},
       1,
       false,
       {"backup_cfg.dat"},
       false,
       {},
       1,
       "before the provider migration; the Quill external provider is kept"},
      {"no self update, a backup",
       false,
       "2.5.0",
       {kBackup},
       0,
       false,
       {},
       true,
       {std::string("FILENAME=") + kBackup},
       0,
       "Successfully removed Quill external Provider"},
      {"below 2.5 with the temporary backup",
       false,
       "2.4.0.1",
       {kBackup, kOldBackup},
       0,
       false,
       {},
       true,
       {std::string("FILENAME=") + kOldBackup},
       0,
       "Provider version is lower than 250"},
      {"below 2.5 without it",
       false,
       "2.4.0.1",
       {kBackup},
       0,
       false,
       {},
       true,
       {std::string("FILENAME=") + kBackup},
       0,
       "Provider version is lower than 250"},
      {"the provider cannot be removed",
       false,
       "2.5.0",
       {kBackup},
       0,
       true,
       {},
       false,
       {},
       17,
       "Failed to remove the Quill external Provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller each row: the migration registers the provider anew.
    startSimulator(simulatorOptions());
    // The old client was built from the state of the previous simulator, so it has to be replaced
    // after the restart and before anything is seeded.
    rest_.reset(new quilltest::MiraRest(state()));
    merge(kRootPath,
          Parse(std::string(R"({"@odata.type":"#QUILL.v2_5_0.QUILL","ServiceVersion":")") + c.serviceVersion +
                R"(","IsSelfUpdate":)" + (c.selfUpdate ? "true" : "false") + "}"));
    for (const char* f : {kBackup, kSelfUpdateBackup, kOldBackup}) ::unlink(realPath(f).c_str());
    for (const char* f : c.backups) hostRoot().writeFile(f, "settings");
    if (c.providerDeleteFails) rest_->queueFault("DELETE", "/redfish/v1/Providers/*", 500, -1);
    makeApplication(false);
    // The program's data files, for the registration that follows the removal.
    CGlobal::applicationDirectory().setPath(QCoreApplication::applicationDirPath());
    // The answers are left unset here, so an import gets the default result 0.
    source_->requests.clear();
    source_->exports.clear();
    source_->exportResult = c.exportResult;
    // Leaves the file a successful export would leave, since the import that follows needs one; a
    // failing export leaves nothing. The row is captured by reference, so the effect is valid only
    // within its own row and is set anew for each.
    source_->exportEffect = [this, &c](const std::string& name) {
      if (c.exportResult != 0) return;
      hostRoot().writeFile(name == "backup_cfg.dat" ? kBackup : kSelfUpdateBackup, "exported");
    };
    rest_->clearRequests();

    EXPECT_EQ(app_->initialiseService(true), c.expected);
    EXPECT_EQ(source_->exports, c.exports);
    // A removal that fails has still sent its DELETE, so both cases count. After a failed export
    // no DELETE may be sent at all.
    EXPECT_EQ(count("DELETE", "/Providers/") > 0, c.removed || c.providerDeleteFails);
    EXPECT_EQ(imports(), c.imports);
    EXPECT_TRUE(logged(c.text));
    // A self update's flag is cleared once its backup is imported.
    EXPECT_EQ(writes("tarnquill", "IsSelfUpdate").empty(), !(c.selfUpdate && c.removed));
  }
}

TEST_F(ServiceInit, TheInstallingProductsBackupIsImportedWhenTheRootIsGone) {
  struct Case {
    const char* name;
    bool present;
    bool rootReadable;
    int expected;
    bool imported;
  };
  // Only the last row imports, and its 3 is the result scripted for the import; the others return
  // 1. A readable root means the backup is discarded unused.
  const std::vector<Case> cases = {
      {"no backup", false, true, 1, false},
      {"root readable", true, true, 1, false},
      {"root gone", true, false, 3, true},
  };
  const std::string program = hostRoot().path("/opt/quill/bin");
  // The path below goes through "bin/..", which resolves only if the bin directory exists.
  quilltest::MakeDirs(program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGlobal::applicationDirectory().setPath(QString::fromStdString(program));
    // Kept with its "/../" because the import request is compared with this exact text; the file
    // written below through the plain path is the same one.
    const std::string file = program + "/../config/backup_cfg_installing.dat";
    ::unlink(file.c_str());
    if (c.present) hostRoot().writeFile("/opt/quill/config/backup_cfg_installing.dat", "settings");
    rest_->clear();
    // A 404 on the product's root document plays the root that is gone.
    if (!c.rootReadable) rest_->queueFault("GET", "*/tarnquill", 404, -1);
    source_->requests.clear();
    source_->answers[7] = {true, 3, nullptr};

    EXPECT_EQ(CTARNTOOLSApplication::restoreInstallingSettingsBackup(false, app_->interface(),
                                                                     app_->adapter(), false),
              c.expected);
    if (c.imported) {
      ASSERT_EQ(source_->requests.size(), 1u);
      // Unlike the imports of initialiseService(), this one is not marked as run by the service,
      // so imports() with its flag check cannot be used. "importeverything" has no value and is
      // therefore recorded as a bare name.
      EXPECT_TRUE(SameFlags(source_->requests[0].flags, Flags{false, false, true, false}));
      EXPECT_EQ(source_->requests[0].parameters,
                (std::vector<std::string>{"FILENAME=" + file, "importeverything"}));
    } else {
      EXPECT_TRUE(source_->requests.empty());
    }
    // Used once, then gone.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
  }
}

TEST_F(ServiceInit, AProviderBelowRelease25) {
  struct Case {
    const char* version;
    bool below;
  };
  // "10.0" shows that the major number is compared as a number, since as text it would sort before
  // "2.5". An empty version and the unreadable minor part in "2.x" count as below.
  const std::vector<Case> cases = {{"2.4.0.1", true},   {"2.5.0", false}, {"3.0", false}, {"", true},
                                   {"2.5.6-12", false}, {"1.9.9", true},  {"2.x", true},  {"10.0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(app_->isVersionBelow25(QString::fromLatin1(c.version)), c.below);
  }
  // Only "2.5.6-12" can give this record: the part after the hyphen does not reach the third
  // number.
  EXPECT_TRUE(logged("major = 2 minor=5 submajor=6"));
}

TEST_F(ServiceInit, TheSystemDetailsAreOneBox) {
  // The line is split for the box: name "VMware ESXi", version "7.0.3", with the build left out.
  host_->setVmwareVersionLine("VMware ESXi 7.0.3 build-19193900");
  app_->logSystemDetails();
  // Pads to 99 characters and closes with a bar, which gives the 100 of the rule: a text of 31
  // characters gets 68 spaces. The text must not exceed 99, or the unsigned subtraction wraps.
  const auto cell = [](const std::string& text) { return text + std::string(99 - text.size(), ' ') + "|"; };
  const std::string rule(100, '-');
  // Written as one string without line breaks, so the order, the padding and both rules are
  // checked together.
  const std::string box = "OS and Mira details:" + rule + cell("|          MIRA Type: Mira4") +
                          cell("|          Firmware Version: 2.30") +
                          cell("|          OS Name: VMware ESXi") + cell("|          OS Version: 7.0.3") +
                          rule;
  EXPECT_TRUE(logged(box)) << joinedLogs();
}

}  // namespace
