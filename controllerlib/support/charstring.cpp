// Growth, copying and editing of CharString.
#include "support/charstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "support/bytebuffer.h"
#include "support/memory.h"

namespace tarnsrv {

namespace {
// Keeps a text as a length, a capacity and a pointer, where capacity 0 means the characters belong
// to someone else: the shared empty text or a borrowed one. Reserve is the one place that
// allocates, and SetLength, Resize, Assign, Append and FormatV all reach it to get a writable
// block. An owned block has capacity + 1 bytes, the last one for the terminator. Code that writes
// must own the block first, since this static byte is shared by empty texts and must stay NUL.
char g_emptyText[1] = {0};

// True when [p, p + n) lies inside the owned block of s.
bool Overlaps(const CharString& s, const void* p, uint32_t n) {
  if (!s.owned() || p == nullptr || n == 0) return false;
  const char* c = static_cast<const char*>(p);
  // A partial overlap counts too, and the + 1 takes in the terminator byte.
  return c < s.data + s.capacity + 1 && c + n > s.data;
}
}  // namespace

char* CharString::EmptyText() { return g_emptyText; }

CharString::CharString(const char* text) {
  if (text != nullptr) Assign(text, static_cast<uint32_t>(std::strlen(text)));
}

CharString::CharString(Borrow, const char* text) {
  if (text != nullptr && text[0] != '\0') {
    // Capacity stays 0, so Free never releases the caller's text, which must outlive this object
    // or its next change; editing methods take a copy before they write.
    data = const_cast<char*>(text);
    length = static_cast<uint32_t>(std::strlen(text));
  }
}

CharString::CharString(const CharString& other, uint32_t position, uint32_t n) {
  AssignSubstring(other, position, n);
}

CharString::CharString(Printf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

CharString::CharString(const CharString& other) { Assign(other.data, other.length); }

CharString::CharString(CharString&& other) noexcept
    : length(other.length), capacity(other.capacity), data(other.data) {
  other.length = 0;
  other.capacity = 0;
  // The source must let go of the block, or both destructors would free it.
  other.data = EmptyText();
}

CharString& CharString::operator=(const CharString& other) {
  if (this != &other) Assign(other.data, other.length);
  return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept {
  if (this != &other) {
    Free();
    std::swap(length, other.length);
    std::swap(capacity, other.capacity);
    std::swap(data, other.data);
  }
  return *this;
}

void CharString::FormatV(const char* format, va_list args) {
  // Measure, grow, format again until the text fits (the arguments are read twice).
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    char probe[1];
    // A text that is not owned is only measured, into the one-byte probe, so borrowed characters
    // are never overwritten. Formatting "abc" gives n = 3, SetLength makes a block of capacity 15,
    // and the second pass writes into it.
    char* target = owned() ? data : probe;
    const size_t room = owned() ? capacity + 1u : sizeof(probe);
    const int n = std::vsnprintf(target, room, format, copy);
    va_end(copy);
    if (n < 0) {
      Resize(0);
      return;
    }
    if (owned() && static_cast<uint32_t>(n) <= capacity) {
      length = static_cast<uint32_t>(n);
      return;
    }
    if (n == 0) {
      Resize(0);
      return;
    }
    SetLength(static_cast<uint32_t>(n), false);
  }
}

void CharString::Append(const char* text) {
  if (text != nullptr) Append(text, static_cast<uint32_t>(std::strlen(text)));
}

void CharString::Append(const void* bytes, uint32_t n) {
  if (n == 0 || bytes == nullptr) return;
  if (Overlaps(*this, bytes, n)) {
    // Growing may move our block: append from a copy.
    CharString copy;
    copy.Assign(bytes, n);
    Append(copy.data, copy.length);
    return;
  }
  const uint32_t old = length;
  SetLength(old + n, false);
  std::memcpy(data + old, bytes, n);
}

void CharString::Erase(uint32_t position, uint32_t count) {
  if (position >= length || count == 0) return;
  count = std::min(count, length - position);
  // Borrowed characters must not be moved in place. Erase(2, 3) on "abcdef" then moves one byte
  // and leaves "abf".
  MakeOwned();
  std::memmove(data + position, data + position + count, length - position - count);
  SetLength(length - count, false);
}

void CharString::Free() {
  if (capacity != 0) FreeMemory(data);
  data = EmptyText();
  length = 0;
  capacity = 0;
}

void CharString::Reserve(uint32_t n, bool exact) {
  if (capacity >= n) {
    if (n == 0 && capacity != 0) Free();
    return;
  }
  // Counts the terminator: n = 20 needs 21 bytes, gets 32 and ends with capacity 31. From 64 bytes
  // up, exact keeps the size as asked, while otherwise n = 100 gets 128 bytes.
  uint64_t b = static_cast<uint64_t>(n) + 1;
  if (b <= 15)
    b = 16;
  else if (b <= 31)
    b = 32;
  else if (b <= 47)
    b = 48;
  else if (b <= 63)
    b = 64;
  else if (!exact)
    b = NextPowerOfTwo(static_cast<uint32_t>(b));
  if (b < static_cast<uint64_t>(n) + 1) throw std::bad_alloc();  // beyond a 32-bit text
  char* block;
  if (capacity != 0) {
    block = static_cast<char*>(ReallocateMemory(data, static_cast<size_t>(b)));
  } else {
    block = static_cast<char*>(AllocateMemory(static_cast<size_t>(b)));
    // Nothing owned yet: the borrowed or empty text is copied with its terminator, so contents
    // survive the change of ownership.
    std::memcpy(block, data, static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length) + 1, b)));
  }
  block[b - 1] = '\0';
  data = block;
  capacity = static_cast<uint32_t>(b - 1);
}

void CharString::SetLength(uint32_t n, bool exact) {
  Reserve(n, exact);
  length = n;
  // Reserve(0) frees an owned block, so data may now be the shared empty text, which must not be
  // written.
  if (owned()) data[n] = '\0';
}

void CharString::Resize(uint32_t n) {
  // SetLength(0) alone would leave data pointing at the borrowed characters, and c_str() would
  // still show them.
  if (n == 0 && !owned()) {
    data = EmptyText();
    length = 0;
    return;
  }
  SetLength(n, false);
}

void CharString::MakeOwned() {
  if (owned()) return;
  const char* old = data;
  const uint32_t oldLength = length;
  data = EmptyText();
  length = 0;
  if (old != nullptr && oldLength != 0 && old[0] != '\0') {
    SetLength(oldLength, true);
    std::memcpy(data, old, oldLength);
  }
}

void CharString::Assign(const void* source, uint32_t n) {
  if (Overlaps(*this, source, n)) {
    // Setting the length writes a terminator that may fall inside the source.
    CharString copy;
    copy.Assign(source, n);
    *this = std::move(copy);
    return;
  }
  Resize(n);
  MakeOwned();
  if (n != 0) std::memcpy(data, source, n);
}

void CharString::AssignSubstring(const CharString& other, uint32_t position, uint32_t n) {
  if (position >= other.length) {
    Resize(0);
    return;
  }
  // Subtracting avoids the overflow position + n could have: length 5, position 3, n = 10 copies 2
  // characters.
  Assign(other.data + position, std::min(n, other.length - position));
}

}  // namespace tarnsrv
