// Digests and HMACs (SHA-1, SHA-256, SHA-384, SHA-512) over the run-time OpenSSL.
#include "crypto/msgdigest.h"

#include <new>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

// Hides the context types from the public header; MsgDigest forwards to it and destroys it through
// the virtual destructor.
class MsgDigest::ImplBase {
 public:
  virtual ~ImplBase() = default;
  virtual size_t GetSize() const = 0;
  virtual void Update(const void* data, size_t length) = 0;
  virtual int Finish(void* output, size_t room) = 0;
};

namespace {

// The 1.0 HMAC functions work on a context block the library allocates itself.
constexpr size_t kHmacBlockSize = 384;

// After a successful construction exactly one of digest_ and hmac_ is set. A constructor has no
// status to return, so on failure both stay null, Update does nothing and Finish reports the
// error.
class MsgDigestImpl final : public MsgDigest::ImplBase {
 public:
  MsgDigestImpl(uint32_t algorithm, const void* key, size_t keyLength) {
    const OpenSslApi& a = Api();
    // Bits 8 to 15 of the id hold the variant. They are replaced by the HMAC variant, so a caller
    // may pass either the plain or the HMAC id together with a key.
    if (keyLength != 0 && key != nullptr) algorithm = (algorithm & ~0xFF00u) | (kVariantHmac << 8);
    const OsslEvpMd* md = DigestForAlgorithm(algorithm);
    if (md == nullptr) {
      if (DebugLogEnabled(2)) DebugPrint("crypto::MsgDigestImpl: Invalid algorithm (0x%08X)\n", algorithm);
      return;
    }
    // Set before any context is created, so GetSize is right for a known algorithm even if the
    // context setup fails afterwards.
    size_ = static_cast<size_t>(a.EVP_MD_size(md));
    if (key != nullptr && keyLength != 0) {
      // OpenSSL 1.1 made the HMAC context opaque and allocates it itself; for 1.0 the caller
      // supplies the memory and must initialise it before HMAC_Init_ex.
      if (a.HMAC_CTX_new) {
        hmac_ = a.HMAC_CTX_new();
      } else {
        hmac_ = static_cast<OsslHmacCtx*>(AllocateMemory(kHmacBlockSize));
        a.HMAC_CTX_init(hmac_);
      }
      if (hmac_ == nullptr || a.HMAC_Init_ex(hmac_, key, static_cast<int>(keyLength), md, nullptr) != 1) {
        LogOpenSslErrors("crypto::MsgDigestImpl");
        FreeHmac();
      }
      return;
    }
    // The same operation under its 1.1 and its 1.0 name; FreeDigest makes the matching choice.
    digest_ = a.EVP_MD_CTX_new ? a.EVP_MD_CTX_new() : a.EVP_MD_CTX_create();
    if (digest_ == nullptr || a.EVP_DigestInit_ex(digest_, md, nullptr) != 1) {
      if (DebugLogEnabled(2)) DebugPrint("crypto::MsgDigestImpl: EVP_DigestInit_ex failed\n");
      LogOpenSslErrors("crypto::MsgDigestImpl");
      FreeDigest();
    }
  }

  ~MsgDigestImpl() override {
    FreeDigest();
    FreeHmac();
  }

  size_t GetSize() const override { return size_; }

  void Update(const void* data, size_t length) override {
    const OpenSslApi& a = Api();
    if (hmac_ != nullptr) {
      a.HMAC_Update(hmac_, static_cast<const unsigned char*>(data), length);
    } else if (digest_ != nullptr) {
      a.EVP_DigestUpdate(digest_, data, length);
    }
  }

  int Finish(void* output, size_t room) override {
    const OpenSslApi& a = Api();
    if (hmac_ == nullptr && digest_ == nullptr) return STATUS_GENERAL_FAILURE;
    // OpenSSL's final calls take no buffer size and write the whole digest, so the room must be
    // checked first: SHA-384 needs 48 bytes, and a room of 32 is refused. The context is untouched
    // at this point, so Finish can be repeated with a larger buffer.
    if (room < size_) {
      if (DebugLogEnabled(2)) {
        DebugPrint("crypto::MsgDigestImpl::Finish: Buffer is too small (%lu < %lu)\n",
                   static_cast<unsigned long>(room), static_cast<unsigned long>(size_));
      }
      return STATUS_BUFFER_TOO_SMALL;
    }
    unsigned int written = 0;
    unsigned char* out = static_cast<unsigned char*>(output);
    const int ok =
        hmac_ != nullptr ? a.HMAC_Final(hmac_, out, &written) : a.EVP_DigestFinal_ex(digest_, out, &written);
    if (ok != 1) {
      LogOpenSslErrors("crypto::MsgDigestImpl");
      return STATUS_GENERAL_FAILURE;
    }
    return STATUS_SUCCESS;
  }

 private:
  void FreeDigest() {
    if (digest_ == nullptr) return;
    const OpenSslApi& a = Api();
    if (a.EVP_MD_CTX_free) {
      a.EVP_MD_CTX_free(digest_);
    } else {
      a.EVP_MD_CTX_destroy(digest_);
    }
    digest_ = nullptr;
  }

  void FreeHmac() {
    if (hmac_ == nullptr) return;
    const OpenSslApi& a = Api();
    // Has to mirror the constructor: a block from AllocateMemory is first cleaned up, which
    // releases what OpenSSL hung on it, and then goes back through FreeMemory.
    if (a.HMAC_CTX_free) {
      a.HMAC_CTX_free(hmac_);
    } else {
      a.HMAC_CTX_cleanup(hmac_);
      FreeMemory(hmac_);
    }
    hmac_ = nullptr;
  }

  OsslEvpMdCtx* digest_ = nullptr;
  OsslHmacCtx* hmac_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

MsgDigest::MsgDigest(uint32_t algorithm, const void* key, size_t keyLength) {
  // Guards the in-place construction: the implementation must fit the 64 bytes that the header
  // reserves.
  static_assert(sizeof(MsgDigestImpl) <= sizeof(storage_), "MsgDigest storage too small");
  impl_ = new (storage_) MsgDigestImpl(algorithm, key, keyLength);
}

MsgDigest::~MsgDigest() { impl_->~ImplBase(); }

size_t MsgDigest::GetSize() const { return impl_->GetSize(); }

void MsgDigest::Update(const void* data, size_t length) { impl_->Update(data, length); }

int MsgDigest::Finish(void* output, size_t room) { return impl_->Finish(output, room); }

const OsslEvpMd* DigestForAlgorithm(uint32_t algorithm) {
  const OpenSslApi& a = Api();
  // EVP_sha1 stands for the whole table: a null slot means that no library is loaded and the calls
  // below would jump through null.
  if (a.EVP_sha1 == nullptr) return nullptr;
  // The plain and HMAC ids share a case because HMAC is built on the ordinary hash; whether a key
  // takes part is decided in MsgDigestImpl.
  switch (algorithm) {
    case kAlgSha1:
    case kAlgHmacSha1:
      return a.EVP_sha1();
    case kAlgSha256:
    case kAlgHmacSha256:
      return a.EVP_sha256();
    case kAlgSha384:
    case kAlgHmacSha384:
      return a.EVP_sha384();
    case kAlgSha512:
    case kAlgHmacSha512:
      return a.EVP_sha512();
    default:
      return nullptr;
  }
}

int Digest(uint32_t algorithm, const void* data, size_t length, void* output, size_t room, const void* key,
           size_t keyLength) {
  // Tested before a MsgDigest is built, so no context is attempted without the library. A failed
  // context or an unknown algorithm comes back through Finish instead.
  if (!IsReady()) return STATUS_GENERAL_FAILURE;
  MsgDigest digest(algorithm, key, keyLength);
  digest.Update(data, length);
  return digest.Finish(output, room);
}

}  // namespace crypto
}  // namespace tarnsrv
