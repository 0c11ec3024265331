// Digests and HMACs (SHA-1, SHA-256, SHA-384, SHA-512) over the run-time OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/opensslapi.h"

namespace tarnsrv {
namespace crypto {

class MsgDigest {
 public:
  class ImplBase;

  // With a key and a key length the digest is the HMAC variant of the algorithm.
  explicit MsgDigest(uint32_t algorithm, const void* key = nullptr, size_t keyLength = 0);
  ~MsgDigest();
  MsgDigest(const MsgDigest&) = delete;
  MsgDigest& operator=(const MsgDigest&) = delete;

  // Digest size in bytes, 0 for an unknown algorithm.
  size_t GetSize() const;
  void Update(const void* data, size_t length);
  // 0; -18 when the room is below the digest size; -1 without a context.
  int Finish(void* output, size_t room);

 private:
  alignas(16) unsigned char storage_[64];
  ImplBase* impl_;
};

// The OpenSSL digest of a digest id (plain or HMAC variant), or null.
const OsslEvpMd* DigestForAlgorithm(uint32_t algorithm);

// One-shot digest or HMAC: -1 when the module is not ready, else MsgDigest::Finish's result.
int Digest(uint32_t algorithm, const void* data, size_t length, void* output, size_t room,
           const void* key = nullptr, size_t keyLength = 0);

}  // namespace crypto
}  // namespace tarnsrv
