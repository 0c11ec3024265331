// Owning handles for open files, so that every path out of a function closes what it
// opened: a stdio FILE* and a plain file descriptor.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace tarnsrv {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// An open stdio file, closed when the handle goes; release() hands it over, for a
// caller that wants to see fclose's answer.
using FileHandle = std::unique_ptr<FILE, FileCloser>;

inline FileHandle OpenFile(const char* path, const char* mode) { return FileHandle(std::fopen(path, mode)); }

// An open file descriptor (a file, a device or a socket), closed when the handle goes.
class FdHandle {
 public:
  FdHandle() = default;
  explicit FdHandle(int fd) : fd_(fd) {}
  ~FdHandle() { reset(); }
  FdHandle(FdHandle&& other) noexcept : fd_(other.release()) {}
  FdHandle& operator=(FdHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FdHandle(const FdHandle&) = delete;
  FdHandle& operator=(const FdHandle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writes all the bytes, going on after a short write or an interrupted call; false when a
// write fails or writes nothing.
inline bool WriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tarnsrv
