// The library's narrow text: a length, a capacity (0 = not owned) and a pointer, in
// that order. Empty texts share one static empty text; a not-owned text may borrow a
// caller's NUL-terminated text.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace tarnsrv {

class CharString {
 public:
  struct Borrow {};  // marks the constructor that points at a text without copying it
  struct Printf {};  // marks the formatting constructor

  CharString() = default;
  // Copies a NUL-terminated text (null counts as empty).
  CharString(const char* text);  // NOLINT(google-explicit-constructor): texts convert freely
  CharString(Borrow, const char* text);
  CharString(const CharString& other, uint32_t position, uint32_t n);
  CharString(Printf, const char* format, ...) __attribute__((format(printf, 3, 4)));
  CharString(const CharString& other);
  CharString(CharString&& other) noexcept;
  CharString& operator=(const CharString& other);
  CharString& operator=(CharString&& other) noexcept;
  ~CharString() { Free(); }

  // Formats into the text (replacing it).
  void FormatV(const char* format, va_list args);

  void Append(const char* text);
  void Append(const void* bytes, uint32_t n);
  // Removes at most count characters from position.
  void Erase(uint32_t position, uint32_t count);
  // Frees an owned block; the text becomes empty.
  void Free();
  void Reserve(uint32_t n, bool exact = false);
  void SetLength(uint32_t n, bool exact = false);
  void Resize(uint32_t n);
  void MakeOwned();
  void Assign(const void* source, uint32_t n);
  void AssignSubstring(const CharString& other, uint32_t position, uint32_t n);

  const char* c_str() const { return data; }
  bool owned() const { return capacity != 0; }
  bool empty() const { return length == 0; }

  // The shared empty text (never written).
  static char* EmptyText();

  uint32_t length = 0;
  uint32_t capacity = 0;
  char* data = EmptyText();
};

}  // namespace tarnsrv
