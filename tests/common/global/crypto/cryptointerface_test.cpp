// The crypto interface: key generation, the encrypted export of the session key and
// its import, data encryption at both key sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <string>

#include "cryptohost.h"
#include "cryptointerfacelinux.h"
#include "global.h"
#include "logfiles.h"
#include "testhostroot.h"

namespace {

// Drives CCryptoInterfaceLinux through the life of its two keys: generate or import them, export
// them plain or with the session key encrypted under the pass phrase, then encrypt and decrypt
// data with the session key. Most tests pair a writer with a separate reader, or check the result
// with CGlobal directly, so that nothing held in one object can hide an error. The fixture builds
// a new root and logger for each test, and messages are looked up in that root.
class CryptoInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library link has to be in the root before loadOpenSSL runs.
    quilltest::ProvideCryptoHost(root_);
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
  }
  void TearDown() override { CGlobal::releaseGlobalLogger(); }
  bool logged(const std::string& text) const { return quilltest::LogHas(root_, text); }

  quilltest::TestHostRoot root_;
};

// The pattern alone would accept an empty string, so the length is checked as well.
bool IsLowerHex(const QString& text, int digits) {
  return text.size() == digits && QRegularExpression(QStringLiteral("^[0-9a-f]*$")).match(text).hasMatch();
}

TEST_F(CryptoInterface, GeneratedKeysAreLowerCaseHexOfTheKeySize) {
  struct Case {
    int keySize;
    int digits;
  };
  // Two hex digits for each key byte: 32 bytes give 64 digits, 16 give 32.
  for (const Case c : {Case{32, 64}, Case{16, 32}}) {
    SCOPED_TRACE(c.keySize);
    CCryptoInterfaceLinux crypto(c.keySize);
    QString passPhrase;
    QString sessionKey;
    ASSERT_EQ(crypto.generateKey(CCryptoInterface::kPassPhrase), 0);
    ASSERT_EQ(crypto.generateKey(CCryptoInterface::kSessionKey), 0);
    EXPECT_EQ(crypto.exportKey(CCryptoInterface::kPassPhrase, passPhrase, true), 0);
    EXPECT_EQ(crypto.exportKey(CCryptoInterface::kSessionKey, sessionKey, false), 0);
    EXPECT_TRUE(IsLowerHex(passPhrase, c.digits)) << passPhrase.toStdString();
    EXPECT_TRUE(IsLowerHex(sessionKey, c.digits)) << sessionKey.toStdString();
    // Both keys come from separate draws; equal values would mean that one had been copied or the
    // source repeats itself.
    EXPECT_NE(passPhrase, sessionKey);
  }
}

TEST_F(CryptoInterface, UnknownTypesAndSizesAreRefused) {
  CCryptoInterfaceLinux crypto;
  QString out = QStringLiteral("unchanged");
  EXPECT_EQ(crypto.generateKey(2), 1);
  EXPECT_TRUE(logged("Key generation of an unknown type [2] is requested"));
  EXPECT_TRUE(logged("Failed to generate key"));
  EXPECT_EQ(crypto.exportKey(3, out, false), 1);
  EXPECT_TRUE(logged("Export operation of an unknown type [3] is requested"));
  EXPECT_EQ(crypto.importKey(-1, QStringLiteral("00"), false), 1);
  EXPECT_TRUE(logged("Import operation of an unknown type [-1] is requested"));
  EXPECT_EQ(out, QStringLiteral("unchanged"));

  // A key of 24 bytes can be generated, because the size is only judged when data is encrypted. A
  // caller therefore learns of a wrong size from encryptData and not from the constructor or
  // generateKey.
  CCryptoInterfaceLinux odd(24);
  ASSERT_EQ(odd.generateKey(CCryptoInterface::kSessionKey), 0);
  EXPECT_EQ(odd.encryptData(QStringLiteral("text"), out), 1);
  EXPECT_TRUE(logged("Key Size [24] is not supported"));
  EXPECT_EQ(out, QStringLiteral("unchanged"));
  EXPECT_EQ(odd.reserved(), 0);
}

// The random device is the system's: whatever the host root holds at dev/urandom (no
// file, as in the demo's root, or an empty one) takes no part in a key.
TEST_F(CryptoInterface, KeysComeFromTheSystemsRandomDeviceNotTheHostRoot) {
  struct Case {
    const char* name;
    bool file;  // an empty file at the root's dev/urandom; else none
  };
  // The order matters: the root is shared by both rows, and the file written for the second stays
  // there.
  for (const Case c : {Case{"no dev/ in the root", false}, Case{"an empty file there", true}}) {
    SCOPED_TRACE(c.name);
    if (c.file) root_.writeFile("/dev/urandom", "");
    CCryptoInterfaceLinux crypto;
    // A short key goes in first. If generateKey reported success without storing anything, the
    // export would give 2 digits instead of 64.
    ASSERT_EQ(crypto.importKey(CCryptoInterface::kSessionKey, QStringLiteral("ab"), false), 0);
    EXPECT_EQ(crypto.generateKey(CCryptoInterface::kSessionKey), 0);
    QString key;
    crypto.exportKey(CCryptoInterface::kSessionKey, key, false);
    EXPECT_TRUE(IsLowerHex(key, 64)) << key.toStdString();
  }
  EXPECT_FALSE(logged("/dev/urandom"));
}

TEST_F(CryptoInterface, EncryptedSessionKeyExportAndImport) {
  CCryptoInterfaceLinux writer;
  ASSERT_EQ(writer.generateKey(CCryptoInterface::kPassPhrase), 0);
  ASSERT_EQ(writer.generateKey(CCryptoInterface::kSessionKey), 0);
  QString keyFileText;
  QString passPhrase;
  QString sessionKey;
  // For the session key, true means encrypted under the pass phrase, so a pass phrase must be set
  // by then. The 32 key bytes are encrypted without padding, which is why the result has 64
  // digits, like the plain key.
  ASSERT_EQ(writer.exportKey(CCryptoInterface::kSessionKey, keyFileText, true), 0);
  writer.exportKey(CCryptoInterface::kPassPhrase, passPhrase, false);
  writer.exportKey(CCryptoInterface::kSessionKey, sessionKey, false);
  EXPECT_TRUE(IsLowerHex(keyFileText, 64));
  QString detail;
  // The blanks at both ends show that the text is not trimmed on its way through encryption and
  // back.
  ASSERT_EQ(writer.encryptData(QStringLiteral("  pass word  "), detail), 0);

  CCryptoInterfaceLinux reader;
  // The pass phrase must be imported before the session key, since it is what decrypts the
  // key-file text on the next line.
  ASSERT_EQ(reader.importKey(CCryptoInterface::kPassPhrase, passPhrase, false), 0);
  ASSERT_EQ(reader.importKey(CCryptoInterface::kSessionKey, keyFileText, true), 0);
  QString imported;
  reader.exportKey(CCryptoInterface::kSessionKey, imported, false);
  EXPECT_EQ(imported, sessionKey);
  QString plain;
  ASSERT_EQ(reader.decryptData(detail, plain), 0);
  EXPECT_EQ(plain, QStringLiteral("  pass word  "));

  // 48 digits are 24 bytes, not a whole number of cipher blocks, so the import fails. The key
  // imported earlier must survive that, as the export below confirms.
  EXPECT_EQ(reader.importKey(CCryptoInterface::kSessionKey, QString(48, QLatin1Char('a')), true), 1);
  EXPECT_TRUE(logged("Failed to decrypt the session key"));
  reader.exportKey(CCryptoInterface::kSessionKey, imported, false);
  EXPECT_EQ(imported, sessionKey);
}

TEST_F(CryptoInterface, SessionKeysEndingInLowBytesSurviveTheKeyFile) {
  const QString passPhrase =
      QStringLiteral("1f2e3d4c5b6a79880f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978");
  // These are the last bytes that could be mistaken for a pad count in a 32-byte block. A key
  // ending in 0x01 would lose that byte if the import stripped padding, and would come back with
  // 62 digits.
  for (int last = 1; last <= 31; ++last) {
    SCOPED_TRACE(last);
    // The fixed part has 62 digits and the number adds two, filled with a zero: 1 becomes "01" and
    // 31 becomes "1f".
    const QString sessionKey =
        QStringLiteral("c0ffee00112233445566778899aabbccddeeff0011223344556677889900aa%1")
            .arg(last, 2, 16, QLatin1Char('0'));
    CCryptoInterfaceLinux writer;
    writer.importKey(CCryptoInterface::kPassPhrase, passPhrase, false);
    writer.importKey(CCryptoInterface::kSessionKey, sessionKey, false);
    QString keyFileText;
    ASSERT_EQ(writer.exportKey(CCryptoInterface::kSessionKey, keyFileText, true), 0);
    CCryptoInterfaceLinux reader;
    reader.importKey(CCryptoInterface::kPassPhrase, passPhrase, false);
    ASSERT_EQ(reader.importKey(CCryptoInterface::kSessionKey, keyFileText, true), 0);
    QString imported;
    reader.exportKey(CCryptoInterface::kSessionKey, imported, false);
    EXPECT_EQ(imported, sessionKey);
  }
}

TEST_F(CryptoInterface, ToolHandOverUsesAes128WithThePlainKey) {
  CCryptoInterfaceLinux crypto(16);
  ASSERT_EQ(crypto.generateKey(CCryptoInterface::kSessionKey), 0);
  QString key;
  crypto.exportKey(CCryptoInterface::kSessionKey, key, false);
  QString cipher;
  ASSERT_EQ(crypto.encryptData(QStringLiteral("SOURCEPATH=/tmp\n"), cipher), 0);
  QByteArray plain;
  // The cipher is opened with the 128-bit call and the exported key digits, with no interface
  // object involved, so a receiver needs only the key and the hex text. The plain text is exactly
  // 16 bytes long, the case without trailing pad.
  ASSERT_TRUE(CGlobal::aes128DecryptBuffer(QByteArray::fromHex(cipher.toLatin1()), key.toLatin1(), plain));
  EXPECT_EQ(plain, QByteArray("SOURCEPATH=/tmp\n"));
  // Without a session key nothing is encrypted and the out text stays.
  CCryptoInterfaceLinux empty(16);
  QString out = QStringLiteral("unchanged");
  EXPECT_EQ(empty.encryptData(QStringLiteral("x"), out), 1);
  EXPECT_EQ(out, QStringLiteral("unchanged"));
}

TEST_F(CryptoInterface, TenThousandStoresReadBackInANewProcess) {
  const std::string tool = std::string(QUILL_CRYPTOTEST_BINARY_DIR) + "/cryptotool";
  const std::string records = root_.path("/opt/quill/vital/records.txt");
  std::string output;
  // Each RunProgram call is a process of its own, so the load can rely only on what the records
  // file holds. The second call replaces the output of the first.
  ASSERT_EQ(quilltest::RunProgram(tool, {"store", records, "10000"}, &output), 0) << output;
  EXPECT_NE(output.find("stored=10000"), std::string::npos) << output;
  ASSERT_EQ(quilltest::RunProgram(tool, {"load", records}, &output), 0) << output;
  EXPECT_NE(output.find("loaded=10000 failed=0"), std::string::npos) << output;
}

}  // namespace
