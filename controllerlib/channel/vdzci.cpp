// Device counting, exclusive opening and whole-packet transfer.
#include "channel/vdzci.h"

#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "support/clock.h"
#include "support/debuglog.h"
#include "support/hostroot.h"

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;

// Finds the controller driver's channel devices, gives each channel its own exclusively opened
// device and moves one packet per call. VdzCiInitialize counts the devices, VdzCiCreate searches
// them for a free one and returns a handle, and send, receive and close work on that handle until
// close frees it. Platform access goes through the table from VdzCiGetBackend, which reports
// failures in errno. Create needs the device count that initialisation stores, and the first
// create that opens a device decides for the whole process whether receives wait with poll or with
// blocking reads.
const char kVdzCiDevicePathFormat[] = "/vmfs/devices/char/vmkdriver/tarnmira-d0ccb%d";

namespace {

constexpr uint32_t kHandleTag = 0x5A44565Au;  // "ZVDZ"
constexpr int kReadAttemptMs = 2000;          // the driver's own wait per blocking read

// Initialisations not yet matched by a terminate: the step up from 0 scans for devices, the step
// back to 0 resets the shared state.
std::atomic<int> g_initCount{0};
// Written at the first initialisation, the first create and the last terminate.
std::atomic<int> g_deviceCount{0};
// Set by the first create that opens a device, so the poll test runs once until the last terminate
// clears it.
std::atomic<bool> g_pollTested{false};
std::atomic<bool> g_usePoll{false};

// The device path, at most 62 characters plus the terminator, under the host root.
std::string DevicePath(int index) {
  char path[64];
  // The index stays below kVdzCiMaxDevices (24), so the text has at most 45 characters and is not
  // cut.
  std::snprintf(path, sizeof(path), kVdzCiDevicePathFormat, index);
  path[63] = '\0';
  return quill::HostPath(path);
}

// The tag is the last field VdzCiCreate sets, so a handle still being built does not pass.
bool Valid(const VDZCI_HANDLE* h) { return h != nullptr && h->tag == kHandleTag; }

void SleepMs(int ms) { quill::SleepMilliseconds(ms); }

}  // namespace

int VdzCiDeviceCount() { return g_deviceCount.load(); }

// Only the caller that raises the count from 0 scans; later callers answer from the stored device
// count. A scan that finds nothing still holds its count, so VdzCiTerminate must run before
// another call can look again.
int VdzCiInitialize(void* context) {
  if (DebugLogEnabled(8)) DebugPrint("VdzCiInitialize: context %p\n", context);
  if (g_initCount.fetch_add(1) != 0) return g_deviceCount.load() != 0 ? 0 : 1;
  const VdzCiBackend* backend = VdzCiGetBackend();
  // Counting stops at the first missing path: with devices 0, 1 and 3 present the count is 2 and
  // device 3 is not used.
  int count = 0;
  while (count < kVdzCiMaxDevices && backend->stat(DevicePath(count).c_str()) == 0) ++count;
  g_deviceCount.store(count);
  if (count == 0) return 1;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Seeds the random starting index in VdzCiCreate, so processes started at different moments tend
  // to begin their search at different devices.
  std::srand(static_cast<unsigned>(tv.tv_usec));
  return 0;
}

void VdzCiTerminate() {
  const int before = g_initCount.fetch_sub(1);
  // Undoes the decrement of an unmatched call; a count left at -1 would make the next
  // VdzCiInitialize skip its scan.
  if (before <= 0) {
    g_initCount.fetch_add(1);
    if (DebugLogEnabled(2)) DebugPrint("VdzCiTerminate: Negative init count!\n");
    return;
  }
  if (before == 1) {
    g_deviceCount.store(0);
    g_pollTested.store(false);
    g_usePoll.store(false);
  }
}

int VdzCiCreate(void* reserved, VDZCI_HANDLE** out, uint64_t sendDepth, uint64_t sendSize, uint64_t recvDepth,
                uint64_t recvSize, int32_t priority) {
  (void)reserved;
  if (out == nullptr) return VDZCI_INVALID;
  *out = nullptr;
  const int count = g_deviceCount.load();
  if (count == 0) return VDZCI_NO_DEVICE;

  VDZCI_HANDLE* h = new (std::nothrow) VDZCI_HANDLE{};
  if (h == nullptr) {
    if (DebugLogEnabled(2)) DebugPrint("VdzCiCreate: Out of memory\n");
    return VDZCI_OUT_OF_MEMORY;
  }
  h->sendDepth = sendDepth;
  h->sendSize = sendSize;
  h->recvDepth = recvDepth;
  h->recvSize = recvSize;
  h->priority = priority;
  h->fd = -1;
  if (DebugLogEnabled(10))
    DebugPrint("VdzCiCreate: send %llu/%llu, receive %llu/%llu, priority %d\n",
               static_cast<unsigned long long>(sendDepth), static_cast<unsigned long long>(sendSize),
               static_cast<unsigned long long>(recvDepth), static_cast<unsigned long long>(recvSize),
               priority);

  const VdzCiBackend* backend = VdzCiGetBackend();
  // The divisor is 2^31, so the quotient stays below 1 and the start below count. With 4 devices
  // and a random value of 1610612736 the quotient is 0.75, the start is 3, and the loop tries 3,
  // 0, 1, 2.
  const int start = static_cast<int>(static_cast<double>(std::rand()) / 2147483648.0 * count);
  int opened = -1;
  for (int i = 0; i < count && opened < 0; ++i) {
    const int index = (start + i) % count;
    const std::string path = DevicePath(index);
    VdzCiDevice device;
    if (backend->open(path.c_str(), &device) == 0) {
      h->device = device;
      h->fd = device.fd;
      opened = index;
      break;
    }
    // Saved at once, because the debug calls below may change errno.
    const int err = errno;
    // A refusal ends the whole search, while a busy device or another error only moves it on to
    // the next index.
    if (err == EACCES) {
      if (DebugLogEnabled(2)) DebugPrint("VdzCiCreate: Access denied to %s\n", path.c_str());
      delete h;
      return VDZCI_ACCESS_DENIED;
    }
    if (err != EBUSY && DebugLogEnabled(4))
      DebugPrint("VdzCiCreate: Error %d while trying to open %s\n", err, path.c_str());
  }
  if (opened < 0) {
    if (DebugLogEnabled(4)) DebugPrint("VdzCiCreate: No channel available\n");
    delete h;
    return VDZCI_NO_CHANNEL;
  }

  bool expected = false;
  // The exchange lets exactly one create run the test, even when several run at once. Any poll
  // result other than 0 leaves g_usePoll false, and VdzCiRecv keeps to blocking reads.
  if (g_pollTested.compare_exchange_strong(expected, true)) {
    // Nothing pending on a fresh device and poll answering 0 shows that the driver polls.
    if (backend->poll(h->device, 0) == 0) g_usePoll.store(true);
  }
  SleepMs(1);
  h->channelNumber = opened;
  h->tag = kHandleTag;
  *out = h;
  return VDZCI_SUCCESS;
}

int VdzCiOpen(void* reserved, VDZCI_HANDLE** handle) {
  (void)reserved;
  if (handle != nullptr) *handle = nullptr;
  return VDZCI_NOT_IMPLEMENTED;
}

int VdzCiClose(VDZCI_HANDLE* h) {
  if (!Valid(h)) {
    if (DebugLogEnabled(2)) DebugPrint("VdzCiClose: Invalid handle\n");
    return VDZCI_INVALID;
  }
  // Standard input, output and error are never this layer's to close.
  if (h->fd > 2) {
    VdzCiGetBackend()->close(h->device);
    SleepMs(1);
  }
  h->tag = 0;
  delete h;
  return VDZCI_SUCCESS;
}

uint32_t VdzCiSend(VDZCI_HANDLE* h, const void* packet, uint32_t length, int* status) {
  int st = VDZCI_SUCCESS;
  uint32_t written = 0;
  if (!Valid(h)) {
    if (DebugLogEnabled(2)) DebugPrint("VdzCiSend: Invalid handle\n");
    st = VDZCI_INVALID;
  } else if (packet == nullptr || length < kVdzCiMinPacket || length > kVdzCiMaxPacket) {
    if (DebugLogEnabled(2)) DebugPrint("VdzCiSend: Invalid packet size\n");
    st = VDZCI_INVALID;
  } else {
    const ssize_t n = VdzCiGetBackend()->write(h->device, packet, length);
    if (n < 0) {
      // errno is read before the debug call can change it. A full driver queue gets its own
      // status, so the caller can tell it from a failed write.
      st = errno == EBUSY ? VDZCI_BUSY : VDZCI_IO_FAILED;
      if (DebugLogEnabled(4)) DebugPrint("VdzCiSend: write failed (%d)\n", errno);
    } else {
      written = static_cast<uint32_t>(n);
    }
  }
  if (status != nullptr) *status = st;
  return written;
}

uint32_t VdzCiRecv(VDZCI_HANDLE* h, void* buffer, uint32_t size, int* status, const int* timeoutMs) {
  if (!Valid(h) || buffer == nullptr) {
    if (DebugLogEnabled(2)) DebugPrint("VdzCiRecv: Invalid handle\n");
    if (status != nullptr) *status = VDZCI_INVALID;
    return 0;
  }
  const VdzCiBackend* backend = VdzCiGetBackend();
  // A null, zero or negative timeout all count as 0.
  const int t = timeoutMs != nullptr && *timeoutMs > 0 ? *timeoutMs : 0;
  int attempts;
  if (g_usePoll.load(std::memory_order_relaxed)) {
    // Poll takes the whole timeout here, so a single read follows. When poll itself fails, that
    // read supplies the error to report.
    if (backend->poll(h->device, t) == 0) {
      if (status != nullptr) *status = VDZCI_NOTHING_TO_READ;
      return 0;
    }
    attempts = 1;  // also when poll failed
  } else {
    // Without poll the timeout is rounded to whole driver waits: 5000 ms gives 5000 / 2000 + 1 = 3
    // reads, up to about 6 seconds. A timeout of 0 still makes one read, which may block for about
    // 2 seconds.
    attempts = t / kReadAttemptMs + 1;
  }
  int st = VDZCI_NOTHING_TO_READ;
  uint32_t got = 0;
  for (int i = 0; i < attempts; ++i) {
    const ssize_t n = backend->read(h->device, buffer, size);
    if (n >= 0) {
      // A read of 0 bytes is also a success, so only the status tells it from a timeout.
      st = VDZCI_SUCCESS;
      got = static_cast<uint32_t>(n);
      break;
    }
    // One driver wait passed without a packet. If this was the last attempt, the status stays
    // VDZCI_NOTHING_TO_READ.
    if (errno == EAGAIN) continue;
    if (DebugLogEnabled(4)) DebugPrint("VdzCiRecv: read failed (%d)\n", errno);
    st = VDZCI_IO_FAILED;
    break;
  }
  if (status != nullptr) *status = st;
  return got;
}

int32_t VdzCiGetChannelNumber(VDZCI_HANDLE* h, int* status) {
  if (!Valid(h)) {
    if (status != nullptr) *status = VDZCI_INVALID;
    return -1;
  }
  if (status != nullptr) *status = VDZCI_SUCCESS;
  return h->channelNumber;
}
