// Path texts: splitting, extensions, joining and normalising. Positions use 0x7FFFFFFF
// for "not found".
#include "support/pathutil.h"

#include <unistd.h>

#include <cstring>

namespace tarnsrv {

namespace {

// ':' and '\\' count here as well, so JoinPath adds no '/' after a part ending in one: "C:" and
// "x" join to "C:x".
bool IsSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

// The last '.' of the file-name part, or kNotFound.
uint32_t LastDotOfName(const CharString& path) {
  // Dots and separators are searched together, so a separator that turns up first from the end
  // proves the name has no dot: "a.d/b" stops at the '/' and yields kNotFound instead of the
  // directory's dot.
  const uint32_t mark = FindLastOf(path, ".:/\\");
  return mark != kNotFound && path.data[mark] == '.' ? mark : kNotFound;
}

}  // namespace

uint32_t FindLastOf(const CharString& text, const char* characters, uint32_t start) {
  if (text.length == 0) return kNotFound;
  // The default start, kNotFound, is larger than a usual length, so it is clamped to the last
  // character.
  uint32_t i = start < text.length - 1 ? start : text.length - 1;
  for (;;) {
    // strchr also matches the terminator of the set, so without the second test a NUL byte inside
    // the text would count as a hit.
    if (std::strchr(characters, text.data[i]) != nullptr && text.data[i] != '\0') return i;
    // Tested before the decrement because i is unsigned and would wrap below 0.
    if (i == 0) return kNotFound;
    --i;
  }
}

bool IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

void SplitPath(const char* path, CharString* directory, CharString* name) {
  const CharString text(path);
  const uint32_t slash = FindLastOf(text, "/");
  if (slash == kNotFound) {
    if (directory) *directory = CharString();
    if (name) *name = text;
    return;
  }
  if (directory) *directory = CharString(text, 0, slash + 1);
  if (name) *name = CharString(text, slash + 1, text.length);
}

CharString DirectoryPart(const char* path) {
  CharString directory;
  SplitPath(path, &directory, nullptr);
  return directory;
}

CharString FileNamePart(const char* path) {
  CharString name;
  SplitPath(path, nullptr, &name);
  return name;
}

CharString FileNameWithoutExtension(const char* path) {
  const CharString name = FileNamePart(path);
  const uint32_t dot = FindLastOf(name, ".");
  // The last dot decides: "a.tar.gz" gives "a.tar", and a name whose only dot comes first, such as
  // ".profile", gives an empty text.
  if (dot == kNotFound) return name;
  return CharString(name, 0, dot);
}

CharString FileExtension(const char* path) {
  const CharString name = FileNamePart(path);
  const uint32_t dot = FindLastOf(name, ".");
  if (dot == kNotFound) return CharString();
  return CharString(name, dot + 1, name.length);
}

bool HasExtension(const char* path) { return LastDotOfName(CharString(path)) != kNotFound; }

CharString ChangeExtension(const char* path, const char* extension) {
  CharString result(path);
  const uint32_t dot = LastDotOfName(result);
  // The cut removes the dot too, so a null or empty extension just strips the old one. "log" and
  // ".log" both turn "a/b.txt" into "a/b.log".
  if (dot != kNotFound) result.Resize(dot);
  if (extension != nullptr && extension[0] != '\0') {
    result.Append(".");
    result.Append(extension[0] == '.' ? extension + 1 : extension);
  }
  return result;
}

CharString JoinPath(int count, const char* const* parts) {
  // 1. From the end, find the last absolute part and the total length.
  int first = 0;
  uint32_t total = 0;
  for (int i = count - 1; i >= 0; --i) {
    if (parts[i] == nullptr || parts[i][0] == '\0') continue;
    // The extra 1 leaves room for a separator. For "a", "/b", "c" the scan adds 2 for "c" and 3
    // for "/b", then stops with first = 1; the result "/b/c" needs 4 of those 5.
    total += static_cast<uint32_t>(std::strlen(parts[i])) + 1;
    if (IsAbsolutePath(parts[i])) {
      first = i;
      break;
    }
  }
  // 2. Room for all of it.
  CharString result;
  result.Reserve(total);
  // 3. Append with one separator between parts.
  for (int i = first; i < count; ++i) {
    if (parts[i] == nullptr || parts[i][0] == '\0') continue;
    // Only the end of the result needs checking: a later part cannot begin with '/', or the scan
    // above would have chosen it as first.
    if (result.length != 0 && !IsSeparator(result.data[result.length - 1])) result.Append("/");
    result.Append(parts[i]);
  }
  return result;
}

CharString JoinPath(const char* a, const char* b) {
  const char* parts[] = {a, b};
  return JoinPath(2, parts);
}

CharString AbsolutePath(const char* path) {
  if (IsAbsolutePath(path)) return CharString(path);
  char cwd[4096];
  // Without a current directory the path comes back as given, so callers may still get a relative
  // one.
  if (getcwd(cwd, sizeof cwd) == nullptr) return CharString(path);
  return JoinPath(cwd, path);
}

CharString NormalizePath(const char* path) {
  const CharString absolute = AbsolutePath(path);
  // Components are copied into the result one by one; ".." cuts the result back.
  CharString result("/");
  const char* p = absolute.data;
  while (*p == '/') ++p;
  while (*p != '\0') {
    const char* end = std::strchr(p, '/');
    const uint32_t n = static_cast<uint32_t>(end ? end - p : std::strlen(p));
    if (n == 0 || (n == 1 && p[0] == '.')) {
      // empty or "." disappears
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      // Between components the result ends in '/'. For "/a/b/" the search starts at index 3, finds
      // the '/' at 2 and leaves "/a/". At the root the length is 1 and ".." has no effect.
      if (result.length > 1) {
        const uint32_t previous = FindLastOf(result, "/", result.length - 2);
        result.Resize(previous + 1);
      }
    } else {
      result.Append(p, n);
      result.Append("/");
    }
    p += n;
    while (*p == '/') ++p;
  }
  // Drops the closing '/' except when the result is the root itself.
  if (result.length > 1) result.Resize(result.length - 1);
  return result;
}

CharString JoinWithCurrentDirectory(const char* path) { return JoinPath(".", path); }

}  // namespace tarnsrv
