// A list of CharString texts kept as records in a ByteBuffer (directory listings).
#include "support/stringlist.h"

#include <new>
#include <utility>

namespace tarnsrv {

StringList::~StringList() { Clear(); }

StringList::StringList(StringList&& other) noexcept : records_(std::move(other.records_)) {
  other.records_.Reset();
}

StringList& StringList::operator=(StringList&& other) noexcept {
  if (this != &other) {
    // The old records must be destroyed here, while the buffer still holds them.
    Clear();
    records_ = std::move(other.records_);
    other.records_.Reset();
  }
  return *this;
}

const CharString& StringList::At(uint64_t index) const {
  // The index is not checked: it must be below Count(). Do not keep the reference across an
  // Append, which may have to grow the buffer.
  return reinterpret_cast<const CharString*>(records_.data)[index];
}

void StringList::Append(const CharString& text) {
  const uint64_t offset = records_.length;
  records_.Reserve(offset + sizeof(CharString));
  new (records_.data + offset) CharString(text);
  // The length, in bytes, grows only after the copy is built, so a throwing copy leaves no
  // half-made record for Clear to destroy.
  records_.length = offset + sizeof(CharString);
}

void StringList::Clear() {
  for (uint64_t i = 0; i < Count(); ++i) reinterpret_cast<CharString*>(records_.data)[i].~CharString();
  records_.Free();
}

}  // namespace tarnsrv
