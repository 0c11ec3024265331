// The Redfish client's list of HTTP headers: a ByteBuffer used as an array of
// {name, value} records in the order they were added. Names compare ignoring case;
// one record per name except for the names that may occur several times.
#pragma once

#include <cstdint>

#include "support/bytebuffer.h"
#include "support/charstring.h"

namespace tarnsrv {

struct HeaderRecord {
  CharString name;
  CharString value;
};

// "Cookie", "Set-Cookie", "Connection", "Server-Timing" and "Via" may occur several times.
bool IsMultiValueHeader(const char* name);

class HeaderList : public ByteBuffer {
 public:
  HeaderList() = default;
  ~HeaderList();
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  // Appends a record holding copies of name and value, each without its leading white
  // space; never merges with a record of the same name.
  HeaderRecord* Add(const char* name, const char* value);
  // The first record with that name, or End().
  HeaderRecord* Find(const char* name) const;
  // A copy of the first such record's value, or an empty text.
  CharString Get(const char* name) const;
  // Leading spaces of the value are skipped. No record: Add. A record and no replace:
  // nothing changes. A record and replace: its value is replaced, except for the
  // multi-value names, which get one more record.
  void Set(const char* name, const char* value, bool replace);
  // Set with replace for every record of the other list, in order.
  void Merge(const HeaderList& other);
  // The bytes of the records' header lines ("name: value\r\n").
  uint64_t TextLength() const;
  // Frees every record's texts and empties the list.
  void Clear();

  HeaderRecord* Begin() const { return reinterpret_cast<HeaderRecord*>(data); }
  HeaderRecord* End() const { return Begin() + Count(); }
  uint64_t Count() const { return length / sizeof(HeaderRecord); }
};

}  // namespace tarnsrv
