// The simulator's cryptography over libcrypto (EVP interfaces only).
#include "simcrypto.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "simkdfconstants.h"

namespace mirasim {
namespace sc {

namespace {

// Wraps libcrypto for the simulated controller: certificates and keys, P-384 agreement,
// signatures, RSA and AES decryption, and the derivation of the channel key. In a key agreement
// the shared secret of two points feeds the key derivation, whose 32 bytes fit the key of the GCM
// class. Handles are owned by smart pointers, so early returns release them. Failures come back as
// false, null or empty results, and many paths also clear libcrypto's per-thread error queue, so a
// stale entry is not mistaken for the result of a later call.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* s) const { X509_STORE_CTX_free(s); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool IsPem(const std::string& data) { return data.compare(0, 10, "-----BEGIN") == 0; }

// Reads one object from a PEM or DER file; `what` names it in the error text.
template <typename Handle, typename Parse>
Handle LoadPemOrDer(const std::string& path, const char* what, std::string* error, Parse parse) {
  std::string data;
  if (!ReadFile(path, &data)) {
    *error = "cannot read " + path;
    return nullptr;
  }
  // The memory BIO reads data in place without copying it, so data must outlive bio; its earlier
  // declaration ensures that.
  Bio bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  // The parser takes a flag for the format, since PEM and DER need different libcrypto readers; a
  // null result becomes the "no ... in" error.
  Handle object(parse(bio.get(), IsPem(data)));
  if (!object) *error = std::string("no ") + what + " in " + path;
  ERR_clear_error();
  return object;
}

}  // namespace

Cert LoadCertificate(const std::string& path, std::string* error) {
  return LoadPemOrDer<Cert>(path, "certificate", error, [](BIO* bio, bool pem) {
    return pem ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : d2i_X509_bio(bio, nullptr);
  });
}

Key LoadPrivateKey(const std::string& path, std::string* error) {
  return LoadPemOrDer<Key>(path, "private key", error, [](BIO* bio, bool pem) {
    return pem ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : d2i_PrivateKey_bio(bio, nullptr);
  });
}

bool MakeSelfSigned(const std::string& keyType, const std::string& commonName, Cert* cert, Key* key) {
  // The RSA bit count travels through a variadic parameter that is read as size_t, hence the cast;
  // a plain int could be read with the wrong width.
  Key k(keyType == "p384" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")
                          : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  if (!k) return false;
  Cert c(X509_new());
  if (!c) return false;
  // Version numbers are zero-based in the encoding: 2 means X.509 v3.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), 1);
  // Starting an hour in the past keeps the certificate valid for a peer whose clock is slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 3600L * 24 * 365);
  X509_set_pubkey(c.get(), k.get());
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Issuer equals subject, which together with signing by its own key makes it self-signed. Names
  // and key must be set before X509_sign, which covers them.
  X509_set_issuer_name(c.get(), name);
  // X509_sign returns the signature's size, so success is a positive number and not 1. The outputs
  // are assigned after this, so a failure leaves them as they were.
  if (X509_sign(c.get(), k.get(), EVP_sha256()) <= 0) return false;
  *cert = std::move(c);
  *key = std::move(k);
  return true;
}

Bytes CertificateDer(X509* cert) {
  unsigned char* der = nullptr;
  // With a null pointer i2d_X509 allocates the buffer itself, which must then be released with
  // OPENSSL_free.
  const int n = i2d_X509(cert, &der);
  if (n <= 0) return Bytes();
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

Cert CertificateFromDer(const uint8_t* der, size_t length) {
  // d2i_X509 advances the pointer it is given, so it gets a copy.
  const unsigned char* p = der;
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
  ERR_clear_error();
  return cert;
}

bool IsRsa(EVP_PKEY* key) { return EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA; }

bool VerifyChain(X509* cert, const std::string& caFile) {
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
    ERR_clear_error();
    return false;
  }
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  // No extra certificates are handed over, so intermediates have to be in the CA file for the
  // chain to be built.
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1) return false;
  const bool ok = X509_verify_cert(ctx.get()) == 1;
  ERR_clear_error();
  return ok;
}

Key NewP384Key() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")); }

Bytes PublicPoint(EVP_PKEY* key) {
  unsigned char* point = nullptr;
  // The point comes back in a buffer allocated by libcrypto. An uncompressed P-384 point has 1 +
  // 48 + 48 = 97 bytes.
  const size_t n = EVP_PKEY_get1_encoded_public_key(key, &point);
  if (n == 0) return Bytes();
  Bytes out(point, point + n);
  OPENSSL_free(point);
  return out;
}

bool SharedSecret(EVP_PKEY* own, const uint8_t* peerPoint, size_t length, Bytes* secret) {
  Key peer(EVP_PKEY_new());
  // The empty peer key needs the curve before it can decode a point, so the parameters are copied
  // from the own key first. A point that does not decode on that curve ends here.
  if (!peer || EVP_PKEY_copy_parameters(peer.get(), own) != 1 ||
      EVP_PKEY_set1_encoded_public_key(peer.get(), peerPoint, length) != 1) {
    ERR_clear_error();
    return false;
  }
  PkeyCtx ctx(EVP_PKEY_CTX_new(own, nullptr));
  size_t n = 0;
  // The derive call with a null buffer just reports the size needed; the second call below fills
  // the buffer.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &n) != 1) {
    ERR_clear_error();
    return false;
  }
  secret->resize(n);
  if (EVP_PKEY_derive(ctx.get(), secret->data(), &n) != 1) {
    ERR_clear_error();
    return false;
  }
  secret->resize(n);
  return true;
}

bool SignData(EVP_PKEY* key, const EVP_MD* md, const uint8_t* data, size_t length, Bytes* signature) {
  MdCtx ctx(EVP_MD_CTX_new());
  size_t n = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, data, length) != 1)
    return false;
  signature->resize(n);
  if (EVP_DigestSign(ctx.get(), signature->data(), &n, data, length) != 1) return false;
  // The first size is an upper limit. A DER-encoded ECDSA signature varies in length, so the
  // buffer is cut to what was written.
  signature->resize(n);
  return true;
}

bool VerifyDigest(EVP_PKEY* key, const EVP_MD* md, const uint8_t* digest, size_t digestLength,
                  const uint8_t* signature, size_t signatureLength) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The digest is not recomputed; md names the hash that made it, and digestLength must match that
  // hash's size.
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1;
  if (ok && IsRsa(key)) ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1;
  ok = ok && EVP_PKEY_verify(ctx.get(), signature, signatureLength, digest, digestLength) == 1;
  ERR_clear_error();
  return ok;
}

bool RsaDecrypt(EVP_PKEY* key, const uint8_t* in, size_t length, Bytes* out) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t n = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, length) != 1) {
    ERR_clear_error();
    return false;
  }
  // The first call reports room for the largest plaintext, 256 bytes for a 2048-bit key; the
  // resize after decryption cuts it to the real length.
  out->resize(n);
  if (EVP_PKEY_decrypt(ctx.get(), out->data(), &n, in, length) != 1) {
    ERR_clear_error();
    return false;
  }
  out->resize(n);
  return true;
}

bool Sha384(const uint8_t* data, size_t length, uint8_t out[48]) {
  unsigned int n = 0;
  return EVP_Digest(data, length, out, &n, EVP_sha384(), nullptr) == 1 && n == 48;
}

bool ChannelKdf(const Bytes& secret, uint8_t key[32]) {
  uint8_t k[48];
  if (!Sha384(secret.data(), secret.size(), k)) return false;
  // The block is 4 counter bytes, 8 of label, 1 zero, 14 of context and 4 of bit count: 31 in all.
  // Changing a text's length means moving the offsets too.
  uint8_t block[31] = {};
  block[0] = 1;  // counter, little-endian
  std::memcpy(block + 4, kKdfLabel, 8);
  block[12] = 0;
  std::memcpy(block + 13, kKdfContext, 14);
  const unsigned bits = kKdfOutputBits;
  // Least significant byte first: 512 is written as 00 02 00 00.
  for (int i = 0; i < 4; ++i) block[27 + i] = static_cast<uint8_t>(bits >> (8 * i));
  uint8_t mac[64];
  unsigned int n = 0;
  const bool ok = HMAC(EVP_sha512(), k, sizeof k, block, sizeof block, mac, &n) != nullptr && n == 64;
  if (ok) std::memcpy(key, mac, 32);
  // Both buffers hold key material, so they are wiped whether or not the HMAC succeeded.
  Wipe(k, sizeof k);
  Wipe(mac, sizeof mac);
  return ok;
}

bool AesCbcDecrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t length,
                   Bytes* out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // EVP_DecryptUpdate may need a block of room beyond the input. Padding is removed at the end: 32
  // bytes of input leave 16 to 31 of plaintext.
  out->assign(length + 16, 0);
  int n = 0, m = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out->data(), &n, in, static_cast<int>(length)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out->data() + n, &m) != 1) {
    ERR_clear_error();
    // Blocks decrypted before the failure may already be in the buffer, so it is wiped before it
    // is emptied.
    Wipe(out->data(), out->size());
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(n) + static_cast<size_t>(m));
  return true;
}

Gcm::Gcm(bool encrypt) : ctx_(EVP_CIPHER_CTX_new()), encrypt_(encrypt) {}

Gcm::~Gcm() { EVP_CIPHER_CTX_free(ctx_); }

bool Gcm::setKey(const uint8_t key[32]) {
  // The cipher is chosen first, then the IV length, then the key. If a step fails, keyed_ becomes
  // false and run() refuses to work, even if an earlier key had been set.
  keyed_ = ctx_ != nullptr &&
           EVP_CipherInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt_) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
           EVP_CipherInit_ex(ctx_, nullptr, nullptr, key, nullptr, encrypt_) == 1;
  return keyed_;
}

bool Gcm::run(const uint8_t iv[12], const uint8_t* in, size_t length, uint8_t* out, uint8_t tag[16]) {
  if (!keyed_) return false;
  int n = 0, m = 0;
  // Null cipher and key keep the key schedule from setKey() and change just the IV.
  bool ok = EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, iv, encrypt_) == 1 &&
            EVP_CipherUpdate(ctx_, out, &n, in, static_cast<int>(length)) == 1;
  // The expected tag must be in place before the final call, which compares it. Plaintext is
  // already in out by then, so a caller must discard it when this returns false.
  if (ok && !encrypt_) ok = EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
  ok = ok && EVP_CipherFinal_ex(ctx_, out + n, &m) == 1;
  // When encrypting, the tag exists only after the final call.
  if (ok && encrypt_) ok = EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
  if (!ok) ERR_clear_error();
  return ok;
}

bool Random(void* out, size_t length) {
  return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(length)) == 1;
}

void Wipe(void* p, size_t length) { OPENSSL_cleanse(p, length); }

}  // namespace sc
}  // namespace mirasim
