// Per-test host roots.
#include "testhostroot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quilltest {

// Gives each test its own directory tree and points QUILL_HOST_ROOT at it for as long as one
// object lives. The constructor makes the tree and exports the variable, path() maps absolute host
// paths below it for writeFile() and readFile(), and the destructor restores the variable before
// it removes the tree. The environment is shared by the whole process, so nested objects have to
// end in reverse order of their creation.
void MakeDirs(const std::string& path, int mode) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
      throw std::runtime_error("mkdir " + cur + ": " + std::strerror(errno));
    cur += "/";
  }
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links: a symbolic link to a directory is unlinked itself and the
  // directory it points to keeps its contents.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        RemoveTree(path + "/" + e->d_name);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

TestHostRoot::TestHostRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quill-root-XXXXXX";
  std::string buf = tmpl;
  // mkdtemp replaces the X's in place, so it needs a writable buffer.
  if (::mkdtemp(&buf[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buf;
  for (const char* d : {"/opt/quill/tmp", "/opt/quill/vital", "/opt/quill/bin", "/var/run", "/tmp",
                        "/usr/local/quill", "/vmfs/devices/char/vmkdriver", "/vmfs/devices/char/mem"})
    MakeDirs(root_ + d);
  // A variable that is set but empty counts as previous too, hence a flag beside the string.
  if (const char* prev = std::getenv("QUILL_HOST_ROOT")) {
    hadPrevious_ = true;
    previous_ = prev;
  }
  ::setenv("QUILL_HOST_ROOT", root_.c_str(), 1);
}

TestHostRoot::~TestHostRoot() {
  if (hadPrevious_)
    ::setenv("QUILL_HOST_ROOT", previous_.c_str(), 1);
  else
    ::unsetenv("QUILL_HOST_ROOT");
  if (!keep_) RemoveTree(root_);
}

std::string TestHostRoot::path(const std::string& fixedPath) const {
  if (fixedPath.empty() || fixedPath[0] != '/') return fixedPath;
  return root_ + fixedPath;
}

void TestHostRoot::writeFile(const std::string& fixedPath, const std::string& content, int mode) const {
  const std::string p = path(fixedPath);
  const auto slash = p.rfind('/');
  if (slash != std::string::npos) MakeDirs(p.substr(0, slash));
  {
    // The block closes the stream, and so flushes it, before chmod sets the exact mode regardless
    // of the umask.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p);
    out << content;
  }
  ::chmod(p.c_str(), mode);
}

std::string TestHostRoot::readFile(const std::string& fixedPath) const {
  std::ifstream in(path(fixedPath), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quilltest
