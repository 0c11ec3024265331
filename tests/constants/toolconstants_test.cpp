// The package-tool vocabulary and the two small pairs: every text
// to the letter, in the order the headers define them, and the pattern that decides
// whether a package's signature check passed.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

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
      {"CARRIED_NEW_TOOL_KEY", CARRIED_NEW_TOOL_KEY, "NEWMIRA5.pem"},
      {"CARRIED_OLD_TOOL_KEY", CARRIED_OLD_TOOL_KEY, "MIRA5.rsa"},
      {"CARRIED_TOOL_LIST_FORMAT", CARRIED_TOOL_LIST_FORMAT, "orrery%1.sha512"},
      {"CARRIED_UNSIGNED_COMPONENTS_LIST", CARRIED_UNSIGNED_COMPONENTS_LIST,
       "sheafUnsignedComponents.sha512"},
  };
  checkTable("packagetoolconstants.h", table, 24);
}

TEST(ToolConstants, MakerKeyNameForms) {
  // the three names rpm and the record use are all formed from the long id
  const MakerKey key{QStringLiteral("0123456789ABCDEF"), QStringLiteral("5f0e1d2c")};
  EXPECT_EQ(key.shortId(), QStringLiteral("89abcdef"));
  EXPECT_EQ(key.fileName(), QStringLiteral("89ABCDEF.pub"));
  EXPECT_EQ(key.keyName(), QStringLiteral("gpg-pubkey-89abcdef-5f0e1d2c"));
  // a test build knows four keys, in a fixed order, each of 16 hexadecimal digits
  ASSERT_EQ(MakerKeys().size(), 4);
  for (const MakerKey& k : MakerKeys()) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(k.longId).hasMatch())
        << k.longId.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(k.created).hasMatch());
  }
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
