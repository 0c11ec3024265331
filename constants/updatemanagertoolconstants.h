// The update-manager tool's vocabulary as its adapter and the stage command use it:
// tool-kit file names in both namings, command-line options, input-file lines, input-file
// names, the tool's name in its version output and its local report directory.
#pragma once

#include <QString>
#include <QStringList>

// Kept in a namespace of their own: another constant group names some of the same
// texts, and the two must never collide in one translation unit.
namespace umtool {

inline const QString ORRERY_BIN_LEGACY = QStringLiteral("tarnorrery_bin_x64");
inline const QString ORRERY_BIN = QStringLiteral("orrery_bin_x64");
inline const QString ORRERY_GATHERLOGS_SCRIPT = QStringLiteral("gatherlogs.sh");
inline const QString ORRERY_ONCFG = QStringLiteral("tarnoncfg");
inline const QString ORRERY_DROP_TABLE_LEGACY = QStringLiteral("tarnorrery_drop_table_x64");
inline const QString ORRERY_MIGRATION_LEGACY = QStringLiteral("tarnorrery_migration_x64");
inline const QString ORRERY_DROP_TABLE = QStringLiteral("orrery_drop_table_x64");
inline const QString ORRERY_MIGRATION = QStringLiteral("orrery_migration_x64");
inline const QString ORRERY_ONCFG_LIBRARY = QStringLiteral("libtarnoncfg64.so");
inline const QString ORRERY_BUILD_FILE_PATTERN = QStringLiteral("*orrery*_b*.txt");
inline const QString ORRERY_OPT_INPUTFILE = QStringLiteral("-inputfile");
inline const QString ORRERY_OPT_INPUTFILEENC = QStringLiteral("-inputfileenc");
inline const QString ORRERY_OPT_IGNORE_WARNINGS = QStringLiteral("-ignore_warnings");
inline const QString ORRERY_OPT_USE_SNMP = QStringLiteral("-use_snmp");
inline const QString ORRERY_OPT_S = QStringLiteral("-s");
inline const QString ORRERY_OPT_VERSION = QStringLiteral("-v");
inline const QString ORRERY_OPT_OVERRIDEDB = QStringLiteral("-overridedb");
inline const QString ORRERY_OPT_TPMBYPASS = QStringLiteral("-tpmbypass");
inline const QString ORRERY_OPT_IGNORE_TPM = QStringLiteral("-ignore_tpm");
inline const QString ORRERY_IN_SOURCEPATH = QStringLiteral("SOURCEPATH=");
inline const QString ORRERY_IN_INSTALLED_REPORT = QStringLiteral("INSTALLED_REPORT=YES");
inline const QString ORRERY_IN_COMBINED_REPORT = QStringLiteral("COMBINED_REPORT=YES");
inline const QString ORRERY_IN_SILENT = QStringLiteral("SILENT=YES");
inline const QString ORRERY_IN_REWRITE = QStringLiteral("REWRITE=YES");
inline const QString ORRERY_IN_DOWNGRADE = QStringLiteral("DOWNGRADE=YES");
inline const QString ORRERY_IN_FORCEROM = QStringLiteral("FORCEROM=YES");
inline const QString ORRERY_IN_FORCESOFTWARE = QStringLiteral("FORCESOFTWARE=YES");
inline const QString ORRERY_IN_FORCEALL = QStringLiteral("FORCEALL=YES");
inline const QString ORRERY_IN_TARGETS = QStringLiteral("[TARGETS]");
inline const QString ORRERY_IN_HOST_LOCAL = QStringLiteral("HOST=localhost");
inline const QString ORRERY_IN_USE_CURRENT_CREDENTIAL = QStringLiteral("USECURRENTCREDENTIAL=YES");
inline const QString ORRERY_IN_END = QStringLiteral("[END]");
inline const QString ORRERY_IN_MIRA_USERNAME = QStringLiteral("MIRA_USERNAME");
inline const QString ORRERY_IN_MIRA_PASSWORD = QStringLiteral("MIRA_PASSWORD");
inline const QString ORRERY_IN_USEWMI = QStringLiteral("USEWMI=YES");
inline const QString ORRERY_IN_USEOWL = QStringLiteral("USEOWL=YES");
inline const QString ORRERY_IN_NOMGMT = QStringLiteral("NOMGMT=YES");
inline const QString ORRERY_IN_REBOOTALLOWED = QStringLiteral("REBOOTALLOWED=YES");
inline const QString ORRERY_IN_REBOOTMESSAGE = QStringLiteral("REBOOTMESSAGE=");
inline const QString ORRERY_IN_REBOOTDELAY = QStringLiteral("REBOOTDELAY=");
inline const QString ORRERY_STAGE_INPUT_FILE = QStringLiteral("stageinputfile.txt");
inline const QString ORRERY_DEPLOY_INPUT_FILE = QStringLiteral("deployinputfile.txt");
inline const QString ORRERY_VERIFY_INPUT_FILE = QStringLiteral("verifyinputfile.txt");
inline const QString ORRERY_PRODUCT_NAME = QStringLiteral("Orrery");
inline const QString ORRERY_LOCALHOST_REPORT_DIR = QStringLiteral("/tmp/TARNORRERY/localhost/");

// The tool kit's long-lived service, whose presence the completeness check asks for.
inline const QString ORRERY_SERVICE = QStringLiteral("orrery_service_x64");
inline const QString ORRERY_SERVICE_LEGACY = QStringLiteral("tarnorrery_service_x64");
// The controller REST tool of the newer kits, in x64/rest.
inline const QString ORRERY_REST_PROGRAM = QStringLiteral("mirarest");
inline const QString ORRERY_REST_LIBRARY = QStringLiteral("mirarest_hchan.so");
inline const QString ORRERY_REDFISH_CONFIG = QStringLiteral("redfish.conf");
// Sub-directories of a staged tool kit.
inline const QString ORRERY_X64_DIR = QStringLiteral("x64");
inline const QString ORRERY_REST_DIR = QStringLiteral("rest");
// The bundle description and the tool's database journals.
inline const QString ORRERY_BUNDLE_XML_PATTERN = QStringLiteral("bp*.xml");
inline const QString ORRERY_DB_WAL_PATTERN = QStringLiteral("*.pdb-wal");
inline const QString ORRERY_DB_SHM_PATTERN = QStringLiteral("*.pdb-shm");

// Input-file lines of the dry runs and of the newer kits.
inline const QString ORRERY_IN_DEBUGLOGDIR = QStringLiteral("DEBUGLOGDIR=");
inline const QString ORRERY_IN_DRYRUN = QStringLiteral("DRYRUN=YES");
inline const QString ORRERY_IN_SKIP_PREREQS = QStringLiteral("SKIP_PREREQS=YES");
inline const QString ORRERY_IN_OMIT_FAILED_DEPENDENCY = QStringLiteral("ONFAILEDDEPENDENCY=OMITCOMPONENT");
inline const QString ORRERY_IN_REPORTDIR = QStringLiteral("REPORTDIR=");
inline const QString ORRERY_IN_ROMONLY = QStringLiteral("ROMONLY=YES");
inline const QString ORRERY_IN_SOFTWAREONLY = QStringLiteral("SOFTWAREONLY=YES");
// The run modes, compared case-sensitively.
inline const QString ORRERY_MODE_STAGE = QStringLiteral("Stage");
inline const QString ORRERY_MODE_DEPLOY = QStringLiteral("Deploy");
inline const QString ORRERY_MODE_VERIFY = QStringLiteral("Verify");
// The root variable a stage run sets, by naming.
inline const QString ORRERY_ROOT_VARIABLE = QStringLiteral("ORRERY_ROOT");
inline const QString ORRERY_ROOT_VARIABLE_LEGACY = QStringLiteral("TARNORRERY_ROOT");

// The tool's reports.
inline const QString ORRERY_EXECUTION_DETAILS_PATTERN = QStringLiteral("ORRERY_Execution_Details*.xml");
inline const QString ORRERY_COMBINED_REPORT_PATTERN = QStringLiteral("ORRERY_Combined_Report*.xml");
inline const QString ORRERY_COMBINED_REPORT_PATTERN_LEGACY =
    QStringLiteral("TARNORRERY_Combined_Report*.xml");
inline const QString ORRERY_ANY_COMBINED_REPORT_PATTERN = QStringLiteral("*ORRERY_Combined_Report*");
inline const QString ORRERY_INSTALL_DETAILS = QStringLiteral("ORRERY_InstallDetails.xml");
inline const QString ORRERY_INSTALL_DETAILS_LEGACY = QStringLiteral("TARNORRERY_InstallDetails.xml");
inline const QString ORRERY_LOCAL_NODE = QStringLiteral("localhost");

// The log collector: its options, the tool's debug-log sub-directory, and the archives
// kept in the product's logs directory.
inline const QString ORRERY_OPT_DEBUGLOGDIR = QStringLiteral("--debuglogdir");
inline const QString ORRERY_OPT_QUILLLOGS = QStringLiteral("-quilllogs");
inline const QString ORRERY_DEBUG_LOG_SUBDIR = QStringLiteral("orrery");
inline const QString ORRERY_KEPT_ZIP_PATTERN = QStringLiteral("*_*ORRERY_QUILL_Logs_*.zip");
inline const QString ORRERY_KEPT_TARGZ_PATTERN = QStringLiteral("*_*ORRERY_QUILL_Logs_*.tar.gz");
inline const QString ORRERY_MOVED_ARCHIVE_SUFFIX = QStringLiteral("_*ORRERY_QUILL_Logs_*.tar.gz");
constexpr int ORRERY_KEPT_ARCHIVES = 6;
// The archive name on the collector's output: one of the four forms, a plain file name
// standing alone (no "/", no blank), so that no output can point the rename elsewhere.
inline const QString ORRERY_ARCHIVE_NAME_PATTERN = QStringLiteral(
    "(?:^|[\\s:/])((?:TARNORRERY_Logs_|ORRERY_QUILL_Logs_)[A-Za-z0-9._-]+(?:zip|tar\\.gz))(?=$|\\s)");

// NodeStatus texts of the tool's exit codes, and the inventory's words.
inline const QString ORRERY_STATUS_SUCCESS = QStringLiteral("Success");
inline const QString ORRERY_STATUS_SUCCESS_REBOOT = QStringLiteral("SuccessRebootRequired");
inline const QString ORRERY_STATUS_UP_TO_DATE = QStringLiteral("UptoDate");
inline const QString ORRERY_STATUS_GENERAL_FAILURE = QStringLiteral("GeneralFailure");
inline const QString ORRERY_STATUS_BAD_PARAMETER = QStringLiteral("BadParameter");
inline const QString ORRERY_STATUS_COMPONENT_FAILED = QStringLiteral("FailedToRunComponent");
inline const QString ORRERY_STATUS_COMMAND_FAILED = QStringLiteral("CommandFailed");
inline const QString ORRERY_STATUS_UNKNOWN = QStringLiteral("Unknown");
inline const QString ORRERY_NOT_INSTALLED = QStringLiteral("NotInstalled");
inline const QString ORRERY_READY_TO_DEPLOY = QStringLiteral("ReadyToDeploy");
inline const QString ORRERY_KIND_SOFTWARE = QStringLiteral("Software");
inline const QString ORRERY_KIND_DRIVER = QStringLiteral("Driver");
inline const QString ORRERY_KIND_FIRMWARE = QStringLiteral("Firmware");

// Product data the combined report is read with: the maker's SATA storage-driver
// packages (compared case-sensitively), and the download domain of the reason the tool
// gives for a component whose signature failed.
inline const QString ORRERY_DOWNLOAD_DOMAIN = QStringLiteral("support.tarn.example");
QStringList sataDriverPackages();
QString signatureFailureReason();

// The files the completeness check looks for in a staged kit, in order.
QStringList completenessList(bool newNaming);

// The staging layout: what the stage copies from the bundle root and where it lies.
inline const QString ORRERY_REST_CONFIG = QStringLiteral("mirarest.conf");
inline const QString ORRERY_HCHAN_DIR = QStringLiteral("hchandriver");
inline const QString ORRERY_ASSETS_DIR = QStringLiteral("assets");
inline const QString ORRERY_SIGNATURE_DIR = QStringLiteral("signature");
inline const QString ORRERY_REGISTRY_FILE = QStringLiteral("ORRERYRegistryEN.json");
inline const QString ORRERY_BUNDLE_DB_DIR = QStringLiteral("db");
inline const QString ORRERY_BUNDLE_DB = QStringLiteral("BaselineDB.pdb");
inline const QString ORRERY_BUNDLE_PACKAGES_DIR = QStringLiteral("packages");
inline const QString ORRERY_BUNDLE_SWPACKAGES_DIR = QStringLiteral("tarn/swpackages");
// The tool kit (list A), the REST tool (list B, newer kits only), the tool's extra files
// (list C) and its signature files (list D), as name filters of the copies.
QStringList toolKitList(bool newNaming);
QStringList restToolList(bool newNaming);
QStringList extraFilesList();
QStringList signatureFilesList();
// The seven tool files the kit's proof covers, relative to the staging directory, in
// order; and the same joined by single blanks.
QStringList provenToolFiles(bool newNaming);
QString provenToolFilesText(bool newNaming);

// The input-file line that stands in for a TPM option the tool version does not know.
inline const QString ORRERY_IN_TPMBYPASS_LINE = QStringLiteral("TPMBYPASS=YES");

// The tool's program: toolDirectory/x64/<name of the naming>.
QString programPath(const QString& toolDirectory, bool newNaming);

// What a stage, deploy or verify run adds for an enabled and present TPM: the option for
// tool versions "7.4" and "7.5" (exact texts), otherwise no option and the input-file
// line instead. Without the TPM both stay empty.
struct TpmBypass {
  QString option;
  QString inputFileLine;
};
TpmBypass tpmBypass(const QString& toolVersion, bool tpmEnabledAndPresent);

// The targets block that ends the input file: for tool versions of 8.1 and more (the
// version text read as a number) with both controller credentials given; else empty.
QString targetsBlock(const QString& toolVersion, const QString& userName, const QString& password);

}  // namespace umtool
