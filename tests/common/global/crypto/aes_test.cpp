// AES framing and its hand-over compatibility with the openssl command line, the
// hex and base64 codecs and the in-memory scramble.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <string>

#include "cryptohost.h"
#include "global.h"
#include "logfiles.h"
#include "testhostroot.h"

namespace {

// Checks the encryption, codec and scramble functions of CGlobal against fixed tables and against
// the openssl program as an independent second implementation. Cipher text made by one side is
// opened by the other, which pins the exact padding layout and not just a round trip. The Aes
// fixture holds one host root for the whole suite: input and output files of openssl pass through
// its /tmp, and log messages are looked up in it. The hex, base64 and scramble tests need none of
// that and are plain tests.
class Aes : public ::testing::Test {
 protected:
  // Runs once for the suite, in a fixed order: the root must exist before libcrypto is linked into
  // it, and the link must be there before loadOpenSSL looks for the library.
  static void SetUpTestSuite() {
    root_ = new quilltest::TestHostRoot();
    quilltest::ProvideCryptoHost(*root_);
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
  }
  static void TearDownTestSuite() {
    // The logger goes first, while the root that holds the log still exists.
    CGlobal::releaseGlobalLogger();
    delete root_;
    root_ = nullptr;
  }

  // A file that cannot be opened reads as empty, so a failed openssl run shows up as a mismatch in
  // the caller's comparison.
  static QByteArray file(const std::string& name) {
    QFile f(QString::fromStdString(root_->path("/tmp/" + name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void writeFile(const std::string& name, const QByteArray& bytes) {
    root_->writeFile("/tmp/" + name, bytes.toStdString());
  }
  // openssl enc over a file of the root's /tmp, raw CBC with a zero IV.
  static QByteArray opensslEnc(bool decrypt, int bits, const QByteArray& keyHex, const QByteArray& input) {
    writeFile("in.bin", input);
    const std::string cipher = "-aes-" + std::to_string(bits) + "-cbc";
    // The IV is given as 32 hex zeros, which are 16 bytes. With -nopad openssl neither adds nor
    // strips padding: decrypting shows the pad bytes as they were written, and encrypting needs
    // input whose length is a multiple of 16. Both files have fixed names, so each call overwrites
    // those of the one before.
    const int rc =
        quilltest::RunProgram("openssl", {"enc", decrypt ? "-d" : "-e", cipher, "-K", keyHex.toStdString(),
                                          "-iv", std::string(32, '0'), "-nopad", "-in",
                                          root_->path("/tmp/in.bin"), "-out", root_->path("/tmp/out.bin")});
    EXPECT_EQ(rc, 0);
    return file("out.bin");
  }
  static bool logged(const std::string& text) { return quilltest::LogHas(*root_, text); }

  static quilltest::TestHostRoot* root_;
};
quilltest::TestHostRoot* Aes::root_ = nullptr;

// Keys are held as hex digits, the form that both the CGlobal calls and the -K option take: 32
// digits for 128 bits, 64 for 256 bits.
const QByteArray kKey128 = "00112233445566778899aabbccddeeff";
const QByteArray kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

TEST_F(Aes, Aes128FramingDecryptsWithTheOpensslCommandLine) {
  struct Case {
    const char* name;
    QByteArray data;
    int cipherLength;
    int pad;
  };
  // The cipher length is 16 for the leading block plus the data rounded up to a multiple of 16.
  // For 17 bytes that is 16 + 17 + 15 = 48.
  const Case cases[] = {
      {"empty: the leading block alone", QByteArray(""), 16, 0},
      {"5 bytes", QByteArray("hello"), 32, 11},
      {"15 bytes", QByteArray(15, 'x'), 32, 1},
      {"16 bytes: zero leading block, no trailing pad", QByteArray(16, 'y'), 32, 0},
      {"17 bytes", QByteArray(17, 'z'), 48, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray cipher;
    ASSERT_TRUE(CGlobal::aes128EncryptBuffer(c.data, kKey128, cipher));
    EXPECT_EQ(cipher.size(), c.cipherLength);
    // The leading block repeats the pad count 16 times, and the same value fills the tail. "hello"
    // becomes 16 bytes of 11, the 5 letters, then 11 bytes of 11, together 32. A count of zero
    // gives a block of zeros and no tail, so aligned data needs no extra block at the end.
    const QByteArray framed =
        QByteArray(16, static_cast<char>(c.pad)) + c.data + QByteArray(c.pad, static_cast<char>(c.pad));
    EXPECT_EQ(opensslEnc(true, 128, kKey128, cipher), framed);
    QByteArray back;
    ASSERT_TRUE(CGlobal::aes128DecryptBuffer(cipher, kKey128, back));
    EXPECT_EQ(back, c.data);
  }
}

TEST_F(Aes, Aes128HandOverTextIsHexOfTheLatin1Framing) {
  const QString text = QStringLiteral("SILENT=YES\nMIRA_PASSWORD=p\u00e4ss \u4e2d");
  QString hex = QStringLiteral("unchanged");
  ASSERT_EQ(CGlobal::encryptAes128(text, hex, QString::fromLatin1(kKey128)), 0);
  EXPECT_EQ(hex, hex.toLower());
  const QByteArray latin1 = text.toLatin1();  // the CJK character becomes "?"
  // The outer remainder turns 16 into 0 for aligned text. Here the text has 31 Latin-1 bytes, so
  // the pad is 1 and the frame is 16 + 31 + 1 = 48 bytes.
  const int pad = (16 - latin1.size() % 16) % 16;
  const QByteArray framed =
      QByteArray(16, static_cast<char>(pad)) + latin1 + QByteArray(pad, static_cast<char>(pad));
  EXPECT_EQ(opensslEnc(true, 128, kKey128, QByteArray::fromHex(hex.toLatin1())), framed);
  EXPECT_TRUE(logged("Data encryption success return buffer size is " + std::to_string(framed.size())));

  QString untouched = QStringLiteral("unchanged");
  // An empty key is refused with 1, and the output text keeps its old value.
  EXPECT_EQ(CGlobal::encryptAes128(text, untouched, QString()), 1);
  EXPECT_EQ(untouched, QStringLiteral("unchanged"));
}

TEST_F(Aes, Aes256FramingAgainstTheOpensslCommandLine) {
  struct Case {
    const char* name;
    QByteArray data;
    int cipherLength;
  };
  const Case cases[] = {
      {"1 byte", QByteArray("a"), 32},
      {"31 bytes", QByteArray(31, 'b'), 32},
      {"32 bytes: no padding", QByteArray(32, 'c'), 32},
      {"33 bytes: 31 pad bytes of 31", QByteArray(33, 'd'), 64},
      {"64 bytes", QByteArray(64, 'e'), 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray cipher;
    ASSERT_TRUE(CGlobal::aes256EncryptBuffer(c.data, kKey256, cipher));
    EXPECT_EQ(cipher.size(), c.cipherLength);
    // At this key size there is no leading block, and data is filled up to a multiple of 32, not
    // of the 16-byte cipher block. One byte gets 31 pad bytes of value 31; 32 bytes get none.
    const int pad = c.cipherLength - c.data.size();
    EXPECT_EQ(opensslEnc(true, 256, kKey256, cipher), c.data + QByteArray(pad, static_cast<char>(pad)));
    // Written by the command line, read by us.
    QByteArray back;
    ASSERT_TRUE(CGlobal::aes256DecryptBuffer(
        opensslEnc(false, 256, kKey256, c.data + QByteArray(pad, static_cast<char>(pad))), kKey256, back));
    EXPECT_EQ(back, c.data);
  }
  QByteArray none;
  // Empty data is refused here, whereas the 128-bit call turns it into a single block.
  EXPECT_FALSE(CGlobal::aes256EncryptBuffer(QByteArray(), kKey256, none));
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(CGlobal::aes256EncryptBuffer(QByteArray("x"), QByteArray(), none));
  // 40 digits are only 20 bytes, too short for a 256-bit key.
  EXPECT_FALSE(CGlobal::aes256EncryptBuffer(QByteArray("x"), kKey256.left(40), none));
}

TEST_F(Aes, StoredThirtyTwoByteKeysKeepEveryByte) {
  // A 32-byte plaintext is stored unpadded; whatever its last byte, it reads back
  // whole when the caller names its length.
  for (int last = 0; last < 256; ++last) {
    SCOPED_TRACE(last);
    QByteArray key = QByteArray::fromHex("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a");
    // The 31 fixed bytes plus this one make 32, so the plaintext is stored without padding and its
    // last byte can take any value.
    key.append(static_cast<char>(last));
    ASSERT_EQ(key.size(), 32);
    QString cipherHex;
    // With the last argument true the text is read as hex digits: 64 digits are 32 bytes, which
    // encrypt to 32 bytes and give 64 digits again.
    ASSERT_TRUE(CGlobal::encryptToHex(QString::fromLatin1(key.toHex()), QString::fromLatin1(kKey256),
                                      cipherHex, true));
    EXPECT_EQ(cipherHex.size(), 64);
    QString backHex;
    // The 32 settles an ambiguity. A key ending in 0x01 looks just like 31 bytes of data with one
    // pad byte, and without the length that byte could be cut off.
    ASSERT_TRUE(CGlobal::decryptFromHex(cipherHex, QString::fromLatin1(kKey256), backHex, true, 32));
    EXPECT_EQ(backHex.toLatin1(), key.toHex());
  }
}

TEST_F(Aes, UnpaddedDataIsCutOnlyWhenEveryPadByteHoldsTheCount) {
  struct Case {
    const char* name;
    QByteArray plain;  // what lies inside the cipher text
    QByteArray read;
  };
  // The last byte is taken as a count, and the cut is made only if that many bytes at the end all
  // hold it. In the first row 27 bytes of 27 fit. In the second the last byte says 5, but the four
  // before it are "k". In the third "p" is 112, more than the 32 bytes present.
  const Case cases[] = {
      {"text written before: 5 bytes and 27 pad bytes", QByteArray("hello") + QByteArray(27, 27),
       QByteArray("hello")},
      {"aligned data ending in 0x05 that is not padding", QByteArray(31, 'k') + QByteArray(1, 5),
       QByteArray(31, 'k') + QByteArray(1, 5)},
      {"aligned printable text", QByteArray(32, 'p'), QByteArray(32, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray back;
    // openssl adds no padding of its own, so the plain bytes in the table are exactly what the
    // decryption finds.
    ASSERT_TRUE(CGlobal::aes256DecryptBuffer(opensslEnc(false, 256, kKey256, c.plain), kKey256, back));
    EXPECT_EQ(back, c.read);
  }
}

TEST_F(Aes, TextWrappers) {
  const QString key = QString::fromLatin1(kKey256);
  QString cipher;
  // With false the text itself is encrypted: 10 characters are filled up to 32 bytes, hence 64 hex
  // digits.
  ASSERT_TRUE(CGlobal::encryptToHex(QStringLiteral("0123456789"), key, cipher, false));
  EXPECT_EQ(cipher.size(), 64);
  QString plain;
  ASSERT_TRUE(CGlobal::decryptFromHex(cipher, key, plain, false));
  EXPECT_EQ(plain, QStringLiteral("0123456789"));

  const QString utf8 = QStringLiteral("gr\u00fc\u00dfe \u00e9t\u00e9");
  ASSERT_TRUE(CGlobal::encryptToHex(utf8, key, cipher, false));
  ASSERT_TRUE(CGlobal::decryptFromHex(cipher, key, plain, false));
  EXPECT_EQ(plain, utf8);

  QString untouched = QStringLiteral("unchanged");
  // 48 digits are 24 bytes, which is not a whole number of 16-byte blocks, so decryption fails
  // after the hex decoding has worked.
  EXPECT_FALSE(CGlobal::decryptFromHex(QString(48, QLatin1Char('a')), key, untouched, false));
  EXPECT_EQ(untouched, QStringLiteral("unchanged"));
  EXPECT_TRUE(logged("Decryption failed."));
  EXPECT_FALSE(CGlobal::decryptFromHex(QString(), key, untouched, false));
  EXPECT_TRUE(logged("Failure while hex decoding the data"));
  EXPECT_FALSE(CGlobal::encryptToHex(QStringLiteral("x"), QString(), untouched, false));
  EXPECT_TRUE(logged("Encryption failed"));
  EXPECT_EQ(untouched, QStringLiteral("unchanged"));
}

TEST(CGlobalHex, Cases) {
  struct Case {
    const char* name;
    QByteArray digits;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"a non-digit reads 0", "0G", QByteArray(1, '\0')},
      {"a trailing odd digit is ignored", "abc", QByteArray(1, '\xab')},
      {"upper and lower case", "ABcdEf", QByteArray("\xab\xcd\xef")},
      {"empty", "", QByteArray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CGlobal::hexDecode(c.digits), c.bytes);
  }
  // The length is passed because the first byte is zero and would otherwise end the literal at
  // once.
  EXPECT_EQ(CGlobal::hexEncode(QByteArray("\x00\x7f\xab\xff", 4)), QByteArray("007fabff"));
}

TEST(CGlobalBase64, Decode) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::string bytes;
  };
  const Case cases[] = {
      {"three bytes", "YWJj", 0, "abc"},
      {"one pad", "YWI=", 0, "ab"},
      {"two pads", "YQ==", 0, "a"},
      {"line feed inside", "YW\nJj", 0, "abc"},
      {"CR LF inside", "YW\r\nJj", 0, "abc"},
      {"blanks before the line end", "YWJj  \r\nYWJj", 0, "abcabc"},
      {"blanks at the end", "YWJj  ", 0, "abc"},
      {"empty", "", 0, ""},
      {"blank inside", "YW Jj", -1, ""},
      {"lone CR", "YW\rJj", -1, ""},
      {"three pads", "YW===", -1, ""},
      {"data after a pad", "YW=J", -1, ""},
      {"outside the alphabet", "YW*j", -1, ""},
      {"above 127", "YW\xc3\xa9", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[64] = {};
    // No row can yield 999, so finding it afterwards shows that malformed text leaves the length
    // alone.
    size_t length = 999;
    EXPECT_EQ(CGlobal::base64Decode(out, sizeof out, length, c.text.data(), c.text.size()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes);
      EXPECT_EQ(CGlobal::base64DecodeAlloc(c.text.data(), c.text.size()).toStdString(), c.bytes);
    } else {
      EXPECT_EQ(length, 999u);
      // A failure gives a null array.
      EXPECT_TRUE(CGlobal::base64DecodeAlloc(c.text.data(), c.text.size()).isNull());
    }
  }
  size_t needed = 0;
  // A buffer that is too small also returns -1, but then the length reports the room needed: the 8
  // characters hold "abcd", so 4. Malformed text leaves it unset, as the rows above show.
  EXPECT_EQ(CGlobal::base64Decode(nullptr, 0, needed, "YWJjZA==", 8), -1);
  EXPECT_EQ(needed, 4u);
}

TEST(CGlobalBase64, Encode) {
  struct Case {
    std::string data;
    std::string text;
  };
  const Case cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"abcd", "YWJjZA=="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const auto* data = reinterpret_cast<const unsigned char*>(c.data.data());
    size_t needed = 0;
    EXPECT_EQ(CGlobal::base64Encode(nullptr, 0, needed, data, c.data.size()), -1);
    // The size asked for includes the closing zero, while the length reported on success leaves it
    // out. "abc" needs 5 and reports 4.
    EXPECT_EQ(needed, c.text.size() + 1);
    std::string out(needed, '\x55');
    size_t length = 0;
    // One byte short is refused, even though the text without its zero would fit.
    EXPECT_EQ(CGlobal::base64Encode(&out[0], needed - 1, length, data, c.data.size()), -1);
    ASSERT_EQ(CGlobal::base64Encode(&out[0], needed, length, data, c.data.size()), 0);
    EXPECT_EQ(length, c.text.size());
    // The buffer was filled with 0x55, so the zero at its end must have been written by the call.
    EXPECT_EQ(out, c.text + '\0');
    EXPECT_EQ(CGlobal::base64EncodeAlloc(data, c.data.size(), "Basic ").toStdString(), "Basic " + c.text);
  }
  EXPECT_TRUE(CGlobal::base64EncodeAlloc(reinterpret_cast<const unsigned char*>(""), 0).isNull());
}

TEST(CGlobalScramble, RoundTripsAndRefusesDamage) {
  EXPECT_TRUE(CGlobal::scrambleText("").isNull());
  EXPECT_TRUE(CGlobal::scrambleText(nullptr).isNull());
  const QByteArray a = CGlobal::scrambleText("controller-password");
  const QByteArray b = CGlobal::scrambleText("controller-password");
  // Equal texts scramble differently, so callers cannot compare scrambled values to find out
  // whether the texts match.
  EXPECT_NE(a, b);
  // The text has 19 bytes and the scrambled block carries 8 more.
  EXPECT_EQ(CGlobal::base64DecodeAlloc(a.constData(), a.size()).size(), 19 + 8);
  EXPECT_EQ(CGlobal::unscrambleText(a.constData()), QByteArray("controller-password"));
  EXPECT_EQ(CGlobal::unscrambleText(b.constData()), QByteArray("controller-password"));

  QByteArray block = CGlobal::base64DecodeAlloc(a.constData(), a.size());
  // Index 19 is the first byte after the 19 text bytes. Flipping one bit there leaves the text
  // part as it was, yet the whole value must be refused.
  block[19] = static_cast<char>(block[19] ^ 0x01);  // a checksum byte
  const QByteArray damaged =
      CGlobal::base64EncodeAlloc(reinterpret_cast<const unsigned char*>(block.constData()), block.size());
  EXPECT_TRUE(CGlobal::unscrambleText(damaged.constData()).isNull());
  EXPECT_TRUE(CGlobal::unscrambleText("YWJj").isNull());  // fewer than 8 bytes
  EXPECT_TRUE(CGlobal::unscrambleText("not base64!").isNull());
  EXPECT_TRUE(CGlobal::unscrambleText(nullptr).isNull());
  EXPECT_NE(CGlobal::randomNonZeroByte() & 0xFF, 0);
}

}  // namespace
