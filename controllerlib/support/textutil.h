// Small text helpers of the support library: case conversion, bit strings, hex dumps
// and the two host text conversions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bytebuffer.h"
#include "support/charstring.h"

namespace tarnsrv {

// In place, character by character; return the text.
char* ToUpperText(char* text);
char* ToLowerText(char* text);
wchar_t* ToUpperWide(wchar_t* text);
wchar_t* ToLowerWide(wchar_t* text);

// Reads count 32-bit words from a text of binary digits whose last character is bit 0
// of word 0; missing characters clear their bits.
void BitsFromString(const char* text, uint32_t* words, size_t count);
// Writes the bits into an existing text from its last character backwards, without
// changing its length.
void BitsToString(const uint32_t* words, size_t count, CharString& text);

// The room a hex dump row takes after its address: 16 columns, two blanks, 16
// characters and the NUL.
constexpr size_t kHexRowLength = 16 * 3 + 2 + 16 + 1;
// Writes the row of `used` (at most 16) bytes at line + pos: each byte in hex ('-'
// before the ninth), blanks for the missing ones, two blanks, the printable characters.
void FormatHexRow(char* line, int pos, const uint8_t* bytes, size_t used);
// One CharString record per line of 16 bytes; release it with FreeStringRecords.
ByteBuffer HexDump(const void* bytes, size_t size, uint64_t startAddress = 0,
                   const char* addressFormat = nullptr);
// Frees every CharString record of an array buffer, then the buffer.
void FreeStringRecords(ByteBuffer& records);

// The host's text conversions: plain copies on this platform (free with FreeMemory).
char* ConvertToHostText(const char* text);
char* ConvertFromHostText(const char* text);

}  // namespace tarnsrv
