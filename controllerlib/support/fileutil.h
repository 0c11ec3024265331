// Small file-system tests, temporary file names and wildcard directory listings.
#pragma once

#include "support/charstring.h"
#include "support/stringlist.h"

namespace tarnsrv {

bool FileExists(const char* path);
bool PathExists(const char* path);
bool IsRegularFile(const char* path);
bool IsDirectory(const char* path);
// Creates a new empty file under the host's /tmp and answers its path; when that fails,
// a name "tarnex%06ld.tmp" from a process-wide counter (no file is created).
CharString MakeTempFileName();
// Every entry of the directory part whose name matches the mask (fnmatch, a leading '.'
// only literally), joined to the directory, in the directory's order.
StringList ListFiles(const char* wildcardPath);
// The first path ListFiles gives, else the empty text.
CharString FirstFile(const char* wildcardPath);

}  // namespace tarnsrv
