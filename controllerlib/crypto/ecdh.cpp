// Ephemeral elliptic-curve Diffie-Hellman on P-384 with the channel's key derivation.
#include "crypto/ecdh.h"

#include <new>

#include "crypto/algorithmid.h"
#include "crypto/channelkdf.h"
#include "crypto/cryptomodule.h"
#include "crypto/symmetrickey.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

// Keeps the OpenSSL handles out of the public header. The destructor is virtual because ~ECDH
// destroys the object through this base.
class ECDH::ImplBase {
 public:
  virtual ~ImplBase() = default;
  virtual int SetAlgorithm(uint32_t algorithm) = 0;
  virtual int GenerateKey() = 0;
  virtual int ExportPublicKey(void* buffer, size_t* length) const = 0;
  virtual int ImportPeerPublicKey(const void* bytes, size_t length) = 0;
  virtual int ComputeSharedSecret() = 0;
  virtual int DeriveKey(uint32_t kdf, SymmetricKey& key) = 0;
};

namespace {

// Upper bound for the raw secret; P-384 needs 48 bytes of it.
constexpr size_t kMaxSecret = 128;
constexpr size_t kWorkArea = 32;

// The members record how far the exchange has come, and each step checks them: SetAlgorithm first,
// then GenerateKey and ImportPeerPublicKey in either order, then ComputeSharedSecret, then
// DeriveKey. A step taken too early returns STATUS_INVALID_OPERATION.
class ECDHImpl final : public ECDH::ImplBase {
 public:
  // The null tests matter when the module did not start: no handle exists then, and the slots in
  // Api() may be null too.
  ~ECDHImpl() override {
    const OpenSslApi& a = Api();
    if (peerPoint_ != nullptr) a.EC_POINT_free(peerPoint_);
    if (peerKey_ != nullptr) a.EC_KEY_free(peerKey_);
    if (ownKey_ != nullptr) a.EC_KEY_free(ownKey_);
    OverwriteSecret(secret_, sizeof secret_, 0xFF);
  }

  int SetAlgorithm(uint32_t algorithm) override {
    if (algorithm != kAlgEcdhP384) return STATUS_GENERAL_FAILURE;
    curve_ = ossl::kNidSecp384r1;
    return STATUS_SUCCESS;
  }

  int GenerateKey() override {
    if (curve_ == 0 || ownKey_ != nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    ownKey_ = a.EC_KEY_new_by_curve_name(curve_);
    if (ownKey_ == nullptr || a.EC_KEY_generate_key(ownKey_) != 1) {
      LogOpenSslErrors("crypto::ECDH::GenerateKey");
      // Dropping the half-made key returns the object to its earlier state, so GenerateKey may be
      // called again and ExportPublicKey cannot hand out an empty key.
      if (ownKey_ != nullptr) a.EC_KEY_free(ownKey_);
      ownKey_ = nullptr;
      return STATUS_GENERAL_FAILURE;
    }
    return STATUS_SUCCESS;
  }

  int ExportPublicKey(void* buffer, size_t* length) const override {
    if (ownKey_ == nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    const OsslEcGroup* group = a.EC_KEY_get0_group(ownKey_);
    const OsslEcPoint* point = a.EC_KEY_get0_public_key(ownKey_);
    // With a null buffer OpenSSL only reports the size. For P-384 that is 1 format byte plus two
    // 48-byte coordinates, 97 bytes, so a 96-byte buffer is refused before anything is written.
    const size_t needed = a.EC_POINT_point2oct(group, point, ossl::kPointUncompressed, nullptr, 0, nullptr);
    if (needed == 0) return STATUS_GENERAL_FAILURE;
    if (*length < needed) return STATUS_BUFFER_TOO_SMALL;
    *length = a.EC_POINT_point2oct(group, point, ossl::kPointUncompressed,
                                   static_cast<unsigned char*>(buffer), *length, nullptr);
    return *length == needed ? STATUS_SUCCESS : STATUS_GENERAL_FAILURE;
  }

  int ImportPeerPublicKey(const void* bytes, size_t length) override {
    if (curve_ == 0 || peerKey_ != nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    peerKey_ = a.EC_KEY_new_by_curve_name(curve_);
    if (peerKey_ == nullptr) return STATUS_GENERAL_FAILURE;
    // The group is borrowed from peerKey_, which is kept as a member beside the point and freed
    // after it.
    const OsslEcGroup* group = a.EC_KEY_get0_group(peerKey_);
    peerPoint_ = a.EC_POINT_new(group);
    // Decoding also checks that the coordinates satisfy the curve equation, so bytes that name no
    // point on P-384 fail here and do not reach ComputeSharedSecret.
    if (peerPoint_ == nullptr ||
        a.EC_POINT_oct2point(group, peerPoint_, static_cast<const unsigned char*>(bytes), length, nullptr) !=
            1) {
      LogOpenSslErrors("crypto::ECDH::ImportPeerPublicKey");
      if (peerPoint_ != nullptr) a.EC_POINT_free(peerPoint_);
      peerPoint_ = nullptr;
      return STATUS_GENERAL_FAILURE;
    }
    return STATUS_SUCCESS;
  }

  int ComputeSharedSecret() override {
    if (ownKey_ == nullptr || peerPoint_ == nullptr) return STATUS_INVALID_OPERATION;
    const OpenSslApi& a = Api();
    // Field size in bits rounded up to whole bytes: (384 + 7) / 8 = 48.
    const size_t length = (static_cast<size_t>(a.EC_GROUP_get_degree(a.EC_KEY_get0_group(ownKey_))) + 7) / 8;
    if (length > kMaxSecret) return STATUS_GENERAL_FAILURE;
    // With a null KDF OpenSSL writes the raw x coordinate of the shared point. Any count other
    // than the full length is a failure.
    if (a.ECDH_compute_key(secret_, length, peerPoint_, ownKey_, nullptr) != static_cast<int>(length)) {
      LogOpenSslErrors("crypto::ECDH::ComputeSharedSecret");
      return STATUS_GENERAL_FAILURE;
    }
    // Set only after success, since DeriveKey takes a zero length to mean that there is no secret
    // yet.
    secretLength_ = length;
    return STATUS_SUCCESS;
  }

  // The secret stays in place, so several keys can be derived from one exchange. The target key is
  // set only when the derivation succeeds.
  int DeriveKey(uint32_t kdf, SymmetricKey& key) override {
    if (secretLength_ == 0) return STATUS_INVALID_OPERATION;
    unsigned char work[kWorkArea];
    const int status = DeriveKeyMaterial(kdf, secret_, secretLength_, work, key.GetLength());
    if (status == STATUS_SUCCESS) key.SetKey(work);
    // Runs on the failure path as well, so no partly derived key material stays on the stack.
    OverwriteSecret(work, sizeof work, 0xFF);
    return status;
  }

 private:
  OsslEcKey* ownKey_ = nullptr;
  OsslEcKey* peerKey_ = nullptr;
  OsslEcPoint* peerPoint_ = nullptr;
  int curve_ = 0;
  unsigned char secret_[kMaxSecret] = {};
  size_t secretLength_ = 0;
};

}  // namespace

ECDH::ECDH() {
  // The implementation is built inside storage_ without a heap allocation. A new member that
  // outgrows the 192 bytes stops the build here.
  static_assert(sizeof(ECDHImpl) <= sizeof(storage_), "ECDH storage too small");
  impl_ = new (storage_) ECDHImpl;
}

// Placement new has no matching delete, so the destructor is called by hand; this is what frees
// the keys and wipes the secret.
ECDH::~ECDH() { impl_->~ImplBase(); }

int ECDH::SetAlgorithm(uint32_t algorithm) { return impl_->SetAlgorithm(algorithm); }
int ECDH::GenerateKey() { return impl_->GenerateKey(); }
int ECDH::ImportPrivateKey() { return STATUS_NOT_SUPPORTED; }
int ECDH::GetFieldBits() const { return 129; }
int ECDH::ExportPublicKey(void* buffer, size_t* length) const {
  return impl_->ExportPublicKey(buffer, length);
}
int ECDH::ExportPrivateKey() const { return STATUS_NOT_SUPPORTED; }
int ECDH::ImportPeerPublicKey(const void* bytes, size_t length) {
  return impl_->ImportPeerPublicKey(bytes, length);
}
int ECDH::ComputeSharedSecret() { return impl_->ComputeSharedSecret(); }
int ECDH::DeriveKey(uint32_t kdf, SymmetricKey& key) { return impl_->DeriveKey(kdf, key); }

}  // namespace crypto
}  // namespace tarnsrv
