// The secret scrambler: base64 of (secret ^ key, checksum ^ key, key).
#include "support/secret.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/base64.h"
#include "support/memory.h"

namespace tarnsrv {

namespace {
// Any fixed pair works as long as both directions use it.
constexpr uint32_t kChecksumSeed = 5381;
constexpr uint32_t kChecksumMultiplier = 33;

uint32_t Checksum(const uint8_t* bytes, size_t n) {
  uint32_t sum = kChecksumSeed;
  for (size_t i = 0; i < n; ++i) sum = sum * kChecksumMultiplier + bytes[i];
  return sum;
}

// XORs offsets keyAt - 1 down to 0 with the four key bytes at keyAt, key byte 0 first.
void XorWithKey(uint8_t* block, size_t keyAt) {
  const uint8_t* key = block + keyAt;
  size_t k = 0;
  for (size_t i = keyAt; i-- > 0; k = (k + 1) & 3) block[i] ^= key[k];
}
}  // namespace

char* ScrambleSecret(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  if (n == 0) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(AllocateMemory(n + 8));
  std::memcpy(block, text, n);
  const uint32_t sum = Checksum(block, n);
  for (int i = 0; i < 4; ++i) block[n + i] = static_cast<uint8_t>(sum >> (8 * i));
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    do {
      b = static_cast<uint8_t>(std::rand() & 0xFF);
    } while (b == 0);
    block[n + 4 + i] = b;
  }
  XorWithKey(block, n + 4);
  char* scrambled = Base64Encode(block, n + 8, nullptr);
  WipeMemory(block, n + 8);
  FreeMemory(block);
  return scrambled;
}

char* UnscrambleSecret(const char* scrambled) {
  if (scrambled == nullptr) return nullptr;
  size_t m = 0;
  uint8_t* block = static_cast<uint8_t*>(Base64DecodeAlloc(scrambled, std::strlen(scrambled), &m));
  if (block == nullptr) return nullptr;
  if (m < 8) {
    FreeMemory(block);
    return nullptr;
  }
  XorWithKey(block, m - 4);
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= uint32_t{block[m - 8 + i]} << (8 * i);
  std::memset(block + m - 8, 0, 8);  // also terminates the secret text
  if (Checksum(block, m - 8) != stored) {
    WipeMemory(block, m);
    FreeMemory(block);
    return nullptr;
  }
  return reinterpret_cast<char*>(block);
}

void FreeSecret(char* text) {
  if (text == nullptr) return;
  volatile char* p = text;
  while (*p != '\0') *p++ = static_cast<char>(0xFF);
  FreeMemory(text);
}

}  // namespace tarnsrv
