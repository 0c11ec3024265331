// AES-256 in CBC mode (standard block padding) or GCM mode (no additional data), keyed by
// a SymmetricKey whose id selects the mode.
#include "crypto/symmetriccipher.h"

#include <cstring>
#include <new>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/symmetrickey.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

// Runs AES-256 encryption and decryption through OpenSSL's EVP calls, with the outer class
// forwarding its four operations to one routine, Run. Setting a key fixes the mode and makes two
// contexts, one per direction. Each context remembers the key bytes and IV length it was last set
// up with, so repeated calls under the same key only load a new IV. A key must be set before any
// operation, and its mode must match the call. Contexts and key copies live until the next SetKey
// or destruction.
class SymmetricCipher::ImplBase {
 public:
  // Virtual so that the outer destructor, which only holds an ImplBase pointer, also frees the
  // contexts.
  virtual ~ImplBase() = default;
  virtual void SetKey(const SymmetricKey* key) = 0;
  // The tag is written by GCM encryption and read by GCM decryption; CBC passes null and 0.
  virtual int Run(bool gcm, bool encrypt, const void* input, size_t inputLength, void* output,
                  size_t* outputLength, const void* iv, size_t ivLength, void* tag, size_t tagLength) = 0;
};

namespace {

// Room for a 1.0 cipher context, which only the caller can allocate there.
constexpr size_t kLegacyCipherContextSize = 256;

class SymmetricCipherImpl final : public SymmetricCipher::ImplBase {
 public:
  explicit SymmetricCipherImpl(const SymmetricKey* key) { SetKey(key); }
  ~SymmetricCipherImpl() override { FreeContexts(); }

  // The old contexts go first, so nothing keyed for the previous key survives, even when the new
  // key is null. The mode is read once here: after changing the algorithm of the same key object,
  // call SetKey again, or Run keeps checking against the old mode.
  void SetKey(const SymmetricKey* key) override {
    FreeContexts();
    key_ = key;
    if (key_ == nullptr) return;
    gcm_ = AlgorithmVariant(key_->GetAlgorithm()) == kModeGcm;
    for (Direction& d : directions_) d.context = NewContext();
  }

  int Run(bool gcm, bool encrypt, const void* input, size_t inputLength, void* output, size_t* outputLength,
          const void* iv, size_t ivLength, void* tag, size_t tagLength) override {
    if (key_ == nullptr) return STATUS_INVALID_OPERATION;
    if (gcm != gcm_) return STATUS_NOT_SUPPORTED;
    // Index 0 decrypts and 1 encrypts, so alternating directions does not disturb the other one's
    // keyed context.
    Direction& d = directions_[encrypt ? 1 : 0];
    if (d.context == nullptr) return STATUS_GENERAL_FAILURE;
    const OpenSslApi& a = Api();
    const int direction = encrypt ? 1 : 0;
    unsigned char* out = static_cast<unsigned char*>(output);
    *outputLength = 0;

    // Each direction keeps its context keyed: a packet with the same key bytes only
    // sets its IV, which spares the cipher look-up and the key schedule per packet.
    const size_t keyLength = key_->GetLength();
    // Compares key bytes, not the key pointer, so a key object refilled in place is noticed and
    // leads to a full set-up. The IV length counts too, because the GCM context was configured for
    // it.
    const bool keyed = d.keyed && d.ivLength == ivLength && keyLength <= sizeof d.key &&
                       std::memcmp(d.key, key_->GetKeyData(), keyLength) == 0;
    if (keyed) {
      // A null cipher and null key make OpenSSL keep the ones already in the context; only the IV
      // and direction are applied.
      if (a.EVP_CipherInit_ex(d.context, nullptr, nullptr, nullptr, static_cast<const unsigned char*>(iv),
                              direction) != 1) {
        return Fail(d, "EVP_CipherInit_ex[2] failed");
      }
    } else {
      // Cleared before the first step, and set again only once cipher, IV length, key and IV are
      // all in place.
      d.keyed = false;
      // This first call only chooses the cipher. Key and IV must wait, since the GCM IV length has
      // to be set after the cipher is known and before the IV is read.
      if (a.EVP_CipherInit_ex(d.context, gcm ? a.EVP_aes_256_gcm() : a.EVP_aes_256_cbc(), nullptr, nullptr,
                              nullptr, direction) != 1) {
        return Fail(d, "EVP_CipherInit_ex[1] failed");
      }
      // OpenSSL assumes a 12-byte IV for GCM; any other length works only if it is announced here.
      if (gcm && a.EVP_CIPHER_CTX_ctrl(d.context, ossl::kCtrlGcmSetIvLength, static_cast<int>(ivLength),
                                       nullptr) != 1) {
        return Fail(d, "EVP_CipherInit_ex[1] failed");
      }
      if (a.EVP_CipherInit_ex(d.context, nullptr, nullptr, key_->GetKeyData(),
                              static_cast<const unsigned char*>(iv), direction) != 1) {
        return Fail(d, "EVP_CipherInit_ex[2] failed");
      }
      // A key too long for the copy could not be compared later, so its context would be set up in
      // full on every call.
      if (keyLength <= sizeof d.key) {
        std::memcpy(d.key, key_->GetKeyData(), keyLength);
        d.ivLength = ivLength;
        d.keyed = true;
      }
    }
    int produced = 0;
    // CBC holds back what does not fill a block. Encrypting 20 bytes produces 16 here and 16 more
    // from the final call, 32 in all; GCM produces all 20 here and 0 at the end.
    if (a.EVP_CipherUpdate(d.context, out, &produced, static_cast<const unsigned char*>(input),
                           static_cast<int>(inputLength)) != 1) {
      return Fail(d, "EVP_CipherUpdate failed");
    }
    // For decryption the expected tag must be in the context before the final call, which is where
    // it is checked.
    if (gcm && !encrypt &&
        a.EVP_CIPHER_CTX_ctrl(d.context, ossl::kCtrlGcmSetTag, static_cast<int>(tagLength), tag) != 1) {
      return Fail(d, "EVP_CTRL_GCM_SET_TAG failed");
    }
    int final = 0;
    // The final block goes directly after the bytes already produced.
    if (a.EVP_CipherFinal_ex(d.context, out + produced, &final) != 1) {
      const int status = Fail(d, "EVP_CipherFinal_ex failed");
      // Any failure of this step in GCM decryption is reported as a tag mismatch; in CBC, bad
      // padding gives the general failure. *outputLength stays 0 in both cases.
      return gcm && !encrypt ? STATUS_INCORRECT_GCM_TAG : status;
    }
    *outputLength = static_cast<size_t>(produced) + static_cast<size_t>(final);
    // The tag covers the whole message, so it can be fetched only after the final call.
    if (gcm && encrypt &&
        a.EVP_CIPHER_CTX_ctrl(d.context, ossl::kCtrlGcmGetTag, static_cast<int>(tagLength), tag) != 1) {
      return Fail(d, "EVP_CTRL_GCM_GET_TAG failed");
    }
    return STATUS_SUCCESS;
  }

 private:
  struct Direction {
    OsslEvpCipherCtx* context = nullptr;
    bool keyed = false;  // context holds the key below and the IV length
    size_t ivLength = 0;
    unsigned char key[32] = {};
  };

  // A failed step leaves the context to be set up from the start next time.
  static int Fail(Direction& d, const char* what) {
    d.keyed = false;
    if (DebugLogEnabled(2)) DebugPrint("crypto::SymmetricCipherImpl: %s\n", what);
    LogOpenSslErrors("crypto::SymmetricCipherImpl");
    return STATUS_GENERAL_FAILURE;
  }

  // Uses the library's own allocator where it exists, else initializes a zeroed block allocated
  // here. With neither function the result is null, and Run then returns a general failure.
  OsslEvpCipherCtx* NewContext() {
    const OpenSslApi& a = Api();
    if (a.EVP_CIPHER_CTX_new) return a.EVP_CIPHER_CTX_new();
    if (a.EVP_CIPHER_CTX_init) {
      OsslEvpCipherCtx* c = static_cast<OsslEvpCipherCtx*>(AllocateZeroedMemory(1, kLegacyCipherContextSize));
      a.EVP_CIPHER_CTX_init(c);
      // Remembered because a block allocated here must be cleaned up and freed by FreeContexts,
      // not handed to EVP_CIPHER_CTX_free.
      legacy_ = true;
      return c;
    }
    return nullptr;
  }

  void FreeContexts() {
    const OpenSslApi& a = Api();
    for (Direction& d : directions_) {
      // Done before the null check, so the key copy is wiped even where no context exists.
      OverwriteSecret(d.key, sizeof d.key, 0);
      d.keyed = false;
      if (d.context == nullptr) continue;
      if (legacy_) {
        a.EVP_CIPHER_CTX_cleanup(d.context);
        FreeMemory(d.context);
      } else {
        a.EVP_CIPHER_CTX_free(d.context);
      }
      // Nulling the pointer lets FreeContexts run again, as when the destructor follows
      // SetKey(nullptr).
      d.context = nullptr;
    }
    legacy_ = false;
  }

  const SymmetricKey* key_ = nullptr;
  bool gcm_ = false;
  bool legacy_ = false;
  Direction directions_[2];  // decrypt, encrypt
};

}  // namespace

SymmetricCipher::SymmetricCipher(const SymmetricKey* key) {
  static_assert(sizeof(SymmetricCipherImpl) <= sizeof(storage_), "SymmetricCipher storage too small");
  // Built inside the object's own storage, so no heap allocation is needed for it; the assertion
  // above guards the size.
  impl_ = new (storage_) SymmetricCipherImpl(key);
}

// Only the destructor is called, with no delete, because the memory belongs to storage_.
SymmetricCipher::~SymmetricCipher() { impl_->~ImplBase(); }

void SymmetricCipher::SetKey(const SymmetricKey* key) { impl_->SetKey(key); }

int SymmetricCipher::EncryptCBC(const void* input, size_t inputLength, void* output, size_t* outputLength,
                                const void* iv, size_t ivLength) {
  return impl_->Run(false, true, input, inputLength, output, outputLength, iv, ivLength, nullptr, 0);
}

int SymmetricCipher::DecryptCBC(const void* input, size_t inputLength, void* output, size_t* outputLength,
                                const void* iv, size_t ivLength) {
  return impl_->Run(false, false, input, inputLength, output, outputLength, iv, ivLength, nullptr, 0);
}

int SymmetricCipher::EncryptGCM(const void* input, size_t inputLength, void* output, size_t* outputLength,
                                const void* iv, size_t ivLength, void* tag, size_t tagLength) {
  return impl_->Run(true, true, input, inputLength, output, outputLength, iv, ivLength, tag, tagLength);
}

int SymmetricCipher::DecryptGCM(const void* input, size_t inputLength, void* output, size_t* outputLength,
                                const void* iv, size_t ivLength, const void* tag, size_t tagLength) {
  // The cast only fits Run's shared signature: when decrypting, the tag is passed on to be set,
  // not filled in.
  return impl_->Run(true, false, input, inputLength, output, outputLength, iv, ivLength,
                    const_cast<void*>(tag), tagLength);
}

}  // namespace crypto
}  // namespace tarnsrv
