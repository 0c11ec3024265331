// Certificates and keys: import forms, key kinds, self-signed and default detection,
// validation against the controller CA files, RSA encryption and signatures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/msgdigest.h"
#include "crypto/publickeycontext.h"
#include "cryptotestutil.h"
#include "support/status.h"
#include "testhostroot.h"
#include "testpki.h"

using namespace tarnsrv;
using namespace tarnsrv::crypto;
using quilltest::KeyType;
using quilltest::PkiFiles;
using quilltest::TestPki;

namespace {

// The issuer name that marks a factory default certificate. Only defaultca carries it as its own
// subject. The leaf issued below has the plain subject /CN=mira-default, so IsDefaultCertificate
// can recognise it by the issuer alone.
const char kDefaultIssuerSubject[] =
    "/C=US/O=Tarn Systems/OU=Mira Management Controller/CN=Mira Factory Default Certs - Do Not Trust";

// Certificates are slow to make: one set for the whole file.
struct Pki {
  // Members are initialised in the order they are declared, and each one uses those above it: pki
  // needs the directory from root, and MakeIssued needs a finished CA. Moving a line up past
  // something it uses would read an object that does not exist yet.
  quilltest::TestHostRoot root;
  TestPki pki{root.path("/tmp/pki")};
  PkiFiles ca = pki.MakeCa("ca", KeyType::Rsa2048, "/CN=Quill Test CA");
  PkiFiles rsaIssued = pki.MakeIssued("rsa", KeyType::Rsa2048, "/CN=mira-rsa", ca);
  PkiFiles ecIssued = pki.MakeIssued("ec", KeyType::EcP384, "/CN=mira-ec", ca);
  PkiFiles selfSigned = pki.MakeSelfSigned("self", KeyType::Rsa2048, "/CN=mira-self");
  PkiFiles defaultCa = pki.MakeCa("defaultca", KeyType::Rsa2048, kDefaultIssuerSubject);
  PkiFiles defaultLeaf = pki.MakeIssued("default", KeyType::Rsa2048, "/CN=mira-default", defaultCa);
  PkiFiles p256 = pki.MakeSelfSigned("p256", KeyType::EcP256, "/CN=p256");
  PkiFiles rsa3072 = pki.MakeSelfSigned("rsa3072", KeyType::Rsa3072, "/CN=rsa3072");
};

class Certificates : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The crypto module has to be ready before any
  // context is used, and if that assertion fails pki_ stays null.
  static void SetUpTestSuite() {
    ASSERT_EQ(EnsureInitialized(), 0);
    pki_ = new Pki;
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  static std::string Read(const std::string& path) { return TestPki::ReadFile(path); }
  // Returns the raw status, so a test can expect a failure as well as success. The size is passed
  // explicitly because DER data may contain zero bytes.
  static int Import(PublicKeyContext& ctx, const std::string& path, int format = kFormatDetect) {
    const std::string data = Read(path);
    return ctx.ImportCertificate(data.data(), data.size(), format);
  }
  // The certificate has to be imported into ctx first. A null password means that none is
  // supplied.
  static int ImportKey(PublicKeyContext& ctx, const std::string& path, const char* password = nullptr) {
    const std::string data = Read(path);
    return ctx.ImportPrivateKey(data.data(), data.size(), password, kFormatDetect);
  }
  static Pki* pki_;
};

Pki* Certificates::pki_ = nullptr;

}  // namespace

TEST_F(Certificates, ImportsPemAndDerAndRefusesASecondOne) {
  // Both files hold the same certificate, so the same key facts are expected whichever encoding is
  // detected.
  for (const std::string& path : {pki_->rsaIssued.cert, pki_->rsaIssued.certDer}) {
    SCOPED_TRACE(path);
    PublicKeyContext ctx;
    ASSERT_EQ(Import(ctx, path), 0);
    EXPECT_TRUE(ctx.HasCertificate());
    EXPECT_TRUE(ctx.HasPublicKey());
    EXPECT_FALSE(ctx.HasPrivateKey());
    EXPECT_EQ(ctx.GetKeyAlgorithm(), kAlgRsa2048);
    // The size is in bytes: 2048 bits / 8 = 256.
    EXPECT_EQ(ctx.GetKeySize(), 256u);
    // A context takes one certificate in its lifetime; even the same file again is refused.
    EXPECT_EQ(Import(ctx, path), STATUS_INVALID_OPERATION);
  }
  PublicKeyContext bad;
  // The BEGIN and END lines are well formed and only the body is unusable.
  const std::string garbage = "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(bad.ImportCertificate(garbage.data(), garbage.size(), kFormatDetect), STATUS_INVALID_DATA_FORMAT);
}

TEST_F(Certificates, KeyKindsAndSignatureAlgorithms) {
  // The signature kind follows the issuer's key, not the certificate's own. The first P-384 row is
  // signed by the RSA CA and so expects kSignatureRsa, while the self-signed one expects
  // kSignatureEcdsa with the same key algorithm. Key sizes other than RSA-2048 and P-384 are
  // refused at import.
  struct Case {
    const char* name;
    std::string cert;
    int status;
    uint32_t algorithm, signatureKind, hash;
  } cases[] = {
      {"RSA-2048 issued", pki_->rsaIssued.cert, 0, kAlgRsa2048, kSignatureRsa, kAlgSha256},
      {"P-384 issued by an RSA CA", pki_->ecIssued.cert, 0, kAlgEcP384, kSignatureRsa, kAlgSha256},
      {"P-384 self-signed", pki_->pki.dir() + "/ecself.crt.pem", 0, kAlgEcP384, kSignatureEcdsa, kAlgSha256},
      {"P-256", pki_->p256.cert, STATUS_INVALID_ALGORITHM, 0, 0, 0},
      {"RSA-3072", pki_->rsa3072.cert, STATUS_INVALID_ALGORITHM, 0, 0, 0},
  };
  // The table above holds only the path of this certificate. The file has to be made before the
  // loop reads it.
  pki_->pki.MakeSelfSigned("ecself", KeyType::EcP384, "/CN=ecself");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicKeyContext ctx;
    ASSERT_EQ(Import(ctx, c.cert), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(ctx.GetKeyAlgorithm(), c.algorithm);
    // 99 is none of the expected values, so a result that was never written shows up as a
    // mismatch.
    uint32_t kind = 99, hash = 99;
    ASSERT_EQ(ctx.GetSignatureAlgorithm(&kind, &hash), 0);
    EXPECT_EQ(kind, c.signatureKind);
    EXPECT_EQ(hash, c.hash);
  }
  PublicKeyContext empty;
  uint32_t kind, hash;
  EXPECT_EQ(empty.GetSignatureAlgorithm(&kind, &hash), STATUS_GENERAL_FAILURE);
}

TEST_F(Certificates, ValidationOutcomes) {
  // The last two rows have a CA installed that did not issue them, yet they expect their own
  // specific status and not STATUS_CA_CHAIN_INVALID. A caller can therefore tell these two cases
  // from an ordinary broken chain.
  struct Case {
    const char* name;
    std::string cert;
    bool caInstalled;
    int expected;
  } cases[] = {
      {"issued, CA in /etc/mira-ca.pem", pki_->rsaIssued.cert, true, 0},
      {"issued, no CA installed", pki_->rsaIssued.cert, false, STATUS_CA_CHAIN_INVALID},
      {"self-signed", pki_->selfSigned.cert, true, STATUS_SELF_SIGNED_CERTIFICATE},
      {"factory default", pki_->defaultLeaf.cert, true, STATUS_DEFAULT_CERTIFICATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own root, so the CA file written for the first row cannot make the second
    // one pass.
    quilltest::TestHostRoot root;
    if (c.caInstalled) root.writeFile("/etc/mira-ca.pem", Read(pki_->ca.cert));
    PublicKeyContext ctx;
    // Import succeeds for certificates that do not validate; trust is decided only by
    // ValidateCertificate.
    ASSERT_EQ(Import(ctx, c.cert), 0);
    EXPECT_EQ(ctx.ValidateCertificate(), c.expected);
  }
  // The two properties exclude each other here: the default leaf is issued by another key, and the
  // self-signed one has an ordinary issuer name.
  PublicKeyContext self, deflt;
  ASSERT_EQ(Import(self, pki_->selfSigned.cert), 0);
  ASSERT_EQ(Import(deflt, pki_->defaultLeaf.cert), 0);
  EXPECT_TRUE(self.IsSelfSigned());
  EXPECT_FALSE(self.IsDefaultCertificate());
  EXPECT_TRUE(deflt.IsDefaultCertificate());
  EXPECT_FALSE(deflt.IsSelfSigned());
  // The second CA file counts as well.
  quilltest::TestHostRoot root;
  // This root holds no /etc/mira-ca.pem, so success rests on this file alone. The leaf is an EC
  // certificate read from DER, which also covers a chain with mixed key types.
  root.writeFile("/etc/bmc-ca.pem", Read(pki_->ca.cert));
  PublicKeyContext ec;
  ASSERT_EQ(Import(ec, pki_->ecIssued.certDer), 0);
  EXPECT_EQ(ec.ValidateCertificate(), 0);
}

TEST_F(Certificates, PrivateKeysInEveryFormAndMismatches) {
  const std::string encrypted = pki_->pki.MakeEncryptedKey("rsaenc", pki_->rsaIssued, "k3y pass");
  const std::string encryptedDer = encrypted + ".der";
  // Makes the encrypted DER form with a password of its own, so a mix-up with the encrypted PEM
  // file would fail to decrypt.
  TestPki::Run("openssl pkcs8 -topk8 -v2 aes-256-cbc -in " + pki_->rsaIssued.key +
               " -passout pass:derpass -outform DER -out " + encryptedDer);
  struct Case {
    const char* name;
    std::string key;
    const char* password;
    int expected;
  } cases[] = {
      {"PEM", pki_->rsaIssued.key, nullptr, 0},
      {"encrypted DER PKCS #8", encryptedDer, "derpass", 0},
      // DER keys are read as encrypted PKCS #8 only.
      {"unencrypted DER", pki_->rsaIssued.keyDer, nullptr, STATUS_INVALID_DATA_FORMAT},
      {"encrypted PEM", encrypted, "k3y pass", 0},
      {"encrypted PEM, wrong password", encrypted, "wrong", STATUS_INVALID_DATA_FORMAT},
      {"key of another certificate", pki_->selfSigned.key, nullptr, STATUS_INVALID_DATA_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicKeyContext ctx;
    // The certificate comes first because the private key is checked against its public key. That
    // is why a perfectly readable key of another certificate is refused below.
    ASSERT_EQ(Import(ctx, pki_->rsaIssued.cert), 0);
    EXPECT_EQ(ImportKey(ctx, c.key, c.password), c.expected);
    // A refused key must leave the context without one, not half loaded.
    EXPECT_EQ(ctx.HasPrivateKey(), c.expected == 0);
    if (c.expected == 0) {
      // As with certificates, a second private key is refused even when it is the same one.
      EXPECT_EQ(ImportKey(ctx, c.key, c.password), STATUS_INVALID_OPERATION);
    }
  }
  PublicKeyContext noCert;
  // Without a certificate there is nothing to match the key against, so the order of calls is at
  // fault and not the data.
  EXPECT_EQ(ImportKey(noCert, pki_->rsaIssued.key), STATUS_INVALID_OPERATION);
}

TEST_F(Certificates, Pkcs12) {
  const std::string pfx = Read(pki_->pki.MakePfx("client", pki_->ecIssued, "pfx-pass"));
  PublicKeyContext ctx;
  // One call fills in both certificate and key, so the context is complete afterwards and a second
  // import is refused.
  ASSERT_EQ(ctx.ImportPFX(pfx.data(), pfx.size(), "pfx-pass", kFormatDetect), 0);
  EXPECT_TRUE(ctx.HasCertificate());
  EXPECT_TRUE(ctx.HasPrivateKey());
  EXPECT_EQ(ctx.GetKeyAlgorithm(), kAlgEcP384);
  EXPECT_EQ(ctx.ImportPFX(pfx.data(), pfx.size(), "pfx-pass", kFormatDer), STATUS_INVALID_OPERATION);

  // Fresh contexts are needed here: ctx is already filled and would answer
  // STATUS_INVALID_OPERATION before the password or the format mattered.
  PublicKeyContext wrong, pem;
  EXPECT_EQ(wrong.ImportPFX(pfx.data(), pfx.size(), "nope", kFormatDer), STATUS_INVALID_DATA_FORMAT);
  const std::string pemData = Read(pki_->rsaIssued.cert);
  EXPECT_EQ(pem.ImportPFX(pemData.data(), pemData.size(), "x", kFormatDetect), STATUS_INVALID_DATA_FORMAT);
}

TEST_F(Certificates, ExportGivesTheDerBytes) {
  PublicKeyContext ctx;
  ASSERT_EQ(Import(ctx, pki_->rsaIssued.cert), 0);
  const std::string der = Read(pki_->rsaIssued.certDer);
  std::string out(4096, '\0');
  // n is the buffer's capacity on entry and the number of bytes written on return.
  size_t n = out.size();
  ASSERT_EQ(ctx.ExportCertificate(&out[0], &n, kFormatDer), 0);
  EXPECT_EQ(out.substr(0, n), der);
  // One byte too few is the closest failing size, so it pins the boundary of the length check.
  size_t small = der.size() - 1;
  EXPECT_EQ(ctx.ExportCertificate(&out[0], &small, kFormatDer), STATUS_INVALID_SIZE);
  // n still holds the exact DER length from the first export, so this failure comes from the
  // format and not from the size.
  EXPECT_EQ(ctx.ExportCertificate(&out[0], &n, kFormatPem), STATUS_INVALID_DATA_FORMAT);
  PublicKeyContext empty;
  EXPECT_EQ(empty.ExportCertificate(&out[0], &n, kFormatDer), STATUS_GENERAL_FAILURE);
}

TEST_F(Certificates, RsaEncryptionAgreesWithTheCommandLine) {
  PublicKeyContext ctx;
  ASSERT_EQ(Import(ctx, pki_->rsaIssued.cert), 0);
  // 32 bytes of the letter Z: no zero byte or newline that could blur the comparison with the
  // command's output.
  const std::string secret(32, '\x5A');
  unsigned char wrapped[256];
  size_t n = sizeof wrapped;
  ASSERT_EQ(ctx.Encrypt(secret.data(), secret.size(), wrapped, &n), 0);
  // An RSA ciphertext is as long as the modulus, however short the plaintext is.
  ASSERT_EQ(n, 256u);
  const std::string file = pki_->pki.dir() + "/wrapped.bin";
  TestPki::WriteFile(file, std::string(reinterpret_cast<char*>(wrapped), n));
  // Decrypting with another implementation proves that the padding matches; a round trip through
  // Encrypt and Decrypt alone would hide a shared mistake.
  EXPECT_EQ(TestPki::Run("openssl pkeyutl -decrypt -inkey " + pki_->rsaIssued.key + " -in " + file), secret);

  unsigned char plain[256];
  size_t m = sizeof plain;
  EXPECT_EQ(ctx.Decrypt(wrapped, n, plain, &m), STATUS_INVALID_OPERATION);  // no private key
  ASSERT_EQ(ImportKey(ctx, pki_->rsaIssued.key), 0);
  ASSERT_EQ(ctx.Decrypt(wrapped, n, plain, &m), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), m), secret);

  PublicKeyContext ec;
  ASSERT_EQ(Import(ec, pki_->ecIssued.cert), 0);
  // The length is reset to the full capacity because Encrypt uses it for both input and output.
  n = sizeof wrapped;
  // A key that cannot encrypt and a context without any key give different statuses.
  EXPECT_EQ(ec.Encrypt(secret.data(), secret.size(), wrapped, &n), STATUS_NOT_SUPPORTED);
  PublicKeyContext empty;
  EXPECT_EQ(empty.Encrypt(secret.data(), secret.size(), wrapped, &n), STATUS_INVALID_OPERATION);
}

TEST_F(Certificates, SignaturesOverDigestsAgreeWithTheCommandLine) {
  const std::string message = "key agreement transcript";
  // A SHA-384 digest is 384 / 8 = 48 bytes.
  unsigned char digest[48];
  ASSERT_EQ(Digest(kAlgSha384, message.data(), message.size(), digest, sizeof digest), 0);
  for (const PkiFiles* f : {&pki_->rsaIssued, &pki_->ecIssued}) {
    SCOPED_TRACE(f->cert);
    PublicKeyContext signer;
    ASSERT_EQ(Import(signer, f->cert), 0);
    // Large enough for both kinds: 256 bytes for RSA-2048, and at most 104 for a DER-encoded P-384
    // signature.
    unsigned char sig[512];
    size_t n = sizeof sig;
    // With only the certificate loaded there is a public key to verify with but none to sign with.
    EXPECT_EQ(signer.SignMsgDigest(kAlgSha384, digest, sizeof digest, sig, &n), STATUS_INVALID_OPERATION);
    ASSERT_EQ(ImportKey(signer, f->key), 0);
    ASSERT_EQ(signer.SignMsgDigest(kAlgSha384, digest, sizeof digest, sig, &n), 0);
    EXPECT_EQ(signer.VerifyMsgDigest(kAlgSha384, digest, sizeof digest, sig, n), 0);

    // The command line accepts it as an ordinary SHA-384 signature of the message.
    const std::string msgFile = pki_->pki.dir() + "/msg.bin", sigFile = pki_->pki.dir() + "/sig.bin";
    TestPki::WriteFile(msgFile, message);
    TestPki::WriteFile(sigFile, std::string(reinterpret_cast<char*>(sig), n));
    // The command hashes the message itself. Its agreement shows that SignMsgDigest signs the
    // digest as given, without hashing it again, and encodes the signature in the usual form.
    EXPECT_NE(
        TestPki::Run("openssl dgst -sha384 -prverify " + f->key + " -signature " + sigFile + " " + msgFile)
            .find("Verified OK"),
        std::string::npos);

    // Flips a single bit in the middle and keeps the length, so the signature has to be rejected
    // on its content.
    sig[n / 2] ^= 0x40;
    EXPECT_EQ(signer.VerifyMsgDigest(kAlgSha384, digest, sizeof digest, sig, n), STATUS_INCORRECT_SIGNATURE);
  }
}
