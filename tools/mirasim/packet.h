// The simulator's own view of a host-channel packet: the 8-byte little-endian header
// (length, sequence, command, service, flags) and the body behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirasim {

constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxPacket = 4096;
constexpr uint16_t kCommandError = 0xFFFF;
constexpr uint32_t kErrorAccessDenied = 0xFFFF0004u;
constexpr uint32_t kErrorUnsupported = 0xFFFF0001u;

class Packet {
 public:
  Packet() = default;
  explicit Packet(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // A zeroed packet of size bytes whose header length field says size.
  static Packet Sized(size_t size);
  // A reply to request: size bytes, the request's sequence, command and service echoed,
  // flags 0, length field = size.
  static Packet ReplyTo(const Packet& request, size_t size);
  // An error reply (command 0xFFFF, code at offset 8) of length bytes (at least 8).
  static Packet ErrorReply(const Packet& request, uint32_t code, size_t length = 12);

  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  // Grows with zeros or cuts; the length field is left alone.
  void resize(size_t size) { bytes_.resize(size); }

  bool hasHeader() const { return bytes_.size() >= kHeaderSize; }
  uint16_t length() const { return u16(0); }
  uint16_t sequence() const { return u16(2); }
  uint16_t command() const { return u16(4); }
  uint8_t service() const { return u8(6); }
  uint8_t flags() const { return u8(7); }
  void setLength(uint16_t v) { setU16(0, v); }
  void setSequence(uint16_t v) { setU16(2, v); }
  void setCommand(uint16_t v) { setU16(4, v); }
  void setService(uint8_t v) { setU8(6, v); }
  void setFlags(uint8_t v) { setU8(7, v); }

  // Field access by offset; reads beyond the end give 0, writes beyond it grow the packet.
  uint8_t u8(size_t offset) const;
  uint16_t u16(size_t offset) const;
  uint32_t u32(size_t offset) const;
  void setU8(size_t offset, uint8_t v);
  void setU16(size_t offset, uint16_t v);
  void setU32(size_t offset, uint32_t v);
  void setBytes(size_t offset, const void* data, size_t n);
  // NUL-terminated text in a field of at most n bytes.
  std::string text(size_t offset, size_t n) const;

  std::string hex() const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace mirasim
