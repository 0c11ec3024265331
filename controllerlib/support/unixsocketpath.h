// The address of a Unix-domain socket at a path of any length, for the simulator sockets
// that stand in for the channel devices. sun_path holds 107 bytes; a longer path (a deep
// host root) is reached through its directory, held open for the connect or bind, as
// /proc/self/fd/<n>/<name>.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quill {

class UnixSocketPath {
 public:
  explicit UnixSocketPath(const std::string& path) {
    address_.sun_family = AF_UNIX;
    std::string reachable = path;
    const size_t slash = path.rfind('/');
    if (path.size() >= sizeof(address_.sun_path) && slash != std::string::npos) {
      directory_ = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (directory_ < 0) return;
      reachable = "/proc/self/fd/" + std::to_string(directory_) + path.substr(slash);
    }
    if (reachable.size() >= sizeof(address_.sun_path)) {
      errno = ENAMETOOLONG;
      return;
    }
    std::memcpy(address_.sun_path, reachable.c_str(), reachable.size() + 1);
    valid_ = true;
  }
  ~UnixSocketPath() {
    if (directory_ >= 0) ::close(directory_);
  }
  UnixSocketPath(const UnixSocketPath&) = delete;
  UnixSocketPath& operator=(const UnixSocketPath&) = delete;

  // False when the path cannot be reached (errno says why).
  bool valid() const { return valid_; }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof(address_); }

 private:
  sockaddr_un address_{};
  int directory_ = -1;
  bool valid_ = false;
};

}  // namespace quill
