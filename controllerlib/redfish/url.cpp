// URL parsing and percent-encoding for the network transport.
#include "redfish/url.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnsrv {

namespace {

const char kReserved[] = "!*'();:@&=+$,/?%#[]";

// The range test comes first because strchr also matches the terminating NUL of the set. A space
// (0x20) falls under the range test too.
bool MustEncode(unsigned char c) { return c < 0x21 || c >= 0x80 || std::strchr(kReserved, c) != nullptr; }

// Position of the first character of set at or after from, or the text's length.
size_t FindFirst(const char* text, size_t length, size_t from, const char* set) {
  for (size_t i = from; i < length; ++i) {
    if (std::strchr(set, text[i]) != nullptr) return i;
  }
  return length;
}

void Take(CharString& field, const char* text, size_t from, size_t to) {
  field.Assign(text + from, static_cast<uint32_t>(to - from));
}

}  // namespace

bool Url::Parse(const char* text) {
  // 1. Empty all fields.
  scheme.Resize(0);
  // Every field is emptied first, so a reused Url keeps nothing of its former text. When Parse
  // returns false, the parts cut before the bad one stay filled.
  user.Resize(0);
  password.Resize(0);
  host.Resize(0);
  port = 0;
  path.Resize(0);
  query.Resize(0);
  fragment.Resize(0);
  if (text == nullptr) return true;
  const size_t length = std::strlen(text);

  // 2. A scheme ends at a ":" that no digit follows (a digit makes it host and port).
  size_t at = 0;
  const size_t first = FindFirst(text, length, 0, ":/?#");
  if (first < length && text[first] == ':') {
    if (first == 0) return false;
    // "host:443" has a digit after the colon and is left for the host and port steps, while
    // "https:" is taken as the scheme.
    if (first + 1 == length || !std::isdigit(static_cast<unsigned char>(text[first + 1]))) {
      Take(scheme, text, 0, first);
      at = first + 1;
    }
  }

  // 3. "//" and the user information.
  if (at + 1 < length && text[at] == '/' && text[at + 1] == '/') at += 2;
  // The search also stops at "/", "?" and "#", so an "@" inside a path or query is not taken for
  // the end of user information.
  const size_t userEnd = FindFirst(text, length, at, "@/?#");
  if (userEnd < length && text[userEnd] == '@') {
    // The "@" at userEnd bounds this search, so without a colon the whole part is the user. Only
    // the first colon splits; later ones belong to the password.
    const size_t colon = FindFirst(text, length, at, ":@");
    Take(user, text, at, colon);
    if (colon < userEnd) Take(password, text, colon + 1, userEnd);
    at = userEnd + 1;
  }

  // 4. The host.
  const size_t hostEnd = FindFirst(text, length, at, ":/?#");
  Take(host, text, at, hostEnd);
  at = hostEnd;

  // 5. The port: digits only, 1 to 65535.
  if (at < length && text[at] == ':') {
    const size_t portEnd = FindFirst(text, length, at + 1, "/?#");
    if (portEnd == at + 1) return false;
    long value = 0;
    for (size_t i = at + 1; i < portEnd; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
      // Capped so that a long run of digits cannot overflow.
      if (value <= 65535) value = value * 10 + (text[i] - '0');
    }
    // "70000" stops growing at 70000 and is refused here, and "0" is refused because port 0 stands
    // for none given.
    if (value < 1 || value > 65535) return false;
    port = static_cast<int32_t>(value);
    at = portEnd;
  }

  // 6. Path, query, fragment.
  const size_t pathEnd = FindFirst(text, length, at, "?#");
  Take(path, text, at, pathEnd);
  at = pathEnd;
  if (at < length && text[at] == '?') {
    const size_t queryEnd = FindFirst(text, length, at, "#");
    Take(query, text, at, queryEnd);
    at = queryEnd;
  }
  if (at < length && text[at] == '#') Take(fragment, text, at, length);
  return true;
}

CharString Url::ToString() const {
  CharString out;
  // A scheme or query alone is not enough to make a URL.
  if (host.empty() && path.empty() && fragment.empty()) return out;
  if (!scheme.empty()) {
    out.Append(scheme.c_str());
    out.Append(":");
  }
  if (!scheme.empty() || !host.empty()) out.Append("//");
  if (!host.empty()) {
    if (!user.empty()) {
      out.Append(user.c_str());
      if (!password.empty()) {
        out.Append(":");
        out.Append(password.c_str());
      }
      out.Append("@");
    }
    out.Append(host.c_str());
    if (port != 0) {
      char digits[16];
      std::snprintf(digits, sizeof digits, ":%d", static_cast<int>(port));
      out.Append(digits);
    }
  }
  out.Append(path.c_str());
  if (!query.empty()) {
    // Parse stores the query with its "?", but a field set by hand may lack it; the test avoids
    // writing it twice.
    if (query.data[0] != '?') out.Append("?");
    out.Append(query.c_str());
  }
  if (!fragment.empty()) {
    if (fragment.data[0] != '#') out.Append("#");
    out.Append(fragment.c_str());
  }
  return out;
}

CharString Url::RequestTarget() const {
  // The fragment is left out: it is not part of what HTTP sends to a server.
  CharString out(path.empty() ? "/" : path.c_str());
  if (!query.empty()) {
    if (query.data[0] != '?') out.Append("?");
    out.Append(query.c_str());
  }
  return out;
}

CharString PercentEncode(const char* text) {
  CharString out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (MustEncode(c)) {
      char escaped[4];
      // "/" becomes "%2F". "%" is itself in the reserved set, so encoding a text twice turns that
      // into "%252F".
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out.Append(escaped, 3);
    } else {
      out.Append(p, 1);
    }
  }
  return out;
}

// Shares MustEncode with PercentEncode, so it is true exactly when encoding would change the text.
bool NeedsPercentEncoding(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (MustEncode(static_cast<unsigned char>(*p))) return true;
  }
  return false;
}

bool IsIpAddressLiteral(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  // Both readings start as possible and each character can rule one out. The separator is required
  // as well, or "1234" and "face" would count as addresses. Only the characters are checked, so
  // "1.2" passes.
  bool ipv4 = true;
  bool ipv6 = true;
  bool dot = false;
  bool colon = false;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '.') {
      dot = true;
    } else if (!std::isdigit(c)) {
      ipv4 = false;
    }
    if (c == ':') {
      colon = true;
    } else if (!std::isxdigit(c) && c != '[' && c != ']' && c != '%') {
      ipv6 = false;
    }
  }
  return (ipv4 && dot) || (ipv6 && colon);
}

}  // namespace tarnsrv
