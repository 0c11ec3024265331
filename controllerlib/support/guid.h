// GUIDs and their text form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/charstring.h"
#include "support/widestring.h"

namespace tarnsrv {

struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// Lower-case "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", in braces when asked; at most size
// bytes (wide characters) including the terminator. Return the buffer.
char* GuidToText(const Guid& guid, char* buffer, size_t size, bool braces);
wchar_t* GuidToWideText(const Guid& guid, wchar_t* buffer, size_t size, bool braces);
CharString GuidToString(const Guid& guid, bool braces);
WideString GuidToWideString(const Guid& guid, bool braces);

}  // namespace tarnsrv
