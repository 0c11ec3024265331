// GUID text.
#include "support/guid.h"

#include <cstdio>
#include <cwchar>

namespace tarnsrv {

// Formats a Guid in one place, here, and the other functions widen the result or wrap it in a
// string object. A null buffer or a size of 0 is handed back untouched, and a short buffer gets a
// cut but terminated text.
char* GuidToText(const Guid& g, char* buffer, size_t size, bool braces) {
  if (buffer == nullptr || size == 0) return buffer;
  std::snprintf(buffer, size, "%s%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%s", braces ? "{" : "",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7], braces ? "}" : "");
  return buffer;
}

wchar_t* GuidToWideText(const Guid& g, wchar_t* buffer, size_t size, bool braces) {
  if (buffer == nullptr || size == 0) return buffer;
  // The longest text is 36 characters plus two braces and the terminator, 39 in all.
  char narrow[48];
  GuidToText(g, narrow, sizeof(narrow), braces);
  size_t i = 0;
  // Stops one short of size to leave room for the terminator: size 5 takes 4 characters.
  for (; i + 1 < size && narrow[i] != '\0'; ++i) buffer[i] = static_cast<wchar_t>(narrow[i]);
  buffer[i] = 0;
  return buffer;
}

CharString GuidToString(const Guid& guid, bool braces) {
  char buffer[48];
  return CharString(GuidToText(guid, buffer, sizeof(buffer), braces));
}

WideString GuidToWideString(const Guid& guid, bool braces) {
  wchar_t buffer[48];
  GuidToWideText(guid, buffer, 48, braces);
  WideString s;
  s.Assign(buffer, static_cast<uint32_t>(std::wcslen(buffer)));
  return s;
}

}  // namespace tarnsrv
