// A small text file read whole and handed out line by line (the credential file reader).
#include "support/textfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/filebuffer.h"
#include "support/filehandle.h"
#include "support/memory.h"

namespace tarnsrv {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void TrimTrailing(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && IsBlank(text[n - 1])) text[--n] = '\0';
}

}  // namespace

void TextFile::Free() {
  FreeMemory(begin_);
  begin_ = end_ = cursor_ = nullptr;
}

bool TextFile::Load(const char* path) {
  // Done first, so a failed Load leaves the object empty, and lines handed out earlier become
  // invalid.
  Free();
  FileHandle file = OpenFile(path, "rb");
  if (!file) return false;
  if (fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = ftell(file.get());
  if (size < 0 || static_cast<unsigned long>(size) > FileBuffer::kMaxFileSize) return false;
  if (fseek(file.get(), 0, SEEK_SET) != 0) return false;
  // The extra byte holds a NUL, which terminates a last line that has no LF.
  begin_ = static_cast<char*>(AllocateMemory(static_cast<size_t>(size) + 1));
  const size_t got = fread(begin_, 1, static_cast<size_t>(size), file.get());
  begin_[got] = '\0';
  // The end follows the bytes really read, which may be fewer than the measured size.
  end_ = begin_ + got;
  cursor_ = begin_;
  return true;
}

char* TextFile::NextLine() {
  // Lines point into the buffer and last until Free or the next Load. An empty line is an empty
  // text, not null, and a final LF produces no extra line.
  if (begin_ == nullptr || cursor_ >= end_) return nullptr;
  char* line = cursor_;
  char* p = line;
  while (p < end_ && *p != '\n') {
    if (*p == '\r') *p = '\0';
    ++p;
  }
  if (p < end_) {
    *p = '\0';
    ++p;
  }
  cursor_ = p;
  return line;
}

bool SplitKeyValue(char* line, char** key, char** value, char separator) {
  *key = nullptr;
  *value = nullptr;
  while (*line != '\0' && IsBlank(*line)) ++line;
  if (*line == '\0') return false;
  // The first separator splits, so with '=' the line "k = a=b" gives "k" and "a=b". An empty key
  // or value still counts as success.
  char* sep = std::strchr(line, separator);
  if (sep == nullptr) return false;
  *sep = '\0';
  TrimTrailing(line);
  char* v = sep + 1;
  while (*v != '\0' && IsBlank(*v)) ++v;
  TrimTrailing(v);
  *key = line;
  *value = v;
  return true;
}

}  // namespace tarnsrv
