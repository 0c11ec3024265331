// Path texts: splitting, extensions, joining and normalising. Positions use 0x7FFFFFFF
// for "not found".
#pragma once

#include <cstdint>

#include "support/charstring.h"

namespace tarnsrv {

constexpr uint32_t kNotFound = 0x7FFFFFFF;

// The last position at or before min(start, length - 1) holding one of the characters.
uint32_t FindLastOf(const CharString& text, const char* characters, uint32_t start = kNotFound);
bool IsAbsolutePath(const char* path);
// At the last '/': the directory keeps the '/', the name is what follows.
void SplitPath(const char* path, CharString* directory, CharString* name);
CharString DirectoryPart(const char* path);
CharString FileNamePart(const char* path);
CharString FileNameWithoutExtension(const char* path);
CharString FileExtension(const char* path);
bool HasExtension(const char* path);
CharString ChangeExtension(const char* path, const char* extension);
// Joins the parts with '/'; an absolute part drops the parts before it; null and empty
// parts are ignored.
CharString JoinPath(int count, const char* const* parts);
CharString JoinPath(const char* a, const char* b);
CharString AbsolutePath(const char* path);
// AbsolutePath, then "." and ".." and repeated '/' resolved as text.
CharString NormalizePath(const char* path);
CharString JoinWithCurrentDirectory(const char* path);

}  // namespace tarnsrv
