// Growth and copying of WideString.
#include "support/widestring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "support/bytebuffer.h"
#include "support/memory.h"

namespace tarnsrv {

namespace {
// Shared by all empty texts. A capacity of 0 marks a text that points here, and such a text must
// neither write to it nor free it.
wchar_t g_emptyWide[1] = {0};
}

wchar_t* WideString::EmptyText() { return g_emptyWide; }

WideString::WideString(const WideString& other) { Assign(other.data, other.length); }

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) Assign(other.data, other.length);
  return *this;
}

WideString::WideString(WideString&& other) noexcept
    : length(other.length), capacity(other.capacity), data(other.data) {
  other.length = 0;
  other.capacity = 0;
  other.data = EmptyText();
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    // After this the object is in the empty state, which the swaps hand to the other side.
    Free();
    std::swap(length, other.length);
    std::swap(capacity, other.capacity);
    std::swap(data, other.data);
  }
  return *this;
}

void WideString::Free() {
  if (capacity != 0) FreeMemory(data);
  data = EmptyText();
  length = 0;
  capacity = 0;
}

void WideString::Reserve(uint32_t n, bool exact) {
  if (capacity >= n) {
    // Reserving 0 characters gives back an owned block.
    if (n == 0 && capacity != 0) Free();
    return;
  }
  // Four bytes per character plus the terminator, in 64 bits so that a large n cannot overflow. n
  // = 5 needs 24 bytes, rounded to 32, for a capacity of 7. n = 20 needs 84: exact keeps that and
  // a capacity of 20, otherwise it becomes 128 and 31.
  uint64_t b = 4ull * n + 4;
  if (b <= 15)
    b = 16;
  else if (b <= 31)
    b = 32;
  else if (b <= 47)
    b = 48;
  else if (b <= 63)
    b = 64;
  else if (!exact)
    b = b > 0xFFFFFFFFull ? b : NextPowerOfTwo(static_cast<uint32_t>(b));
  if (b > SIZE_MAX) throw std::bad_alloc();
  wchar_t* block;
  if (capacity != 0) {
    block = static_cast<wchar_t*>(ReallocateMemory(data, static_cast<size_t>(b)));
  } else {
    block = static_cast<wchar_t*>(AllocateMemory(static_cast<size_t>(b)));
    // realloc cannot be used on the shared empty text, so the first block is allocated and filled
    // by hand.
    std::memcpy(block, data, static_cast<size_t>(std::min<uint64_t>(4ull * length + 4, b)));
  }
  // The capacity leaves out the terminator's place, so block[capacity] is still inside the block.
  capacity = static_cast<uint32_t>((b - 1) / 4);
  block[capacity] = 0;
  data = block;
}

void WideString::SetLength(uint32_t n, bool exact) {
  Reserve(n, exact);
  length = n;
  // With n = 0 the text may be the shared empty one, which must not be written.
  if (owned()) data[n] = 0;
}

void WideString::Assign(const wchar_t* source, uint32_t n) {
  if (source == nullptr || n == 0 || source[0] == 0) {
    Free();
    return;
  }
  // A source inside the own block is copied aside first, as growing could also move the block away
  // from under it.
  if (owned() && source >= data && source < data + capacity + 1) {
    // Setting the length writes a terminator that may fall inside the source.
    WideString copy;
    copy.Assign(source, n);
    *this = std::move(copy);
    return;
  }
  SetLength(n, true);
  std::memcpy(data, source, 4u * static_cast<size_t>(n));
}

}  // namespace tarnsrv
