// A whole file read into a ByteBuffer, with two NUL bytes kept after the contents so
// they can be used as text too. Certificate and key files travel this way.
#include "support/filebuffer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "support/filehandle.h"

namespace tarnsrv {

void FileBuffer::Resize(uint64_t n, bool exact) {
  const uint64_t old = length;
  if (n > capacity) Reserve(n, exact);
  if (n > old) std::memset(data + old, 0, n - old);
  length = n;
}

bool FileBuffer::Append(const char* path) {
  FileHandle file = OpenFile(path, mode);
  if (!file) return false;
  if (fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long end = ftell(file.get());
  if (end < 0 || fseek(file.get(), 0, SEEK_SET) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(end);
  const uint64_t start = length;
  if (start + size > kMaxFileSize) return false;
  Resize(start + size + 2, true);
  const size_t got = fread(data + start, 1, size, file.get());
  // A file that cannot be read completely is accepted with what was read.
  data[start + got] = '\0';
  data[start + got + 1] = '\0';
  Resize(start + got);
  return true;
}

bool FileBuffer::Load(const char* path) {
  length = 0;
  return Append(path);
}

}  // namespace tarnsrv
