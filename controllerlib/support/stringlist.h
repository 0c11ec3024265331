// A list of CharString texts kept as records in a ByteBuffer (directory listings).
#pragma once

#include <cstdint>

#include "support/bytebuffer.h"
#include "support/charstring.h"

namespace tarnsrv {

class StringList {
 public:
  StringList() = default;
  // Frees each record's text, then the buffer.
  ~StringList();
  StringList(StringList&& other) noexcept;
  StringList& operator=(StringList&& other) noexcept;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  uint64_t Count() const { return records_.length / sizeof(CharString); }
  const CharString& At(uint64_t index) const;
  void Append(const CharString& text);

 private:
  void Clear();

  ByteBuffer records_;
};

}  // namespace tarnsrv
