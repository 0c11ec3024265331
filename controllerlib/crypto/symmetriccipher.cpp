// AES-256 in CBC mode (standard block padding) or GCM mode (no additional data), keyed by
// a SymmetricKey whose id selects the mode.
#include "crypto/symmetriccipher.h"

#include <new>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/symmetrickey.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

class SymmetricCipher::ImplBase {
 public:
  virtual ~ImplBase() = default;
  virtual void SetKey(const SymmetricKey* key) = 0;
  virtual int Run(bool gcm, bool encrypt, const void* input, size_t inputLength, void* output,
                  size_t* outputLength, const void* iv, size_t ivLength, void* tag,
                  size_t tagLength) = 0;
};

namespace {

// Room for a 1.0 cipher context, which only the caller can allocate there.
constexpr size_t kLegacyCipherContextSize = 256;

class SymmetricCipherImpl final : public SymmetricCipher::ImplBase {
 public:
  explicit SymmetricCipherImpl(const SymmetricKey* key) { SetKey(key); }
  ~SymmetricCipherImpl() override { FreeContext(); }

  void SetKey(const SymmetricKey* key) override {
    FreeContext();
    key_ = key;
    if (key_ == nullptr) return;
    gcm_ = AlgorithmVariant(key_->GetAlgorithm()) == kModeGcm;
    const OpenSslApi& a = Api();
    if (a.EVP_CIPHER_CTX_new) {
      context_ = a.EVP_CIPHER_CTX_new();
    } else if (a.EVP_CIPHER_CTX_init) {
      context_ = static_cast<OsslEvpCipherCtx*>(AllocateZeroedMemory(1, kLegacyCipherContextSize));
      a.EVP_CIPHER_CTX_init(context_);
      legacy_ = true;
    }
  }

  int Run(bool gcm, bool encrypt, const void* input, size_t inputLength, void* output,
          size_t* outputLength, const void* iv, size_t ivLength, void* tag,
          size_t tagLength) override {
    if (key_ == nullptr) return STATUS_INVALID_OPERATION;
    if (gcm != gcm_) return STATUS_NOT_SUPPORTED;
    if (context_ == nullptr) return STATUS_GENERAL_FAILURE;
    const OpenSslApi& a = Api();
    const int direction = encrypt ? 1 : 0;
    unsigned char* out = static_cast<unsigned char*>(output);
    *outputLength = 0;

    if (a.EVP_CipherInit_ex(context_, gcm ? a.EVP_aes_256_gcm() : a.EVP_aes_256_cbc(), nullptr,
                            nullptr, nullptr, direction) != 1) {
      return Fail("EVP_CipherInit_ex[1] failed");
    }
    if (gcm && a.EVP_CIPHER_CTX_ctrl(context_, ossl::kCtrlGcmSetIvLength, static_cast<int>(ivLength),
                                     nullptr) != 1) {
      return Fail("EVP_CipherInit_ex[1] failed");
    }
    if (a.EVP_CipherInit_ex(context_, nullptr, nullptr, key_->GetKeyData(),
                            static_cast<const unsigned char*>(iv), direction) != 1) {
      return Fail("EVP_CipherInit_ex[2] failed");
    }
    int produced = 0;
    if (a.EVP_CipherUpdate(context_, out, &produced, static_cast<const unsigned char*>(input),
                           static_cast<int>(inputLength)) != 1) {
      return Fail("EVP_CipherUpdate failed");
    }
    if (gcm && !encrypt &&
        a.EVP_CIPHER_CTX_ctrl(context_, ossl::kCtrlGcmSetTag, static_cast<int>(tagLength), tag) != 1) {
      return Fail("EVP_CTRL_GCM_SET_TAG failed");
    }
    int final = 0;
    if (a.EVP_CipherFinal_ex(context_, out + produced, &final) != 1) {
      const int status = Fail("EVP_CipherFinal_ex failed");
      return gcm && !encrypt ? STATUS_INCORRECT_GCM_TAG : status;
    }
    *outputLength = static_cast<size_t>(produced + final);
    if (gcm && encrypt &&
        a.EVP_CIPHER_CTX_ctrl(context_, ossl::kCtrlGcmGetTag, static_cast<int>(tagLength), tag) != 1) {
      return Fail("EVP_CTRL_GCM_GET_TAG failed");
    }
    return STATUS_SUCCESS;
  }

 private:
  static int Fail(const char* what) {
    if (DebugLogEnabled(2)) DebugPrint("crypto::SymmetricCipherImpl: %s\n", what);
    LogOpenSslErrors("crypto::SymmetricCipherImpl");
    return STATUS_GENERAL_FAILURE;
  }

  void FreeContext() {
    if (context_ == nullptr) return;
    const OpenSslApi& a = Api();
    if (legacy_) {
      a.EVP_CIPHER_CTX_cleanup(context_);
      FreeMemory(context_);
    } else {
      a.EVP_CIPHER_CTX_free(context_);
    }
    context_ = nullptr;
    legacy_ = false;
  }

  const SymmetricKey* key_ = nullptr;
  bool gcm_ = false;
  bool legacy_ = false;
  OsslEvpCipherCtx* context_ = nullptr;
};

}  // namespace

SymmetricCipher::SymmetricCipher(const SymmetricKey* key) {
  static_assert(sizeof(SymmetricCipherImpl) <= sizeof(storage_), "SymmetricCipher storage too small");
  impl_ = new (storage_) SymmetricCipherImpl(key);
}

SymmetricCipher::~SymmetricCipher() { impl_->~ImplBase(); }

void SymmetricCipher::SetKey(const SymmetricKey* key) { impl_->SetKey(key); }

int SymmetricCipher::EncryptCBC(const void* input, size_t inputLength, void* output,
                                size_t* outputLength, const void* iv, size_t ivLength) {
  return impl_->Run(false, true, input, inputLength, output, outputLength, iv, ivLength, nullptr, 0);
}

int SymmetricCipher::DecryptCBC(const void* input, size_t inputLength, void* output,
                                size_t* outputLength, const void* iv, size_t ivLength) {
  return impl_->Run(false, false, input, inputLength, output, outputLength, iv, ivLength, nullptr, 0);
}

int SymmetricCipher::EncryptGCM(const void* input, size_t inputLength, void* output,
                                size_t* outputLength, const void* iv, size_t ivLength, void* tag,
                                size_t tagLength) {
  return impl_->Run(true, true, input, inputLength, output, outputLength, iv, ivLength, tag, tagLength);
}

int SymmetricCipher::DecryptGCM(const void* input, size_t inputLength, void* output,
                                size_t* outputLength, const void* iv, size_t ivLength,
                                const void* tag, size_t tagLength) {
  return impl_->Run(true, false, input, inputLength, output, outputLength, iv, ivLength,
                    const_cast<void*>(tag), tagLength);
}

}  // namespace crypto
}  // namespace tarnsrv
