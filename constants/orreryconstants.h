// The update-manager tool's vocabulary: tool-kit file names in both namings, command-line
// options, input-file lines and keys, input-file names and report location.
#pragma once

#include <QString>

// Tool-kit files, relative to the tool directory of a bundle or of staging.
inline const QString ORRERY_PROGRAM_PREFIXED = QStringLiteral("tarnorrery_bin_x64");
// The unprefixed twin of the name above. The drop-table and migration programs also come as such
// pairs, while the script, "gantry" and its library have one name each.
inline const QString ORRERY_PROGRAM = QStringLiteral("orrery_bin_x64");
inline const QString ORRERY_GATHER_LOGS_SCRIPT = QStringLiteral("gatherlogs.sh");
inline const QString ORRERY_CONFIG_PROGRAM = QStringLiteral("gantry");
inline const QString ORRERY_DROP_TABLE_PROGRAM_PREFIXED = QStringLiteral("tarnorrery_drop_table_x64");
inline const QString ORRERY_MIGRATION_PROGRAM_PREFIXED = QStringLiteral("tarnorrery_migration_x64");
inline const QString ORRERY_DROP_TABLE_PROGRAM = QStringLiteral("orrery_drop_table_x64");
inline const QString ORRERY_MIGRATION_PROGRAM = QStringLiteral("orrery_migration_x64");
inline const QString ORRERY_CONFIG_LIBRARY = QStringLiteral("libgantry64.so");
// A wildcard pattern, not a file name, so it needs glob matching. The leading star also covers the
// prefixed naming: in "tarnorrery_b12.txt" it takes "tarn" and the star after "_b" takes "12".
inline const QString ORRERY_BUILD_FILE_PATTERN = QStringLiteral("*orrery*_b*.txt");

// Command-line options of the tool.
inline const QString ORRERY_OPT_INPUT_FILE = QStringLiteral("-inputfile");
// Begins with the whole text of the plain input-file option, so a search for "-inputfile" inside a
// command line finds this one too; compare whole words to tell them apart.
inline const QString ORRERY_OPT_INPUT_FILE_ENC = QStringLiteral("-inputfileenc");
inline const QString ORRERY_OPT_IGNORE_WARNINGS = QStringLiteral("-ignore_warnings");
inline const QString ORRERY_OPT_USE_SNMP = QStringLiteral("-use_snmp");
inline const QString ORRERY_OPT_SILENT = QStringLiteral("-s");
inline const QString ORRERY_OPT_VERSION = QStringLiteral("-v");
inline const QString ORRERY_OPT_OVERRIDE_DB = QStringLiteral("-overridedb");
inline const QString ORRERY_OPT_TPM_BYPASS = QStringLiteral("-tpmbypass");
inline const QString ORRERY_OPT_IGNORE_TPM = QStringLiteral("-ignore_tpm");

// Input-file lines and keys; the six of the credentials block come last but two.
inline const QString ORRERY_IN_SOURCE_PATH = QStringLiteral("SOURCEPATH=");
// A complete line with its value already in it, unlike the source path above, which ends in "="
// and needs its value appended.
inline const QString ORRERY_IN_INSTALLED_REPORT = QStringLiteral("INSTALLED_REPORT=YES");
inline const QString ORRERY_IN_COMBINED_REPORT = QStringLiteral("COMBINED_REPORT=YES");
inline const QString ORRERY_IN_SILENT = QStringLiteral("SILENT=YES");
inline const QString ORRERY_IN_REWRITE = QStringLiteral("REWRITE=YES");
inline const QString ORRERY_IN_DOWNGRADE = QStringLiteral("DOWNGRADE=YES");
inline const QString ORRERY_IN_FORCE_ROM = QStringLiteral("FORCEROM=YES");
inline const QString ORRERY_IN_FORCE_SOFTWARE = QStringLiteral("FORCESOFTWARE=YES");
inline const QString ORRERY_IN_FORCE_ALL = QStringLiteral("FORCEALL=YES");
// Opens the section that the "[END]" line closes; target entries such as the host line belong
// between the two.
inline const QString ORRERY_IN_TARGETS_BEGIN = QStringLiteral("[TARGETS]");
inline const QString ORRERY_IN_HOST_LOCAL = QStringLiteral("HOST=localhost");
inline const QString ORRERY_IN_USE_CURRENT_CREDENTIAL = QStringLiteral("USECURRENTCREDENTIAL=YES");
inline const QString ORRERY_IN_TARGETS_END = QStringLiteral("[END]");
// A bare key, as is the password key below: neither carries "=", so whoever writes the line must
// add the sign as well as the value.
inline const QString ORRERY_IN_MIRA_USER_KEY = QStringLiteral("MIRA_USERNAME");
inline const QString ORRERY_IN_MIRA_PASSWORD_KEY = QStringLiteral("MIRA_PASSWORD");
inline const QString ORRERY_IN_USE_WMI = QStringLiteral("USEWMI=YES");
inline const QString ORRERY_IN_USE_OWL = QStringLiteral("USEOWL=YES");
inline const QString ORRERY_IN_NO_MGMT = QStringLiteral("NOMGMT=YES");
inline const QString ORRERY_IN_REBOOT_ALLOWED = QStringLiteral("REBOOTALLOWED=YES");
// Ends in "=" like the delay below, so the value is appended directly: "REBOOTDELAY=" and 60 give
// "REBOOTDELAY=60".
inline const QString ORRERY_IN_REBOOT_MESSAGE = QStringLiteral("REBOOTMESSAGE=");
inline const QString ORRERY_IN_REBOOT_DELAY = QStringLiteral("REBOOTDELAY=");

// Input files of the three runs, the tool's long name and its local report directory.
inline const QString ORRERY_STAGE_INPUT_FILE = QStringLiteral("stageinputfile.txt");
// Each run has a file name of its own, so input files written to one directory do not replace each
// other.
inline const QString ORRERY_DEPLOY_INPUT_FILE = QStringLiteral("deployinputfile.txt");
inline const QString ORRERY_VERIFY_INPUT_FILE = QStringLiteral("verifyinputfile.txt");
inline const QString ORRERY_LONG_NAME = QStringLiteral("Orrery");
// An absolute path, unlike the tool-kit names above. Its closing "/" lets a file name be appended
// as it stands, and its last directory has the same name as the host in "HOST=localhost".
inline const QString ORRERY_LOCAL_REPORT_DIR = QStringLiteral("/tmp/TARNORRERY/localhost/");
