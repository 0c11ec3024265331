// Signature files: RSA/SHA-512 over the marker, the image and the verified file,
// with keys and signatures made by the openssl command line.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

#include "cryptohost.h"
#include "global.h"
#include "logfiles.h"
#include "testhostroot.h"

namespace {

const QByteArray kMarker("TARNIMAGE\0", 10);

class Signature : public ::testing::Test {
 protected:
  void SetUp() override {
    quilltest::ProvideCryptoHost(root_);
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
    ASSERT_EQ(quilltest::RunProgram("openssl", {"genrsa", "-out", p("key.pem"), "2048"}), 0);
    ASSERT_EQ(
        quilltest::RunProgram("openssl", {"rsa", "-in", p("key.pem"), "-pubout", "-out", p("spki.pem")}), 0);
    ASSERT_EQ(quilltest::RunProgram(
                  "openssl", {"rsa", "-in", p("key.pem"), "-RSAPublicKey_out", "-out", p("pkcs1.pem")}),
              0);
  }
  void TearDown() override { CGlobal::releaseGlobalLogger(); }

  std::string p(const std::string& name) const { return root_.path("/tmp/" + name); }
  QString q(const std::string& name) const { return QString::fromStdString(p(name)); }
  void write(const std::string& name, const QByteArray& bytes) const {
    root_.writeFile("/tmp/" + name, bytes.toStdString());
  }
  bool logged(const std::string& text) const { return quilltest::LogHas(root_, text); }

  // Signs message with the test key; the signature as base64 on one line.
  QByteArray sign(const QByteArray& message) const {
    write("message.bin", message);
    EXPECT_EQ(quilltest::RunProgram("openssl", {"dgst", "-sha512", "-sign", p("key.pem"), "-out",
                                                p("sig.bin"), p("message.bin")}),
              0);
    QFile sig(q("sig.bin"));
    EXPECT_TRUE(sig.open(QIODevice::ReadOnly));
    return sig.readAll().toBase64();
  }

  // Writes "file.bin" and "file.sig"; the marker starts at markerAt (padded header).
  void makeSigned(const QByteArray& file, const QByteArray& image, int markerAt, bool withMarker = true,
                  const QByteArray& signedMessage = QByteArray()) const {
    const QByteArray message = signedMessage.isNull() ? kMarker + image + file : signedMessage;
    QByteArray header = "Version: 1\nSignature: " + sign(message) + "\nFingerprint Length: 64\nFiller: ";
    EXPECT_LE(header.size() + 1, markerAt);
    header.append(QByteArray(markerAt - header.size() - 1, 'f'));
    header.append('\n');
    write("file.bin", file);
    write("file.sig", withMarker ? header + kMarker + image : header);
  }

  bool verify(bool spki = true) const {
    return CGlobal::verifyHasSignature(q("file.bin"), q("file.sig"), q(spki ? "spki.pem" : "pkcs1.pem"),
                                       spki);
  }

  quilltest::TestHostRoot root_;
};

TEST_F(Signature, VerifiesWhereverTheMarkerFalls) {
  struct Case {
    const char* name;
    int markerAt;
    bool spki;
  };
  const Case cases[] = {
      {"short header, SubjectPublicKeyInfo key", 600, true},
      {"short header, PKCS #1 key", 600, false},
      {"marker straddles byte 1,000", 995, true},
      {"marker straddles the first read piece", 16380, true},
      {"marker starts a read piece", 16384, true},
  };
  const QByteArray image = QByteArray("orrery hash list\n") + QByteArray(3000, 'h');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSigned(QByteArray(70000, 'F'), image, c.markerAt);
    EXPECT_TRUE(verify(c.spki));
  }
}

TEST_F(Signature, RefusesWhatTheSignatureDoesNotCover) {
  const QByteArray file(50000, 'F');
  const QByteArray image(2000, 'I');
  struct Case {
    const char* name;
    int flipInFile;  // -1: none
    int flipInSig;   // offset in the signature file, -1: none
    bool otherForm;
    const char* message;
  };
  const Case cases[] = {
      {"one changed byte in the verified file", 49999, -1, false, "EVP_DigestVerifyFinal failure"},
      {"one changed byte in the image", -1, 600 + 10 + 1999, false, "EVP_DigestVerifyFinal failure"},
      {"one changed byte in the marker", -1, 600 + 3, false, "EVP_DigestVerifyFinal failure"},
      {"the key in the other PEM form", -1, -1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSigned(file, image, 600);
    if (c.flipInFile >= 0) {
      QByteArray changed = file;
      changed[c.flipInFile] = 'G';
      write("file.bin", changed);
    }
    if (c.flipInSig >= 0) {
      QFile sig(q("file.sig"));
      ASSERT_TRUE(sig.open(QIODevice::ReadOnly));
      QByteArray bytes = sig.readAll();
      sig.close();
      bytes[c.flipInSig] = static_cast<char>(bytes[c.flipInSig] ^ 0x20);
      write("file.sig", bytes);
    }
    EXPECT_FALSE(CGlobal::verifyHasSignature(q("file.bin"), q("file.sig"),
                                             q(c.otherForm ? "pkcs1.pem" : "spki.pem"), true));
    if (*c.message != '\0') {
      EXPECT_TRUE(logged(c.message));
    }
  }
}

TEST_F(Signature, ChangeBeyondThirtyTwoMebibytesIsRefused) {
  QByteArray file(40 * 1024 * 1024, 'A');
  const QByteArray image("list");
  makeSigned(file, image, 600);
  EXPECT_TRUE(verify());
  file[39 * 1024 * 1024] = 'B';
  write("file.bin", file);
  EXPECT_FALSE(verify());
}

TEST_F(Signature, WithoutMarkerOnlyTheFileIsHashed) {
  const QByteArray file(1234, 'x');
  makeSigned(file, QByteArray(), 600, false, file);
  EXPECT_TRUE(verify());
  makeSigned(file, QByteArray(), 600, false);  // signed over marker + file
  EXPECT_FALSE(verify());
}

TEST_F(Signature, MissingInputs) {
  makeSigned(QByteArray(100, 'x'), QByteArray("i"), 600);
  struct Case {
    const char* name;
    std::string file;
    std::string sig;
    std::string key;
    std::string message;
  };
  const Case cases[] = {
      {"key file", "file.bin", "file.sig", "none.pem", "Unable to find MIRA.rsa public key file"},
      {"signature file", "file.bin", "none.sig", "spki.pem",
       "Error opening the hash signature file at " + p("none.sig")},
      {"verified file", "none.bin", "file.sig", "spki.pem", "Error in opening " + p("none.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CGlobal::verifyHasSignature(q(c.file), q(c.sig), q(c.key), true));
    EXPECT_TRUE(logged(c.message));
  }
  EXPECT_TRUE(logged("Inside verifyHasSignature: filetobeverified=[" + p("file.bin") + "], compSigpath=[" +
                     p("file.sig") + "]"));
}

TEST_F(Signature, LibraryWithoutDigestVerifyInitUsesTheLegacyCalls) {
  makeSigned(QByteArray(20000, 'L'), QByteArray("legacy"), 995);
  quilltest::TestHostRoot legacy;  // its own root: only the older library is there
  legacy.writeFile("/lib64/libcrypto.so.0.9.3", "");
  const std::string probe = std::string(QUILL_CRYPTOTEST_BINARY_DIR) + "/libcryptoprobe";
  std::string output;
  ASSERT_EQ(
      quilltest::RunProgram(probe, {"verify", p("file.bin"), p("file.sig"), p("spki.pem"), "1"}, &output), 0);
  EXPECT_NE(output.find("load=0\nverify=1\n"), std::string::npos) << output;
  write("file.bin", QByteArray(20000, 'M'));
  ASSERT_EQ(
      quilltest::RunProgram(probe, {"verify", p("file.bin"), p("file.sig"), p("spki.pem"), "1"}, &output), 0);
  EXPECT_NE(output.find("load=0\nverify=0\n"), std::string::npos) << output;
  EXPECT_TRUE(quilltest::LogHas(legacy, "EVP_VerifyFinal failure"));
}

// Bytes already read are proven as the file holding them would be.
TEST_F(Signature, BytesAlreadyReadAreVerifiedLikeTheirFile) {
  const QByteArray file(30000, 'B');
  makeSigned(file, QByteArray("image"), 600);
  QByteArray changed = file;
  changed[29999] = 'C';
  struct Case {
    const char* name;
    QByteArray bytes;
    bool proven;
  };
  const Case cases[] = {
      {"the signed bytes", file, true},
      {"one byte changed", changed, false},
      {"one byte short", file.left(29999), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CGlobal::verifyHasSignatureOver(c.bytes, q("file.sig"), q("spki.pem"), true), c.proven);
  }
}

// A file's SHA-512 as sha512sum gives it, across the read pieces; empty when unreadable.
TEST_F(Signature, FileDigestIsSha512sums) {
  for (const int size : {0, 16383, 16384, 40001}) {
    SCOPED_TRACE(size);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    write("digest.bin", bytes);
    std::string output;
    ASSERT_EQ(quilltest::RunProgram("sha512sum", {p("digest.bin")}, &output), 0);
    EXPECT_EQ(CGlobal::sha512OfFile(q("digest.bin")).toStdString(), output.substr(0, 128));
  }
  EXPECT_TRUE(CGlobal::sha512OfFile(q("none.bin")).isEmpty());
}

}  // namespace
