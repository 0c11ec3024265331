// A line log in the state directory (one line per command a module served), kept open
// so that logging costs one write per command; tests count round trips with it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace mirasim {

class TraceFile {
 public:
  explicit TraceFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~TraceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void line(std::string text) {
    if (fd_ < 0) return;
    text += '\n';
    ssize_t ignored = ::write(fd_, text.data(), text.size());
    (void)ignored;
  }

 private:
  int fd_;
};

}  // namespace mirasim
