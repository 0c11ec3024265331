// Device backend: character devices opened exclusively, or simulator sockets that
// answer a connect with a one-byte grant (0 granted, 1 busy, 2 denied).
#include "channel/vdzcibackend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "support/unixsocketpath.h"

namespace {

// The driver's own wait per blocking read.
constexpr int kDriverReadWaitMs = 2000;
// How long a simulator may take to answer a connect with its grant byte.
constexpr int kGrantWaitMs = 2000;

enum Grant : unsigned char { kGranted = 0, kBusy = 1, kDenied = 2 };

int StatPath(const char* path) {
  struct stat st;
  return ::stat(path, &st);
}

int OpenSocket(const char* path, VdzCiDevice* device) {
  const quill::UnixSocketPath address(path);
  if (!address.valid()) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto fail = [fd](int err) {
    ::close(fd);
    errno = err;
    return -1;
  };
  if (::connect(fd, address.address(), address.size()) != 0) return fail(errno);
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, kGrantWaitMs);
  if (ready <= 0) return fail(ready == 0 ? ETIMEDOUT : errno);
  unsigned char grant = 0xFF;
  const ssize_t n = ::recv(fd, &grant, 1, 0);
  if (n != 1) return fail(n < 0 ? errno : EIO);
  if (grant == kBusy) return fail(EBUSY);
  if (grant == kDenied) return fail(EACCES);
  if (grant != kGranted) return fail(EIO);
  // Blocking reads give up after the driver's wait, as the driver's do.
  timeval tv{kDriverReadWaitMs / 1000, static_cast<suseconds_t>(kDriverReadWaitMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  device->fd = fd;
  device->socket = true;
  return 0;
}

int OpenDevice(const char* path, VdzCiDevice* device) {
  struct stat st;
  if (::stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) return OpenSocket(path, device);
  const int fd = ::open(path, O_RDWR | O_EXCL | O_CLOEXEC);
  if (fd < 0) return -1;
  device->fd = fd;
  device->socket = false;
  return 0;
}

int CloseDevice(const VdzCiDevice& device) { return ::close(device.fd); }

ssize_t ReadDevice(const VdzCiDevice& device, void* buffer, size_t size) {
  if (!device.socket) return ::read(device.fd, buffer, size);
  const ssize_t n = ::recv(device.fd, buffer, size, 0);
  if (n == 0 && size != 0) {
    // The simulator went away: a dead driver, not an empty packet.
    errno = EIO;
    return -1;
  }
  if (n < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
  return n;
}

ssize_t WriteDevice(const VdzCiDevice& device, const void* packet, size_t length) {
  if (!device.socket) return ::write(device.fd, packet, length);
  // A full socket queue is the driver's busy queue; a vanished peer must not raise SIGPIPE.
  const ssize_t n = ::send(device.fd, packet, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = EBUSY;
  return n;
}

int PollDevice(const VdzCiDevice& device, int timeoutMs) {
  pollfd p{device.fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs);
}

const VdzCiBackend kDefaultBackend = {StatPath, OpenDevice, CloseDevice, ReadDevice, WriteDevice, PollDevice};
std::atomic<const VdzCiBackend*> g_backend{&kDefaultBackend};

}  // namespace

const VdzCiBackend* VdzCiDefaultBackend() { return &kDefaultBackend; }

const VdzCiBackend* VdzCiGetBackend() { return g_backend.load(std::memory_order_acquire); }

void VdzCiSetBackend(const VdzCiBackend* backend) {
  g_backend.store(backend != nullptr ? backend : &kDefaultBackend, std::memory_order_release);
}
