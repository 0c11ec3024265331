// Ephemeral elliptic-curve Diffie-Hellman on P-384 with the channel's key derivation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnsrv {
namespace crypto {

class SymmetricKey;

class ECDH {
 public:
  class ImplBase;

  ECDH();
  // The shared secret is overwritten.
  ~ECDH();
  ECDH(const ECDH&) = delete;
  ECDH& operator=(const ECDH&) = delete;

  // Only ECDH P-384 (0x01808006); anything else -1.
  int SetAlgorithm(uint32_t algorithm);
  // -20 without a curve or when a key exists; -1 when OpenSSL fails.
  int GenerateKey();
  int ImportPrivateKey();    // not supported: -4
  int GetFieldBits() const;  // 129; nothing in the system relies on it
  // The own public key as an uncompressed point; *length is the room in and the bytes
  // out. -20 without a key; -18 when the room is too small.
  int ExportPublicKey(void* buffer, size_t* length) const;
  int ExportPrivateKey() const;  // not supported: -4
  // -20 without a curve or when a peer key exists; -1 when the bytes are no curve point.
  int ImportPeerPublicKey(const void* bytes, size_t length);
  // -20 without own key or peer point; -1 when the secret would exceed 128 bytes.
  int ComputeSharedSecret();
  // -20 without a secret; else derives the key's length of bytes with the given KDF.
  int DeriveKey(uint32_t kdf, SymmetricKey& key);

 private:
  alignas(16) unsigned char storage_[192];
  ImplBase* impl_;
};

}  // namespace crypto
}  // namespace tarnsrv
