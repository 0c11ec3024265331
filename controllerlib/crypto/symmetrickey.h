// A symmetric key (AES-256 for CBC or GCM): its algorithm id selects the mode and length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnsrv {
namespace crypto {

class SymmetricKey {
 public:
  class ImplBase;

  // With keep = 0 the key bytes start cleared; any other value leaves them as they are.
  explicit SymmetricKey(uint32_t algorithm = 0, int keep = 0);
  // The key bytes are wiped.
  ~SymmetricKey();
  SymmetricKey(const SymmetricKey&) = delete;
  SymmetricKey& operator=(const SymmetricKey&) = delete;

  int SetAlgorithm(uint32_t algorithm);
  uint32_t GetAlgorithm() const;
  size_t GetLength() const;
  // Random key bytes: 0 or -1.
  int Generate();
  // Copies GetLength() bytes in.
  void SetKey(const void* bytes);
  // Copies GetLength() bytes out; 0.
  int GetKey(void* buffer) const;
  const unsigned char* GetKeyData() const;
  int Export() const;  // not supported: -4

 private:
  alignas(16) unsigned char storage_[64];
  ImplBase* impl_;
};

}  // namespace crypto
}  // namespace tarnsrv
