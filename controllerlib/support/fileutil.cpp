// Small file-system tests, temporary file names and wildcard directory listings.
#include "support/fileutil.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "support/fixedhostpath.h"
#include "support/pathutil.h"

namespace tarnsrv {

namespace {
// Temporary files of the library: mkstemp fills in the X.
constexpr quill::FixedHostPath kTempFileTemplate("/tmp/tarnexXXXXXX");
}  // namespace

// Follows symbolic links, so a dangling link counts as missing.
bool FileExists(const char* path) { return access(path, F_OK) == 0; }

bool PathExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

CharString MakeTempFileName() {
  static std::atomic<long> counter{0};
  std::string path = kTempFileTemplate.path();
  // mkstemp writes the chosen name over the X characters, hence the writable copy. It also creates
  // the file, which reserves the name; only the descriptor is closed, and removing the file is
  // left to the caller.
  const int fd = mkstemp(&path[0]);
  if (fd >= 0) {
    close(fd);
    return CharString(path.c_str());
  }
  // The first fallback name is "tarnex000001.tmp", without a directory.
  return CharString(CharString::Printf(), "tarnex%06ld.tmp", ++counter);
}

StringList ListFiles(const char* wildcardPath) {
  StringList list;
  CharString directory, mask;
  SplitPath(wildcardPath, &directory, &mask);
  if (directory.empty()) return list;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return list;
  while (dirent* entry = readdir(dir)) {
    // With FNM_PERIOD the mask "*" skips ".", ".." and hidden names. The entry type is not tested,
    // so subdirectories are listed too.
    if (fnmatch(mask.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
    list.Append(JoinPath(directory.c_str(), entry->d_name));
  }
  closedir(dir);
  return list;
}

CharString FirstFile(const char* wildcardPath) {
  StringList list = ListFiles(wildcardPath);
  // Directory order is not sorted, so this need not be the alphabetically first match.
  return list.Count() > 0 ? list.At(0) : CharString();
}

}  // namespace tarnsrv
