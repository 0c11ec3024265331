// A symmetric key (AES-256 for CBC or GCM): its algorithm id selects the mode and length.
#include "crypto/symmetrickey.h"

#include <cstring>
#include <new>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "support/memory.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

// Holds key bytes in a fixed 32-byte array together with an algorithm id and the key length
// derived from it. The outer class forwards to an implementation built in its own storage. The
// length governs how many bytes Generate, SetKey and GetKey handle, so the algorithm has to be set
// before key bytes are put in or taken out.
class SymmetricKey::ImplBase {
 public:
  virtual ~ImplBase() = default;
  virtual int SetAlgorithm(uint32_t algorithm) = 0;
  virtual uint32_t GetAlgorithm() const = 0;
  virtual size_t GetLength() const = 0;
  virtual int Generate() = 0;
  virtual void SetKey(const void* bytes) = 0;
  virtual int GetKey(void* buffer) const = 0;
  virtual const unsigned char* GetKeyData() const = 0;
  virtual int Export() const = 0;
};

namespace {

// Ids above 256 bits are not supported: the storage holds 32 bytes.
constexpr size_t kMaxKeyBytes = 32;

class SymmetricKeyImpl final : public SymmetricKey::ImplBase {
 public:
  SymmetricKeyImpl(uint32_t algorithm, int keep) {
    // The array has no initializer, so this is the only place that clears it before use.
    if (keep == 0) std::memset(key_, 0, sizeof key_);
    SetAlgorithm(algorithm);
  }
  // Wipes the whole array, not just length_ bytes, since a longer key may have been held before a
  // change of algorithm.
  ~SymmetricKeyImpl() override { WipeMemory(key_, sizeof key_); }

  int SetAlgorithm(uint32_t algorithm) override {
    algorithm_ = algorithm;
    // Bits become bytes, capped at the array size: 256 bits give 32, and 512 would give 64 but are
    // cut to 32. The key bytes themselves stay as they were.
    size_t bytes = AlgorithmBits(algorithm) / 8;
    length_ = static_cast<uint8_t>(bytes > kMaxKeyBytes ? kMaxKeyBytes : bytes);
    return STATUS_SUCCESS;
  }
  uint32_t GetAlgorithm() const override { return algorithm_; }
  size_t GetLength() const override { return length_; }
  // Fills only length_ bytes; with a length of 0 there is no key material to make.
  int Generate() override { return RandomBytes(key_, length_); }
  void SetKey(const void* bytes) override { std::memcpy(key_, bytes, length_); }
  int GetKey(void* buffer) const override {
    std::memcpy(buffer, key_, length_);
    return STATUS_SUCCESS;
  }
  // Points into this object, so it is valid only during its lifetime and shows later SetKey or
  // Generate changes.
  const unsigned char* GetKeyData() const override { return key_; }
  int Export() const override { return STATUS_NOT_SUPPORTED; }

 private:
  uint32_t algorithm_ = 0;
  unsigned char key_[kMaxKeyBytes];
  uint8_t length_ = 0;
};

}  // namespace

SymmetricKey::SymmetricKey(uint32_t algorithm, int keep) {
  static_assert(sizeof(SymmetricKeyImpl) <= sizeof(storage_), "SymmetricKey storage too small");
  impl_ = new (storage_) SymmetricKeyImpl(algorithm, keep);
}

// Runs the wiping destructor in place; storage_ itself is not heap memory to free.
SymmetricKey::~SymmetricKey() { impl_->~ImplBase(); }

int SymmetricKey::SetAlgorithm(uint32_t algorithm) { return impl_->SetAlgorithm(algorithm); }
uint32_t SymmetricKey::GetAlgorithm() const { return impl_->GetAlgorithm(); }
size_t SymmetricKey::GetLength() const { return impl_->GetLength(); }
int SymmetricKey::Generate() { return impl_->Generate(); }
void SymmetricKey::SetKey(const void* bytes) { impl_->SetKey(bytes); }
int SymmetricKey::GetKey(void* buffer) const { return impl_->GetKey(buffer); }
const unsigned char* SymmetricKey::GetKeyData() const { return impl_->GetKeyData(); }
int SymmetricKey::Export() const { return impl_->Export(); }

}  // namespace crypto
}  // namespace tarnsrv
