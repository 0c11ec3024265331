// The constant sets of the command, adapter and application files, and the rules their
// readers apply to them: actuator pieces, TPM options and the targets block by tool
// version, the default export file name.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "constants/configureactuatorconstants.h"
#include "constants/exportconfigconstants.h"
#include "constants/helpfileconstants.h"
#include "constants/selfverifyconstants.h"
#include "constants/updatemanagertoolconstants.h"

namespace {

// One row of a constant table, used by both FileConstantSets and StagingLayoutLists. The loops
// compare value with expected as whole texts, and name serves only the trace, so a failing row can
// be told from its neighbours.
struct Text {
  const char* name;
  // Bound by reference, so a row aliases the constant instead of copying it. The constants named
  // in the tables must stay alive as long as the table that refers to them.
  const QString& value;
  // Typed out as a literal rather than derived from the constant, so changing a text in a header
  // also means changing its row here.
  const char* expected;
};

// Texts are compared whole, so case, leading dashes and a closing equals sign all count.
// REBOOTMESSAGE= carries its own equals sign because a value follows it, while MIRA_USERNAME does
// not. TargetsBlockByToolVersion below expects MIRA_USERNAME=admin, so there the sign has to come
// from the code that builds the block.
TEST(FileConstantSets, ExactTexts) {
  using namespace umtool;
  // Many names come in pairs, such as orrery_bin_x64 and its legacy form tarnorrery_bin_x64. The
  // tests of UpdateManagerTool further down pick between the two with a bool. Checking both forms
  // here tells a wrong constant apart from a wrong choice there.
  const Text texts[] = {
      {"CONFIGURE_BIOS_PIECE_PATTERN", CONFIGURE_BIOS_PIECE_PATTERN, "(biosActuatorZIP[0-9]*)"},
      {"CONFIGURE_STORAGE_PIECE_PATTERN", CONFIGURE_STORAGE_PIECE_PATTERN, "(localStorageActuatorZIP[0-9]*)"},
      {"CONFIGURE_STORAGE_ARCHIVE", CONFIGURE_STORAGE_ARCHIVE, "localStorageActuatorZIP"},
      {"CONFIGURE_BIOS_ARCHIVE", CONFIGURE_BIOS_ARCHIVE, "biosActuatorZIP"},
      {"CONFIGURE_BIOS_SIGNATURE", CONFIGURE_BIOS_SIGNATURE, "biosActuatorZIP.sig"},
      {"CONFIGURE_STORAGE_SIGNATURE", CONFIGURE_STORAGE_SIGNATURE, "localStorageActuatorZIP.sig"},
      {"SELF_PROGRAM_NAME", SELF_PROGRAM_NAME, "quill"},
      {"SELF_VERIFY_OPTION", SELF_VERIFY_OPTION, "-verify"},
      {"HELP_TEXT_FILE", HELP_TEXT_FILE, "../data/OnDemandHelp.txt"},
      {"EXPORT_CONFIG_FILE_PREFIX", EXPORT_CONFIG_FILE_PREFIX, "QuillConfiguration"},
      {"EXPORT_INVENTORY_FILE", EXPORT_INVENTORY_FILE, "ExportedSystemInventoryData.json"},
      {"ORRERY_BIN_LEGACY", ORRERY_BIN_LEGACY, "tarnorrery_bin_x64"},
      {"ORRERY_BIN", ORRERY_BIN, "orrery_bin_x64"},
      {"ORRERY_GATHERLOGS_SCRIPT", ORRERY_GATHERLOGS_SCRIPT, "gatherlogs.sh"},
      {"ORRERY_ONCFG", ORRERY_ONCFG, "tarnoncfg"},
      {"ORRERY_DROP_TABLE_LEGACY", ORRERY_DROP_TABLE_LEGACY, "tarnorrery_drop_table_x64"},
      {"ORRERY_MIGRATION_LEGACY", ORRERY_MIGRATION_LEGACY, "tarnorrery_migration_x64"},
      {"ORRERY_DROP_TABLE", ORRERY_DROP_TABLE, "orrery_drop_table_x64"},
      {"ORRERY_MIGRATION", ORRERY_MIGRATION, "orrery_migration_x64"},
      {"ORRERY_ONCFG_LIBRARY", ORRERY_ONCFG_LIBRARY, "libtarnoncfg64.so"},
      {"ORRERY_BUILD_FILE_PATTERN", ORRERY_BUILD_FILE_PATTERN, "*orrery*_b*.txt"},
      {"ORRERY_OPT_INPUTFILE", ORRERY_OPT_INPUTFILE, "-inputfile"},
      {"ORRERY_OPT_INPUTFILEENC", ORRERY_OPT_INPUTFILEENC, "-inputfileenc"},
      {"ORRERY_OPT_IGNORE_WARNINGS", ORRERY_OPT_IGNORE_WARNINGS, "-ignore_warnings"},
      {"ORRERY_OPT_USE_SNMP", ORRERY_OPT_USE_SNMP, "-use_snmp"},
      {"ORRERY_OPT_S", ORRERY_OPT_S, "-s"},
      {"ORRERY_OPT_VERSION", ORRERY_OPT_VERSION, "-v"},
      {"ORRERY_OPT_OVERRIDEDB", ORRERY_OPT_OVERRIDEDB, "-overridedb"},
      {"ORRERY_OPT_TPMBYPASS", ORRERY_OPT_TPMBYPASS, "-tpmbypass"},
      {"ORRERY_OPT_IGNORE_TPM", ORRERY_OPT_IGNORE_TPM, "-ignore_tpm"},
      {"ORRERY_IN_SOURCEPATH", ORRERY_IN_SOURCEPATH, "SOURCEPATH="},
      {"ORRERY_IN_INSTALLED_REPORT", ORRERY_IN_INSTALLED_REPORT, "INSTALLED_REPORT=YES"},
      {"ORRERY_IN_COMBINED_REPORT", ORRERY_IN_COMBINED_REPORT, "COMBINED_REPORT=YES"},
      {"ORRERY_IN_SILENT", ORRERY_IN_SILENT, "SILENT=YES"},
      {"ORRERY_IN_REWRITE", ORRERY_IN_REWRITE, "REWRITE=YES"},
      {"ORRERY_IN_DOWNGRADE", ORRERY_IN_DOWNGRADE, "DOWNGRADE=YES"},
      {"ORRERY_IN_FORCEROM", ORRERY_IN_FORCEROM, "FORCEROM=YES"},
      {"ORRERY_IN_FORCESOFTWARE", ORRERY_IN_FORCESOFTWARE, "FORCESOFTWARE=YES"},
      {"ORRERY_IN_FORCEALL", ORRERY_IN_FORCEALL, "FORCEALL=YES"},
      {"ORRERY_IN_TARGETS", ORRERY_IN_TARGETS, "[TARGETS]"},
      {"ORRERY_IN_HOST_LOCAL", ORRERY_IN_HOST_LOCAL, "HOST=localhost"},
      {"ORRERY_IN_USE_CURRENT_CREDENTIAL", ORRERY_IN_USE_CURRENT_CREDENTIAL, "USECURRENTCREDENTIAL=YES"},
      {"ORRERY_IN_END", ORRERY_IN_END, "[END]"},
      {"ORRERY_IN_MIRA_USERNAME", ORRERY_IN_MIRA_USERNAME, "MIRA_USERNAME"},
      {"ORRERY_IN_MIRA_PASSWORD", ORRERY_IN_MIRA_PASSWORD, "MIRA_PASSWORD"},
      {"ORRERY_IN_USEWMI", ORRERY_IN_USEWMI, "USEWMI=YES"},
      {"ORRERY_IN_USEOWL", ORRERY_IN_USEOWL, "USEOWL=YES"},
      {"ORRERY_IN_NOMGMT", ORRERY_IN_NOMGMT, "NOMGMT=YES"},
      {"ORRERY_IN_REBOOTALLOWED", ORRERY_IN_REBOOTALLOWED, "REBOOTALLOWED=YES"},
      {"ORRERY_IN_REBOOTMESSAGE", ORRERY_IN_REBOOTMESSAGE, "REBOOTMESSAGE="},
      {"ORRERY_IN_REBOOTDELAY", ORRERY_IN_REBOOTDELAY, "REBOOTDELAY="},
      {"ORRERY_STAGE_INPUT_FILE", ORRERY_STAGE_INPUT_FILE, "stageinputfile.txt"},
      {"ORRERY_DEPLOY_INPUT_FILE", ORRERY_DEPLOY_INPUT_FILE, "deployinputfile.txt"},
      {"ORRERY_VERIFY_INPUT_FILE", ORRERY_VERIFY_INPUT_FILE, "verifyinputfile.txt"},
      {"ORRERY_PRODUCT_NAME", ORRERY_PRODUCT_NAME, "Orrery"},
      {"ORRERY_LOCALHOST_REPORT_DIR", ORRERY_LOCALHOST_REPORT_DIR, "/tmp/TARNORRERY/localhost/"},
      // the adapter's kit, input lines, reports, log archives and inventory words
      {"ORRERY_SERVICE", ORRERY_SERVICE, "orrery_service_x64"},
      {"ORRERY_SERVICE_LEGACY", ORRERY_SERVICE_LEGACY, "tarnorrery_service_x64"},
      {"ORRERY_REST_PROGRAM", ORRERY_REST_PROGRAM, "mirarest"},
      {"ORRERY_REST_LIBRARY", ORRERY_REST_LIBRARY, "mirarest_hchan.so"},
      {"ORRERY_REDFISH_CONFIG", ORRERY_REDFISH_CONFIG, "redfish.conf"},
      {"ORRERY_X64_DIR", ORRERY_X64_DIR, "x64"},
      {"ORRERY_REST_DIR", ORRERY_REST_DIR, "rest"},
      {"ORRERY_BUNDLE_XML_PATTERN", ORRERY_BUNDLE_XML_PATTERN, "bp*.xml"},
      {"ORRERY_DB_WAL_PATTERN", ORRERY_DB_WAL_PATTERN, "*.pdb-wal"},
      {"ORRERY_DB_SHM_PATTERN", ORRERY_DB_SHM_PATTERN, "*.pdb-shm"},
      {"ORRERY_IN_DEBUGLOGDIR", ORRERY_IN_DEBUGLOGDIR, "DEBUGLOGDIR="},
      {"ORRERY_IN_DRYRUN", ORRERY_IN_DRYRUN, "DRYRUN=YES"},
      {"ORRERY_IN_SKIP_PREREQS", ORRERY_IN_SKIP_PREREQS, "SKIP_PREREQS=YES"},
      {"ORRERY_IN_OMIT_FAILED_DEPENDENCY", ORRERY_IN_OMIT_FAILED_DEPENDENCY,
       "ONFAILEDDEPENDENCY=OMITCOMPONENT"},
      {"ORRERY_IN_REPORTDIR", ORRERY_IN_REPORTDIR, "REPORTDIR="},
      {"ORRERY_IN_ROMONLY", ORRERY_IN_ROMONLY, "ROMONLY=YES"},
      {"ORRERY_IN_SOFTWAREONLY", ORRERY_IN_SOFTWAREONLY, "SOFTWAREONLY=YES"},
      {"ORRERY_MODE_STAGE", ORRERY_MODE_STAGE, "Stage"},
      {"ORRERY_MODE_DEPLOY", ORRERY_MODE_DEPLOY, "Deploy"},
      {"ORRERY_MODE_VERIFY", ORRERY_MODE_VERIFY, "Verify"},
      {"ORRERY_ROOT_VARIABLE", ORRERY_ROOT_VARIABLE, "ORRERY_ROOT"},
      {"ORRERY_ROOT_VARIABLE_LEGACY", ORRERY_ROOT_VARIABLE_LEGACY, "TARNORRERY_ROOT"},
      {"ORRERY_EXECUTION_DETAILS_PATTERN", ORRERY_EXECUTION_DETAILS_PATTERN, "ORRERY_Execution_Details*.xml"},
      {"ORRERY_COMBINED_REPORT_PATTERN", ORRERY_COMBINED_REPORT_PATTERN, "ORRERY_Combined_Report*.xml"},
      {"ORRERY_COMBINED_REPORT_PATTERN_LEGACY", ORRERY_COMBINED_REPORT_PATTERN_LEGACY,
       "TARNORRERY_Combined_Report*.xml"},
      {"ORRERY_ANY_COMBINED_REPORT_PATTERN", ORRERY_ANY_COMBINED_REPORT_PATTERN, "*ORRERY_Combined_Report*"},
      {"ORRERY_INSTALL_DETAILS", ORRERY_INSTALL_DETAILS, "ORRERY_InstallDetails.xml"},
      {"ORRERY_INSTALL_DETAILS_LEGACY", ORRERY_INSTALL_DETAILS_LEGACY, "TARNORRERY_InstallDetails.xml"},
      {"ORRERY_LOCAL_NODE", ORRERY_LOCAL_NODE, "localhost"},
      {"ORRERY_OPT_DEBUGLOGDIR", ORRERY_OPT_DEBUGLOGDIR, "--debuglogdir"},
      {"ORRERY_OPT_QUILLLOGS", ORRERY_OPT_QUILLLOGS, "-quilllogs"},
      {"ORRERY_DEBUG_LOG_SUBDIR", ORRERY_DEBUG_LOG_SUBDIR, "orrery"},
      {"ORRERY_KEPT_ZIP_PATTERN", ORRERY_KEPT_ZIP_PATTERN, "*_*ORRERY_QUILL_Logs_*.zip"},
      {"ORRERY_KEPT_TARGZ_PATTERN", ORRERY_KEPT_TARGZ_PATTERN, "*_*ORRERY_QUILL_Logs_*.tar.gz"},
      {"ORRERY_MOVED_ARCHIVE_SUFFIX", ORRERY_MOVED_ARCHIVE_SUFFIX, "_*ORRERY_QUILL_Logs_*.tar.gz"},
      {"ORRERY_STATUS_SUCCESS", ORRERY_STATUS_SUCCESS, "Success"},
      {"ORRERY_STATUS_SUCCESS_REBOOT", ORRERY_STATUS_SUCCESS_REBOOT, "SuccessRebootRequired"},
      {"ORRERY_STATUS_UP_TO_DATE", ORRERY_STATUS_UP_TO_DATE, "UptoDate"},
      {"ORRERY_STATUS_GENERAL_FAILURE", ORRERY_STATUS_GENERAL_FAILURE, "GeneralFailure"},
      {"ORRERY_STATUS_BAD_PARAMETER", ORRERY_STATUS_BAD_PARAMETER, "BadParameter"},
      {"ORRERY_STATUS_COMPONENT_FAILED", ORRERY_STATUS_COMPONENT_FAILED, "FailedToRunComponent"},
      {"ORRERY_STATUS_COMMAND_FAILED", ORRERY_STATUS_COMMAND_FAILED, "CommandFailed"},
      {"ORRERY_STATUS_UNKNOWN", ORRERY_STATUS_UNKNOWN, "Unknown"},
      {"ORRERY_NOT_INSTALLED", ORRERY_NOT_INSTALLED, "NotInstalled"},
      {"ORRERY_READY_TO_DEPLOY", ORRERY_READY_TO_DEPLOY, "ReadyToDeploy"},
      {"ORRERY_KIND_SOFTWARE", ORRERY_KIND_SOFTWARE, "Software"},
      {"ORRERY_KIND_DRIVER", ORRERY_KIND_DRIVER, "Driver"},
      {"ORRERY_KIND_FIRMWARE", ORRERY_KIND_FIRMWARE, "Firmware"},
  };
  for (const Text& t : texts) {
    // All rows share one EXPECT line, so without the trace a failure would show two texts but not
    // which constant they belong to. EXPECT rather than ASSERT lets the loop go on to the
    // remaining rows.
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.value.toStdString(), t.expected);
  }
}

// configureActuatorNames reports through two channels: the return value says whether the type is
// known, and the names go into its second argument. Case is ignored, so bios equals BIOS, but the
// text is not trimmed: BIOS with a trailing blank is as unknown as NIC or an empty type.
TEST(ConfigureActuator, TypeSelectsItsNames) {
  struct Case {
    const char* type;
    bool known;
    // Empty for an unknown type: a refused type must leave no archive name behind.
    const char* archive;
  };
  const Case cases[] = {{"BIOS", true, "biosActuatorZIP"},
                        {"bios", true, "biosActuatorZIP"},
                        {"Storage", true, "localStorageActuatorZIP"},
                        {"NIC", false, ""},
                        {"", false, ""},
                        {"BIOS ", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Declared inside the loop so that each row starts with empty names. If it were shared, the
    // NIC row would still see localStorageActuatorZIP from the Storage row before it whenever the
    // function leaves its argument alone on refusal.
    ConfigureActuatorNames names;
    // This call has to come before the archive check, since it is what fills names.
    EXPECT_EQ(configureActuatorNames(QString::fromLatin1(c.type), names), c.known);
    EXPECT_EQ(names.archive.toStdString(), c.archive);
  }
}

// Keys come back in the order of the listing, not sorted: 2, 10, 1 stays 2, 10, 1. Putting them
// into joining order is the separate job of configurePieceJoinOrder, tested next.
TEST(ConfigureActuator, PiecesOfAListing) {
  struct Case {
    const char* name;
    const char* listing;
    // The pattern is an argument of its own, so the same listing can be read for either type. In a
    // mixed listing the storage pattern picks only localStorageActuatorZIP1.
    const QString& pattern;
    QStringList keys;
  };
  // The patterns end in [0-9]* and have no anchors, which explains the second row: zero digits are
  // enough, so the bare name counts, and biosActuatorZIP7x yields biosActuatorZIP7 because the
  // match stops at the x. Separators do not matter either, as line breaks and blanks both work. A
  // listing without a match gives an empty list.
  const Case cases[] = {
      {"three numbered",
       "biosActuatorZIP2\nbiosActuatorZIP10\nbiosActuatorZIP1\n",
       CONFIGURE_BIOS_PIECE_PATTERN,
       {"biosActuatorZIP2", "biosActuatorZIP10", "biosActuatorZIP1"}},
      {"bare name and a longer key",
       "biosActuatorZIP biosActuatorZIP7x",
       CONFIGURE_BIOS_PIECE_PATTERN,
       {"biosActuatorZIP", "biosActuatorZIP7"}},
      {"other type ignored",
       "biosActuatorZIP1 localStorageActuatorZIP1",
       CONFIGURE_STORAGE_PIECE_PATTERN,
       {"localStorageActuatorZIP1"}},
      {"case matters", "BIOSACTUATORZIP1", CONFIGURE_BIOS_PIECE_PATTERN, {}},
      {"empty listing", "", CONFIGURE_BIOS_PIECE_PATTERN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the lists as a whole checks the number of keys and their order along with their
    // texts.
    EXPECT_EQ(configureActuatorPieceKeys(QString::fromLatin1(c.listing), c.pattern), c.keys);
  }
}

// The pieces are later concatenated, so their order decides the bytes of the joined archive.
// Sorting by text would put biosActuatorZIP10 before biosActuatorZIP2 and scramble the result; the
// number at the end has to be compared by value.
TEST(ConfigureActuator, PiecesJoinInNumericOrder) {
  struct Case {
    const char* name;
    QStringList pieces;
    QStringList joined;
  };
  // The eleven-piece row is long enough to cross from one digit to two, where text order would
  // give p1, p10, p11, p2. A piece without a number goes ahead of the numbered ones. In the last
  // row x9 comes first because 9 is less than 10; x010 and x10 are both worth 10, so text decides,
  // and 0 sorts before 1.
  const Case cases[] = {
      {"2 10 1",
       {"biosActuatorZIP2", "biosActuatorZIP10", "biosActuatorZIP1"},
       {"biosActuatorZIP1", "biosActuatorZIP2", "biosActuatorZIP10"}},
      {"eleven pieces",
       {"p10", "p9", "p11", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"},
       {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"}},
      {"unnumbered first", {"biosActuatorZIP3", "biosActuatorZIP"}, {"biosActuatorZIP", "biosActuatorZIP3"}},
      {"paths",
       {"/s/biosActuatorZIP12", "/s/biosActuatorZIP3"},
       {"/s/biosActuatorZIP3", "/s/biosActuatorZIP12"}},
      {"leading zeros by value then text", {"x010", "x10", "x9"}, {"x9", "x010", "x10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configurePieceJoinOrder(c.pieces), c.joined);
  }
}

// The whole command line is compared, including the two blanks after cat. The pieces come first
// and the target follows the redirection. Words are quoted only where needed: plain paths stay
// bare, while a path with a blank gets single quotes, the target as well as the pieces.
TEST(ConfigureActuator, JoinCommandText) {
  EXPECT_EQ(
      configureJoinCommand({"/opt/quill/s/biosActuatorZIP1", "/opt/quill/s/biosActuatorZIP2"},
                           "/opt/quill/s/biosActuatorZIP")
          .toStdString(),
      "cat  /opt/quill/s/biosActuatorZIP1 /opt/quill/s/biosActuatorZIP2 > /opt/quill/s/biosActuatorZIP");
  // A blank in the staging path must not split the word.
  EXPECT_EQ(configureJoinCommand({"/a b/p1", "/a b/p2"}, "/a b/p").toStdString(),
            "cat  '/a b/p1' '/a b/p2' > '/a b/p'");
}

// The flag is true for the newer naming and false for the legacy one. It changes only the file
// name; the program sits in the x64 directory below the kit either way.
TEST(UpdateManagerTool, ProgramByNaming) {
  EXPECT_EQ(umtool::programPath("/kit", true).toStdString(), "/kit/x64/orrery_bin_x64");
  EXPECT_EQ(umtool::programPath("/kit", false).toStdString(), "/kit/x64/tarnorrery_bin_x64");
}

// The bypass takes one of three forms. Version 7.4 gets one command option, 7.5 another, and the
// other versions tried here, even an empty one, get a line for the input file instead. Without the
// tpm flag both parts stay empty whatever the version.
TEST(UpdateManagerTool, TpmOptionByToolVersion) {
  struct Case {
    const char* version;
    bool tpm;
    const char* option;
    // At most one of option and line is filled in a row, so the tool is not told twice.
    const char* line;
  };
  // The 7.40 row shows that the version is matched as exact text. Read as a decimal number it
  // would equal 7.4 and get -tpmbypass, but the expected result is the input file line.
  const Case cases[] = {
      {"7.4", true, "-tpmbypass", ""},
      {"7.5", true, "-ignore_tpm", ""},
      {"7.6", true, "", "TPMBYPASS=YES"},
      {"7.40", true, "", "TPMBYPASS=YES"},
      {"", true, "", "TPMBYPASS=YES"},
      {"7.4", false, "", ""},
      {"7.5", false, "", ""},
      {"8.1", false, "", ""},
  };
  for (const Case& c : cases) {
    // The same version appears with and without the flag, so the trace names both. The std::string
    // around the version is needed for the concatenation, as two C strings cannot be added.
    SCOPED_TRACE(std::string(c.version) + (c.tpm ? " tpm" : " no tpm"));
    const umtool::TpmBypass b = umtool::tpmBypass(QString::fromLatin1(c.version), c.tpm);
    EXPECT_EQ(b.option.toStdString(), c.option);
    EXPECT_EQ(b.inputFileLine.toStdString(), c.line);
  }
}

// The block is written only when the version is at least 8.1 and both user and password are
// present. If one of these fails, the result is empty rather than a block with a blank credential
// line.
TEST(UpdateManagerTool, TargetsBlockByToolVersion) {
  // The block opens with two line breaks and ends at [END] without one, which matters to whatever
  // text is placed around it. The password p w appears with its blank and without quotes, unlike a
  // path in the join command.
  const std::string block =
      "\n\n[TARGETS]\nHOST=localhost\nUSECURRENTCREDENTIAL=YES\nMIRA_USERNAME=admin\nMIRA_PASSWORD=p "
      "w\n[END]";
  struct Case {
    const char* version;
    const char* user;
    const char* password;
    bool hasBlock;
  };
  // The 10.0 row rules out comparing versions as text, where 10.0 would sort before 8.1 and lose
  // its block. 8.0 sits just below the limit. A version that is not a number, such as eight or an
  // empty text, counts as too old.
  const Case cases[] = {
      {"8.1", "admin", "p w", true},  {"8.2", "admin", "p w", true},  {"10.0", "admin", "p w", true},
      {"8.0", "admin", "p w", false}, {"7.9", "admin", "p w", false}, {"eight", "admin", "p w", false},
      {"", "admin", "p w", false},    {"8.1", "", "p w", false},      {"8.1", "admin", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + "/" + c.user + "/" + c.password);
    const QString got = umtool::targetsBlock(QString::fromLatin1(c.version), QString::fromLatin1(c.user),
                                             QString::fromLatin1(c.password));
    EXPECT_EQ(got.toStdString(), c.hasBlock ? block : std::string());
  }
}

// The lists are joined with blanks before comparing, so order is checked too. Newer naming changes
// the program and service names and also adds three REST files at the end: mirarest,
// mirarest_hchan.so and redfish.conf. The older kit is complete without them.
TEST(UpdateManagerTool, KitListsByNaming) {
  EXPECT_EQ(umtool::completenessList(true).join(' ').toStdString(),
            "tarnoncfg orrery_bin_x64 libtarnoncfg64.so orrery_service_x64 gatherlogs.sh mirarest "
            "mirarest_hchan.so redfish.conf");
  EXPECT_EQ(umtool::completenessList(false).join(' ').toStdString(),
            "tarnoncfg tarnorrery_bin_x64 libtarnoncfg64.so tarnorrery_service_x64 gatherlogs.sh");
  EXPECT_EQ(umtool::sataDriverPackages().size(), 12);
  // removeDuplicates returns how many entries it dropped, so zero means the twelve names are all
  // different. Together with the size check this catches a package that was pasted twice in place
  // of another.
  EXPECT_EQ(umtool::sataDriverPackages().removeDuplicates(), 0);
}

// Each list is flattened to one text with blanks between the entries, so a changed order fails as
// well as a changed name.
TEST(UpdateManagerTool, StagingLayoutLists) {
  struct Case {
    const char* name;
    QStringList list;
    const char* expected;
  };
  // Both tool kits have the same eight entries in the same order; only the program, drop table,
  // migration and service names follow the naming. The last entry is a wildcard for the build
  // file, not a literal name. The older REST list is empty, and joining an empty list gives the
  // empty text expected there.
  const Case cases[] = {
      {"tool kit, newer", umtool::toolKitList(true),
       "gatherlogs.sh tarnoncfg orrery_bin_x64 libtarnoncfg64.so orrery_drop_table_x64 orrery_migration_x64 "
       "orrery_service_x64 *orrery*_b*.txt"},
      {"tool kit, older", umtool::toolKitList(false),
       "gatherlogs.sh tarnoncfg tarnorrery_bin_x64 libtarnoncfg64.so tarnorrery_drop_table_x64 "
       "tarnorrery_migration_x64 tarnorrery_service_x64 *orrery*_b*.txt"},
      {"REST tool, newer", umtool::restToolList(true),
       "mirarest_hchan.so mirarest mirarest.conf redfish.conf"},
      {"REST tool, older: not staged", umtool::restToolList(false), ""},
      {"extra files", umtool::extraFilesList(),
       "tarnapi_cn.qm tarnapi_en.qm tarnapi_ja.qm masterdependency.xml platformdependency.xml"},
      {"signature files", umtool::signatureFilesList(),
       "orrery_linux64.hash orrery_linux64.compsig orrery_aggr_linux64.hash orrery_aggr_linux64.compsig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.list.join(' ').toStdString(), c.expected);
  }
  // This is a finished text rather than a list, with paths relative to the kit: gatherlogs.sh lies
  // at the top and the rest under x64. Its order differs from toolKitList and it leaves out the
  // build file wildcard, so neither can stand in for the other.
  EXPECT_EQ(umtool::provenToolFilesText(true).toStdString(),
            "gatherlogs.sh x64/tarnoncfg x64/orrery_bin_x64 x64/orrery_service_x64 x64/orrery_drop_table_x64 "
            "x64/libtarnoncfg64.so x64/orrery_migration_x64");
  EXPECT_EQ(umtool::provenToolFilesText(false).toStdString(),
            "gatherlogs.sh x64/tarnoncfg x64/tarnorrery_bin_x64 x64/tarnorrery_service_x64 "
            "x64/tarnorrery_drop_table_x64 x64/libtarnoncfg64.so x64/tarnorrery_migration_x64");
  // These rows spell out umtool:: because the using directive in ExactTexts ends with that test.
  // The package directory for software spans two levels, so its value contains a slash.
  const Text names[] = {
      {"ORRERY_REST_CONFIG", umtool::ORRERY_REST_CONFIG, "mirarest.conf"},
      {"ORRERY_HCHAN_DIR", umtool::ORRERY_HCHAN_DIR, "hchandriver"},
      {"ORRERY_ASSETS_DIR", umtool::ORRERY_ASSETS_DIR, "assets"},
      {"ORRERY_SIGNATURE_DIR", umtool::ORRERY_SIGNATURE_DIR, "signature"},
      {"ORRERY_REGISTRY_FILE", umtool::ORRERY_REGISTRY_FILE, "ORRERYRegistryEN.json"},
      {"ORRERY_BUNDLE_DB_DIR", umtool::ORRERY_BUNDLE_DB_DIR, "db"},
      {"ORRERY_BUNDLE_DB", umtool::ORRERY_BUNDLE_DB, "BaselineDB.pdb"},
      {"ORRERY_BUNDLE_PACKAGES_DIR", umtool::ORRERY_BUNDLE_PACKAGES_DIR, "packages"},
      {"ORRERY_BUNDLE_SWPACKAGES_DIR", umtool::ORRERY_BUNDLE_SWPACKAGES_DIR, "tarn/swpackages"},
  };
  for (const Text& t : names) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.value.toStdString(), t.expected);
  }
}

// The collector's output is free text, and the name is taken from it only if it stands at the end
// of a line. A directory in front is dropped: /var/tmp/TARNORRERY_Logs_a-b.1.tar.gz yields just
// the file name.
TEST(UpdateManagerTool, ArchiveNameOnCollectorOutput) {
  struct Case {
    const char* output;
    const char* name;  // empty: no archive named
  };
  // The refused rows each break one rule: a name without the expected beginning, text after the
  // extension, a blank inside the name, a second extension, and a letter glued to the front. None
  // of them may yield a shortened name.
  const Case cases[] = {
      {"Log archive created: ORRERY_QUILL_Logs_localhost.tar.gz", "ORRERY_QUILL_Logs_localhost.tar.gz"},
      {"done\nORRERY_QUILL_Logs_h1.zip\n", "ORRERY_QUILL_Logs_h1.zip"},
      {"written to /var/tmp/TARNORRERY_Logs_a-b.1.tar.gz", "TARNORRERY_Logs_a-b.1.tar.gz"},
      {"archive: ../x.tar.gz", ""},
      {"ORRERY_QUILL_Logs_x.tar.gz; rm -rf /", ""},
      {"ORRERY_QUILL_Logs_a b.tar.gz", ""},
      {"ORRERY_QUILL_Logs_x.tar.gz.sh", ""},
      {"xORRERY_QUILL_Logs_x.zip", ""},
  };
  // MultilineOption lets the line anchors match at every line break. The second row needs this,
  // since its name stands on a line of its own between done and a final line break.
  const QRegularExpression re(umtool::ORRERY_ARCHIVE_NAME_PATTERN, QRegularExpression::MultilineOption);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(c.output));
    // Group 1 holds the bare name, while the whole match may take in text before it. A row without
    // a match compares as empty, which is how the table marks refusal.
    EXPECT_EQ(m.hasMatch() ? m.captured(1).toStdString() : std::string(), c.name);
  }
}

TEST(ExportConfig, DefaultFileName) {
  // The time is passed in rather than read from the clock, so the expected name is fixed. Day 5
  // and month 3 differ, so swapping them would show as 03-05-2026. The single-digit values prove
  // the padding with zeros, and hour 14 proves the 24-hour clock.
  const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
  EXPECT_EQ(exportConfigFileName(when).toStdString(), "QuillConfiguration_05-03-2026_14-07-09.dat");
}

}  // namespace
