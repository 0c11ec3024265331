// Base64 (RFC 4648 standard alphabet, '=' padding, no line breaks on output).
#pragma once

#include <cstddef>

namespace tarnsrv {

// Writes the encoding and a NUL at out, which has room for 4 * ceil(length / 3) + 1
// characters; the number of characters before the NUL.
size_t Base64EncodeInto(char* out, const void* bytes, size_t length);
// prefix (may be null) followed by the encoding and a NUL, in a block from
// AllocateMemory; null for length 0.
char* Base64Encode(const void* bytes, size_t length, const char* prefix);
// 0 with *outLength set, or -1: invalid text (outLength untouched), or output null or
// too small (outLength set to the size needed).
int Base64Decode(void* output, size_t room, size_t* outLength, const char* text, size_t textLength);
// A block of exactly the decoded size from AllocateMemory; null when the text is invalid
// or decodes to nothing.
void* Base64DecodeAlloc(const char* text, size_t textLength, size_t* outLength);

}  // namespace tarnsrv
