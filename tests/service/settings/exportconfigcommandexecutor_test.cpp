// The settings export against the simulated controller: the plain file against the
// golden one with its console summary, the forms the flags and the stored values give,
// the file name rules, a failed write, a property that cannot be read, and the quiet
// backup form.
#include "exportconfigcommandexecutor.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settingscase.h"

namespace {

using quilltest::Parameter;
using quilltest::ReadWholeFile;

const std::string kGolden = QUILL_SOURCE_DIR "/tests/service/settings/golden/plain_export.dat";

using Entries = std::vector<std::pair<std::string, std::string>>;

// The file's keyword and value lines, in order; a file that breaks the two-line rule
// fails the case.
Entries ReadEntries(const std::string& text) {
  Entries entries;
  size_t at = 0;
  std::vector<std::string> lines;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the last line ends with a line feed";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(lines.size() % 2, 0u);
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string& k = lines[i];
    EXPECT_TRUE(k.size() > 4 && k.compare(0, 2, "[<") == 0 && k.compare(k.size() - 2, 2, ">]") == 0) << k;
    entries.emplace_back(k.substr(2, k.size() - 4), lines[i + 1]);
  }
  return entries;
}

std::vector<std::string> Keywords(const Entries& entries) {
  std::vector<std::string> keywords;
  for (const auto& e : entries) keywords.push_back(e.first);
  return keywords;
}

std::string ValueOf(const Entries& entries, const std::string& keyword) {
  for (const auto& e : entries)
    if (e.first == keyword) return e.second;
  return "<absent>";
}

const std::vector<std::string> kBlock = {
    "ISSELFUPDATE",  "QUILLCOMPNAME",   "SELFUPDATESTATUS", "OPERATIONREQUESTOR",       "TARNORRERYPID",
    "REQUESTSTATUS", "BASELINEVERSION", "BASELINEURI",      "INSTALLSTAGEOCCURREDMODE", "VERIFY",
    "DirectDeploy"};
const std::vector<std::string> kReboot = {"ACTION", "REBOOTMESSAGE", "REBOOTDELAY"};
const std::vector<std::string> kTail = {
    "SAVELOGS", "TPMBYPASSFLAG",   "POLLINGINTERVALINMINUTES", "IGNOREWARNINGS", "OPTIONALCOMPONENTS",
    "MODE",     "STAGERETRYCOUNT", "ENABLEMIRAQUEUEDUPDATES",  "REBOOTALLOWED"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ExportConfig : public quilltest::SettingsCase {
 protected:
  // An export to the given file (a host path) with the given flags; what it printed.
  int run(const QString& file, bool backupMode = false, bool includeDeployState = false, bool silent = false,
          std::string* printed = nullptr) {
    QList<HSharedPtr> parameters;
    if (!file.isNull()) parameters.append(Parameter(QStringLiteral("FILENAME"), file));
    return runWith(parameters, backupMode, includeDeployState, silent, printed);
  }
  int runWith(const QList<HSharedPtr>& parameters, bool backupMode, bool includeDeployState, bool silent,
              std::string* printed) {
    CExportConfigCommandExecutor exporter(false, silent, backupMode, cache_.get(), parameters,
                                          includeDeployState);
    int result = -1;
    const std::string out = Printed([&] { result = exporter.execute(); });
    if (printed) *printed = out;
    return result;
  }
  std::string inventoryFile() const { return real("/opt/quill/staging/ExportedSystemInventoryData.json"); }
};

TEST_F(ExportConfig, PlainExportMatchesTheGoldenFileAndPrintsItsSummary) {
  const QString file = realQ("/tmp/settings.dat");
  std::string printed;
  ASSERT_EQ(run(file, false, false, false, &printed), 0);
  EXPECT_EQ(ReadWholeFile(file.toStdString()), ReadWholeFile(kGolden));
  // Nothing of the deploy state, so no inventory export and no controller write.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(inventoryFile())));
  EXPECT_TRUE(writes().empty());

  const std::string saveLogs =
      "SaveLogs" + std::string(42, '.') + ":  " + "true" + std::string(46, ' ') + "\n";
  const std::string header = "Exporting configuration setting to " + file.toStdString() + "\n";
  EXPECT_EQ(printed.rfind(header, 0), 0u) << printed;
  EXPECT_NE(printed.find(saveLogs), std::string::npos) << printed;
  EXPECT_NE(printed.find("ForceOptions" + std::string(38, '.') + ":  DOWNGRADE,SOFTWARE"), std::string::npos);
  EXPECT_EQ(printed.find("ISSELFUPDATE"), std::string::npos);
  EXPECT_NE(printed.find("\nExported to " + file.toStdString() + " successfully\n"), std::string::npos)
      << printed;
}

TEST_F(ExportConfig, FormsFollowTheFlagsAndTheStoredValues) {
  using quilltest::Patch;
  struct Case {
    const char* name;
    Patch root;
    Patch settings;
    bool backupMode;
    bool includeDeployState;
    std::vector<std::string> keywords;
    Entries values;  // some values the file must hold
    bool inventory;
  };
  const Patch selfUpdate = [](Json::Value& r) { r["IsSelfUpdate"] = true; };
  const Case cases[] = {
      {"a flagged self-update adds the deploy-state block and the inventory",
       selfUpdate,
       nullptr,
       false,
       false,
       Join({kBlock, {"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"ISSELFUPDATE", "true"},
        {"TARNORRERYPID", "0"},
        {"BASELINEVERSION", "2.0"},
        {"DirectDeploy", "false"}},
       true},
      {"the set command's backup never holds the block",
       selfUpdate,
       nullptr,
       true,
       false,
       Join({{"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {},
       false},
      {"the self-update backups always hold it",
       nullptr,
       nullptr,
       true,
       true,
       Join({kBlock, {"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"ISSELFUPDATE", "false"}, {"OPERATIONREQUESTOR", "OS Administrator"}},
       true},
      {"an old service version leaves out the staging directory",
       [](Json::Value& r) { r["ServiceVersion"] = "2.3.5.12"; },
       nullptr,
       false,
       false,
       Join({{"FORCE"}, kReboot, kTail}),
       {},
       false},
      {"no flag set gives None, a missing object the empty value",
       nullptr,
       [](Json::Value& s) {
         s["InstallationOptions"] = Json::Value(Json::objectValue);
         s["InstallationOptions"]["Rewrite"] = false;
         s.removeMember("OptionalComponents");
       },
       false,
       false,
       Join({{"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"FORCE", "None"}, {"OPTIONALCOMPONENTS", ""}},
       false},
      {"every force member in the file's order",
       nullptr,
       [](Json::Value& s) {
         for (const char* m : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
           s["InstallationOptions"][m] = true;
         s["OptionalComponents"]["SNMP"] = true;
       },
       false,
       false,
       Join({{"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"FORCE", "REWRITE,DOWNGRADE,FIRMWARE,SOFTWARE"}, {"OPTIONALCOMPONENTS", "OWL,SNMP,WBEM"}},
       false},
      {"a baseline with credentials is written masked",
       selfUpdate,
       [](Json::Value& s) { s["UriBaseline"] = "https://admin:pa55@repo.example/sheaf.iso"; },
       false,
       false,
       Join({kBlock, {"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"BASELINEURI", "https://<********>repo.example/sheaf.iso"}},
       true},
      {"a baseline without credentials is written as stored",
       selfUpdate,
       [](Json::Value& s) { s["UriBaseline"] = "http://repo.example/sheaf.iso"; },
       false,
       false,
       Join({kBlock, {"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"BASELINEURI", "http://repo.example/sheaf.iso"}},
       true},
      {"a line break in a stored value never reaches the file raw",
       nullptr,
       [](Json::Value& s) { s["RebootOptions"]["RebootMessage"] = "going down\r\n[<STAGINGDIRECTORY>]\n/"; },
       false,
       false,
       Join({{"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"REBOOTMESSAGE", "going down [<STAGINGDIRECTORY>] /"}, {"STAGINGDIRECTORY", "/opt/quill/staging"}},
       false},
      {"a carriage return alone is no raw line end either",
       nullptr,
       [](Json::Value& s) { s["RebootOptions"]["RebootMessage"] = "back\rsoon"; },
       false,
       false,
       Join({{"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"REBOOTMESSAGE", "back soon"}},
       false},
      {"numbers in decimal",
       [](Json::Value& r) { r["PollingIntervalInMinutes"] = 1440; },
       [](Json::Value& s) { s["RebootOptions"]["DelaySeconds"] = 3600; },
       false,
       false,
       Join({{"FORCE"}, kReboot, {"STAGINGDIRECTORY"}, kTail}),
       {{"REBOOTDELAY", "3600"}, {"POLLINGINTERVALINMINUTES", "1440"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(c.root, c.settings);
    QFile::remove(QString::fromStdString(inventoryFile()));
    const QString file = realQ("/tmp/form.dat");
    ASSERT_EQ(run(file, c.backupMode, c.includeDeployState), 0);
    const Entries entries = ReadEntries(ReadWholeFile(file.toStdString()));
    EXPECT_EQ(Keywords(entries), c.keywords);
    for (const auto& v : c.values) EXPECT_EQ(ValueOf(entries, v.first), v.second) << v.first;
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(inventoryFile())), c.inventory);
  }
}

// A backup (the one around an install holds the deploy state) is its owner's alone, also
// over an earlier file that others could read; an administrator's export keeps the umask.
TEST_F(ExportConfig, BackupIsReadableByItsOwnerOnly) {
  seed([](Json::Value& r) { r["IsSelfUpdate"] = true; },
       [](Json::Value& s) { s["UriBaseline"] = "https://admin:pa55@repo.example/sheaf.iso"; });
  const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "backup" : "export");
    const QString file = realQ("/tmp/backup.dat");
    quilltest::WriteWholeFile(file.toStdString(), "earlier\n");
    ASSERT_TRUE(QFile::setPermissions(file, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_EQ(run(file, backup, true), 0);
    const QFileDevice::Permissions unix =
        QFileInfo(file).permissions() &
        (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
         QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
         QFileDevice::ExeOther);
    if (backup)
      EXPECT_EQ(unix, ownerOnly);
    else
      EXPECT_NE(unix, ownerOnly);
    const std::string text = ReadWholeFile(file.toStdString());
    EXPECT_EQ(text.find("pa55"), std::string::npos);
    EXPECT_EQ(text.find("admin"), std::string::npos);
  }
}

TEST_F(ExportConfig, InventoryExportLeavesOutTheTypeMembers) {
  rest_->seed(
      quilltest::kInventoryPath,
      R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/systeminventory","@odata.type":"#QUILLSystemInventory",)"
      R"("Type":"x","Id":"systeminventory","Devices":[{"Name":"NIC","Version":"1.2"}]})");
  seed([](Json::Value& r) { r["IsSelfUpdate"] = true; });
  ASSERT_EQ(run(realQ("/tmp/inv.dat")), 0);
  Json::Value json;
  ASSERT_TRUE(Json::Reader().parse(ReadWholeFile(inventoryFile()), json));
  EXPECT_FALSE(json.isMember("Type"));
  EXPECT_FALSE(json.isMember("@odata.type"));
  EXPECT_EQ(json["Devices"][0]["Version"].asString(), "1.2");
  EXPECT_EQ(json["@odata.id"].asString(), "/redfish/v1/Systems/1/tarnquill/systeminventory");
}

TEST_F(ExportConfig, FileNameComesFromTheFirstParameterOnly) {
  const QString given = realQ("/tmp/given.dat");
  // The fixture's clock reads 16-12-2026 14:05:07.
  const QString byDefault = programDir_ + QStringLiteral("/QuillConfiguration_16-12-2026_14-05-07.dat");
  struct Case {
    const char* name;
    QList<HSharedPtr> parameters;
    QString expected;
  };
  const Case cases[] = {
      {"FILENAME with a value", {Parameter(QStringLiteral("FILENAME"), given)}, given},
      {"nothing after the verb", {Parameter(QStringLiteral("FILENAME"), QString())}, byDefault},
      {"no parameter", {}, byDefault},
      {"another letter case is not the name", {Parameter(QStringLiteral("filename"), given)}, byDefault},
      {"only the first parameter is looked at",
       {Parameter(QStringLiteral("other"), QString()), Parameter(QStringLiteral("FILENAME"), given)},
       byDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(given);
    QFile::remove(byDefault);
    ASSERT_EQ(runWith(c.parameters, false, false, false, nullptr), 0);
    EXPECT_EQ(ReadWholeFile(c.expected.toStdString()), ReadWholeFile(kGolden));
    EXPECT_EQ(QFileInfo::exists(c.expected == given ? byDefault : given), false);
  }
}

TEST_F(ExportConfig, FailedWriteReportsOneAndStillExportsTheInventory) {
  seed([](Json::Value& r) { r["IsSelfUpdate"] = true; });
  // Under a plain file no directory can be made.
  quilltest::WriteWholeFile(real("/tmp/plain"), "x");
  const QString file = realQ("/tmp/plain/dir/settings.dat");
  std::string printed;
  EXPECT_EQ(run(file, false, false, false, &printed), 1);
  EXPECT_EQ(printed, "Failed to export: Unable to create " + file.toStdString() + " file\n");
  EXPECT_TRUE(log_->contains(QStringLiteral("Could not create the provided location")));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(inventoryFile())));
  EXPECT_TRUE(log_->contains(QStringLiteral("Successfully exported system inventory content")));
}

// The command makes the directory its file is to go into when it runs, and not before
// every value was read; a backup's directory is the product's and never made here.
TEST_F(ExportConfig, TheCommandMakesAMissingDirectoryWhenItWrites) {
  const QString file = realQ("/new/levels/settings.dat");
  ASSERT_EQ(run(file), 0);
  EXPECT_EQ(ReadWholeFile(file.toStdString()), ReadWholeFile(kGolden));
  EXPECT_TRUE(log_->contains(QStringLiteral("Absolute path of the file is ") + realQ("/new/levels")));
  EXPECT_TRUE(log_->contains(QStringLiteral("Successfully created the location provided")));

  seed(nullptr, [](Json::Value& s) { s["StageRetryCount"] = "three"; });
  EXPECT_THROW(run(realQ("/other/levels/settings.dat")), std::runtime_error);
  EXPECT_FALSE(QFileInfo::exists(realQ("/other")));
  seed();
  EXPECT_EQ(run(realQ("/backup/levels/backup.dat"), true, false, true), 1);
  EXPECT_FALSE(QFileInfo::exists(realQ("/backup")));
}

TEST_F(ExportConfig, InventoryExportFailureLeavesTheResult) {
  seed([](Json::Value& r) {
    r["IsSelfUpdate"] = true;
    r["StagingDirectory"] = "/opt/quill/gone";
  });
  EXPECT_EQ(run(realQ("/tmp/settings.dat")), 0);
  EXPECT_TRUE(log_->contains(
      QStringLiteral("Staging Directory /opt/quill/gone does not exists; system inventory export failed")));
  EXPECT_TRUE(log_->contains(QStringLiteral("Failed to export system inventory content")));
}

// Pages written by another version of the provider may lack members: each reads as its
// default page's value, warned about once. A member of another type stops the export
// before any file is touched.
TEST_F(ExportConfig, MissingPropertiesReadAsDefaultsMistypedOnesStopBeforeAnyFileIsTouched) {
  const std::string file = real("/tmp/kept.dat");
  seed([](Json::Value& r) { r.removeMember("IsSelfUpdate"); },
       [](Json::Value& s) {
         s.removeMember("SaveLogs");
         s.removeMember("StageRetryCount");
       });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(run(QString::fromStdString(file)), 0);
    const Entries entries = ReadEntries(ReadWholeFile(file));
    EXPECT_EQ(ValueOf(entries, "SAVELOGS"), "false");
    EXPECT_EQ(ValueOf(entries, "STAGERETRYCOUNT"), "3");
    EXPECT_EQ(ValueOf(entries, "ISSELFUPDATE"), "<absent>");
  }
  for (const char* warning : {"SaveLogs is missing from the Settings name space on Mira",
                              "StageRetryCount is missing from the Settings name space on Mira",
                              "IsSelfUpdate is missing from the TARNQUILL name space on Mira"}) {
    SCOPED_TRACE(warning);
    EXPECT_EQ(log_->count(QLatin1String(warning)), 1);
  }
  EXPECT_TRUE(writes().empty());

  quilltest::WriteWholeFile(file, "earlier export\n");
  seed(nullptr, [](Json::Value& s) { s["StageRetryCount"] = "three"; });
  EXPECT_THROW(run(QString::fromStdString(file)), std::runtime_error);
  EXPECT_EQ(ReadWholeFile(file), "earlier export\n");
  // A later export over the same file replaces it whole.
  seed();
  EXPECT_EQ(run(QString::fromStdString(file)), 0);
  EXPECT_EQ(ReadWholeFile(file), ReadWholeFile(kGolden));
}

TEST_F(ExportConfig, SilentBackupPrintsNothingAndLogsItsSummary) {
  std::string printed;
  const QString file = realQ("/opt/quill/vital/backup_cfg.dat");
  ASSERT_EQ(run(file, true, false, true, &printed), 0);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(log_->contains(QStringLiteral("Exporting configuration setting to ") + file));
  EXPECT_TRUE(log_->contains(QStringLiteral("Exported to %1 successfully").arg(file)));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(realQ("/opt/quill/vital")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("backup_cfg.dat")});
}

}  // namespace
