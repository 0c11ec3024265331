// A whole file read into a ByteBuffer, with two NUL bytes kept after the contents so
// they can be used as text too. Certificate and key files travel this way.
#pragma once

#include <cstdint>

#include "support/bytebuffer.h"

namespace tarnsrv {

class FileBuffer : public ByteBuffer {
 public:
  // Files larger than this are refused.
  static constexpr uint64_t kMaxFileSize = 67108864;

  explicit FileBuffer(const char* mode = "rb") : mode(mode) {}

  // Replaces the contents with the file's bytes; false when it does not open or is too large.
  bool Load(const char* path);
  // The same, after the current contents.
  bool Append(const char* path);
  // Reserves when needed, zeroes the bytes between the old length and n, length = n.
  void Resize(uint64_t n, bool exact = false);

  const char* mode;
};

}  // namespace tarnsrv
