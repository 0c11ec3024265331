// The simulator's own cryptography for channel security, written straight against
// libcrypto: none of it is shared with the product, so a fault on one side cannot hide
// behind the same fault on the other.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirasim {
namespace sc {

using Bytes = std::vector<uint8_t>;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// PEM or DER files; null (and the reason in *error) when they cannot be read.
Cert LoadCertificate(const std::string& path, std::string* error);
Key LoadPrivateKey(const std::string& path, std::string* error);
// A self-signed certificate over a fresh key ("rsa" 2048 bits or "p384"), for a
// simulator started without certificate files.
bool MakeSelfSigned(const std::string& keyType, const std::string& commonName, Cert* cert, Key* key);
Bytes CertificateDer(X509* cert);
Cert CertificateFromDer(const uint8_t* der, size_t length);
bool IsRsa(EVP_PKEY* key);
// Verifies cert against the CA certificates of a PEM file.
bool VerifyChain(X509* cert, const std::string& caFile);

// Ephemeral P-384: a fresh key, its uncompressed point, and the shared secret with a
// peer's point.
Key NewP384Key();
Bytes PublicPoint(EVP_PKEY* key);
bool SharedSecret(EVP_PKEY* own, const uint8_t* peerPoint, size_t length, Bytes* secret);

// Signature with a key over the digest (md) of data: RSA PKCS #1 v1.5 or ECDSA.
bool SignData(EVP_PKEY* key, const EVP_MD* md, const uint8_t* data, size_t length, Bytes* signature);
// Verifies a signature over an already computed digest.
bool VerifyDigest(EVP_PKEY* key, const EVP_MD* md, const uint8_t* digest, size_t digestLength,
                  const uint8_t* signature, size_t signatureLength);
bool RsaDecrypt(EVP_PKEY* key, const uint8_t* in, size_t length, Bytes* out);

bool Sha384(const uint8_t* data, size_t length, uint8_t out[48]);
// The channel key derivation: HMAC-SHA-512 keyed by SHA-384(secret) over counter 1,
// label, a zero byte, context and the output bits; the first 32 bytes.
bool ChannelKdf(const Bytes& secret, uint8_t key[32]);

bool AesCbcDecrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t length, Bytes* out);
// One direction of AES-256-GCM keyed once (the key schedule is kept), then used per
// packet with a fresh 12-byte IV.
class Gcm {
 public:
  explicit Gcm(bool encrypt);
  ~Gcm();
  Gcm(const Gcm&) = delete;
  Gcm& operator=(const Gcm&) = delete;
  bool setKey(const uint8_t key[32]);
  // Encrypting: tag written; decrypting: false when the tag does not verify.
  bool run(const uint8_t iv[12], const uint8_t* in, size_t length, uint8_t* out, uint8_t tag[16]);

 private:
  EVP_CIPHER_CTX* ctx_;
  bool encrypt_;
  bool keyed_ = false;
};

bool Random(void* out, size_t length);
// Overwrites key material in a way the compiler keeps.
void Wipe(void* p, size_t length);

}  // namespace sc
}  // namespace mirasim
