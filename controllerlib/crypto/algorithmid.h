// The algorithm identifiers that the cryptography wrappers share: bits 0-7 the kind,
// bits 8-15 a variant (HMAC for digests, the mode for symmetric keys), bits 16-31 the size.
#pragma once

#include <cstdint>

namespace tarnsrv {
namespace crypto {

constexpr uint32_t kAlgMd5 = 0x00800001;
constexpr uint32_t kAlgSha1 = 0x00A00002;
constexpr uint32_t kAlgHmacSha1 = 0x00A00102;
constexpr uint32_t kAlgSha256 = 0x01000002;
constexpr uint32_t kAlgHmacSha256 = 0x01000102;
constexpr uint32_t kAlgSha384 = 0x01800002;
constexpr uint32_t kAlgHmacSha384 = 0x01800102;
constexpr uint32_t kAlgSha512 = 0x02000002;
constexpr uint32_t kAlgHmacSha512 = 0x02000102;
constexpr uint32_t kAlgAes256Cbc = 0x01000103;
constexpr uint32_t kAlgAes256Gcm = 0x01000203;
constexpr uint32_t kAlgRsa1024 = 0x04000004;
constexpr uint32_t kAlgRsa2048 = 0x08000004;
constexpr uint32_t kAlgRsa4096 = 0x10000004;
constexpr uint32_t kAlgEcP384 = 0x01808005;
constexpr uint32_t kAlgEcdhP384 = 0x01808006;

constexpr uint32_t AlgorithmKind(uint32_t id) { return id & 0xFF; }
constexpr uint32_t AlgorithmVariant(uint32_t id) { return (id >> 8) & 0xFF; }
constexpr uint32_t AlgorithmBits(uint32_t id) { return id >> 16; }

constexpr uint32_t kKindDigest = 2;
constexpr uint32_t kKindSymmetric = 3;
constexpr uint32_t kKindRsa = 4;
constexpr uint32_t kVariantHmac = 1;
constexpr uint32_t kModeCbc = 1;
constexpr uint32_t kModeGcm = 2;

// Signature kinds reported for certificates.
constexpr uint32_t kSignatureUnknown = 0;
constexpr uint32_t kSignatureRsa = 4;
constexpr uint32_t kSignatureEcdsa = 7;
constexpr uint32_t kSignatureRsaPss = 0x104;

// Key derivation selectors of ECDH::DeriveKey.
constexpr uint32_t kKdfTruncate = 0x108;
constexpr uint32_t kKdfChannel = 0x208;

}  // namespace crypto
}  // namespace tarnsrv
