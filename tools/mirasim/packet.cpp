// Little-endian field access on packets.
#include "packet.h"

#include <cstring>

namespace mirasim {

// Builds packets and reads and writes their little-endian fields. The wider accessors are put
// together from u8 and setU8, so zero beyond the end and growth on write hold for them too.
// Replies come in layers: ErrorReply starts from ReplyTo, which starts from Sized, where the
// length field is set. For a size of 0 or 1 writing that field grows the packet, and the closing
// resize cuts it back.
Packet Packet::Sized(size_t size) {
  Packet p(std::vector<uint8_t>(size, 0));
  p.setU16(0, static_cast<uint16_t>(size));
  p.resize(size);
  return p;
}

Packet Packet::ReplyTo(const Packet& request, size_t size) {
  Packet p = Sized(size < kHeaderSize ? kHeaderSize : size);
  p.setSequence(request.sequence());
  p.setCommand(request.command());
  p.setService(request.service());
  return p;
}

// The size check in the loop keeps setU8 from growing the packet: with length 10, code 0xFFFF0004
// leaves just its low bytes 04 00.
Packet Packet::ErrorReply(const Packet& request, uint32_t code, size_t length) {
  Packet p = ReplyTo(request, length < kHeaderSize ? kHeaderSize : length);
  p.setCommand(kCommandError);
  // A reply shorter than 12 bytes carries the code's first bytes, as a cut one would.
  for (size_t i = 0; i < 4 && 8 + i < p.size(); ++i) p.setU8(8 + i, static_cast<uint8_t>(code >> (8 * i)));
  return p;
}

uint8_t Packet::u8(size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }

uint16_t Packet::u16(size_t offset) const {
  return static_cast<uint16_t>(u8(offset) | (u8(offset + 1) << 8));
}

uint32_t Packet::u32(size_t offset) const {
  return static_cast<uint32_t>(u16(offset)) | (static_cast<uint32_t>(u16(offset + 2)) << 16);
}

void Packet::setU8(size_t offset, uint8_t v) {
  if (offset >= bytes_.size()) bytes_.resize(offset + 1);
  bytes_[offset] = v;
}

void Packet::setU16(size_t offset, uint16_t v) {
  setU8(offset, static_cast<uint8_t>(v));
  setU8(offset + 1, static_cast<uint8_t>(v >> 8));
}

void Packet::setU32(size_t offset, uint32_t v) {
  setU16(offset, static_cast<uint16_t>(v));
  setU16(offset + 2, static_cast<uint16_t>(v >> 16));
}

void Packet::setBytes(size_t offset, const void* data, size_t n) {
  if (offset + n > bytes_.size()) bytes_.resize(offset + n);
  // memcpy must not be given a null pointer even for zero bytes, and an empty source may have one.
  if (n != 0) std::memcpy(bytes_.data() + offset, data, n);
}

std::string Packet::text(size_t offset, size_t n) const {
  std::string s;
  for (size_t i = 0; i < n && offset + i < bytes_.size() && bytes_[offset + i] != 0; ++i)
    s.push_back(static_cast<char>(bytes_[offset + i]));
  return s;
}

std::string Packet::hex() const {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes_.size() * 2);
  for (uint8_t b : bytes_) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

}  // namespace mirasim
