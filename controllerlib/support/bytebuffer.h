// The library's growable block of bytes. Its fields are public and in a fixed order
// because the REST layer reads and writes them directly; it also serves as a growable
// array of fixed-size records (header lists, hex dump lines).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnsrv {

// The smallest power of two strictly greater than v (v >= 1); 4,294,967,295 when bit
// 31 of v is set.
uint32_t NextPowerOfTwo(uint32_t v);

// Exchanges the adjacent ranges [first, middle) and [middle, last) in place, so that
// the second comes first; only the shorter range is copied aside.
void RotateBytes(uint8_t* first, uint8_t* middle, uint8_t* last);
// Reverses [first, last) in place.
void ReverseBytes(uint8_t* first, uint8_t* last);

class ByteBuffer {
 public:
  // Marks the constructor that takes over a block from AllocateMemory.
  struct Adopt {};

  ByteBuffer() = default;
  // length = size, bytes not initialised.
  explicit ByteBuffer(uint64_t size);
  ByteBuffer(Adopt, void* block, uint64_t size);
  ByteBuffer(const void* source, uint64_t size);
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(const ByteBuffer& other);
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer() { Free(); }

  // Frees data when owned, then Reset.
  void Free();
  // Forgets the contents without freeing anything.
  void Reset();
  // Room for at least n bytes; the contents are kept.
  void Reserve(uint64_t n, bool exact = false);
  // Reserve when n exceeds the capacity, then length = n; shrinking frees nothing.
  void SetLength(uint64_t n, bool exact = false);
  // The buffer becomes a copy of n bytes at source (which may lie inside the buffer).
  void Assign(const void* source, uint64_t n);
  // A buffer borrowing its bytes takes them into a block of its own.
  void MakeOwned();
  // Shrinks an owned block to the length (frees it at length 0).
  void Compact();
  // Opens an n-byte gap at position; returns its address in the possibly moved block.
  uint8_t* Insert(uint64_t position, uint64_t n);
  // Removes n bytes at position; returns the position's address.
  uint8_t* Erase(uint64_t position, uint64_t n);

  bool owned() const { return capacity != 0; }

  uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;  // 0: data is not owned (empty or borrowed)
};

}  // namespace tarnsrv
