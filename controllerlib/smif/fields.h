// Little-endian integers and fixed-width texts inside controller command packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/littleendian.h"

namespace SMIF {
namespace Field {

inline uint16_t GetU16(const uint8_t* p) { return tarnsrv::GetLe16(p); }
inline uint32_t GetU32(const uint8_t* p) { return tarnsrv::GetLe32(p); }
inline void PutU16(uint8_t* p, uint16_t v) { tarnsrv::PutLe16(p, v); }
inline void PutU32(uint8_t* p, uint32_t v) { tarnsrv::PutLe32(p, v); }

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
