// Growth, copying and editing of ByteBuffer.
#include "support/bytebuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "support/memory.h"

namespace tarnsrv {

// A ByteBuffer owns its block when capacity is nonzero; with capacity 0, data may point at
// borrowed bytes, which are never freed or reallocated. Growth runs through SetLength into
// Reserve, which turns borrowed bytes into an owned copy. Insert and Erase shift bytes with
// RotateBytes and return a pointer that the next growth may invalidate.
uint32_t NextPowerOfTwo(uint32_t v) {
  // The result is strictly greater than v: 15 gives 16, but 16 gives 32. With the top bit set the
  // loop would shift p to 0 and never end.
  if (v & 0x80000000u) return 0xFFFFFFFFu;
  uint32_t p = 1;
  while (p <= v) p <<= 1;
  return p;
}

void RotateBytes(uint8_t* first, uint8_t* middle, uint8_t* last) {
  if (first == middle || middle == last) return;
  const size_t left = static_cast<size_t>(middle - first);
  const size_t right = static_cast<size_t>(last - middle);
  // Only the shorter side goes through the temporary block, which is thus at most half the range.
  // Rotating AB|CDE gives CDEAB.
  if (left <= right) {
    uint8_t* tmp = static_cast<uint8_t*>(AllocateMemory(left));
    std::memcpy(tmp, first, left);
    std::memmove(first, middle, right);
    std::memcpy(first + right, tmp, left);
    FreeMemory(tmp);
  } else {
    uint8_t* tmp = static_cast<uint8_t*>(AllocateMemory(right));
    std::memcpy(tmp, middle, right);
    std::memmove(first + right, first, left);
    std::memcpy(first, tmp, right);
    FreeMemory(tmp);
  }
}

void ReverseBytes(uint8_t* first, uint8_t* last) { std::reverse(first, last); }

ByteBuffer::ByteBuffer(uint64_t size) { SetLength(size, true); }

ByteBuffer::ByteBuffer(Adopt, void* block, uint64_t size) {
  // A null block with a size is treated as the caller's failed allocation.
  if (size != 0 && block == nullptr) throw std::bad_alloc();
  data = static_cast<uint8_t*>(block);
  length = capacity = size;
}

ByteBuffer::ByteBuffer(const void* source, uint64_t size) { Assign(source, size); }

ByteBuffer::ByteBuffer(const ByteBuffer& other) { Assign(other.data, other.length); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(other.data), length(other.length), capacity(other.capacity) {
  // The block, owned or borrowed, now belongs to this buffer; without the reset both would free
  // it.
  other.Reset();
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this != &other) Assign(other.data, other.length);
  return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data = other.data;
    length = other.length;
    capacity = other.capacity;
    other.Reset();
  }
  return *this;
}

void ByteBuffer::Free() {
  if (capacity != 0) FreeMemory(data);
  Reset();
}

void ByteBuffer::Reset() {
  data = nullptr;
  length = 0;
  capacity = 0;
}

void ByteBuffer::Reserve(uint64_t n, bool exact) {
  if (capacity >= n) return;
  // Sizes of 2^32 and more fall outside the power-of-two rule; they are taken as asked
  // rather than cut to their low 32 bits, which would under-allocate.
  if (!exact && n <= 0xFFFFFFFFull) n = NextPowerOfTwo(static_cast<uint32_t>(n));
  // Small sizes move up to steps of 16. An exact request for 20 gets 32; a non-exact one is first
  // rounded to 32 and then gets 48.
  uint64_t c = n;
  if (n < 16)
    c = 16;
  else if (n < 32)
    c = 32;
  else if (n < 48)
    c = 48;
  else if (n < 64)
    c = 64;
  if (c > SIZE_MAX) throw std::bad_alloc();
  uint8_t* block;
  if (capacity != 0) {
    block = static_cast<uint8_t*>(ReallocateMemory(data, static_cast<size_t>(c)));
  } else {
    block = static_cast<uint8_t*>(AllocateMemory(static_cast<size_t>(c)));
    // Borrowed bytes are copied and their block left alone, as it is not this buffer's to
    // reallocate.
    if (data != nullptr && length != 0) std::memcpy(block, data, static_cast<size_t>(std::min(length, c)));
  }
  data = block;
  capacity = c;
}

void ByteBuffer::SetLength(uint64_t n, bool exact) {
  if (n > capacity) Reserve(n, exact);
  // Shrinking keeps the block and its capacity for later growth.
  length = n;
}

void ByteBuffer::Assign(const void* source, uint64_t n) {
  // A source inside our own block stays valid: SetLength grows only when n exceeds the
  // capacity, and n bytes inside the block cannot exceed it.
  SetLength(n, true);
  if (n != 0) std::memmove(data, source, static_cast<size_t>(n));
}

void ByteBuffer::MakeOwned() {
  if (capacity != 0) return;
  uint8_t* old = data;
  const uint64_t oldLength = length;
  // Forgetting the borrowed block first keeps Reserve from copying the bytes once before Assign
  // does.
  Reset();
  Assign(old, oldLength);
}

void ByteBuffer::Compact() {
  if (capacity == 0) return;
  if (length == 0) {
    Free();
    return;
  }
  data = static_cast<uint8_t*>(ReallocateMemory(data, static_cast<size_t>(length)));
  capacity = length;
}

uint8_t* ByteBuffer::Insert(uint64_t position, uint64_t n) {
  const uint64_t oldLength = length;
  position = std::min(position, oldLength);
  // May move the block, so pointers are formed from data only afterwards. Inserting 2 bytes at 3
  // into a length of 5 moves bytes 3-4 to 5-6 and leaves the gap at 3-4 for the caller to fill.
  SetLength(oldLength + n, false);
  RotateBytes(data + position, data + oldLength, data + oldLength + n);
  return data + position;
}

uint8_t* ByteBuffer::Erase(uint64_t position, uint64_t n) {
  position = std::min(position, length);
  // Comparing with the remainder avoids a sum of position and n that could overflow.
  n = std::min(n, length - position);
  if (n != 0) {
    // The rotation writes in place, so borrowed bytes must be copied first. The erased bytes end
    // up at the tail, where the shorter length cuts them off.
    MakeOwned();
    RotateBytes(data + position, data + position + n, data + length);
    length -= n;
  }
  return data + position;
}

}  // namespace tarnsrv
