// The settings import: the file reader's syntax rules, the round trip of an export, bad
// files refused with nothing applied, the deploy-state gate, the write-back of the
// exported inventory, and a self-update backup with its masked baseline.
#include "importconfigcommandexecutor.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>
#include <vector>

#include "command.h"
#include "exportconfigcommandexecutor.h"
#include "setcommandexecutor.h"
#include "settingscase.h"

namespace {

using quilltest::Parameter;
using quilltest::Patch;
using quilltest::ReadWholeFile;
using quilltest::WriteWholeFile;

const std::string kGolden = QUILL_SOURCE_DIR "/tests/service/settings/golden/plain_export.dat";

// The records as NAME|index|value.
std::vector<std::string> Describe(const QList<HSharedPtr>& records) {
  std::vector<std::string> out;
  for (const HSharedPtr& r : records) {
    bool ok = false;
    out.push_back(r->getString(QStringLiteral("parameter_name"), ok).toStdString() + "|" +
                  std::to_string(r->getLongLong(QStringLiteral("parameter_index"), ok)) + "|" +
                  r->getString(QStringLiteral("parameter_value"), ok).toStdString());
  }
  return out;
}

class SettingsFileReader : public ::testing::Test {
 protected:
  void SetUp() override { CCommand::buildParameterTable(user_, internal_); }
  bool read(const std::string& content, QList<HSharedPtr>& records) {
    const std::string path = root_.path("/tmp/read.dat");
    WriteWholeFile(path, content);
    return CImportConfigCommandExecutor::readSettingsFile(QString::fromStdString(path), user_, internal_,
                                                          true, records);
  }
  quilltest::TestHostRoot root_;
  QHash<QString, int> user_;
  QHash<QString, int> internal_;
};

TEST_F(SettingsFileReader, Syntax) {
  struct Case {
    const char* name;
    std::string content;
    bool ok;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"mixed-case DirectDeploy is the internal option",
       "[<DirectDeploy>]\ntrue\n",
       true,
       {"DIRECTDEPLOY|27|true"}},
      {"comments, blank lines, indents, CR LF and no last line feed",
       "# comment\n  // another\n\n\t[<MODE>]  \r\n\tAutoStage\r\n\n[<SAVELOGS>]\ntrue",
       true,
       {"MODE|2|AutoStage", "SAVELOGS|11|true"}},
      {"blanks inside the brackets", "[< mode >]\nondemand\n", true, {"MODE|2|ondemand"}},
      {"blanks inside a value stay, around it go",
       "[<REBOOTMESSAGE>]\n  Back in  five  \n[<ACTION>]\n  Always  \n",
       true,
       {"REBOOTMESSAGE|8|Back in  five", "ACTION|7|Always"}},
      {"a value that looks like a comment is skipped",
       "[<REBOOTMESSAGE>]\n#not this\nthis\n",
       true,
       {"REBOOTMESSAGE|8|this"}},
      {"a keyword without value before another keyword",
       "[<MODE>]\n[<SAVELOGS>]\nfalse\n",
       true,
       {"SAVELOGS|11|false"}},
      {"a keyword on the last line", "[<SAVELOGS>]\nfalse\n[<MODE>]\n", true, {"SAVELOGS|11|false"}},
      {"the same keyword twice",
       "[<REBOOTDELAY>]\n60\n[<REBOOTDELAY>]\n120\n",
       true,
       {"REBOOTDELAY|9|60", "REBOOTDELAY|9|120"}},
      {"values as read, not as the check rewrites them",
       "[<REBOOTALLOWED>]\nyes\n[<FORCE>]\ndowngrade,all\n",
       true,
       {"REBOOTALLOWED|23|yes", "FORCE|4|downgrade,all"}},
      {"credentials and internal options are known",
       "[<MiraPassword>]\nS3cret\n[<ISSELFUPDATE>]\ntrue\n",
       true,
       {"MIRAPASSWORD|26|S3cret", "ISSELFUPDATE|15|true"}},
      {"only comments", "# nothing\n\n// here\n", true, {}},
      {"a comment longer than any buffer piece",
       "#" + std::string(200000, 'x') + "\n[<SAVELOGS>]\nfalse\n",
       true,
       {"SAVELOGS|11|false"}},
      {"a line of 1 MiB",
       "[<REBOOTMESSAGE>]\nx\n#" + std::string(1024 * 1024 - 1, 'x') + "\n",
       true,
       {"REBOOTMESSAGE|8|x"}},
      {"a line over 1 MiB", "[<REBOOTMESSAGE>]\nx\n#" + std::string(1024 * 1024, 'x') + "\n", false, {}},
      {"a last line over 1 MiB without its line feed", "#" + std::string(1024 * 1024, 'x'), false, {}},
      {"a NUL byte in a value", std::string("[<REBOOTMESSAGE>]\nab\0cd\n", 24), false, {}},
      {"a NUL byte in a comment", std::string("# a\0b\n", 6), false, {}},
      {"bytes that are no UTF-8", "[<REBOOTMESSAGE>]\nab\xff\xfe\n", false, {}},
      {"a character cut short", "[<REBOOTMESSAGE>]\nab\xc3\n", false, {}},
      {"UTF-8 letters are kept",
       "[<REBOOTMESSAGE>]\nWartung \xc3\xa4\n",
       true,
       {"REBOOTMESSAGE|8|Wartung \xc3\xa4"}},
      {"a keyword spelled with a long s",
       "[<\xc5\xbf"
       "AVELOGS>]\nfalse\n",
       false,
       {}},
      {"a no-break space is no blank", "[<SAVELOGS>]\xc2\xa0\nfalse\n", false, {}},
      {"empty brackets", "[<>]\nx\n", false, {}},
      {"blank brackets", "[<   >]\nx\n", false, {}},
      {"text after the brackets where a keyword belongs", "[<MODE>] x\n", false, {}},
      {"an unknown keyword at the very end", "[<MODE>]\nAutoStage\n[<COLOUR>]\nblue\n", false, {}},
      {"a value before any keyword", "AutoStage\n[<MODE>]\nondemand\n", false, {}},
      {"two values after one keyword", "[<MODE>]\nAutoStage\nondemand\n", false, {}},
      {"a value the check refuses", "[<SAVELOGS>]\ntrue\n[<MODE>]\nManual\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<HSharedPtr> records;
    EXPECT_EQ(read(c.content, records), c.ok);
    if (c.ok) {
      EXPECT_EQ(Describe(records), c.records);
    }
  }
  QList<HSharedPtr> records;
  EXPECT_FALSE(CImportConfigCommandExecutor::readSettingsFile(
      QString::fromStdString(root_.path("/tmp/none.dat")), user_, internal_, true, records));
}

class ImportConfig : public quilltest::SettingsCase {
 protected:
  struct Run {
    int result = -1;
    std::string printed;
  };
  QSharedPointer<CCommandExecutor> backupExporter() {
    return QSharedPointer<CCommandExecutor>(new CExportConfigCommandExecutor(
        false, true, true, cache_.get(), {Parameter(QStringLiteral("FILENAME"), backupPath())}, false));
  }
  Run import(const QString& file, bool silent = false, bool importEverything = false, bool kestrel = false) {
    QSharedPointer<CCommandExecutor> set(new CSetCommandExecutor(false, silent, cache_.get(), {}, {}, {},
                                                                 backupExporter(), programDir_, true));
    QList<HSharedPtr> parameters = {Parameter(QStringLiteral("FILENAME"), file)};
    if (importEverything) parameters.append(Parameter(QStringLiteral("importeverything"), QString()));
    CImportConfigCommandExecutor importer(false, silent, cache_.get(), parameters, set, importEverything,
                                          kestrel);
    Run r;
    r.printed = Printed([&] { r.result = importer.execute(); });
    return r;
  }
  int exportTo(const QString& file, bool includeDeployState = false) {
    CExportConfigCommandExecutor exporter(false, true, includeDeployState, cache_.get(),
                                          {Parameter(QStringLiteral("FILENAME"), file)}, includeDeployState);
    return exporter.execute();
  }
  QString backupPath() const { return realQ("/opt/quill/vital/backup_cfg.dat"); }
  std::string inventoryFile() const { return real("/opt/quill/staging/ExportedSystemInventoryData.json"); }
};

TEST_F(ImportConfig, ExportImportExportIsByteIdentical) {
  const QString first = realQ("/tmp/first.dat");
  ASSERT_EQ(exportTo(first), 0);
  ASSERT_EQ(ReadWholeFile(first.toStdString()), ReadWholeFile(kGolden));

  // Every setting of the file different at the controller.
  quilltest::MakeDirs(real("/opt/quill/other"));
  hostRoot().writeFile("/opt/quill/other/.quill-staging", "quill staging directory\n");
  seed(
      [](Json::Value& r) {
        r["Mode"] = "AutoStage";
        r["PollingIntervalInMinutes"] = 30;
        r["StagingDirectory"] = "/opt/quill/other";
      },
      [](Json::Value& s) {
        s["InstallationOptions"] = Json::Value(Json::objectValue);
        for (const char* m : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
          s["InstallationOptions"][m] = false;
        for (const char* m : {"OWL", "SNMP", "WBEM"}) s["OptionalComponents"][m] = false;
        s["RebootOptions"]["DelaySeconds"] = 300;
        s["RebootOptions"]["RebootMessage"] = "Another message";
        s["RebootOptions"]["Action"] = "Never";
        s["SaveLogs"] = false;
        s["TpmByPassFlag"] = true;
        s["IgnoreWarnings"] = true;
        s["StageRetryCount"] = 7;
        s["EnableMiraQueuedUpdates"] = true;
        s["RebootAllowed"] = false;
      });
  const QString changed = realQ("/tmp/changed.dat");
  ASSERT_EQ(exportTo(changed), 0);
  ASSERT_NE(ReadWholeFile(changed.toStdString()), ReadWholeFile(kGolden));

  const Run r = import(first);
  ASSERT_EQ(r.result, 0) << r.printed;
  EXPECT_NE(
      r.printed.find("Configuration settings imported successfully and will take effect during stage/deploy "
                     "operation\n"),
      std::string::npos)
      << r.printed;
  // One write of each record.
  EXPECT_EQ(writes(), (std::vector<std::string>{"PUT /redfish/v1/systems/1/tarnquill/settings/",
                                                "PUT /redfish/v1/systems/1/tarnquill/",
                                                "PATCH /redfish/v1/systems/1/tarnquill/"}));
  const QString second = realQ("/tmp/second.dat");
  ASSERT_EQ(exportTo(second), 0);
  EXPECT_EQ(ReadWholeFile(second.toStdString()), ReadWholeFile(first.toStdString()));
  // The backup was refreshed with the imported settings, and the old staging tree is gone.
  EXPECT_EQ(ReadWholeFile(backupPath().toStdString()), ReadWholeFile(kGolden));
  EXPECT_FALSE(QFileInfo::exists(realQ("/opt/quill/other")));
  // A fresh cache reads the same from the controller.
  seed();
  cache_.reset(new CRISInterface(adapter_.get(), false));
  const QString third = realQ("/tmp/third.dat");
  ASSERT_EQ(exportTo(third), 0);
  EXPECT_EQ(ReadWholeFile(third.toStdString()), ReadWholeFile(first.toStdString()));
}

TEST_F(ImportConfig, BadFileIsRefusedWithNothingApplied) {
  struct Case {
    const char* name;
    std::string content;
    bool silent;
    const char* printed;  // besides the reader's refusal; "" none
  };
  const Case cases[] = {
      {"an unknown keyword after good entries",
       "[<SAVELOGS>]\nfalse\n[<MODE>]\nAutoStage\n[<COLOUR>]\nblue\n", false, ""},
      {"a refused value, printed when not silent", "[<SAVELOGS>]\nfalse\n[<POLLINGINTERVALINMINUTES>]\n1\n",
       false, "Invalid options: Value given is out of range (2-1440)\n"},
      {"a refused value, silently", "[<SAVELOGS>]\nfalse\n[<SAVELOGS>]\nsometimes\n", true, ""},
      {"two values", "[<SAVELOGS>]\nfalse\ntrue\n", false, ""},
      {"empty brackets", "[<SAVELOGS>]\nfalse\n[<>]\n", false, ""},
      // Read in 64 KiB pieces, the comment's last piece would be a keyword line.
      {"a long comment ending like a keyword",
       "[<SAVELOGS>]\nfalse\n#" + std::string(64 * 1024 - 2, 'x') + "[<MODE>]\nAutoDeployReboot\n", false,
       ""},
      {"a line over 1 MiB", "[<SAVELOGS>]\nfalse\n#" + std::string(1024 * 1024, 'x') + "\n", false, ""},
      {"a NUL byte in a value", std::string("[<SAVELOGS>]\nfalse\n[<REBOOTMESSAGE>]\nab\0cd\n", 43), false,
       ""},
      {"bytes that are no UTF-8", "[<SAVELOGS>]\nfalse\n[<REBOOTMESSAGE>]\nab\xff\n", false, ""},
  };
  const QString file = realQ("/tmp/bad.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    QFile::remove(backupPath());
    WriteWholeFile(file.toStdString(), c.content);
    const Run r = import(file, c.silent);
    EXPECT_EQ(r.result, 1);
    const std::string refusal = "Error while reading config file " + file.toStdString() + "\n";
    if (c.silent) {
      EXPECT_EQ(r.printed, "");
    } else {
      EXPECT_NE(r.printed.find(refusal), std::string::npos) << r.printed;
      EXPECT_EQ(r.printed.find("Invalid options") != std::string::npos, *c.printed != 0) << r.printed;
      if (*c.printed) {
        EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
      }
    }
    EXPECT_TRUE(log_->contains(QStringLiteral("Error while reading config file ") + file));
    EXPECT_TRUE(writes().empty());
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    EXPECT_TRUE(settings()["SaveLogs"].asBool());
    EXPECT_EQ(root()["Mode"].asString(), "OnDemand");
  }
  seed();
  const Run missing = import(realQ("/tmp/none.dat"));
  EXPECT_EQ(missing.result, 1);
  EXPECT_NE(missing.printed.find("Config file " + real("/tmp/none.dat") + " does not exist in SHEAF\n"),
            std::string::npos);
  EXPECT_TRUE(writes().empty());
}

// A carriage return inside a line is part of its value, which the set command refuses
// (the file's other entries are applied, as the set command does with any refusal).
TEST_F(ImportConfig, ACarriageReturnInAValueIsNeverStored) {
  const QString file = realQ("/tmp/cr.dat");
  WriteWholeFile(file.toStdString(), "[<REBOOTMESSAGE>]\nback\rsoon\n[<SAVELOGS>]\nfalse\n");
  const Run r = import(file, false);
  EXPECT_NE(r.printed.find("Argument value provided is invalid 8\n"), std::string::npos) << r.printed;
  EXPECT_EQ(settings()["RebootOptions"]["RebootMessage"].asString(), "Rebooting this server");
}

TEST_F(ImportConfig, DeployStateGate) {
  struct Case {
    const char* state;
    bool selfUpdate;
    const char* operationMode;
    bool kestrel;
    bool allowed;
  };
  const Case cases[] = {
      {"Idle", false, "Online", false, true},
      {"pending", false, "Online", false, true},
      {"InstalledPendingReboot", false, "Online", false, true},
      {"Installing", false, "Online", false, false},
      {"Installing", true, "Online", false, true},
      {"Staged", false, "Online", false, false},
      {"Scheduled", true, "Online", false, true},
      {"Staging", false, "Online", false, false},
      {"Staging", true, "Online", false, false},
      {"Staging", false, "Offline", false, true},
      {"Staging", false, "Offline", true, false},
      {"ScheduleFailed", false, "Online", false, false},
      {"Activating", false, "Online", false, false},
  };
  const QString file = realQ("/tmp/empty.dat");
  WriteWholeFile(file.toStdString(), "# no entries\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.selfUpdate ? " self-update" : "") + " " + c.operationMode +
                 (c.kestrel ? " kestrel" : ""));
    seed([&](Json::Value& r) { r["IsSelfUpdate"] = c.selfUpdate; },
         [&](Json::Value& s) {
           s["RequestStatus"] = c.state;
           s["OperationMode"] = c.operationMode;
         });
    const Run r = import(file, false, false, c.kestrel);
    EXPECT_EQ(r.result, c.allowed ? 0 : 1);
    const std::string refusal =
        std::string("Current deploy status is ") + c.state + ". ImportConfig command is not allowed\n";
    EXPECT_EQ(r.printed == refusal, !c.allowed) << r.printed;
    EXPECT_EQ(r.printed.find("Importing configuration settings") != std::string::npos, c.allowed);
  }
}

TEST_F(ImportConfig, ExportedInventoryIsWrittenBack) {
  const std::string exported =
      R"({"@odata.id":"/x","@odata.context":"/c","@odata.type":"#T","Type":"t","Id":"systeminventory",)"
      R"("Devices":[{"Name":"NIC","Version":"1.2"}]})";
  struct Case {
    const char* name;
    bool selfUpdate;
    bool importEverything;
    const char* state;
    const char* file;       // the settings file: "good", "bad", "missing"
    const char* inventory;  // the exported inventory's content; nullptr: none
    bool put;
    const char* logged;
  };
  const Case cases[] = {
      {"asked to import everything", false, true, "Idle", "good", exported.c_str(), true,
       "Successfully imported system inventory name space content"},
      {"a flagged self-update", true, false, "Installing", "good", exported.c_str(), true,
       "Successfully imported system inventory name space content"},
      {"also after a bad settings file", true, false, "Installing", "bad", exported.c_str(), true,
       "Successfully imported system inventory name space content"},
      {"also after a missing settings file", false, true, "Idle", "missing", exported.c_str(), true,
       "Successfully imported system inventory name space content"},
      {"neither asked nor in a self-update", false, false, "Idle", "good", exported.c_str(), false, ""},
      {"refused by the gate", true, true, "Staging", "good", exported.c_str(), false, ""},
      {"no exported inventory", false, true, "Idle", "good", nullptr, false, "does not exists"},
      {"an inventory that is no JSON", false, true, "Idle", "good", "{not json", false,
       "Failed to create JSON out of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed([&](Json::Value& r) { r["IsSelfUpdate"] = c.selfUpdate; },
         [&](Json::Value& s) {
           s["RequestStatus"] = c.state;
           s["OperationMode"] = "Online";
         });
    QFile::remove(QString::fromStdString(inventoryFile()));
    if (c.inventory) WriteWholeFile(inventoryFile(), c.inventory);
    const QString file = realQ(std::string("/tmp/") + c.file + ".dat");
    QFile::remove(file);
    if (std::string(c.file) == "good") WriteWholeFile(file.toStdString(), "[<SAVELOGS>]\ntrue\n");
    if (std::string(c.file) == "bad") WriteWholeFile(file.toStdString(), "[<SAVELOGS>]\nnever\n");
    const int before = log_->count(QStringLiteral("system inventory name space content"));
    import(file, true, c.importEverything);
    size_t puts = 0;
    for (const auto& w : writes()) puts += w == "PUT /redfish/v1/systems/1/tarnquill/systeminventory/";
    EXPECT_EQ(puts, c.put ? 1u : 0u);
    if (c.put) {
      const Json::Value inventory = rest_->read(quilltest::kInventoryPath);
      EXPECT_EQ(inventory["Devices"][0]["Version"].asString(), "1.2");
      EXPECT_FALSE(inventory.isMember("Type"));
      EXPECT_NE(inventory["@odata.context"].asString(), "/c");
    }
    if (*c.logged) {
      EXPECT_TRUE(log_->contains(QLatin1String(c.logged)));
    }
    if (!*c.logged) {
      EXPECT_EQ(log_->count(QStringLiteral("system inventory name space content")), before);
    }
  }
}

TEST_F(ImportConfig, SelfUpdateBackupKeepsTheBaselineCredentials) {
  // The backup written before a self-update: the deploy-state block with the masked baseline.
  seed([](Json::Value& r) { r["IsSelfUpdate"] = true; },
       [](Json::Value& s) {
         s["UriBaseline"] = "https://admin:S3cret@repo.example/sheaf.iso";
         s["RequestStatus"] = "Installing";
         s["UriBaselineVersion"] = "2.1";
         s["RebootOptions"]["RebootMessage"] = "line one\nline two";
       });
  const QString backup = realQ("/opt/quill/config/backup_cfg_installing.dat");
  quilltest::MakeDirs(real("/opt/quill/config"));
  ASSERT_EQ(exportTo(backup, true), 0);
  const std::string text = ReadWholeFile(backup.toStdString());
  EXPECT_EQ(text.find("S3cret"), std::string::npos);

  // After the update the controller holds fresh pages; the restore puts the old ones back.
  seed([](Json::Value& r) { r["IsSelfUpdate"] = true; },
       [](Json::Value& s) {
         s["UriBaseline"] = "https://admin:S3cret@repo.example/sheaf.iso";
         s["RequestStatus"] = "Installing";
         s["UriBaselineVersion"] = "";
       });
  const Run r = import(backup, true, true);
  EXPECT_EQ(r.result, 0);
  const Json::Value s = settings();
  EXPECT_EQ(s["UriBaseline"].asString(), "https://admin:S3cret@repo.example/sheaf.iso");
  EXPECT_EQ(s["UriBaselineVersion"].asString(), "2.1");
  // A line break never comes back as a line of its own.
  EXPECT_EQ(s["RebootOptions"]["RebootMessage"].asString(), "line one line two");
  EXPECT_EQ(root()["StagingDirectory"].asString(), "/opt/quill/staging");
  EXPECT_FALSE(log_->contains(QStringLiteral("S3cret")));
}

}  // namespace
