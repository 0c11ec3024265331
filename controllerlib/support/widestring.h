// The library's wide text, laid out as CharString but in 32-bit wide characters.
#pragma once

#include <cstdint>

namespace tarnsrv {

static_assert(sizeof(wchar_t) == 4, "wide texts hold 32-bit characters");

class WideString {
 public:
  WideString() = default;
  WideString(const WideString& other);
  WideString& operator=(const WideString& other);
  WideString(WideString&& other) noexcept;
  WideString& operator=(WideString&& other) noexcept;
  ~WideString() { Free(); }

  void Free();
  void Reserve(uint32_t n, bool exact = false);
  void SetLength(uint32_t n, bool exact = false);
  // A null or empty source (or one starting with 0) makes the text empty.
  void Assign(const wchar_t* source, uint32_t n);

  bool owned() const { return capacity != 0; }
  static wchar_t* EmptyText();

  uint32_t length = 0;
  uint32_t capacity = 0;
  wchar_t* data = EmptyText();
};

}  // namespace tarnsrv
