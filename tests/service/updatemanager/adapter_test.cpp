// The update-manager adapter's object and checks: the exit-code maps, the argument list,
// the input text and its refusal of values that would add lines, the encrypted hand-over,
// the tool's version and the security state it must meet, the kit's completeness, the
// bundle description and the tool's database journals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>

#include "global.h"
#include "umcase.h"

namespace {

using quilltest::WriteWholeFile;

class Adapter : public quilltest::UpdateManagerCase {
 protected:
  // The controller credentials the product stores; the pages the input text reads are
  // cached first, so that the simulator never sees a login with them.
  void storeCredentials(const char* user, const char* password) {
    cache_->getBool("Settings", "DirectDeploy");
    cache_->getObject("Settings", "InstallationOptions");
    adapter_->setMiraCredentials(QString::fromUtf8(user), QString::fromUtf8(password));
  }
  // A version as getToolVersion sets it, through the fake's "-v" answer.
  void readVersion(CTarnOrreryAdapter& a, const char* answer) {
    orrery_->set("version", answer);
    a.getToolVersion();
  }
  std::string productTemp() const { return hostRoot().path("/opt/quill/tmp"); }
};

TEST_F(Adapter, ExitCodesMapToResultsAndNodeStatus) {
  struct Case {
    int exitCode;
    int result;
    const char* nodeStatus;
  };
  const Case cases[] = {
      {0, 2, "Success"},
      {1, 3, "SuccessRebootRequired"},
      {3, 4, "UptoDate"},
      {255, 5, "GeneralFailure"},
      {-1, 5, "GeneralFailure"},
      {254, 6, "BadParameter"},
      {-2, 6, "BadParameter"},
      {253, 7, "FailedToRunComponent"},
      {-3, 7, "FailedToRunComponent"},
      {252, 1, "CommandFailed"},
      {-4, 1, "CommandFailed"},
      {2, 1, "Unknown"},
      {7, 1, "Unknown"},
      {137, 1, "Unknown"},
  };
  auto a = makeAdapter(Naming::kNewer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    EXPECT_EQ(a->validateCommandResponse(c.exitCode), c.result);
    EXPECT_EQ(a->convertToRISNodeStatus(c.exitCode).toStdString(), c.nodeStatus);
  }
}

TEST_F(Adapter, ArgumentsByMode) {
  struct Case {
    const char* mode;
    bool ignoreWarnings;
    const char* expected;
  };
  const Case cases[] = {
      {"Stage", true, "-tpmbypass -overridedb -inputfileenc /s/in.txt"},
      {"stage", true, "-tpmbypass -inputfileenc /s/in.txt"},
      {"Deploy", true, "-tpmbypass -ignore_warnings -inputfileenc /s/in.txt"},
      {"Deploy", false, "-tpmbypass -inputfileenc /s/in.txt"},
      {"Verify", true, "-tpmbypass -inputfileenc /s/in.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.ignoreWarnings ? " ignoring warnings" : ""));
    merge(kSettingsPath,
          parse(c.ignoreWarnings ? R"({"IgnoreWarnings":true})" : R"({"IgnoreWarnings":false})"));
    auto a = makeAdapter(Naming::kNewer);
    QStringList arguments{"-tpmbypass"};
    a->buildToolArguments(arguments, "/s/in.txt", c.mode);
    EXPECT_EQ(arguments.join(' ').toStdString(), c.expected);
  }
}

TEST_F(Adapter, InputTextByModeNamingAndOptions) {
  const std::string temp = productTemp();
  struct Case {
    const char* name;
    Naming naming;
    const char* mode;
    const char* options;  // InstallationOptions
    bool directDeploy;
    bool tempExists;
    std::string expected;
  };
  const std::string s = staging_;
  const Case cases[] = {
      {"newer stage: debug logs in the product's temporary directory", Naming::kNewer, "Stage",
       R"({"FirmwareOnly":true,"Downgrade":true})", false, true,
       "DEBUGLOGDIR=" + temp + "\nSILENT=YES\nSOURCEPATH=" + s +
           "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nSKIP_PREREQS=YES\nONFAILEDDEPENDENCY="
           "OMITCOMPONENT\nREPORTDIR=" +
           s + "\nROMONLY=YES\nDOWNGRADE=YES"},
      {"newer stage without the temporary directory: the staging directory", Naming::kNewer, "Stage", "{}",
       false, false,
       "DEBUGLOGDIR=" + s + "\nSILENT=YES\nSOURCEPATH=" + s +
           "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nSKIP_PREREQS=YES\nONFAILEDDEPENDENCY="
           "OMITCOMPONENT\nREPORTDIR=" +
           s},
      {"older stage", Naming::kOlder, "Stage", R"({"FirmwareOnly":true,"Downgrade":true})", false, true,
       "SILENT=YES\nSOURCEPATH=" + s +
           "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nONFAILEDDEPENDENCY=OMITCOMPONENT\nREPORTDIR=" + s +
           "\nROMONLY=YES\nDOWNGRADE=YES"},
      {"deploy", Naming::kOlder, "Deploy", R"({"SoftwareOnly":true,"Rewrite":true})", false, true,
       "SILENT=YES\nSOURCEPATH=" + s + "\nSOFTWAREONLY=YES\nREWRITE=YES"},
      {"direct deploy", Naming::kOlder, "Deploy", "{}", true, true,
       "SILENT=YES\nSOURCEPATH=" + s + "\nONFAILEDDEPENDENCY=OMITCOMPONENT"},
      {"stage with both kinds", Naming::kOlder, "Stage", R"({"SoftwareOnly":true,"FirmwareOnly":true})",
       false, true,
       "SILENT=YES\nSOURCEPATH=" + s +
           "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nONFAILEDDEPENDENCY=OMITCOMPONENT\nREPORTDIR=" + s +
           "\nFORCEALL=YES"},
      {"verify with both kinds: no option line", Naming::kOlder, "Verify",
       R"({"SoftwareOnly":true,"FirmwareOnly":true,"Rewrite":true})", false, true,
       "SILENT=YES\nSOURCEPATH=" + s +
           "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nONFAILEDDEPENDENCY=OMITCOMPONENT\nREPORTDIR=" + s},
      {"verify of firmware only", Naming::kOlder, "Verify", R"({"FirmwareOnly":true,"Downgrade":true})",
       false, true,
       "SILENT=YES\nSOURCEPATH=" + s +
           "\nDRYRUN=YES\nCOMBINED_REPORT=YES\nONFAILEDDEPENDENCY=OMITCOMPONENT\nREPORTDIR=" + s +
           "\nROMONLY=YES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(temp);
    if (c.tempExists) quilltest::MakeDirs(temp);
    merge(kSettingsPath, parse(std::string(R"({"InstallationOptions":)") + c.options + R"(,"DirectDeploy":)" +
                               (c.directDeploy ? "true" : "false") + "}"));
    auto a = makeAdapter(c.naming);
    EXPECT_EQ(a->prepareInputFileContents(c.mode).toStdString(), c.expected);
  }
}

TEST_F(Adapter, CredentialsBlockByToolVersion) {
  const std::string block =
      "\n\n[TARGETS]\nHOST=localhost\nUSECURRENTCREDENTIAL=YES\nMIRA_USERNAME=quilladmin\nMIRA_PASSWORD="
      "S3cret-Pass\n"
      "[END]";
  struct Case {
    const char* versionAnswer;
    const char* password;
    bool hasBlock;
  };
  const Case cases[] = {
      {"Orrery 8.1.0.12", "S3cret-Pass", true},
      {"Orrery 8.0.3", "S3cret-Pass", false},
      {"Orrery 8", "S3cret-Pass", false},  // no minor: the version stays empty
      {"Orrery 8.1.0.12", "", false},
  };
  layKit(Naming::kOlder);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.versionAnswer) + " password '" + c.password + "'");
    auto a = makeAdapter(Naming::kOlder);
    readVersion(*a, c.versionAnswer);
    storeCredentials("quilladmin", c.password);
    const std::string text = a->prepareInputFileContents("Stage").toStdString();
    const bool ends =
        text.size() > block.size() && text.compare(text.size() - block.size(), block.size(), block) == 0;
    EXPECT_EQ(ends, c.hasBlock) << text;
    EXPECT_EQ(text.find("[TARGETS]") != std::string::npos, c.hasBlock);
  }
  // The logged input text never holds the credentials.
  EXPECT_FALSE(log_->text().contains("MIRA_PASSWORD"));
  EXPECT_FALSE(log_->text().contains("S3cret-Pass"));
}

TEST_F(Adapter, ValueWithLineBreakOrNulRefusesTheText) {
  struct Case {
    const char* name;
    std::string sourcePath;
    std::string password;
    const char* key;
  };
  const std::string lineBreak = "\nSKIP_PREREQS=YES";
  const Case cases[] = {
      {"LF in the source path", staging_ + lineBreak, "pw", "SOURCEPATH"},
      {"CR in the source path", staging_ + "\rX=1", "pw", "SOURCEPATH"},
      {"NUL in the source path", staging_ + std::string("\0x", 2), "pw", "SOURCEPATH"},
      {"LF in the password", staging_, "pw\nHOST=evil", "MIRA_PASSWORD"},
  };
  layKit(Naming::kOlder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTarnOrreryAdapter a(staging(), QString::fromUtf8(c.sourcePath.data(), int(c.sourcePath.size())),
                         &freshCache(), adapter_.get(), false, false);
    readVersion(a, "Orrery 8.1.0.12");
    storeCredentials("quilladmin", c.password.c_str());
    EXPECT_TRUE(a.prepareInputFileContents("Stage").isNull());
    EXPECT_TRUE(
        log_->contains(QStringLiteral("The update manager's input file cannot carry %1: it holds a line "
                                      "break or NUL character")
                           .arg(c.key)));
  }
  // A staging directory with a line break cannot be the report directory either.
  const std::string odd = staging_ + "\nREPORTDIR=/x";
  CTarnOrreryAdapter b(QString::fromStdString(odd), staging(), &freshCache(), adapter_.get(), false, false);
  EXPECT_TRUE(b.prepareInputFileContents("Stage").isNull());
  EXPECT_TRUE(log_->contains("The update manager's input file cannot carry REPORTDIR"));
}

TEST_F(Adapter, HandOverFileHoldsOnlyCiphertext) {
  auto a = makeAdapter(Naming::kNewer);
  const QString file = staging() + "/stageinputfile.txt";
  for (const char* text : {"", "SILENT=YES", "MIRA_PASSWORD=pw\n"}) {
    SCOPED_TRACE(text);
    QString key;
    ASSERT_EQ(a->encryptInputFile(QString::fromLatin1(text), file, key), 0);
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(key).hasMatch());
    const std::string written = quilltest::ReadWholeFile(file.toStdString());
    EXPECT_TRUE(QRegularExpression("^([0-9a-f]{32})+$").match(QString::fromStdString(written)).hasMatch());
    if (*text) {
      EXPECT_EQ(written.find(text), std::string::npos);
    }
    EXPECT_FALSE(log_->text().contains(key));
  }
}

TEST_F(Adapter, ToolVersionAndSecurityState) {
  struct Case {
    const char* answer;
    int securityState;
    int result;
    const char* version;
  };
  const Case cases[] = {
      {"Orrery 7.4.0.12", 3, 0, "7.4"}, {"Orrery 7.3", 3, 48, "7.3"},  {"Orrery 8", 3, 0, ""},
      {"Orrery 10.0", 3, 0, "10.0"},    {"orrery 7.5.1", 3, 0, "7.5"}, {"no version here", 3, 48, ""},
      {"Orrery 8.0.1", 4, 105, "8.0"},  {"Orrery 8.1.0", 4, 0, "8.1"}, {"Orrery 7.5", 5, 105, "7.5"},
      {"Orrery 8.0", 9, 0, "8.0"},  // a state that cannot be read allows any usable version
  };
  layKit(Naming::kNewer);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " in state " + std::to_string(c.securityState));
    // Controllers of generation 4 know only the production state.
    ASSERT_TRUE(sim().set("generation", "5"));
    ASSERT_TRUE(sim().set("securitystate", std::to_string(c.securityState)));
    orrery_->set("version", c.answer);
    auto a = makeAdapter(Naming::kNewer);
    EXPECT_EQ(a->getToolVersion(), c.result);
    EXPECT_EQ(a->toolVersion().toStdString(), c.version);
  }
  // A second call reads the same version: it is assigned, not appended.
  ASSERT_TRUE(sim().set("securitystate", "4"));
  orrery_->set("version", "Orrery 8.1.0.12");
  auto a = makeAdapter(Naming::kNewer);
  EXPECT_EQ(a->getToolVersion(), 0);
  EXPECT_EQ(a->getToolVersion(), 0);
  EXPECT_EQ(a->toolVersion().toStdString(), "8.1");
}

TEST_F(Adapter, ToolThatDoesNotRunGivesTheNamingsFailure) {
  for (Naming naming : {Naming::kNewer, Naming::kOlder}) {
    SCOPED_TRACE(naming == Naming::kNewer ? "newer" : "older");
    quilltest::RemoveTree(staging_ + "/x64");
    auto a = makeAdapter(naming);
    EXPECT_EQ(a->getToolVersion(), naming == Naming::kNewer ? 98 : 45);
    EXPECT_TRUE(a->toolVersion().isEmpty());
  }
}

TEST_F(Adapter, KitCompletenessAndNaming) {
  struct Case {
    Naming naming;
    const char* missing;
    bool incomplete;
  };
  const Case cases[] = {
      {Naming::kNewer, "", false},
      {Naming::kNewer, "mirarest", true},
      {Naming::kNewer, "gatherlogs.sh", true},
      {Naming::kNewer, "orrery_bin_x64", true},
      {Naming::kOlder, "", false},
      {Naming::kOlder, "tarnorrery_service_x64", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.naming == Naming::kNewer ? "newer" : "older") + " without '" + c.missing +
                 "'");
    quilltest::RemoveTree(staging_);
    layKit(c.naming, c.missing);
    EXPECT_EQ(CTarnOrreryAdapter::isDebrandedToolStaged(staging()), c.naming == Naming::kNewer);
    EXPECT_EQ(makeAdapter(c.naming)->compareTARNORRERYFiles(), c.incomplete);
  }
  // A name differing only in case counts as present, wherever the three places hold it.
  quilltest::RemoveTree(staging_);
  layKit(Naming::kNewer);
  ASSERT_TRUE(QFile::rename(staging() + "/x64/rest/redfish.conf", staging() + "/REDFISH.CONF"));
  EXPECT_FALSE(makeAdapter(Naming::kNewer)->compareTARNORRERYFiles());
}

TEST_F(Adapter, BundleVersion) {
  struct Case {
    const char* name;
    const char* xml;  // null: no description file
    int result;
    const char* version;
  };
  const Case cases[] = {
      {"value and revision", R"(<bundle><version value="5.2.0" revision="7"/></bundle>)", 0, "5.2.0 7"},
      {"empty revision", R"(<bundle><version value="5.2.0" revision=""/></bundle>)", 0, "5.2.0"},
      {"no version element", R"(<bundle><name>x</name></bundle>)", 1, ""},
      {"malformed", "<bundle><version", 1, ""},
      {"no description", nullptr, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(staging() + "/bp001.xml");
    if (c.xml) WriteWholeFile(staging_ + "/bp001.xml", c.xml);
    EXPECT_EQ(CTarnOrreryAdapter::findBundleXml(staging()), c.xml == nullptr);
    QString version;
    EXPECT_EQ(makeAdapter(Naming::kNewer)->getBundleVersion(version), c.result);
    EXPECT_EQ(version.toStdString(), c.version);
  }
  EXPECT_TRUE(log_->contains("Bundle XML file is not found in this ISO; ISO is not a valid Sheaf"));
}

TEST_F(Adapter, DatabaseJournalsAndInstallDetails) {
  const std::string db = hostRoot().path("/tmp/TARNORRERY");
  quilltest::MakeDirs(db + "/deep/er");
  QString directory;
  ASSERT_TRUE(makeAdapter(Naming::kNewer)->getToolDatabaseDirectory(directory));
  EXPECT_EQ(QDir(directory).absolutePath().toStdString(), db);
  EXPECT_FALSE(CTarnOrreryAdapter::removeToolDbJournals(QString::fromStdString(db + "/deep/er")));
  for (const char* f : {"/a.pdb-wal", "/a.pdb", "/deep/b.pdb-shm", "/deep/er/c.pdb-wal"})
    WriteWholeFile(db + f, "j");
  CTarnOrreryAdapter::removeToolDbJournals(directory);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(db + "/a.pdb")));
  for (const char* f : {"/a.pdb-wal", "/deep/b.pdb-shm", "/deep/er/c.pdb-wal"})
    EXPECT_FALSE(QFile::exists(QString::fromStdString(db + f))) << f;

  struct Case {
    bool debranded;
    const char* path;
  };
  for (const Case& c : {Case{true, "/var/log/orrery/localhost/ORRERY_InstallDetails.xml"},
                        Case{false, "/var/tarn/log/localhost/TARNORRERY_InstallDetails.xml"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CTarnOrreryAdapter::installDetailsFilePath(c.debranded).toStdString(), hostRoot().path(c.path));
    EXPECT_FALSE(CTarnOrreryAdapter::removeInstallDetailsFile(c.debranded));  // absent counts as removed
    hostRoot().writeFile(c.path, "<x/>");
    EXPECT_FALSE(CTarnOrreryAdapter::removeInstallDetailsFile(c.debranded));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(hostRoot().path(c.path))));
  }
}

}  // namespace
