// Case conversion, bit strings, hex dumps.
#include "support/textutil.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <new>

#include "support/memory.h"

namespace tarnsrv {

char* ToUpperText(char* text) {
  // The loop test covers a null text, which is returned as it is. The cast to unsigned char is
  // needed because toupper is undefined for negative values other than EOF.
  for (char* p = text; p != nullptr && *p != '\0'; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* ToLowerText(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

wchar_t* ToUpperWide(wchar_t* text) {
  for (wchar_t* p = text; p != nullptr && *p != 0; ++p)
    *p = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*p)));
  return text;
}

wchar_t* ToLowerWide(wchar_t* text) {
  for (wchar_t* p = text; p != nullptr && *p != 0; ++p)
    *p = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p)));
  return text;
}

void BitsFromString(const char* text, uint32_t* words, size_t count) {
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  for (size_t w = 0; w < count; ++w) {
    uint32_t word = 0;
    for (size_t b = 0; b < 32; ++b) {
      const size_t bit = w * 32 + b;
      // Counts from the end of the text: "110" sets bits 1 and 2, giving 6. Any character other
      // than '0' counts as a set bit.
      if (bit < len && text[len - 1 - bit] != '0') word |= 1u << b;
    }
    words[w] = word;
  }
}

void BitsToString(const uint32_t* words, size_t count, CharString& text) {
  // The digits are written in place, so the text must first have storage of its own.
  text.MakeOwned();
  const size_t len = text.length;
  // Stops at the shorter of the two: bits beyond the text are dropped, and leading characters
  // beyond the bits stay as they were. The word 6 written into "0000" gives "0110".
  for (size_t bit = 0; bit < count * 32 && bit < len; ++bit)
    text.data[len - 1 - bit] = (words[bit / 32] >> (bit % 32)) & 1u ? '1' : '0';
}

void FormatHexRow(char* line, int pos, const uint8_t* bytes, size_t used) {
  // Each column takes exactly 3 characters, present or blank, so the character part lines up on a
  // short last row. The size of 4 passed to snprintf includes its NUL, which the next column
  // overwrites.
  for (size_t col = 0; col < 16; ++col) {
    if (col < used)
      pos += std::snprintf(line + pos, 4, "%c%02X", col == 8 ? '-' : ' ', bytes[col]);
    else
      pos += std::snprintf(line + pos, 4, "   ");
  }
  line[pos++] = ' ';
  line[pos++] = ' ';
  for (size_t col = 0; col < 16; ++col)
    line[pos++] = col < used ? (std::isprint(bytes[col]) ? static_cast<char>(bytes[col]) : '.') : ' ';
  line[pos] = '\0';
}

ByteBuffer HexDump(const void* bytes, size_t size, uint64_t startAddress, const char* addressFormat) {
  // A caller's own format must take exactly one unsigned long long.
  if (addressFormat == nullptr) addressFormat = "%04llX: ";
  ByteBuffer lines;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint64_t address = startAddress;
  while (size > 0) {
    const size_t used = size < 16 ? size : 16;
    char line[32 + kHexRowLength];
    int pos = std::snprintf(line, 32, addressFormat, static_cast<unsigned long long>(address));
    if (pos < 0) pos = 0;
    // snprintf returns the length it wanted, even when it cut the text. At most 31 address
    // characters remain, and the row then overwrites their NUL; 31 + 67 bytes fit the 99 of line.
    if (pos > 31) pos = 31;
    FormatHexRow(line, pos, p, used);

    const uint64_t at = lines.length;
    lines.Reserve(at + sizeof(CharString), false);
    // Reserve only provides raw bytes, so the record is constructed in place; FreeStringRecords
    // later runs the matching destructor.
    new (lines.data + at) CharString(line);
    lines.length = at + sizeof(CharString);
    address += 16;
    p += used;
    size -= used;
  }
  return lines;
}

void FreeStringRecords(ByteBuffer& records) {
  const uint64_t count = records.length / sizeof(CharString);
  for (uint64_t i = 0; i < count; ++i)
    reinterpret_cast<CharString*>(records.data + i * sizeof(CharString))->~CharString();
  records.Free();
}

// The result is a heap copy even for null, which gives an empty text.
char* ConvertToHostText(const char* text) { return DuplicateString(text); }
char* ConvertFromHostText(const char* text) { return DuplicateString(text); }

}  // namespace tarnsrv
