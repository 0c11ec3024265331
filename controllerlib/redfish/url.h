// URLs of the network transport: parsing into their parts, the text form, the request
// target, and percent-encoding of texts placed into a URL.
#pragma once

#include <cstdint>

#include "support/charstring.h"

namespace tarnsrv {

struct Url {
  CharString scheme;
  CharString user;
  CharString password;
  CharString host;
  int32_t port = 0;  // 0: none given
  CharString path;
  CharString query;     // with its leading "?"
  CharString fragment;  // with its leading "#"

  // False for a text that starts with ":" or whose port is not 1 to 65535 in digits.
  bool Parse(const char* text);
  CharString ToString() const;
  // The path ("/" when empty) and the query.
  CharString RequestTarget() const;
};

// Bytes below "!", from 0x80 up and the reserved characters become "%XX".
CharString PercentEncode(const char* text);
bool NeedsPercentEncoding(const char* text);
// Digits and dots with a dot (IPv4), or hex digits, ":", "[", "]", "%" with a ":" (IPv6).
bool IsIpAddressLiteral(const char* text);

}  // namespace tarnsrv
