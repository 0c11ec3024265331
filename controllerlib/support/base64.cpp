// Base64 coding.
#include "support/base64.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "support/memory.h"

namespace tarnsrv {

namespace {
// Encoding maps each 3 bytes to 4 characters of this alphabet, and decoding uses kDecode, a
// reverse table built from it at start-up. Base64Encode sizes a block and has Base64EncodeInto
// fill it. Base64DecodeAlloc calls Base64Decode once without output to learn the size, then again
// to fill a block. Base64Decode checks the whole text before it writes a byte.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, the largest value a data character can have.
constexpr uint8_t kInvalid = 127;
constexpr uint8_t kPad = 64;

struct DecodeMap {
  uint8_t v[128];
  DecodeMap() {
    std::memset(v, kInvalid, sizeof(v));
    for (uint8_t i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = i;
    v[static_cast<uint8_t>('=')] = kPad;
  }
};
const DecodeMap kDecode;
}  // namespace

size_t Base64EncodeInto(char* out, const void* bytes, size_t length) {
  char* o = out;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < length) {
    // One byte left gives two characters and "==", two give three and "=": the single byte 0x4D
    // becomes "TQ==".
    const uint32_t v = (uint32_t{p[i]} << 16) | (i + 1 < length ? uint32_t{p[i + 1]} << 8 : 0);
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  *o = '\0';
  return static_cast<size_t>(o - out);
}

char* Base64Encode(const void* bytes, size_t length, const char* prefix) {
  if (length == 0) return nullptr;
  const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
  const size_t groups = length / 3 + (length % 3 != 0);
  // Rejects a length whose block size would wrap around and allocate too little for the encoding.
  if (groups > (SIZE_MAX - prefixLength - 1) / 4) throw std::bad_alloc();
  char* out = static_cast<char*>(AllocateMemory(prefixLength + groups * 4 + 1));
  if (prefixLength != 0) std::memcpy(out, prefix, prefixLength);
  Base64EncodeInto(out + prefixLength, bytes, length);
  return out;
}

int Base64Decode(void* output, size_t room, size_t* outLength, const char* text, size_t textLength) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text);
  if (src == nullptr) textLength = 0;
  // First pass: validate and count the characters that carry data or padding.
  size_t n = 0;
  size_t pads = 0;
  for (size_t i = 0; i < textLength; ++i) {
    size_t blanks = 0;
    while (i < textLength && src[i] == ' ') {
      ++i;
      ++blanks;
    }
    if (i == textLength) break;  // blanks at the end
    if (textLength - i >= 2 && src[i] == '\r' && src[i + 1] == '\n') {
      // Steps over the CR; the loop's own increment then passes the LF. A CR without LF falls
      // through and is rejected as invalid.
      ++i;
      continue;
    }
    if (src[i] == '\n') continue;
    // Blanks pass only before a line break or the end of the text, so "TQ== " is accepted and "
    // TQ==" is not.
    if (blanks != 0) return -1;  // a blank inside a line
    // The range test comes first because the table has only 128 entries.
    if (src[i] > 127 || kDecode.v[src[i]] == kInvalid) return -1;
    if (src[i] == '=') {
      if (++pads > 2) return -1;
    } else if (pads != 0) {
      return -1;  // data after padding
    }
    ++n;
  }
  if (n == 0) {
    if (outLength != nullptr) *outLength = 0;
    return 0;
  }
  // Six bits per character, rounded up to bytes, less the padding: "TQ==" gives 0 + 31 / 8 - 2 =
  // 1. Splitting n by 8 keeps the multiplication from overflowing.
  const size_t size = 6 * (n / 8) + (6 * (n % 8) + 7) / 8 - pads;
  if (output == nullptr || room < size) {
    if (outLength != nullptr) *outLength = size;
    return -1;
  }
  uint8_t* out = static_cast<uint8_t*>(output);
  size_t written = 0;
  uint32_t acc = 0;
  int inGroup = 0;
  int keep = 3;
  for (size_t i = 0; i < textLength; ++i) {
    const uint8_t c = src[i];
    if (c == '\r' || c == '\n' || c == ' ') continue;
    if (kDecode.v[c] == kPad) --keep;
    // Padding adds zero bits. Bits of earlier groups need no clearing, since the casts below take
    // only the low 24.
    acc = (acc << 6) | (kDecode.v[c] & 0x3F);
    if (++inGroup == 4) {
      inGroup = 0;
      if (keep > 0) out[written++] = static_cast<uint8_t>(acc >> 16);
      if (keep > 1) out[written++] = static_cast<uint8_t>(acc >> 8);
      if (keep > 2) out[written++] = static_cast<uint8_t>(acc);
    }
  }
  if (outLength != nullptr) *outLength = written;
  return 0;
}

void* Base64DecodeAlloc(const char* text, size_t textLength, size_t* outLength) {
  size_t size = 0;
  // Without output, 0 comes back only for a text with no characters to decode; a valid one answers
  // -1 with the size set.
  if (Base64Decode(nullptr, 0, &size, text, textLength) == 0) return nullptr;  // nothing to decode
  if (size == 0) return nullptr;  // invalid text (size untouched) or nothing to decode
  void* block = AllocateMemory(size);
  size_t got = 0;
  // A text without a complete group of four, such as "TQ", has a nonzero size but writes nothing,
  // so its block is given back.
  if (Base64Decode(block, size, &got, text, textLength) != 0 || got == 0) {
    FreeMemory(block);
    return nullptr;
  }
  if (outLength != nullptr) *outLength = got;
  return block;
}

}  // namespace tarnsrv
