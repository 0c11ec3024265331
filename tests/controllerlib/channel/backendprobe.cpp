// The counting test backend.
#include "backendprobe.h"

#include <cerrno>

namespace quilltest {
namespace {

// Backend functions are plain pointers with no context argument, so they find the installed probe
// through this global. The constructor sets it before installing the table, and the destructor
// removes the table before clearing it, so calls through the table find a probe.
BackendProbe* g_probe = nullptr;
const VdzCiBackend* Real() { return VdzCiDefaultBackend(); }

int Stat(const char* path) {
  ++g_probe->stats;
  return Real()->stat(path);
}
int Open(const char* path, VdzCiDevice* device) {
  ++g_probe->opens;
  return Real()->open(path, device);
}
int Close(const VdzCiDevice& device) { return Real()->close(device); }
ssize_t Read(const VdzCiDevice& device, void* buffer, size_t size) {
  ++g_probe->reads;
  // The count is raised first, so forced failures are counted too. Callers see errno as a real
  // driver would leave it.
  if (g_probe->readAgain) {
    errno = EAGAIN;
    return -1;
  }
  return Real()->read(device, buffer, size);
}
ssize_t Write(const VdzCiDevice& device, const void* packet, size_t length) {
  ++g_probe->writes;
  if (g_probe->writeBusy) {
    errno = EBUSY;
    return -1;
  }
  return Real()->write(device, packet, length);
}
int Poll(const VdzCiDevice& device, int timeoutMs) {
  ++g_probe->polls;
  if (g_probe->noPoll) {
    errno = ENOSYS;
    return -1;
  }
  return Real()->poll(device, timeoutMs);
}

// The entries are matched by position and must follow the member order of VdzCiBackend.
const VdzCiBackend kProbeBackend = {Stat, Open, Close, Read, Write, Poll};

}  // namespace

BackendProbe::BackendProbe() {
  g_probe = this;
  VdzCiSetBackend(&kProbeBackend);
}

BackendProbe::~BackendProbe() {
  VdzCiSetBackend(nullptr);
  g_probe = nullptr;
}

}  // namespace quilltest
