// A certificate with its public key and, optionally, the matching private key: import
// (DER, PEM, PKCS #12), validation against the controller CA files, RSA encryption and
// signatures over digests.
#include "crypto/publickeycontext.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/msgdigest.h"
#include "support/debuglog.h"
#include "support/hostroot.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

// Lets PublicKeyContext hold and destroy its implementation without naming the concrete type,
// which is local to this file. The public methods forward to PublicKeyImpl, where an import first
// sets certificate_ and then runs ProcessCertificate to derive the public key, the algorithm and
// the name flags. Encryption, signatures and validation work from that state, so an import has to
// come first; a separate private key can only follow a certificate.
class PublicKeyContext::ImplBase {
 public:
  virtual ~ImplBase() = default;
};

namespace {

void Trace(const char* text) {
  if (DebugLogEnabled(2)) DebugPrint("%s", text);
}

// A read-only memory BIO over the caller's bytes, freed on every path.
class MemoryBio {
 public:
  MemoryBio(const void* data, size_t length) : bio_(Api().BIO_new_mem_buf(data, static_cast<int>(length))) {}
  // An empty, writable BIO for collecting output, which Text then reads back.
  MemoryBio() : bio_(Api().BIO_new(Api().BIO_s_mem())) {}
  ~MemoryBio() {
    if (bio_ != nullptr) Api().BIO_free(bio_);
  }
  MemoryBio(const MemoryBio&) = delete;
  MemoryBio& operator=(const MemoryBio&) = delete;
  OsslBio* get() const { return bio_; }
  // The control call returns the byte count and points data at the BIO's own buffer. That buffer
  // has no terminator and goes away with the BIO, hence the copy by length. An empty BIO gives an
  // empty string.
  std::string Text() const {
    char* data = nullptr;
    const long length = Api().BIO_ctrl(bio_, static_cast<int>(ossl::kBioCtrlInfo), 0, &data);
    return length > 0 && data != nullptr ? std::string(data, static_cast<size_t>(length)) : std::string();
  }

 private:
  OsslBio* bio_;
};

// Owns one EVP_PKEY_CTX for a single operation. A null key gives a null context, so users test
// get() before anything else.
class PkeyContext {
 public:
  explicit PkeyContext(OsslEvpPkey* key) : ctx_(key ? Api().EVP_PKEY_CTX_new(key, nullptr) : nullptr) {}
  ~PkeyContext() {
    if (ctx_ != nullptr) Api().EVP_PKEY_CTX_free(ctx_);
  }
  PkeyContext(const PkeyContext&) = delete;
  PkeyContext& operator=(const PkeyContext&) = delete;
  OsslEvpPkeyCtx* get() const { return ctx_; }

 private:
  OsslEvpPkeyCtx* ctx_;
};

struct SignatureEntry {
  int nid;
  uint32_t kind;
  uint32_t hash;
};

// Maps a certificate's signature NID to a signature kind and digest. The RSA-PSS identifier does
// not name a digest, which sits in the algorithm parameters instead, so its hash is 0.
constexpr SignatureEntry kSignatures[] = {
    {ossl::kNidMd5WithRsa, kSignatureRsa, kAlgMd5},
    {ossl::kNidSha1WithRsa, kSignatureRsa, kAlgSha1},
    {ossl::kNidSha256WithRsa, kSignatureRsa, kAlgSha256},
    {ossl::kNidSha384WithRsa, kSignatureRsa, kAlgSha384},
    {ossl::kNidSha512WithRsa, kSignatureRsa, kAlgSha512},
    {ossl::kNidEcdsaSha1, kSignatureEcdsa, kAlgSha1},
    {ossl::kNidEcdsaSha256, kSignatureEcdsa, kAlgSha256},
    {ossl::kNidEcdsaSha384, kSignatureEcdsa, kAlgSha384},
    {ossl::kNidEcdsaSha512, kSignatureEcdsa, kAlgSha512},
    {ossl::kNidRsaPss, kSignatureRsaPss, 0},
};

class PublicKeyImpl final : public PublicKeyContext::ImplBase {
 public:
  // Each handle is a reference this object owns: X509_get_pubkey and the get1 calls hand out
  // counted references, so each one needs its own free even where they share a key.
  ~PublicKeyImpl() override {
    const OpenSslApi& a = Api();
    if (privateKey_ != nullptr) a.EVP_PKEY_free(privateKey_);
    if (ec_ != nullptr) a.EC_KEY_free(ec_);
    if (rsa_ != nullptr) a.RSA_free(rsa_);
    if (publicKey_ != nullptr) a.EVP_PKEY_free(publicKey_);
    if (certificate_ != nullptr) a.X509_free(certificate_);
  }

  int ImportCertificate(const void* data, size_t length, int format) {
    // One object takes one certificate. certificate_ also stays set when ProcessCertificate
    // rejects it, so trying another certificate needs a new object.
    if (certificate_ != nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    if (format == kFormatDetect) format = DetectEncoding(data, length);
    if (format == kFormatPem) {
      MemoryBio bio(data, length);
      if (bio.get() != nullptr) certificate_ = a.PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    } else {
      // d2i_X509 advances the pointer it is given, so it gets a local copy.
      const unsigned char* p = static_cast<const unsigned char*>(data);
      certificate_ = a.d2i_X509(nullptr, &p, static_cast<long>(length));
    }
    if (certificate_ == nullptr) {
      Trace("crypto::ImportCertificate: X509 parse failed\n");
      LogOpenSslErrors("crypto::ImportCertificate");
      return STATUS_INVALID_DATA_FORMAT;
    }
    return ProcessCertificate();
  }

  int ImportPFX(const void* data, size_t length, const char* password, int format) {
    if (certificate_ != nullptr || publicKey_ != nullptr || privateKey_ != nullptr) {
      return STATUS_INVALID_OPERATION;
    }
    if (format == kFormatDetect) format = DetectEncoding(data, length);
    // PKCS #12 is a binary format, so input that starts like PEM is turned away before OpenSSL
    // sees it.
    if (format != kFormatDer) return STATUS_INVALID_DATA_FORMAT;
    const OpenSslApi& a = Api();
    MemoryBio bio(data, length);
    OsslPkcs12* pkcs12 = bio.get() ? a.d2i_PKCS12_bio(bio.get(), nullptr) : nullptr;
    if (pkcs12 == nullptr) {
      Trace("crypto::ImportPFX: d2i_PKCS12_bio failed\n");
      LogOpenSslErrors("crypto::ImportPFX");
      return STATUS_INVALID_DATA_FORMAT;
    }
    // The parsed key and certificate go straight into the members, which own them from then on.
    // The last argument is null, so additional certificates in the bundle are not kept. A bundle
    // without a private key still imports; HasPrivateKey tells the difference.
    const int parsed = a.PKCS12_parse(pkcs12, password, &privateKey_, &certificate_, nullptr);
    // Freed before the result is looked at, so success and failure both release it.
    a.PKCS12_free(pkcs12);
    if (parsed != 1) {
      Trace("crypto::ImportPFX: PKCS12_parse failed\n");
      LogOpenSslErrors("crypto::ImportPFX");
      return STATUS_INVALID_DATA_FORMAT;
    }
    if (certificate_ == nullptr) {
      Trace("crypto::ImportPFX: No certificate found\n");
      return STATUS_INVALID_DATA_FORMAT;
    }
    return ProcessCertificate();
  }

  int ImportPrivateKey(const void* data, size_t length, const char* password, int format) {
    // Needs an imported certificate, because the new key is compared with it below, and does not
    // replace a key that is already held.
    if (publicKey_ == nullptr || privateKey_ != nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    if (format == kFormatDetect) format = DetectEncoding(data, length);
    // With no callback OpenSSL takes the user pointer as the pass phrase.
    void* phrase = const_cast<char*>(password);
    {
      MemoryBio bio(data, length);
      if (bio.get() != nullptr) {
        privateKey_ = format == kFormatPem ? a.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, phrase)
                                           : a.d2i_PKCS8PrivateKey_bio(bio.get(), nullptr, nullptr, phrase);
      }
    }
    if (privateKey_ == nullptr) {
      Trace("crypto::ImportPrivateKey: PKCS #8 import failed\n");
      LogOpenSslErrors("crypto::ImportPrivateKey");
      return STATUS_INVALID_DATA_FORMAT;
    }
    if (a.X509_check_private_key && a.X509_check_private_key(certificate_, privateKey_) != 1) {
      Trace("crypto::ImportPrivateKey: Private key doesn't match certificate\n");
      LogOpenSslErrors("crypto::ImportPrivateKey");
      // Dropping the key returns the object to its certificate-only state, so HasPrivateKey stays
      // false and another key can be tried.
      a.EVP_PKEY_free(privateKey_);
      privateKey_ = nullptr;
      return STATUS_INVALID_DATA_FORMAT;
    }
    return STATUS_SUCCESS;
  }

  bool HasCertificate() const { return certificate_ != nullptr; }
  bool HasPublicKey() const { return publicKey_ != nullptr; }
  bool HasPrivateKey() const { return privateKey_ != nullptr; }
  uint32_t GetKeyAlgorithm() const { return keyAlgorithm_; }

  // Success does not mean the algorithm was recognised: a NID outside kSignatures, or a library
  // without X509_get_signature_nid, leaves kSignatureUnknown and 0. For example, kNidEcdsaSha384
  // gives kSignatureEcdsa with kAlgSha384. Without a certificate the outputs are not written.
  int GetSignatureAlgorithm(uint32_t* kind, uint32_t* hash) const {
    if (certificate_ == nullptr) return STATUS_GENERAL_FAILURE;
    *kind = kSignatureUnknown;
    *hash = 0;
    const OpenSslApi& a = Api();
    if (a.X509_get_signature_nid == nullptr) return STATUS_SUCCESS;
    const int nid = a.X509_get_signature_nid(certificate_);
    for (const SignatureEntry& e : kSignatures) {
      if (e.nid != nid) continue;
      *kind = e.kind;
      *hash = e.hash;
      break;
    }
    return STATUS_SUCCESS;
  }

  // On entry *length is the buffer's capacity, on success the bytes written. If the certificate
  // needs 900 bytes and *length is 512, the result is STATUS_INVALID_SIZE and *length stays 512;
  // the needed size is not reported.
  int ExportCertificate(void* buffer, size_t* length, int format) const {
    if (format != kFormatDer) return STATUS_INVALID_DATA_FORMAT;
    if (certificate_ == nullptr) return STATUS_GENERAL_FAILURE;
    const OpenSslApi& a = Api();
    // With a null output i2d_X509 only measures. The second call writes and advances its pointer,
    // which is why p is a separate variable.
    const int needed = a.i2d_X509(certificate_, nullptr);
    if (needed <= 0) return STATUS_GENERAL_FAILURE;
    if (*length < static_cast<size_t>(needed)) return STATUS_INVALID_SIZE;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    if (a.i2d_X509(certificate_, &p) != needed) return STATUS_GENERAL_FAILURE;
    *length = static_cast<size_t>(needed);
    return STATUS_SUCCESS;
  }

  OsslX509* certificate() const { return certificate_; }
  OsslEvpPkey* privateKey() const { return privateKey_; }
  bool IsSelfSigned() const { return selfSigned_; }
  bool IsDefaultCertificate() const { return defaultCertificate_; }

  // The name flags from ProcessCertificate are tested first, and the default certificate before
  // the self-signed one, so a certificate that is both reports STATUS_DEFAULT_CERTIFICATE. Neither
  // case reaches the chain check.
  int ValidateCertificate() const {
    if (defaultCertificate_) return STATUS_DEFAULT_CERTIFICATE;
    if (selfSigned_) return STATUS_SELF_SIGNED_CERTIFICATE;
    const OpenSslApi& a = Api();
    if (!a.X509_STORE_new || !a.X509_STORE_load_locations || !a.X509_STORE_set_default_paths ||
        !a.X509_STORE_free || !a.X509_STORE_CTX_new || !a.X509_STORE_CTX_init || !a.X509_STORE_CTX_free ||
        !a.X509_verify_cert) {
      return STATUS_NOT_SUPPORTED;
    }
    if (certificate_ == nullptr) return STATUS_CA_CHAIN_INVALID;
    OsslX509Store* store = a.X509_STORE_new();
    if (store == nullptr) return STATUS_CA_CHAIN_INVALID;
    // Both CA files and OpenSSL's default locations feed one store, so a chain may end in any of
    // them. An absent file is skipped, which keeps its open error out of the log written at the
    // end.
    for (const quill::FixedHostPath& file : {kMiraCaFile, kBmcCaFile}) {
      const std::string path = file.path();
      if (access(path.c_str(), F_OK) == 0) a.X509_STORE_load_locations(store, path.c_str(), nullptr);
    }
    a.X509_STORE_set_default_paths(store);
    int status = STATUS_CA_CHAIN_INVALID;
    OsslX509StoreCtx* context = a.X509_STORE_CTX_new();
    // The null last argument passes no extra certificates, so any intermediate has to be found
    // through the store.
    if (context != nullptr && a.X509_STORE_CTX_init(context, store, certificate_, nullptr) == 1) {
      if (a.X509_verify_cert(context) == 1) {
        status = STATUS_SUCCESS;
      } else {
        // Reads the failure from the context, so it must run before the context is freed.
        LogVerifyError(context, "crypto::ValidateCertificate");
      }
    }
    // The context refers to the store, so it is released first.
    if (context != nullptr) a.X509_STORE_CTX_free(context);
    a.X509_STORE_free(store);
    LogOpenSslErrors("crypto::ValidateCertificate");
    return status;
  }

  // Uses the public key, so a certificate alone is enough, while Decrypt needs the private key. In
  // both, *outputLength is the buffer's capacity on entry and the bytes produced on return.
  int Encrypt(const void* input, size_t inputLength, void* output, size_t* outputLength) const {
    const OpenSslApi& a = Api();
    return RsaCipher(publicKey_, a.EVP_PKEY_encrypt_init, a.EVP_PKEY_encrypt, "crypto::Encrypt", input,
                     inputLength, output, outputLength);
  }

  int Decrypt(const void* input, size_t inputLength, void* output, size_t* outputLength) const {
    const OpenSslApi& a = Api();
    return RsaCipher(privateKey_, a.EVP_PKEY_decrypt_init, a.EVP_PKEY_decrypt, "crypto::Decrypt", input,
                     inputLength, output, outputLength);
  }

  // The size is in bytes and is the largest output of one operation, which makes it the right size
  // for a signature buffer: 256 for RSA-2048. For P-384 it is 104, the longest DER-encoded
  // signature, not the 48-byte field size.
  size_t GetKeySize() const {
    return publicKey_ != nullptr ? static_cast<size_t>(Api().EVP_PKEY_size(publicKey_)) : 0;
  }

  // The digest must already be computed; nothing is hashed here. With RSA its length has to fit
  // the named hash, 32 bytes for SHA-256, or OpenSSL refuses. *signatureLength is the buffer's
  // capacity on entry and the signature's size on return.
  int SignMsgDigest(uint32_t hash, const void* digest, size_t digestLength, void* signature,
                    size_t* signatureLength) const {
    if (privateKey_ == nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    PkeyContext ctx(privateKey_);
    // The order matters: the init call selects the operation, and the padding and digest settings
    // are only accepted after it and must be in place before signing.
    if (ctx.get() == nullptr || a.EVP_PKEY_sign_init(ctx.get()) != 1 || !SetRsaDigest(ctx.get(), hash) ||
        a.EVP_PKEY_sign(ctx.get(), static_cast<unsigned char*>(signature), signatureLength,
                        static_cast<const unsigned char*>(digest), digestLength) != 1) {
      LogOpenSslErrors("crypto::SignMsgDigest");
      return STATUS_GENERAL_FAILURE;
    }
    return STATUS_SUCCESS;
  }

  int VerifyMsgDigest(uint32_t hash, const void* digest, size_t digestLength, const void* signature,
                      size_t signatureLength) const {
    if (publicKey_ == nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    PkeyContext ctx(publicKey_);
    // EVP_PKEY_verify answers 1 for a match, 0 for a mismatch and a negative value for an error,
    // so the test is against 1. A setup failure, such as an unknown hash, is reported as
    // STATUS_INCORRECT_SIGNATURE as well.
    if (ctx.get() == nullptr || a.EVP_PKEY_verify_init(ctx.get()) != 1 || !SetRsaDigest(ctx.get(), hash) ||
        a.EVP_PKEY_verify(ctx.get(), static_cast<const unsigned char*>(signature), signatureLength,
                          static_cast<const unsigned char*>(digest), digestLength) != 1) {
      LogOpenSslErrors("crypto::VerifyMsgDigest");
      return STATUS_INCORRECT_SIGNATURE;
    }
    return STATUS_SUCCESS;
  }

 private:
  using CipherInitFn = int (*)(OsslEvpPkeyCtx*);
  using CipherFn = int (*)(OsslEvpPkeyCtx*, unsigned char*, size_t*, const unsigned char*, size_t);

  // One RSA encryption or decryption with `key`; `where` names it in the log.
  int RsaCipher(OsslEvpPkey* key, CipherInitFn init, CipherFn cipher, const char* where, const void* input,
                size_t inputLength, void* output, size_t* outputLength) const {
    if (key == nullptr) return STATUS_INVALID_OPERATION;
    // An EC key stops here, after the missing-key test, so the two cases stay distinguishable for
    // the caller.
    if (AlgorithmKind(keyAlgorithm_) != kKindRsa) return STATUS_NOT_SUPPORTED;
    PkeyContext ctx(key);
    // No padding is set, so OpenSSL's default for RSA, PKCS #1 v1.5, applies. It takes 11 bytes,
    // so a 2048-bit key encrypts at most 256 - 11 = 245 bytes per call; longer input ends in
    // STATUS_GENERAL_FAILURE.
    if (ctx.get() == nullptr || init(ctx.get()) != 1 ||
        cipher(ctx.get(), static_cast<unsigned char*>(output), outputLength,
               static_cast<const unsigned char*>(input), inputLength) != 1) {
      LogOpenSslErrors(where);
      return STATUS_GENERAL_FAILURE;
    }
    return STATUS_SUCCESS;
  }

  // RSA signatures carry PKCS #1 padding and name their digest; EC ones sign the digest as given.
  bool SetRsaDigest(OsslEvpPkeyCtx* ctx, uint32_t hash) const {
    if (AlgorithmKind(keyAlgorithm_) != kKindRsa) return true;
    const OpenSslApi& a = Api();
    const OsslEvpMd* md = DigestForAlgorithm(hash);
    if (md == nullptr) return false;
    // The control call can return negative values, -2 for an unsupported command, so success is
    // tested with > 0 and not as a truth value.
    return a.EVP_PKEY_CTX_ctrl(ctx, ossl::kPkeyRsa, -1, ossl::kPkeyCtrlRsaPadding, ossl::kRsaPkcs1Padding,
                               nullptr) > 0 &&
           a.EVP_PKEY_CTX_ctrl(ctx, -1, ossl::kPkeyOpTypeSig, ossl::kPkeyCtrlMd, 0,
                               const_cast<OsslEvpMd*>(md)) > 0;
  }

  // The name belongs to the certificate and is not freed here. A null name gives an empty string.
  std::string NameText(OsslX509Name* name) const {
    MemoryBio bio;
    if (bio.get() == nullptr || name == nullptr) return std::string();
    Api().X509_NAME_print_ex(bio.get(), name, 0, ossl::kNamePrintFlags);
    return bio.Text();
  }

  // Both certificate imports end here with certificate_ set. A failure does not undo what was
  // already stored, so HasCertificate and even HasPublicKey can be true after a failed import; the
  // returned status is what counts.
  int ProcessCertificate() {
    const OpenSslApi& a = Api();
    // 1. The public key.
    publicKey_ = a.X509_get_pubkey(certificate_);
    if (publicKey_ == nullptr) {
      LogOpenSslErrors("crypto::ProcessCertificate");
      return STATUS_INVALID_DATA_FORMAT;
    }
    // 2. The key algorithm: RSA by size, else EC on P-384.
    rsa_ = a.EVP_PKEY_get1_RSA(publicKey_);
    if (rsa_ != nullptr) {
      // RSA_size gives the modulus length in whole bytes, so 256 * 8 = 2048. A 3072-bit key
      // matches no case, keeps keyAlgorithm_ at 0 and is rejected in step 3.
      switch (a.RSA_size(rsa_) * 8) {
        case 1024:
          keyAlgorithm_ = kAlgRsa1024;
          break;
        case 2048:
          keyAlgorithm_ = kAlgRsa2048;
          break;
        case 4096:
          keyAlgorithm_ = kAlgRsa4096;
          break;
        default:
          break;
      }
    } else {
      ec_ = a.EVP_PKEY_get1_EC_KEY(publicKey_);
      // The group is borrowed from ec_ and not freed. Another curve, such as P-256, leaves
      // keyAlgorithm_ at 0.
      if (ec_ != nullptr && a.EC_GROUP_get_curve_name(a.EC_KEY_get0_group(ec_)) == ossl::kNidSecp384r1) {
        keyAlgorithm_ = kAlgEcP384;
      }
    }
    // Asking an EC key for RSA (and the reverse) leaves an error on the queue.
    LogOpenSslErrors("crypto::ProcessCertificate");
    // 3. Nothing else is accepted.
    if (keyAlgorithm_ == 0) {
      Trace("crypto::ProcessCertificate: Unknown public key type\n");
      return STATUS_INVALID_ALGORITHM;
    }
    // 4. Self-signed and factory-default certificates, by their one-line names.
    if (a.X509_get_subject_name && a.X509_get_issuer_name && a.X509_NAME_print_ex) {
      const std::string subject = NameText(a.X509_get_subject_name(certificate_));
      const std::string issuer = NameText(a.X509_get_issuer_name(certificate_));
      selfSigned_ = subject == issuer;
      // Compares printed text, so kDefaultCertificateIssuer has to match the layout that
      // kNamePrintFlags produces; change the two together.
      defaultCertificate_ = issuer == kDefaultCertificateIssuer;
    }
    return STATUS_SUCCESS;
  }

  OsslX509* certificate_ = nullptr;
  bool selfSigned_ = false;
  bool defaultCertificate_ = false;
  // 0 means not recognised. RsaCipher and SetRsaDigest use this value to tell RSA from EC.
  uint32_t keyAlgorithm_ = 0;
  OsslEvpPkey* publicKey_ = nullptr;
  // At most one of rsa_ and ec_ is set, because the EC lookup runs only when the RSA one gives
  // null.
  OsslRsa* rsa_ = nullptr;
  OsslEcKey* ec_ = nullptr;
  OsslEvpPkey* privateKey_ = nullptr;
};

}  // namespace

// Only the first 10 bytes count, and the length test keeps memcmp inside the data. Anything else
// is called DER without a look at its structure, so PEM text after a blank line or a heading is
// taken for DER and left to the parser to refuse.
int DetectEncoding(const void* data, size_t length) {
  static const char kPemStart[] = "-----BEGIN";
  return length >= 10 && std::memcmp(data, kPemStart, 10) == 0 ? kFormatPem : kFormatDer;
}

// The cast needs no check at run time, because the constructor puts nothing but a PublicKeyImpl
// behind impl_.
#define IMPL static_cast<PublicKeyImpl*>(impl_)

// Builds the implementation inside the object's own storage_, without a heap allocation. If new
// members make PublicKeyImpl too large, the build stops here until storage_ grows.
PublicKeyContext::PublicKeyContext() {
  static_assert(sizeof(PublicKeyImpl) <= sizeof(storage_), "PublicKeyContext storage too small");
  impl_ = new (storage_) PublicKeyImpl;
}

// Placement new has no matching delete, so the destructor is called by hand; being virtual, it
// reaches PublicKeyImpl and frees the OpenSSL handles.
PublicKeyContext::~PublicKeyContext() { impl_->~ImplBase(); }

int PublicKeyContext::ImportCertificate(const void* data, size_t length, int format) {
  return IMPL->ImportCertificate(data, length, format);
}
// This import and the next change nothing, so the object can still take a certificate through
// another import.
int PublicKeyContext::ImportPublicKey() { return STATUS_NOT_SUPPORTED; }
int PublicKeyContext::ImportStoredCertificate(const char*) { return STATUS_NOT_SUPPORTED; }
int PublicKeyContext::ImportPFX(const void* data, size_t length, const char* password, int format) {
  return IMPL->ImportPFX(data, length, password, format);
}
int PublicKeyContext::ImportPrivateKey(const void* data, size_t length, const char* password, int format) {
  return IMPL->ImportPrivateKey(data, length, password, format);
}
bool PublicKeyContext::HasCertificate() const { return IMPL->HasCertificate(); }
bool PublicKeyContext::HasPublicKey() const { return IMPL->HasPublicKey(); }
bool PublicKeyContext::HasPrivateKey() const { return IMPL->HasPrivateKey(); }
uint32_t PublicKeyContext::GetKeyAlgorithm() const { return IMPL->GetKeyAlgorithm(); }
int PublicKeyContext::GetSignatureAlgorithm(uint32_t* kind, uint32_t* hash) const {
  return IMPL->GetSignatureAlgorithm(kind, hash);
}
int PublicKeyContext::ExportCertificate(void* buffer, size_t* length, int format) const {
  return IMPL->ExportCertificate(buffer, length, format);
}
// This handle and the private key below are lent without an added reference: callers must not free
// them or use them after this object is gone. Either is null when not imported.
OsslX509* PublicKeyContext::GetCertificateHandle() const { return IMPL->certificate(); }
OsslEvpPkey* PublicKeyContext::GetPrivateKey() const { return IMPL->privateKey(); }
bool PublicKeyContext::IsSelfSigned() const { return IMPL->IsSelfSigned(); }
bool PublicKeyContext::IsDefaultCertificate() const { return IMPL->IsDefaultCertificate(); }
int PublicKeyContext::ValidateCertificate() const { return IMPL->ValidateCertificate(); }
int PublicKeyContext::Encrypt(const void* input, size_t inputLength, void* output,
                              size_t* outputLength) const {
  return IMPL->Encrypt(input, inputLength, output, outputLength);
}
int PublicKeyContext::Decrypt(const void* input, size_t inputLength, void* output,
                              size_t* outputLength) const {
  return IMPL->Decrypt(input, inputLength, output, outputLength);
}
size_t PublicKeyContext::GetKeySize() const { return IMPL->GetKeySize(); }
int PublicKeyContext::SignMsgDigest(uint32_t hash, const void* digest, size_t digestLength, void* signature,
                                    size_t* signatureLength) const {
  return IMPL->SignMsgDigest(hash, digest, digestLength, signature, signatureLength);
}
int PublicKeyContext::VerifyMsgDigest(uint32_t hash, const void* digest, size_t digestLength,
                                      const void* signature, size_t signatureLength) const {
  return IMPL->VerifyMsgDigest(hash, digest, digestLength, signature, signatureLength);
}

#undef IMPL

}  // namespace crypto
}  // namespace tarnsrv
