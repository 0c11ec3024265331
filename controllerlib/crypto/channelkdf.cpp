// The channel key derivation: an HMAC-SHA-512 over a fixed block, keyed by the SHA-384
// of the shared ECDH secret; and the selector that ECDH::DeriveKey passes through.
#include "crypto/channelkdf.h"

#include <cstring>

#include "crypto/algorithmid.h"
#include "crypto/channelkdfconstants.h"
#include "crypto/cryptomodule.h"
#include "crypto/msgdigest.h"
#include "support/littleendian.h"
#include "support/status.h"

namespace tarnsrv {
namespace crypto {

namespace {

constexpr size_t kChannelKeyLength = 32;
constexpr size_t kBlockLength = 31;

using tarnsrv::PutLe32;

}  // namespace

int ChannelKdf(const void* secret, size_t secretLength, void* output, size_t outputLength) {
  if (outputLength != kChannelKeyLength) return STATUS_INVALID_SIZE;
  // 1. K = SHA-384 of the secret in a 64-byte block whose last 16 bytes are zero.
  unsigned char k[64] = {};
  int status = Digest(kAlgSha384, secret, secretLength, k, sizeof k);
  // 2. counter 1 | label | 0 | context | output bits.
  unsigned char block[kBlockLength] = {};
  PutLe32(block, 1);
  std::memcpy(block + 4, kChannelKdfLabel, sizeof kChannelKdfLabel);
  std::memcpy(block + 13, kChannelKdfContext, sizeof kChannelKdfContext);
  PutLe32(block + 27, kChannelKdfOutputBits);
  // 3. HMAC-SHA-512 keyed by all 64 bytes of K; the first 32 bytes are the key.
  unsigned char mac[64] = {};
  if (status == STATUS_SUCCESS) {
    status = Digest(kAlgHmacSha512, block, sizeof block, mac, sizeof mac, k, sizeof k);
    if (status == STATUS_SUCCESS) std::memcpy(output, mac, kChannelKeyLength);
  }
  // 4. The work areas never keep key material.
  OverwriteSecret(k, sizeof k, 0xFF);
  OverwriteSecret(block, sizeof block, 0xFF);
  OverwriteSecret(mac, sizeof mac, 0xFF);
  return status;
}

int DeriveKeyMaterial(uint32_t kdf, const void* secret, size_t secretLength, void* output,
                      size_t outputLength) {
  std::memset(output, 0, outputLength);
  if (kdf == kKdfTruncate) {
    std::memcpy(output, secret, secretLength < outputLength ? secretLength : outputLength);
    return STATUS_SUCCESS;
  }
  if (kdf == kKdfChannel) return ChannelKdf(secret, secretLength, output, outputLength);
  return STATUS_INVALID_ALGORITHM;
}

}  // namespace crypto
}  // namespace tarnsrv
