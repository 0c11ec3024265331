// Little-endian integers and fixed-width texts inside controller command packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SMIF {
namespace Field {

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies a NUL-terminated text into a zeroed field of `width` bytes, cut to width - 1
// characters so that the field always ends in NUL. A null text leaves the field zero.
inline void PutText(uint8_t* field, size_t width, const char* text) {
  std::memset(field, 0, width);
  if (!text) return;
  size_t n = std::strlen(text);
  if (n > width - 1) n = width - 1;
  std::memcpy(field, text, n);
}

}  // namespace Field
}  // namespace SMIF
