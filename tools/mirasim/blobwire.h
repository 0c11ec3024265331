// Little-endian field access and reply framing for the simulator's BLOB, HTTP and
// repository modules (the simulator keeps its own packet code, apart from the product's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mirasim {
namespace wire {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A NUL-terminated text inside a fixed field; false when the field holds no NUL.
inline bool FieldText(const uint8_t* p, size_t width, std::string* out) {
  const void* nul = std::memchr(p, 0, width);
  if (!nul) return false;
  out->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
  return true;
}

inline void PutFieldText(uint8_t* p, size_t width, const std::string& text) {
  std::memset(p, 0, width);
  std::memcpy(p, text.data(), text.size() < width ? text.size() : width - 1);
}

// A zeroed reply of `size` bytes whose header echoes the request's sequence,
// command and service and carries the reply length.
inline std::vector<uint8_t> StartReply(const uint8_t* request, size_t size) {
  std::vector<uint8_t> reply(size, 0);
  PutU16(&reply[0], static_cast<uint16_t>(size));
  std::memcpy(&reply[2], request + 2, 2);
  std::memcpy(&reply[4], request + 4, 2);
  reply[6] = request[6];
  return reply;
}

// Shrinks or grows a reply and keeps its length field right.
inline void SetReplySize(std::vector<uint8_t>& reply, size_t size) {
  reply.resize(size, 0);
  PutU16(&reply[0], static_cast<uint16_t>(size));
}

}  // namespace wire
}  // namespace mirasim
