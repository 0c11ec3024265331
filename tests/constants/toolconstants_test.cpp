// The update-manager and package-tool vocabularies and the two small pairs: every text
// to the letter, in the order the headers define them, and the pattern that decides
// whether a package's signature check passed.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "constants/orreryconstants.h"
#include "constants/packagetoolconstants.h"
#include "constants/shellconstants.h"

namespace {

struct Text {
  const char* name;
  const QString& value;
  const char* expected;
};

// The constant names a header defines, in definition order, read from its source.
QStringList definedNames(const char* header) {
  QFile file(QStringLiteral(QUILL_SOURCE_DIR "/constants/") + header);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << header;
  QStringList names;
  const QRegularExpression definition(QStringLiteral("^inline const QString (\\w+) ="));
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QRegularExpressionMatch m = definition.match(QString::fromUtf8(line));
    if (m.hasMatch()) names << m.captured(1);
  }
  return names;
}

// Every row's value, and the header holding exactly the rows' constants in their order.
void checkTable(const char* header, const std::vector<Text>& table, int expectedCount) {
  ASSERT_EQ(int(table.size()), expectedCount);
  QStringList names;
  for (const Text& t : table) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.value.toStdString(), t.expected);
    names << QString::fromLatin1(t.name);
  }
  EXPECT_EQ(definedNames(header), names);
}

TEST(ToolConstants, UpdateManagerGroup) {
  const std::vector<Text> table = {
      // tool-kit files
      {"ORRERY_PROGRAM_PREFIXED", ORRERY_PROGRAM_PREFIXED, "tarnorrery_bin_x64"},
      {"ORRERY_PROGRAM", ORRERY_PROGRAM, "orrery_bin_x64"},
      {"ORRERY_GATHER_LOGS_SCRIPT", ORRERY_GATHER_LOGS_SCRIPT, "gatherlogs.sh"},
      {"ORRERY_CONFIG_PROGRAM", ORRERY_CONFIG_PROGRAM, "gantry"},
      {"ORRERY_DROP_TABLE_PROGRAM_PREFIXED", ORRERY_DROP_TABLE_PROGRAM_PREFIXED, "tarnorrery_drop_table_x64"},
      {"ORRERY_MIGRATION_PROGRAM_PREFIXED", ORRERY_MIGRATION_PROGRAM_PREFIXED, "tarnorrery_migration_x64"},
      {"ORRERY_DROP_TABLE_PROGRAM", ORRERY_DROP_TABLE_PROGRAM, "orrery_drop_table_x64"},
      {"ORRERY_MIGRATION_PROGRAM", ORRERY_MIGRATION_PROGRAM, "orrery_migration_x64"},
      {"ORRERY_CONFIG_LIBRARY", ORRERY_CONFIG_LIBRARY, "libgantry64.so"},
      {"ORRERY_BUILD_FILE_PATTERN", ORRERY_BUILD_FILE_PATTERN, "*orrery*_b*.txt"},
      // command-line options
      {"ORRERY_OPT_INPUT_FILE", ORRERY_OPT_INPUT_FILE, "-inputfile"},
      {"ORRERY_OPT_INPUT_FILE_ENC", ORRERY_OPT_INPUT_FILE_ENC, "-inputfileenc"},
      {"ORRERY_OPT_IGNORE_WARNINGS", ORRERY_OPT_IGNORE_WARNINGS, "-ignore_warnings"},
      {"ORRERY_OPT_USE_SNMP", ORRERY_OPT_USE_SNMP, "-use_snmp"},
      {"ORRERY_OPT_SILENT", ORRERY_OPT_SILENT, "-s"},
      {"ORRERY_OPT_VERSION", ORRERY_OPT_VERSION, "-v"},
      {"ORRERY_OPT_OVERRIDE_DB", ORRERY_OPT_OVERRIDE_DB, "-overridedb"},
      {"ORRERY_OPT_TPM_BYPASS", ORRERY_OPT_TPM_BYPASS, "-tpmbypass"},
      {"ORRERY_OPT_IGNORE_TPM", ORRERY_OPT_IGNORE_TPM, "-ignore_tpm"},
      // input-file lines and keys
      {"ORRERY_IN_SOURCE_PATH", ORRERY_IN_SOURCE_PATH, "SOURCEPATH="},
      {"ORRERY_IN_INSTALLED_REPORT", ORRERY_IN_INSTALLED_REPORT, "INSTALLED_REPORT=YES"},
      {"ORRERY_IN_COMBINED_REPORT", ORRERY_IN_COMBINED_REPORT, "COMBINED_REPORT=YES"},
      {"ORRERY_IN_SILENT", ORRERY_IN_SILENT, "SILENT=YES"},
      {"ORRERY_IN_REWRITE", ORRERY_IN_REWRITE, "REWRITE=YES"},
      {"ORRERY_IN_DOWNGRADE", ORRERY_IN_DOWNGRADE, "DOWNGRADE=YES"},
      {"ORRERY_IN_FORCE_ROM", ORRERY_IN_FORCE_ROM, "FORCEROM=YES"},
      {"ORRERY_IN_FORCE_SOFTWARE", ORRERY_IN_FORCE_SOFTWARE, "FORCESOFTWARE=YES"},
      {"ORRERY_IN_FORCE_ALL", ORRERY_IN_FORCE_ALL, "FORCEALL=YES"},
      {"ORRERY_IN_TARGETS_BEGIN", ORRERY_IN_TARGETS_BEGIN, "[TARGETS]"},
      {"ORRERY_IN_HOST_LOCAL", ORRERY_IN_HOST_LOCAL, "HOST=localhost"},
      {"ORRERY_IN_USE_CURRENT_CREDENTIAL", ORRERY_IN_USE_CURRENT_CREDENTIAL, "USECURRENTCREDENTIAL=YES"},
      {"ORRERY_IN_TARGETS_END", ORRERY_IN_TARGETS_END, "[END]"},
      {"ORRERY_IN_MIRA_USER_KEY", ORRERY_IN_MIRA_USER_KEY, "MIRA_USERNAME"},
      {"ORRERY_IN_MIRA_PASSWORD_KEY", ORRERY_IN_MIRA_PASSWORD_KEY, "MIRA_PASSWORD"},
      {"ORRERY_IN_USE_WMI", ORRERY_IN_USE_WMI, "USEWMI=YES"},
      {"ORRERY_IN_USE_OWL", ORRERY_IN_USE_OWL, "USEOWL=YES"},
      {"ORRERY_IN_NO_MGMT", ORRERY_IN_NO_MGMT, "NOMGMT=YES"},
      {"ORRERY_IN_REBOOT_ALLOWED", ORRERY_IN_REBOOT_ALLOWED, "REBOOTALLOWED=YES"},
      {"ORRERY_IN_REBOOT_MESSAGE", ORRERY_IN_REBOOT_MESSAGE, "REBOOTMESSAGE="},
      {"ORRERY_IN_REBOOT_DELAY", ORRERY_IN_REBOOT_DELAY, "REBOOTDELAY="},
      // input-file names, tool identity, report location
      {"ORRERY_STAGE_INPUT_FILE", ORRERY_STAGE_INPUT_FILE, "stageinputfile.txt"},
      {"ORRERY_DEPLOY_INPUT_FILE", ORRERY_DEPLOY_INPUT_FILE, "deployinputfile.txt"},
      {"ORRERY_VERIFY_INPUT_FILE", ORRERY_VERIFY_INPUT_FILE, "verifyinputfile.txt"},
      {"ORRERY_LONG_NAME", ORRERY_LONG_NAME, "Orrery"},
      {"ORRERY_LOCAL_REPORT_DIR", ORRERY_LOCAL_REPORT_DIR, "/tmp/TARNORRERY/localhost/"},
  };
  checkTable("orreryconstants.h", table, 45);
}

TEST(ToolConstants, PackageToolGroup) {
  const std::vector<Text> table = {
      {"SHA512_CHECK_COMMAND", SHA512_CHECK_COMMAND, "sha512sum -c"},
      {"SHA512_LIST_SUFFIX", SHA512_LIST_SUFFIX, ".sha512"},
      {"TAR_OPT_TOUCH", TAR_OPT_TOUCH, "--touch"},
      {"ORRERY_PREFIXED_WORD", ORRERY_PREFIXED_WORD, "tarnorrery"},
      {"ORRERY_WORD", ORRERY_WORD, "orrery"},
      {"SHEAF_WORD", SHEAF_WORD, "sheaf"},
      {"RPM_PROGRAM", RPM_PROGRAM, "rpm"},
      {"RPM_OPT_IMPORT", RPM_OPT_IMPORT, "--import"},
      {"TAR_PROGRAM", TAR_PROGRAM, "tar"},
      {"TAR_OPT_EXTRACT", TAR_OPT_EXTRACT, "-xvf"},
      {"RPM_OPT_CHECKSIG", RPM_OPT_CHECKSIG, "--checksig"},
      {"RPM_OPT_QUERY_PACKAGE_INFO", RPM_OPT_QUERY_PACKAGE_INFO, "-qpi"},
      {"RPM_OPT_QUERY_INFO", RPM_OPT_QUERY_INFO, "-qi"},
      {"RPM_OPT_QUERY_ALL", RPM_OPT_QUERY_ALL, "-qa"},
      {"RPM_OPT_QUERY", RPM_OPT_QUERY, "-q"},
      {"RPM_QUERY_ALL_GREP", RPM_QUERY_ALL_GREP, "-qa | grep"},
      {"GREP_SIGNATURE_FILTER", GREP_SIGNATURE_FILTER, "| grep -i signature"},
      {"GPG_IMPORTED_KEYS_FILE", GPG_IMPORTED_KEYS_FILE, ".GPGimportkeys"},
      {"GPG_PUBKEY_PACKAGE", GPG_PUBKEY_PACKAGE, "gpg-pubkey"},
      // One backslash each before the dot and the two classes.
      {"RPM_CHECKSIG_OK_PATTERN", RPM_CHECKSIG_OK_PATTERN, "^(.*\\.rpm):((?!NOT OK)[\\s\\S])*OK$"},
  };
  checkTable("packagetoolconstants.h", table, 20);
}

TEST(ToolConstants, ShellAndDetachedVerifyPairs) {
  const std::vector<Text> table = {
      {"SHELL_NULL_DEVICE", SHELL_NULL_DEVICE, "/dev/null"},
      {"SHELL_STDERR_TO_STDOUT", SHELL_STDERR_TO_STDOUT, "2>&1"},
      {"PRODUCT_NAME_LOWER", PRODUCT_NAME_LOWER, "quill"},
      {"VERIFY_SWITCH", VERIFY_SWITCH, "-verify"},
  };
  checkTable("shellconstants.h", table, 4);
}

TEST(ToolConstants, ChecksigPattern) {
  struct Case {
    const char* name;
    const char* output;  // as rpm prints it, before white space is simplified
    bool passes;
  };
  const Case cases[] = {
      {"digests and signatures OK", "/stage/a-1.0.rpm: digests signatures OK\n", true},
      {"runs of white space", "  /stage/a.rpm:\tdigests \n signatures   OK  ", true},
      {"NOT OK before a final OK", "a.rpm: digests SIGNATURES NOT OK (MISSING KEYS: x) md5 OK", false},
      {"NOT OK at the end", "a.rpm: digests signatures NOT OK", false},
      {"does not end in OK", "a.rpm: digests OK signatures BAD", false},
      {"no rpm file named", "a.tar: digests signatures OK", false},
      {"no colon", "a.rpm digests signatures OK", false},
      {"lower-case ok", "a.rpm: digests signatures ok", false},
  };
  const QRegularExpression pattern(RPM_CHECKSIG_OK_PATTERN);
  ASSERT_TRUE(pattern.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pattern.match(QString::fromUtf8(c.output).simplified()).hasMatch(), c.passes);
  }
}

TEST(ToolConstants, NamesJoinedWithoutSeparators) {
  EXPECT_EQ((ORRERY_WORD + QStringLiteral("8.2.0") + SHA512_LIST_SUFFIX).toStdString(), "orrery8.2.0.sha512");
  EXPECT_EQ((SHEAF_WORD + QStringLiteral("UnsignedComponents") + SHA512_LIST_SUFFIX).toStdString(),
            "sheafUnsignedComponents.sha512");
  EXPECT_EQ((QStringLiteral("/opt/quill/") + GPG_IMPORTED_KEYS_FILE).toStdString(),
            "/opt/quill/.GPGimportkeys");
}

}  // namespace
