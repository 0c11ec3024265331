// The channel key derivation: an HMAC-SHA-512 over a fixed block, keyed by the SHA-384
// of the shared ECDH secret; and the selector that ECDH::DeriveKey passes through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnsrv {
namespace crypto {

// Output of exactly 32 bytes; any other length gives -17.
int ChannelKdf(const void* secret, size_t secretLength, void* output, size_t outputLength);
// KDF 0x108 copies the secret (truncated); 0x208 runs ChannelKdf; anything else -19.
int DeriveKeyMaterial(uint32_t kdf, const void* secret, size_t secretLength, void* output,
                      size_t outputLength);

}  // namespace crypto
}  // namespace tarnsrv
