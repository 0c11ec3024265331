// Header records of the Redfish client's requests and responses.
#include "redfish/headerlist.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <new>

namespace tarnsrv {

namespace {

// Null reads as an empty text, so Add's strlen calls get a real string. The result points into the
// caller's text or at a literal and is not to be freed.
const char* SkipWhiteSpace(const char* text) {
  if (!text) return "";
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

const char* SkipSpaces(const char* text) {
  if (!text) return "";
  while (*text == ' ') ++text;
  return text;
}

void AssignText(CharString& target, const char* text) {
  target.Assign(text, static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace

bool IsMultiValueHeader(const char* name) {
  static const char* const kNames[] = {"Cookie", "Set-Cookie", "Connection", "Server-Timing", "Via"};
  if (!name) return false;
  for (const char* n : kNames)
    if (strcasecmp(n, name) == 0) return true;
  return false;
}

// Runs before the ByteBuffer base goes away, because the texts can only be reached through the
// records in its bytes.
HeaderList::~HeaderList() { Clear(); }

void HeaderList::Clear() {
  // The records were built in place inside raw bytes, so their destructors have to be called by
  // hand.
  for (HeaderRecord* r = Begin(); r != End(); ++r) {
    r->value.Free();
    r->name.Free();
    r->~HeaderRecord();
  }
  // With length at zero, a second Clear finds no records and frees nothing twice.
  length = 0;
}

HeaderRecord* HeaderList::Add(const char* name, const char* value) {
  const char* n = SkipWhiteSpace(name);
  const char* v = SkipWhiteSpace(value);
  // Reserve may move the bytes, so the record's address is taken from data afterwards. Pointers
  // obtained earlier from Begin or Find may no longer hold.
  Reserve(length + sizeof(HeaderRecord), false);
  HeaderRecord* record = new (data + length) HeaderRecord();
  length += sizeof(HeaderRecord);
  AssignText(record->name, n);
  AssignText(record->value, v);
  return record;
}

HeaderRecord* HeaderList::Find(const char* name) const {
  HeaderRecord* r = Begin();
  for (; r != End(); ++r)
    if (strcasecmp(r->name.c_str(), name) == 0) break;
  return r;
}

CharString HeaderList::Get(const char* name) const {
  HeaderRecord* r = Find(name);
  return r == End() ? CharString() : r->value;
}

void HeaderList::Set(const char* name, const char* value, bool replace) {
  const char* v = SkipSpaces(value);
  HeaderRecord* r = Find(name);
  if (r == End()) {
    Add(name, v);
  } else if (replace) {
    if (IsMultiValueHeader(name))
      Add(name, v);
    else
      AssignText(r->value, v);
  }
}

void HeaderList::Merge(const HeaderList& other) {
  // Records are re-read by index: Set may grow (and move) this list, never the other.
  for (uint64_t i = 0; i < other.Count(); ++i) {
    const HeaderRecord& r = other.Begin()[i];
    Set(r.name.c_str(), r.value.c_str(), true);
  }
}

uint64_t HeaderList::TextLength() const {
  uint64_t total = 0;
  // The 4 covers ": " and the line break: "Host" with "bmc" gives 4 + 3 + 4 = 11.
  for (HeaderRecord* r = Begin(); r != End(); ++r) total += r->name.length + r->value.length + 4;
  return total;
}

}  // namespace tarnsrv
