// The OpenSSL entry points the support library calls, declared here by hand: OpenSSL is
// found and loaded at run time, so its headers are never included and its types stay opaque.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnsrv {
namespace crypto {

// Opaque OpenSSL objects: only pointers to them ever pass through the library.
struct OsslBio;
// Describes a kind of BIO. BIO_s_mem and BIO_f_buffer return pointers to tables inside the
// library, which are passed to BIO_new and not freed.
struct OsslBioMethod;
// Appears only as a parameter: no entry in the tables creates one. Null selects OpenSSL's default
// implementation, which is what the digest and HMAC code passes.
struct OsslEngine;
// A hash algorithm, not a running hash. The pointers from EVP_sha256 and its siblings belong to
// the library, so DigestForAlgorithm can hand them out without any release.
struct OsslEvpMd;
// The state of one running digest. It must be released by the partner of the call that made it:
// new with free, or create with destroy on OpenSSL 1.0.
struct OsslEvpMdCtx;
// The state of one running HMAC. OpenSSL 1.0 leaves the allocation to the caller and 1.1 does not,
// which is why both sets of functions are listed as optional.
struct OsslHmacCtx;
// A cipher with its mode, such as AES-256 in GCM. Like the digests, these are constant objects of
// the library and are not freed.
struct OsslEvpCipher;
// The state of one encryption or decryption, holding the expanded key and the IV. Its init,
// cleanup and reset functions differ between OpenSSL releases, so their slots need a null test.
struct OsslEvpCipherCtx;
// A reference-counted certificate: X509_free gives up one reference. The key returned by
// X509_get_pubkey is a reference of its own and needs EVP_PKEY_free.
struct OsslX509;
// An issuer or subject name. The pointer leads into the certificate it was read from, so it must
// not be freed or used after that certificate is gone.
struct OsslX509Name;
// A list of certificates. PKCS12_parse can return the extra certificates of a file in one, and
// X509_STORE_CTX_init takes one as the untrusted intermediates from which a chain may be built.
struct OsslX509Stack;
// The set of trusted certificates, filled from given locations or the default paths. One store can
// serve many verifications.
struct OsslX509Store;
// The state of a single chain verification. The order is init, X509_verify_cert, then reading the
// error and its depth; LogVerifyError needs it still alive for that last step.
struct OsslX509StoreCtx;
// The rules for a verification: purpose, flags, expected host. Ownership follows OpenSSL's naming:
// X509_STORE_set1_param copies the object, X509_STORE_CTX_set0_param takes it over, and
// SSL_get0_param only lends the one inside the connection.
struct OsslX509VerifyParam;
// A public or private key of any type, reference-counted. EVP_PKEY_get1_RSA and
// EVP_PKEY_get1_EC_KEY add a reference, so their results need RSA_free or EC_KEY_free besides the
// release of this object.
struct OsslEvpPkey;
// One operation on a key. The matching init call must come before any EVP_PKEY_CTX_ctrl, because
// padding and digest are settings of the started operation. A context obtained through
// EVP_DigestVerifyInit belongs to the digest context and is not freed separately.
struct OsslEvpPkeyCtx;
// A decoded PFX container. PKCS12_parse checks the password and returns the key and certificate as
// separate objects, which outlive PKCS12_free and need their own release.
struct OsslPkcs12;
// The RSA part of a key. RSA_size gives the modulus length in bytes, which is also the length of a
// signature: 256 for a 2048-bit key.
struct OsslRsa;
// An elliptic-curve key together with its curve. The get0 calls only lend the group and the public
// point, so ECDHImpl frees neither of them and keeps the key alive while it uses them.
struct OsslEcKey;
// The parameters of a curve. Each group here is borrowed from an EC_KEY and is valid only as long
// as that key.
struct OsslEcGroup;
// A point on a curve. One from EC_POINT_new must be freed by its maker, while one from
// EC_KEY_get0_public_key belongs to the key.
struct OsslEcPoint;
// Scratch space for big-number arithmetic. Passing null, as the ECDH code does, makes OpenSSL
// create a temporary one.
struct OsslBnCtx;
// The settings from which connections are made. SSL_new takes over the verify mode and cipher
// list, so these have to be set beforehand; each connection holds its own reference to the
// context.
struct OsslSslCtx;
// One TLS connection. After a failed call, SSL_get_error must be asked on the same thread with
// that call's result, before another OpenSSL call changes the error queue.
struct OsslSsl;
struct OsslSslMethod;
// Optional settings for OPENSSL_init_ssl, where null means the defaults.
struct OsslInitSettings;

using OsslPasswordCallback = int (*)(char* buffer, int size, int rwflag, void* user);
using OsslVerifyCallback = int (*)(int ok, OsslX509StoreCtx* ctx);
using OsslEcdhKdf = void* (*)(const void* in, size_t inlen, void* out, size_t* outlen);

// The constants of OpenSSL's public interface that the library passes.
namespace ossl {
// Must be sent before the IV itself is set. Without it GCM expects 12 bytes.
constexpr int kCtrlGcmSetIvLength = 0x9;
// For encryption, and valid only after EVP_CipherFinal_ex, since the tag covers all the data.
constexpr int kCtrlGcmGetTag = 0x10;
// For decryption: the expected tag has to be in place before EVP_CipherFinal_ex, whose result says
// whether the data is authentic.
constexpr int kCtrlGcmSetTag = 0x11;
// Given to EVP_PKEY_CTX_ctrl as the key type, so that an RSA setting is refused on a key of
// another type.
constexpr int kPkeyRsa = 6;                  // EVP_PKEY_RSA
constexpr int kPkeyOpTypeSig = 0x1F0;        // sign, verify, verify-recover, sign/verify ctx
// The digest travels in the pointer argument of the control call. It fixes the hash length the
// operation accepts and, with PKCS #1 padding, the hash identifier inside the signature.
constexpr int kPkeyCtrlMd = 1;               // EVP_PKEY_CTRL_MD
// The padding mode is passed as the first integer argument, for instance kRsaPkcs1Padding.
constexpr int kPkeyCtrlRsaPadding = 0x1001;  // EVP_PKEY_CTRL_RSA_PADDING
// PKCS #1 v1.5 padding. In encryption it takes at least 11 bytes, so a 2048-bit key carries at
// most 256 - 11 = 245 bytes of data.
constexpr int kRsaPkcs1Padding = 1;
// The encoding starts with the byte 0x04, followed by the full X and Y, so the receiver need not
// recompute Y.
constexpr int kPointUncompressed = 4;  // POINT_CONVERSION_UNCOMPRESSED
// The only curve ECDHImpl selects. OpenSSL's numeric ids stay the same between releases, so they
// can be written down here.
constexpr int kNidSecp384r1 = 715;
// Two flags in one: 0x00200000 for the SSL strings and 0x00000002 for the crypto strings.
constexpr uint64_t kInitLoadStrings = 0x00200002;  // SSL and crypto error strings
// BIO_get_mem_data is a macro and has no symbol to load, so the call goes through BIO_ctrl. It
// returns the length and stores a pointer into the BIO's own buffer, which is valid only until the
// BIO changes or is freed.
constexpr long kBioCtrlInfo = 3;                   // BIO_get_mem_data
// One-line names: RFC 2253 escaping, quotes escaped, ", " between parts, no blanks at "=".
constexpr unsigned long kNamePrintFlags = 0x317UL | 0x8UL | (2UL << 16);
// This and the following ids are values of X509_get_signature_nid. Each names a hash and a key
// type together, so the hash a certificate was signed with can be told from the id alone.
constexpr int kNidMd5WithRsa = 8;
constexpr int kNidSha1WithRsa = 65;
constexpr int kNidSha256WithRsa = 668;
constexpr int kNidSha384WithRsa = 669;
constexpr int kNidSha512WithRsa = 670;
// The ECDSA ids do not follow on from the RSA ones, and SHA-1 lies apart from the rest, so they
// must be compared one by one and not as a range.
constexpr int kNidEcdsaSha1 = 416;
constexpr int kNidEcdsaSha256 = 794;
constexpr int kNidEcdsaSha384 = 795;
constexpr int kNidEcdsaSha512 = 796;
// Unlike the ids above, this one does not tell the hash: RSA-PSS keeps it in the parameters of the
// signature.
constexpr int kNidRsaPss = 912;
}  // namespace ossl

// X(name, alternate name or nullptr, return type, parameter list). Table order is the
// order in which missing names are reported. The alternates are OpenSSL 3's names of
// functions that 1.1 exported under the first name and 3.x keeps only as macros.
#define QUILL_OPENSSL_REQUIRED(X)                                                                            \
  X(RAND_bytes, nullptr, int, (unsigned char*, int))                                                         \
  X(BIO_s_mem, nullptr, const OsslBioMethod*, ())                                                            \
  X(BIO_f_buffer, nullptr, const OsslBioMethod*, ())                                                         \
  X(BIO_new, nullptr, OsslBio*, (const OsslBioMethod*))                                                      \
  X(BIO_push, nullptr, OsslBio*, (OsslBio*, OsslBio*))                                                       \
  X(BIO_new_mem_buf, nullptr, OsslBio*, (const void*, int))                                                  \
  X(BIO_new_connect, nullptr, OsslBio*, (const char*))                                                       \
  X(BIO_new_ssl_connect, nullptr, OsslBio*, (OsslSslCtx*))                                                   \
  X(BIO_ssl_shutdown, nullptr, void, (OsslBio*))                                                             \
  X(BIO_ctrl, nullptr, long, (OsslBio*, int, long, void*))                                                   \
  X(BIO_read, nullptr, int, (OsslBio*, void*, int))                                                          \
  X(BIO_write, nullptr, int, (OsslBio*, const void*, int))                                                   \
  X(BIO_gets, nullptr, int, (OsslBio*, char*, int))                                                          \
  X(BIO_puts, nullptr, int, (OsslBio*, const char*))                                                         \
  X(BIO_free, nullptr, int, (OsslBio*))                                                                      \
  X(BIO_free_all, nullptr, void, (OsslBio*))                                                                 \
  X(EVP_MD_size, "EVP_MD_get_size", int, (const OsslEvpMd*))                                                 \
  X(EVP_DigestVerifyInit, nullptr, int,                                                                      \
    (OsslEvpMdCtx*, OsslEvpPkeyCtx**, const OsslEvpMd*, OsslEngine*, OsslEvpPkey*))                          \
  X(EVP_DigestUpdate, nullptr, int, (OsslEvpMdCtx*, const void*, size_t))                                    \
  X(EVP_DigestVerifyFinal, nullptr, int, (OsslEvpMdCtx*, const unsigned char*, size_t))                      \
  X(EVP_DigestInit_ex, nullptr, int, (OsslEvpMdCtx*, const OsslEvpMd*, OsslEngine*))                         \
  X(EVP_DigestFinal_ex, nullptr, int, (OsslEvpMdCtx*, unsigned char*, unsigned int*))                        \
  X(EVP_md5, nullptr, const OsslEvpMd*, ())                                                                  \
  X(EVP_sha1, nullptr, const OsslEvpMd*, ())                                                                 \
  X(EVP_sha256, nullptr, const OsslEvpMd*, ())                                                               \
  X(EVP_sha384, nullptr, const OsslEvpMd*, ())                                                               \
  X(EVP_sha512, nullptr, const OsslEvpMd*, ())                                                               \
  X(HMAC_Init_ex, nullptr, int, (OsslHmacCtx*, const void*, int, const OsslEvpMd*, OsslEngine*))             \
  X(HMAC_Update, nullptr, int, (OsslHmacCtx*, const unsigned char*, size_t))                                 \
  X(HMAC_Final, nullptr, int, (OsslHmacCtx*, unsigned char*, unsigned int*))                                 \
  X(EVP_CIPHER_CTX_ctrl, nullptr, int, (OsslEvpCipherCtx*, int, int, void*))                                 \
  X(EVP_CipherInit_ex, nullptr, int,                                                                         \
    (OsslEvpCipherCtx*, const OsslEvpCipher*, OsslEngine*, const unsigned char*, const unsigned char*, int)) \
  X(EVP_CipherUpdate, nullptr, int, (OsslEvpCipherCtx*, unsigned char*, int*, const unsigned char*, int))    \
  X(EVP_CipherFinal_ex, nullptr, int, (OsslEvpCipherCtx*, unsigned char*, int*))                             \
  X(EVP_des_cbc, nullptr, const OsslEvpCipher*, ())                                                          \
  X(EVP_des_ede_cbc, nullptr, const OsslEvpCipher*, ())                                                      \
  X(EVP_des_ede3_cbc, nullptr, const OsslEvpCipher*, ())                                                     \
  X(EVP_aes_256_cbc, nullptr, const OsslEvpCipher*, ())                                                      \
  X(EVP_aes_256_gcm, nullptr, const OsslEvpCipher*, ())                                                      \
  X(PEM_read_bio_X509, nullptr, OsslX509*, (OsslBio*, OsslX509**, OsslPasswordCallback, void*))              \
  X(d2i_X509, nullptr, OsslX509*, (OsslX509**, const unsigned char**, long))                                 \
  X(i2d_X509, nullptr, int, (const OsslX509*, unsigned char**))                                              \
  X(X509_get_pubkey, nullptr, OsslEvpPkey*, (OsslX509*))                                                     \
  X(X509_free, nullptr, void, (OsslX509*))                                                                   \
  X(PEM_read_bio_PrivateKey, nullptr, OsslEvpPkey*, (OsslBio*, OsslEvpPkey**, OsslPasswordCallback, void*))  \
  X(d2i_PKCS8PrivateKey_bio, nullptr, OsslEvpPkey*, (OsslBio*, OsslEvpPkey**, OsslPasswordCallback, void*))  \
  X(d2i_PKCS12_bio, nullptr, OsslPkcs12*, (OsslBio*, OsslPkcs12**))                                          \
  X(PKCS12_parse, nullptr, int, (OsslPkcs12*, const char*, OsslEvpPkey**, OsslX509**, OsslX509Stack**))      \
  X(PKCS12_free, nullptr, void, (OsslPkcs12*))                                                               \
  X(EVP_PKEY_CTX_new, nullptr, OsslEvpPkeyCtx*, (OsslEvpPkey*, OsslEngine*))                                 \
  X(EVP_PKEY_CTX_free, nullptr, void, (OsslEvpPkeyCtx*))                                                     \
  X(EVP_PKEY_free, nullptr, void, (OsslEvpPkey*))                                                            \
  X(EVP_PKEY_CTX_ctrl, nullptr, int, (OsslEvpPkeyCtx*, int, int, int, int, void*))                           \
  X(EVP_PKEY_size, "EVP_PKEY_get_size", int, (const OsslEvpPkey*))                                           \
  X(EVP_PKEY_get1_RSA, nullptr, OsslRsa*, (OsslEvpPkey*))                                                    \
  X(EVP_PKEY_get1_EC_KEY, nullptr, OsslEcKey*, (OsslEvpPkey*))                                               \
  X(EVP_PKEY_encrypt_init, nullptr, int, (OsslEvpPkeyCtx*))                                                  \
  X(EVP_PKEY_encrypt, nullptr, int,                                                                          \
    (OsslEvpPkeyCtx*, unsigned char*, size_t*, const unsigned char*, size_t))                                \
  X(EVP_PKEY_decrypt_init, nullptr, int, (OsslEvpPkeyCtx*))                                                  \
  X(EVP_PKEY_decrypt, nullptr, int,                                                                          \
    (OsslEvpPkeyCtx*, unsigned char*, size_t*, const unsigned char*, size_t))                                \
  X(EVP_PKEY_sign_init, nullptr, int, (OsslEvpPkeyCtx*))                                                     \
  X(EVP_PKEY_sign, nullptr, int, (OsslEvpPkeyCtx*, unsigned char*, size_t*, const unsigned char*, size_t))   \
  X(EVP_PKEY_verify_init, nullptr, int, (OsslEvpPkeyCtx*))                                                   \
  X(EVP_PKEY_verify, nullptr, int,                                                                           \
    (OsslEvpPkeyCtx*, const unsigned char*, size_t, const unsigned char*, size_t))                           \
  X(RSA_free, nullptr, void, (OsslRsa*))                                                                     \
  X(RSA_size, nullptr, int, (const OsslRsa*))                                                                \
  X(EC_KEY_new_by_curve_name, nullptr, OsslEcKey*, (int))                                                    \
  X(EC_KEY_free, nullptr, void, (OsslEcKey*))                                                                \
  X(EC_KEY_get0_group, nullptr, const OsslEcGroup*, (const OsslEcKey*))                                      \
  X(EC_KEY_get0_public_key, nullptr, const OsslEcPoint*, (const OsslEcKey*))                                 \
  X(EC_KEY_generate_key, nullptr, int, (OsslEcKey*))                                                         \
  X(EC_POINT_new, nullptr, OsslEcPoint*, (const OsslEcGroup*))                                               \
  X(EC_POINT_free, nullptr, void, (OsslEcPoint*))                                                            \
  X(EC_POINT_oct2point, nullptr, int,                                                                        \
    (const OsslEcGroup*, OsslEcPoint*, const unsigned char*, size_t, OsslBnCtx*))                            \
  X(EC_POINT_point2oct, nullptr, size_t,                                                                     \
    (const OsslEcGroup*, const OsslEcPoint*, int, unsigned char*, size_t, OsslBnCtx*))                       \
  X(EC_GROUP_get_degree, nullptr, int, (const OsslEcGroup*))                                                 \
  X(EC_GROUP_get_curve_name, nullptr, int, (const OsslEcGroup*))                                             \
  X(ECDH_compute_key, nullptr, int, (void*, size_t, const OsslEcPoint*, const OsslEcKey*, OsslEcdhKdf))      \
  X(ERR_get_error, nullptr, unsigned long, ())                                                               \
  X(ERR_error_string_n, nullptr, void, (unsigned long, char*, size_t))                                       \
  X(SSL_CTX_new, nullptr, OsslSslCtx*, (const OsslSslMethod*))                                               \
  X(SSL_CTX_ctrl, nullptr, long, (OsslSslCtx*, int, long, void*))                                            \
  X(SSL_CTX_set_cipher_list, nullptr, int, (OsslSslCtx*, const char*))                                       \
  X(SSL_CTX_set_verify, nullptr, void, (OsslSslCtx*, int, OsslVerifyCallback))                               \
  X(SSL_CTX_set_verify_depth, nullptr, void, (OsslSslCtx*, int))                                             \
  X(SSL_CTX_free, nullptr, void, (OsslSslCtx*))                                                              \
  X(SSL_new, nullptr, OsslSsl*, (OsslSslCtx*))                                                               \
  X(SSL_get_error, nullptr, int, (const OsslSsl*, int))                                                      \
  X(SSL_ctrl, nullptr, long, (OsslSsl*, int, long, void*))                                                   \
  X(SSL_use_certificate, nullptr, int, (OsslSsl*, OsslX509*))                                                \
  X(SSL_use_PrivateKey, nullptr, int, (OsslSsl*, OsslEvpPkey*))                                              \
  X(SSL_connect, nullptr, int, (OsslSsl*))                                                                   \
  /* OpenSSL 3's form returns a reference the caller must X509_free; 1.1's did not. */                       \
  X(SSL_get_peer_certificate, "SSL_get1_peer_certificate", OsslX509*, (const OsslSsl*))                      \
  X(SSL_get_verify_result, nullptr, long, (const OsslSsl*))                                                  \
  X(SSL_read, nullptr, int, (OsslSsl*, void*, int))                                                          \
  X(SSL_write, nullptr, int, (OsslSsl*, const void*, int))                                                   \
  X(SSL_shutdown, nullptr, int, (OsslSsl*))                                                                  \
  X(SSL_set_connect_state, nullptr, void, (OsslSsl*))                                                        \
  X(SSL_free, nullptr, void, (OsslSsl*))

// Names that a usable library may lack, mostly because OpenSSL 1.0 and 1.1 export different sets.
// Code must test such a slot before calling it, and where two generations exist it must take both
// halves of a pair from the same one, as MsgDigestImpl does for creating and freeing its contexts.
#define QUILL_OPENSSL_OPTIONAL(X)                                                                      \
  X(EVP_MD_CTX_create, nullptr, OsslEvpMdCtx*, ())                                                     \
  X(EVP_MD_CTX_destroy, nullptr, void, (OsslEvpMdCtx*))                                                \
  X(EVP_MD_CTX_new, nullptr, OsslEvpMdCtx*, ())                                                        \
  X(EVP_MD_CTX_free, nullptr, void, (OsslEvpMdCtx*))                                                   \
  X(HMAC_CTX_init, nullptr, void, (OsslHmacCtx*))                                                      \
  X(HMAC_CTX_cleanup, nullptr, void, (OsslHmacCtx*))                                                   \
  X(HMAC_CTX_new, nullptr, OsslHmacCtx*, ())                                                           \
  X(HMAC_CTX_free, nullptr, void, (OsslHmacCtx*))                                                      \
  X(EVP_CIPHER_CTX_init, nullptr, void, (OsslEvpCipherCtx*))                                           \
  X(EVP_CIPHER_CTX_cleanup, nullptr, int, (OsslEvpCipherCtx*))                                         \
  X(EVP_CIPHER_CTX_new, nullptr, OsslEvpCipherCtx*, ())                                                \
  X(EVP_CIPHER_CTX_free, nullptr, void, (OsslEvpCipherCtx*))                                           \
  X(EVP_CIPHER_CTX_reset, nullptr, int, (OsslEvpCipherCtx*))                                           \
  X(X509_get_signature_nid, nullptr, int, (const OsslX509*))                                           \
  X(X509_check_private_key, nullptr, int, (const OsslX509*, const OsslEvpPkey*))                       \
  X(X509_get_issuer_name, nullptr, OsslX509Name*, (const OsslX509*))                                   \
  X(X509_get_subject_name, nullptr, OsslX509Name*, (const OsslX509*))                                  \
  X(X509_NAME_print_ex, nullptr, int, (OsslBio*, const OsslX509Name*, int, unsigned long))             \
  X(X509_VERIFY_PARAM_new, nullptr, OsslX509VerifyParam*, ())                                          \
  X(X509_VERIFY_PARAM_set_flags, nullptr, int, (OsslX509VerifyParam*, unsigned long))                  \
  X(X509_VERIFY_PARAM_set_purpose, nullptr, int, (OsslX509VerifyParam*, int))                          \
  X(X509_VERIFY_PARAM_set1_host, nullptr, int, (OsslX509VerifyParam*, const char*, size_t))            \
  X(X509_VERIFY_PARAM_free, nullptr, void, (OsslX509VerifyParam*))                                     \
  X(X509_STORE_new, nullptr, OsslX509Store*, ())                                                       \
  X(X509_STORE_load_locations, nullptr, int, (OsslX509Store*, const char*, const char*))               \
  X(X509_STORE_set_default_paths, nullptr, int, (OsslX509Store*))                                      \
  X(X509_STORE_set1_param, nullptr, int, (OsslX509Store*, const OsslX509VerifyParam*))                 \
  X(X509_STORE_free, nullptr, void, (OsslX509Store*))                                                  \
  X(X509_STORE_CTX_new, nullptr, OsslX509StoreCtx*, ())                                                \
  X(X509_STORE_CTX_init, nullptr, int, (OsslX509StoreCtx*, OsslX509Store*, OsslX509*, OsslX509Stack*)) \
  X(X509_STORE_CTX_set0_param, nullptr, void, (OsslX509StoreCtx*, OsslX509VerifyParam*))               \
  X(X509_verify_cert, nullptr, int, (OsslX509StoreCtx*))                                               \
  X(X509_STORE_CTX_get_error, nullptr, int, (const OsslX509StoreCtx*))                                 \
  X(X509_STORE_CTX_get_error_depth, nullptr, int, (const OsslX509StoreCtx*))                           \
  X(X509_STORE_CTX_free, nullptr, void, (OsslX509StoreCtx*))                                           \
  X(X509_verify_cert_error_string, nullptr, const char*, (long))                                       \
  X(OPENSSL_add_all_algorithms_conf, nullptr, void, ())                                                \
  X(OPENSSL_add_all_algorithms_noconf, nullptr, void, ())                                              \
  X(EVP_add_cipher, nullptr, int, (const OsslEvpCipher*))                                              \
  X(EVP_add_digest, nullptr, int, (const OsslEvpMd*))                                                  \
  X(SSLeay_version, nullptr, const char*, (int))                                                       \
  X(OpenSSL_version, nullptr, const char*, (int))                                                      \
  X(OPENSSL_init_ssl, nullptr, int, (uint64_t, const OsslInitSettings*))                               \
  X(OPENSSL_config, nullptr, void, (const char*))                                                      \
  X(SSL_library_init, nullptr, int, ())                                                                \
  X(SSL_load_error_strings, nullptr, void, ())                                                         \
  /* The network transport's peer verification: trusted CAs and the expected name. */                  \
  X(SSL_CTX_set_default_verify_paths, nullptr, int, (OsslSslCtx*))                                     \
  X(SSL_CTX_set_options, nullptr, uint64_t, (OsslSslCtx*, uint64_t))                                   \
  X(SSL_get0_param, nullptr, OsslX509VerifyParam*, (OsslSsl*))                                         \
  X(X509_VERIFY_PARAM_set1_ip_asc, nullptr, int, (OsslX509VerifyParam*, const char*))                  \
  X(SSLv23_client_method, nullptr, const OsslSslMethod*, ())                                           \
  X(TLS_client_method, nullptr, const OsslSslMethod*, ())

// The resolved entry points: one slot per name, null when the library lacks it.
struct OpenSslApi {
// Turns a table row into a function pointer named after the function: RAND_bytes becomes int
// (*RAND_bytes)(unsigned char*, int) = nullptr. The alternate name is ignored here, because both
// names share one slot and callers use the first.
#define QUILL_OPENSSL_SLOT(name, alternate, ret, params) ret(*name) params = nullptr;
  // Slots follow table order, required ones first. A function added to a table gets its slot with
  // no further edit here, and the null initialisers make a fresh OpenSslApi, such as the one in
  // ModuleState{}, start out empty.
  QUILL_OPENSSL_REQUIRED(QUILL_OPENSSL_SLOT)
  QUILL_OPENSSL_OPTIONAL(QUILL_OPENSSL_SLOT)
#undef QUILL_OPENSSL_SLOT
};

}  // namespace crypto
}  // namespace tarnsrv
