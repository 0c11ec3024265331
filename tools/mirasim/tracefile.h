// A line log in the state directory (one line per command a module served), kept open
// so that logging costs one write per command; tests count round trips with it. It
// writes nothing while the simulator's tracing is off ("trace=0").
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

namespace mirasim {

class TraceFile {
 public:
  // enabled: asked before each line; none means always on.
  explicit TraceFile(const std::string& path, std::function<bool()> enabled = nullptr)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)),
        enabled_(std::move(enabled)) {}
  ~TraceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Whether line() writes anything, so callers can skip building the text.
  bool on() const { return fd_ >= 0 && (!enabled_ || enabled_()); }

  void line(std::string text) {
    if (!on()) return;
    text += '\n';
    ssize_t ignored = ::write(fd_, text.data(), text.size());
    (void)ignored;
  }

 private:
  int fd_;
  std::function<bool()> enabled_;
};

}  // namespace mirasim
