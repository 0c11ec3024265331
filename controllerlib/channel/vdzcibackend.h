// The one seam between the channel device layer and the platform: on ESXi a device is
// a character device of the controller driver; here the same path may hold a Unix-domain
// SOCK_SEQPACKET socket served by the controller simulator. Only opening differs by the
// file's type; reads, writes and polls keep the driver's packet semantics.
#pragma once

#include <sys/types.h>

#include <cstddef>

// An open device as the backend sees it.
struct VdzCiDevice {
  int fd = -1;
  bool socket = false;
};

struct VdzCiBackend {
  // 0 when the path exists, else -1 with errno.
  int (*stat)(const char* path);
  // Exclusive open: 0 and *device filled, else -1 with errno (EBUSY: held by another
  // channel; EACCES: refused).
  int (*open)(const char* path, VdzCiDevice* device);
  int (*close)(const VdzCiDevice& device);
  // One whole packet; -1 with errno EAGAIN when nothing arrived within the driver's
  // own wait (2,000 ms); a packet longer than size is cut.
  ssize_t (*read)(const VdzCiDevice& device, void* buffer, size_t size);
  // One whole packet; -1 with errno EBUSY when the driver's queue is full.
  ssize_t (*write)(const VdzCiDevice& device, const void* packet, size_t length);
  // poll(2) for readable data: >0 readable, 0 timed out, -1 error.
  int (*poll)(const VdzCiDevice& device, int timeoutMs);
};

// The platform backend (character devices and simulator sockets).
const VdzCiBackend* VdzCiDefaultBackend();
// The backend in use; tests may install a wrapper (null restores the default).
const VdzCiBackend* VdzCiGetBackend();
void VdzCiSetBackend(const VdzCiBackend* backend);
