// A stand-in libcrypto for the loader tests: it exports the entry points of an
// older or trimmed library and forwards each call to the host's real libcrypto.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

namespace {
void* real(const char* name) {
  static void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr ? dlsym(handle, name) : nullptr;
}
}  // namespace

#define FORWARD(ret, name, params, args)              \
  extern "C" ret name params {                        \
    using Fn = ret(*) params;                         \
    static Fn fn = reinterpret_cast<Fn>(real(#name)); \
    return fn args;                                   \
  }

FORWARD(int, AES_set_decrypt_key, (const unsigned char* k, int b, void* key), (k, b, key))
FORWARD(int, AES_set_encrypt_key, (const unsigned char* k, int b, void* key), (k, b, key))
FORWARD(void, AES_cbc_encrypt,
        (const unsigned char* i, unsigned char* o, size_t l, const void* k, unsigned char* v, int e),
        (i, o, l, k, v, e))
FORWARD(void*, RSA_new, (), ())
FORWARD(void, RSA_free, (void* r), (r))
FORWARD(void*, PEM_read_RSA_PUBKEY, (FILE * f, void** r, void* cb, void* u), (f, r, cb, u))
FORWARD(void*, PEM_read_RSAPublicKey, (FILE * f, void** r, void* cb, void* u), (f, r, cb, u))
FORWARD(void*, EVP_PKEY_new, (), ())
FORWARD(void, EVP_PKEY_free, (void* k), (k))
FORWARD(int, EVP_PKEY_assign, (void* k, int t, void* r), (k, t, r))
FORWARD(void*, EVP_MD_CTX_new, (), ())
FORWARD(void, EVP_MD_CTX_free, (void* c), (c))
FORWARD(const void*, EVP_sha512, (), ())
FORWARD(int, EVP_DigestUpdate, (void* c, const void* d, size_t n), (c, d, n))
FORWARD(int, EVP_DigestInit_ex, (void* c, const void* md, void* e), (c, md, e))
#ifdef QUILL_FAKE_LEGACY_VERIFY
FORWARD(int, EVP_VerifyFinal, (void* c, const unsigned char* s, unsigned n, void* k), (c, s, n, k))
#else
FORWARD(int, EVP_DigestVerifyInit, (void* c, void** p, const void* md, void* e, void* k), (c, p, md, e, k))
FORWARD(int, EVP_DigestVerifyFinal, (void* c, const unsigned char* s, size_t n), (c, s, n))
#endif
FORWARD(int, EVP_CIPHER_CTX_reset, (void* c), (c))
FORWARD(void*, EVP_CIPHER_CTX_new, (), ())
FORWARD(void, EVP_CIPHER_CTX_free, (void* c), (c))
FORWARD(int, EVP_EncryptInit_ex,
        (void* c, const void* t, void* e, const unsigned char* k, const unsigned char* v), (c, t, e, k, v))
FORWARD(int, EVP_DecryptInit_ex,
        (void* c, const void* t, void* e, const unsigned char* k, const unsigned char* v), (c, t, e, k, v))
FORWARD(const void*, EVP_aes_256_cbc, (), ())
FORWARD(const void*, EVP_aes_128_cbc, (), ())
#ifndef QUILL_FAKE_NO_ENCRYPT_UPDATE
FORWARD(int, EVP_EncryptUpdate, (void* c, unsigned char* o, int* ol, const unsigned char* i, int il),
        (c, o, ol, i, il))
#endif
FORWARD(int, EVP_DecryptUpdate, (void* c, unsigned char* o, int* ol, const unsigned char* i, int il),
        (c, o, ol, i, il))
