// The update-manager tool's vocabulary as its adapter and the stage command use it:
// tool-kit file names in both namings, command-line options, input-file lines, input-file
// names, the tool's name in its version output and its local report directory.
#pragma once

#include <QString>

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
