// HCHAN: lazily opened, reset-on-failure request-and-reply channels over the device
// layer, with channel security run inside each preparation and exchange.
#include "channel/hchan.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "channel/hchansec.h"
#include "channel/vdzci.h"
#include "support/clock.h"
#include "support/debuglog.h"
#include "support/littleendian.h"
#include "support/memory.h"

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;

static_assert(EILSEQ == HCHAN_NOT_INITIALIZED && EPROTO == 71 && ERANGE == 34 && ENOEXEC == 8,
              "the module answers Linux errno values");

namespace {

constexpr uint64_t kChannelTag = 0x6E616843;  // "Chan"
constexpr int kOpenAttempts = 5;
constexpr int kOpenRetryMs = 2000;
constexpr int kSendAttempts = 11;
constexpr int kSendRetryMs = 50;
constexpr int kDeviceRecvSliceMs = 6000;
constexpr int kSettleMs = 100;
constexpr int kDrainReads = 8;
constexpr int kPingTimeoutMs = 10000;
constexpr int kMaxSequenceMismatches = 3;

// Device status -> errno, indexed by status; statuses above 41 read as 41.
const int kStatusToErrno[VDZCI_STATUS_COUNT] = {
    0,      ENODEV,    ENODEV, ENOMEM, EIO,    EINVAL, EINVAL, ENOMEM, ENOMEM, ENOMEM,     ENOMEM,
    EINVAL, ENOENT,    ENOENT, ENOMEM, ENOMEM, ENOMEM, ENOMEM, ENOMEM, EIO,    EBUSY,      EAGAIN,
    EIO,    EIO,       EACCES, EPIPE,  EIO,    EIO,    EIO,    EIO,    EIO,    EOPNOTSUPP, EIO,
    EIO,    ETIMEDOUT, EIO,    EPIPE,  EIO,    EPIPE,  EINVAL, EIO,    EIO,
};

struct TypeSizes {
  uint64_t sendDepth, sendSize, recvDepth, recvSize;
  bool secured;
};

TypeSizes SizesOf(int type) {
  switch (type) {
    case 0:
    case 1:
    case 4:
      return {2, 4096, 2, 4096, true};
    case 5:
      return {2, 4096, 4, 4096, true};
    case 2:
    case 6:
    case 7:
      return {2, 1024, 2, 1024, false};
    case 3:
      return {2, 1024, 4, 1024, false};
    default:
      return {2, 4096, 2, 4096, false};
  }
}

void SleepMs(int ms) { quill::SleepMilliseconds(ms); }

double SecondsSince(int64_t startMs) {
  return static_cast<double>(quill::MonotonicMilliseconds() - startMs) / 1000.0;
}

const HCHANHDR* Header(const void* p) { return static_cast<const HCHANHDR*>(p); }
uint32_t ReadU32(const void* p, size_t offset) {
  return tarnsrv::GetLe32(static_cast<const uint8_t*>(p) + offset);
}

// ---- the module: reference count and the list of live channels ----

std::atomic<int> g_initCount{0};
std::atomic<int> g_defaultRecvTimeout{HCHAN_DEFAULT_RECV_TIMEOUT_MS};
// Guards the channel list only; never held while a channel's mutex is awaited.
std::mutex g_listMutex;
std::map<uint64_t, std::shared_ptr<CHANNEL>> g_channels;  // by handle id, oldest first
// Handle ids are never reused within a process, so a stale handle cannot name a newer
// channel.
uint64_t g_nextId = 1;

bool Initialized() { return g_initCount.load(std::memory_order_acquire) > 0; }

uint64_t IdOf(HCHANNEL h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

// The live channel of a handle, kept alive for the caller's use; null when the handle
// is null, was closed, or belongs to an earlier initialisation.
std::shared_ptr<CHANNEL> Lookup(HCHANNEL h) {
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_listMutex);
  auto it = g_channels.find(IdOf(h));
  if (it == g_channels.end() || it->second->tag != kChannelTag) return nullptr;
  return it->second;
}

// ---- device steps ----

int Translate(CHANNEL* ch, int status) {
  if (status == 25) {
    ch->needsReset = true;
    ch->resetOnNextCall = true;
    if (ch->device != nullptr) {
      VdzCiClose(ch->device);
      ch->device = nullptr;
      ch->channelNumber = -1;
    }
  } else if (status == VDZCI_NO_DEVICE) {
    if (ch->device != nullptr) {
      VdzCiClose(ch->device);
      ch->device = nullptr;
      ch->channelNumber = -1;
    }
    ch->needsReset = true;
    ch->resetOnNextCall = true;
  } else if (status == VDZCI_IO_FAILED) {
    // A dropped or failed device: the next exchange opens a fresh one.
    ch->needsReset = true;
    ch->resetOnNextCall = true;
  } else if (status == VDZCI_BUSY || status == 36) {
    ch->needsReset = true;
  }
  if (status < 0) return EIO;
  if (status >= VDZCI_STATUS_COUNT) status = VDZCI_STATUS_COUNT - 1;
  return kStatusToErrno[status];
}

int CreateChannel(CHANNEL* ch) {
  int status = VDZCI_SUCCESS;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    VDZCI_HANDLE* device = nullptr;
    status =
        VdzCiCreate(nullptr, &device, ch->sendDepth, ch->sendSize, ch->recvDepth, ch->recvSize, ch->priority);
    if (status == VDZCI_SUCCESS) {
      ch->device = device;
      ch->channelNumber = VdzCiGetChannelNumber(device, nullptr);
      return 0;
    }
    if (status == VDZCI_NO_DEVICE || status == VDZCI_ACCESS_DENIED) break;
    if (attempt < kOpenAttempts) SleepMs(kOpenRetryMs);
  }
  if (DebugLogEnabled(2)) DebugPrint("CreateChannel: VdzCiCreate failed (%d)\n", status);
  return Translate(ch, status);
}

void CloseChannel(CHANNEL* ch) {
  if (ch->device != nullptr) VdzCiClose(ch->device);
  ch->device = nullptr;
  ch->channelNumber = -1;
}

// Runs under the channel mutex. Security steps and the init callback run with
// "in preparation" set, so their exchanges take the inner path.
int PrepareChannel(CHANNEL* ch) {
  // 1. A fresh device first, then let go of the old one: the old one may be the only
  //    free device, so a failed first open is tried again after closing it.
  VDZCI_HANDLE* old = ch->device;
  if (old != nullptr) {
    ch->device = nullptr;
    ch->channelNumber = -1;
    SleepMs(kSettleMs);
  }
  int status = CreateChannel(ch);
  if (old != nullptr) {
    VdzCiClose(old);
    if (status != 0) status = CreateChannel(ch);
  }
  if (status != 0) {
    if (DebugLogEnabled(2)) DebugPrint("CreateAndPrepareChannel: no device (%d)\n", status);
    return status;
  }
  // 2. Stale replies of an earlier user of the device are drained.
  SleepMs(kSettleMs);
  for (int i = 0; i < kDrainReads; ++i) {
    uint8_t stale[8];
    int st = VDZCI_SUCCESS;
    const uint32_t n = VdzCiRecv(ch->device, stale, sizeof(stale), &st, nullptr);
    if (st != VDZCI_SUCCESS || n == 0) break;
  }
  // 3.-7. Security and the init callback.
  ch->inPreparation = true;
  ch->preparingThread = std::this_thread::get_id();
  int failure = 0;
  if (ch->securityOn) {
    const int supported = HchanSec_IsSupported();
    if (supported == 0)
      ch->securityOn = false;
    else if (supported < 0)
      failure = EIO;
  }
  if (failure == 0 && ch->securityOn) {
    ch->negotiating = true;
    const int r = HchanSec_NegotiateEncryption(ch);
    if (r == EOPNOTSUPP) {
      ch->securityOn = false;
      ch->negotiating = false;
    } else if (r != 0) {
      failure = r;
    } else {
      ch->negotiating = false;
    }
  }
  if (failure == 0 && ch->securityOn) {
    const int r = HchanSec_Authenticate(ch);
    if (r != 0 && r != EOPNOTSUPP) failure = r;
  }
  if (failure == 0 && ch->initCallback != nullptr) {
    const int r = ch->initCallback(ch->handle, ch->initUser);
    if (r != 0) failure = r;
  }
  // 8. A failed preparation leaves no half-built session behind.
  ch->inPreparation = false;
  ch->preparingThread = std::thread::id();
  if (failure != 0) {
    if (DebugLogEnabled(2)) DebugPrint("CreateAndPrepareChannel: preparation failed (%d)\n", failure);
    CloseChannel(ch);
    return failure == EACCES ? EACCES : EPIPE;
  }
  ch->needsReset = false;
  ch->resetOnNextCall = false;
  return 0;
}

bool InPreparationHere(const CHANNEL* ch) {
  return ch->inPreparation && ch->preparingThread == std::this_thread::get_id();
}

// *sealed (when given) tells whether the packet was sealed, which moves the send counter.
int SendPacket(CHANNEL* ch, const void* packet, bool* sealed = nullptr) {
  const uint32_t length = Header(packet)->length & 0x3FFF;
  if (ch->device == nullptr) return EPIPE;
  if (length < kVdzCiMinPacket || length > kVdzCiMaxPacket) return EINVAL;
  const void* out = packet;
  uint32_t outLength = length;
  if (ch->securityOn && !ch->negotiating && HchanSec_IsEncryptedKind(packet)) {
    const int r = HchanSec_PrepareSendPacket(ch, packet, length, ch->buffers->send, &outLength);
    if (r != 0) return r;
    out = ch->buffers->send;
    if (sealed != nullptr) *sealed = true;
  }
  int status = VDZCI_SUCCESS;
  for (int attempt = 1; attempt <= kSendAttempts; ++attempt) {
    VdzCiSend(ch->device, out, outLength, &status);
    if (status != VDZCI_BUSY) break;
    if (attempt < kSendAttempts) SleepMs(kSendRetryMs);
  }
  return Translate(ch, status);
}

// Receives one packet into buffer; *received is its byte count.
int RecvPacket(CHANNEL* ch, void* buffer, uint32_t length, int timeoutMs, uint32_t* received) {
  *received = 0;
  const bool secured = ch->securityOn && !ch->negotiating;
  uint8_t* target = secured ? ch->buffers->receive : static_cast<uint8_t*>(buffer);
  const uint32_t room = secured ? HCHAN_MAX_PACKET : length;
  const int wholeSeconds = (timeoutMs + 999) / 1000;
  const int slice = wholeSeconds > 0 ? kDeviceRecvSliceMs : 0;
  const int64_t start = quill::MonotonicMilliseconds();
  uint32_t got = 0;
  int err;
  for (;;) {
    if (ch->device == nullptr) return EPIPE;
    int status = VDZCI_SUCCESS;
    got = VdzCiRecv(ch->device, target, room, &status, &slice);
    err = Translate(ch, status);
    if ((err == EAGAIN || err == ETIMEDOUT) && wholeSeconds > 0 && SecondsSince(start) < wholeSeconds)
      continue;
    if (err == EBUSY) {
      SleepMs(1000);
      if (SecondsSince(start) < wholeSeconds) continue;
    }
    break;
  }
  if (err != 0) return err;
  if (got <= 7) return EPROTO;  // runt packet
  if (secured) {
    uint32_t n = length;
    const int r = HchanSec_ProcessRecvPacket(ch, target, got, buffer, &n);
    if (r != 0) return r;
    got = n;
  }
  *received = got;
  return 0;
}

// With the channel's lock held: a closed channel is refused, a broken one waits for
// its reset, and the device opens on first use.
int ReadyForTransfer(CHANNEL* ch) {
  if (ch->tag != kChannelTag) return EINVAL;
  if (ch->needsReset) return EPIPE;
  if (ch->device == nullptr) return PrepareChannel(ch);
  return 0;
}

}  // namespace

// ---- exchanges ----

namespace {

// Sends the request and receives the reply with its sequence number; 0 once a reply
// arrived whole (and, on a secured channel, was opened).
int TransferRequest(CHANNEL* ch, const void* request, void* reply, uint32_t replyLength, int timeoutMs,
                    uint32_t* got, bool* sealed) {
  int r = SendPacket(ch, request, sealed);
  if (r != 0) return r;
  const uint16_t sequence = Header(request)->sequence;
  for (int mismatches = 0;;) {
    if (ch->device == nullptr) return EPIPE;
    r = RecvPacket(ch, reply, replyLength, timeoutMs, got);
    if (r != 0) return r;
    if (Header(reply)->sequence == sequence) return 0;
    if (DebugLogEnabled(4))
      DebugPrint("HchanPacketExchange: sequence %04X instead of %04X\n", Header(reply)->sequence, sequence);
    if (++mismatches >= kMaxSequenceMismatches) return EPROTO;
  }
}

}  // namespace

int HchanInnerExchange(CHANNEL* ch, const void* request, void* reply, uint32_t replyLength, int timeoutMs) {
  bool sealed = false;
  uint32_t got = 0;
  const int r = TransferRequest(ch, request, reply, replyLength, timeoutMs, &got, &sealed);
  if (r != 0) {
    // The request was sealed but no reply was opened: either side's packet counter may
    // have moved without the other's. Outside a preparation (which closes the device
    // itself when it fails) the next call negotiates afresh.
    if (sealed && !ch->inPreparation) {
      ch->needsReset = true;
      ch->resetOnNextCall = true;
    }
    return r;
  }
  if (Header(reply)->command == HCHAN_CMD_ERROR) {
    const bool denied = got >= 12 && ReadU32(reply, 8) == HCHAN_ERROR_ACCESS_DENIED;
    if (DebugLogEnabled(2))
      DebugPrint("HchanPacketExchange: HCHAN error (%08X) - %s\n", got >= 12 ? ReadU32(reply, 8) : 0u,
                 denied ? "Access Denied" : "Command Failed");
    return denied ? EACCES : ENOEXEC;
  }
  if (Header(reply)->length > replyLength) return ERANGE;
  if (got < Header(reply)->length) return EPROTO;
  return 0;
}

void HchanInitialize(void* context) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  if (g_initCount.load() == 0) {
    VdzCiInitialize(context);  // the module works, and answers 19 later, without devices
    g_channels.clear();
    HchanSec_Initialize();
  }
  g_initCount.fetch_add(1, std::memory_order_release);
}

void HchanTerminate() {
  std::vector<std::shared_ptr<CHANNEL>> closing;
  {
    std::lock_guard<std::mutex> lock(g_listMutex);
    const int count = g_initCount.load();
    if (count <= 0) return;
    if (count > 1) {
      g_initCount.fetch_sub(1);
      return;
    }
    // Newest first, as HchanClose would; every handle becomes invalid at once.
    for (auto it = g_channels.rbegin(); it != g_channels.rend(); ++it) closing.push_back(it->second);
    g_channels.clear();
    g_initCount.store(0);
  }
  for (const std::shared_ptr<CHANNEL>& ch : closing) {
    std::lock_guard<std::recursive_mutex> guard(ch->mutex);
    if (ch->securityOn) HchanSec_EndSession(ch.get());
    CloseChannel(ch.get());
    ch->tag = 0;
  }
  HchanSec_Terminate();
  VdzCiTerminate();
}

int HchanCreate(HCHANNEL* out, int type) {
  if (out != nullptr) *out = nullptr;
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  if (out == nullptr) return EINVAL;
  std::shared_ptr<CHANNEL> ch;
  try {
    ch = std::make_shared<CHANNEL>();
    const TypeSizes sizes = SizesOf(type);
    ch->type = type;
    ch->sendDepth = sizes.sendDepth;
    ch->sendSize = sizes.sendSize;
    ch->recvDepth = sizes.recvDepth;
    ch->recvSize = sizes.recvSize;
    ch->recvTimeout = g_defaultRecvTimeout.load();
    // The status query of an undetermined controller still creates a secured channel;
    // its first preparation asks again.
    if (sizes.secured && HchanSec_IsSupported() != 0) {
      ch->securityOn = true;
      ch->buffers = std::make_unique<HchanSecureBuffers>();
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  ch->tag = kChannelTag;
  {
    std::lock_guard<std::mutex> lock(g_listMutex);
    if (g_initCount.load() <= 0) return HCHAN_NOT_INITIALIZED;  // terminated meanwhile
    const uint64_t id = g_nextId++;
    ch->handle = reinterpret_cast<HCHANNEL>(static_cast<uintptr_t>(id));
    try {
      g_channels.emplace(id, ch);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  }
  *out = ch->handle;
  return 0;
}

int HchanClose(HCHANNEL h) {
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch) return EINVAL;
  // Waits for an exchange of another thread instead of closing the device under it.
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  if (ch->tag != kChannelTag) return EINVAL;  // closed by a racing close or terminate
  if (ch->securityOn) HchanSec_EndSession(ch.get());
  {
    std::lock_guard<std::mutex> lock(g_listMutex);
    g_channels.erase(IdOf(h));
  }
  CloseChannel(ch.get());
  ch->tag = 0;
  return 0;
}

int HchanPacketExchange(HCHANNEL h, const void* request, void* reply, uint32_t replyLength, int timeoutMs) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch || request == nullptr || reply == nullptr || replyLength < 8 || timeoutMs < 0) return EINVAL;
  CHANNEL* c = ch.get();
  if (InPreparationHere(c))
    return HchanInnerExchange(c, request, reply, replyLength, timeoutMs ? timeoutMs : c->recvTimeout);
  std::lock_guard<std::recursive_mutex> guard(c->mutex);
  if (c->tag != kChannelTag) return EINVAL;
  if (timeoutMs == 0) timeoutMs = c->recvTimeout;
  // The caller resets first, unless a fault that put the two sides out of step asks
  // for one reset by this call.
  if (c->needsReset && !c->autoReset && !c->resetOnNextCall) return EPIPE;
  int r = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (c->device == nullptr || c->needsReset) {
      c->resetOnNextCall = false;  // once: a failed preparation is not repeated by later calls
      r = PrepareChannel(c);
      if (r != 0) return r;
    }
    if (c->securityOn && c->negotiating) {
      c->inPreparation = true;
      c->preparingThread = std::this_thread::get_id();
      r = HchanSec_NegotiateEncryption(c);
      c->inPreparation = false;
      c->preparingThread = std::thread::id();
      if (r != 0) return r;
      c->negotiating = false;
    }
    r = HchanInnerExchange(c, request, reply, replyLength, timeoutMs);
    if (r == 0 || !(c->needsReset && c->autoReset)) break;
  }
  return r;
}

int HchanPing(HCHANNEL h) {
  uint8_t request[16] = {};
  HCHANHDR header{16, HCHAN_SEQ_PING, HCHAN_CMD_PING, 0, 0};
  std::memcpy(request, &header, sizeof(header));
  uint8_t reply[16];
  return HchanPacketExchange(h, request, reply, sizeof(reply), kPingTimeoutMs);
}

int HchanSend(HCHANNEL h, const void* packet) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch || packet == nullptr) return EINVAL;
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  const int ready = ReadyForTransfer(ch.get());
  if (ready != 0) return ready;
  return SendPacket(ch.get(), packet);
}

int HchanRecv(HCHANNEL h, void* packet, uint32_t length, int timeoutMs) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch || packet == nullptr || length < 8 || timeoutMs < 0) return EINVAL;
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  const int ready = ReadyForTransfer(ch.get());
  if (ready != 0) return ready;
  uint32_t got = 0;
  const int r = RecvPacket(ch.get(), packet, length, timeoutMs ? timeoutMs : ch->recvTimeout, &got);
  if (r != 0) return r;
  const HCHANHDR* reply = Header(packet);
  if (reply->length > length) return ERANGE;
  if (got < reply->length && reply->command != HCHAN_CMD_ERROR) return EPROTO;
  return 0;
}

int HchanNeedsReset(HCHANNEL h) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch) return EINVAL;
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  return ch->device == nullptr || ch->needsReset ? 1 : 0;
}

int HchanReset(HCHANNEL h, int force) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch) return EINVAL;
  if (InPreparationHere(ch.get())) return EINVAL;  // from inside an init callback
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  if (ch->tag != kChannelTag) return EINVAL;
  if (force != 0 || ch->device == nullptr || ch->needsReset) return PrepareChannel(ch.get());
  return 0;
}

int HchanResetAndVerify(HCHANNEL h, int limitSeconds) {
  if (limitSeconds <= 0) limitSeconds = 60;
  const int64_t start = quill::MonotonicMilliseconds();
  for (;;) {
    int r = HchanReset(h, 1);
    if (r == EACCES || r == ENODEV || r == HCHAN_NOT_INITIALIZED || r == EINVAL) return r;
    if (r == 0) {
      r = HchanPing(h);
      if (r == 0) return 0;
    }
    if (SecondsSince(start) > limitSeconds) return ETIMEDOUT;
    SleepMs(1000);
  }
}

int HchanGetSessionKey(HCHANNEL h, void* key, uint32_t* keyLength) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch || key == nullptr || keyLength == nullptr) return EINVAL;
  if (InPreparationHere(ch.get())) return HCHAN_NOT_INITIALIZED;
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  if (ch->tag != kChannelTag) return EINVAL;
  if (ch->needsReset && !ch->autoReset && !ch->resetOnNextCall) return EPIPE;
  if (!ch->securityOn) return EOPNOTSUPP;
  if (ch->device == nullptr || ch->needsReset) {
    ch->resetOnNextCall = false;
    const int r = PrepareChannel(ch.get());
    if (r != 0) return r;
    if (!ch->securityOn) return EOPNOTSUPP;
  }
  return HchanSec_GetSessionToken(ch.get(), key, keyLength);
}

// ---- settings ----

int HchanGetDefaultRecvTimeout(int* timeoutMs) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  if (timeoutMs == nullptr) return EINVAL;
  *timeoutMs = g_defaultRecvTimeout.load();
  return 0;
}

int HchanSetDefaultRecvTimeout(int timeoutMs) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  if (timeoutMs <= 0) return EINVAL;
  g_defaultRecvTimeout.store(timeoutMs);
  return 0;
}

namespace {
// Runs a setting under the channel mutex: 84 uninitialised, 22 for a bad channel.
template <class F>
int WithChannel(HCHANNEL h, F&& f) {
  if (!Initialized()) return HCHAN_NOT_INITIALIZED;
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch) return EINVAL;
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  return f(*ch);
}
}  // namespace

int HchanGetRecvTimeout(HCHANNEL h, int* timeoutMs) {
  return WithChannel(h, [&](CHANNEL& c) {
    if (timeoutMs == nullptr) return EINVAL;
    *timeoutMs = c.recvTimeout;
    return 0;
  });
}

int HchanSetRecvTimeout(HCHANNEL h, int timeoutMs) {
  return WithChannel(h, [&](CHANNEL& c) {
    if (timeoutMs < 0) return EINVAL;
    c.recvTimeout = timeoutMs == 0 ? g_defaultRecvTimeout.load() : timeoutMs;
    return 0;
  });
}

int HchanSetAutoReset(HCHANNEL h, int autoReset) {
  return WithChannel(h, [&](CHANNEL& c) {
    c.autoReset = autoReset != 0;
    return 0;
  });
}

int HchanGetAutoReset(HCHANNEL h, int* autoReset) {
  return WithChannel(h, [&](CHANNEL& c) {
    if (autoReset == nullptr) return EINVAL;
    *autoReset = c.autoReset ? 1 : 0;
    return 0;
  });
}

void HchanSetAbortEvent(HCHANNEL h, void* event) {
  WithChannel(h, [&](CHANNEL& c) {
    c.abortEvent = event;
    return 0;
  });
}

int HchanSetInitCallback(HCHANNEL h, HchanInitCallback callback, void* user) {
  return WithChannel(h, [&](CHANNEL& c) {
    c.initCallback = callback;
    c.initUser = user;
    return 0;
  });
}

int HchanGetChannelNumber(HCHANNEL h) {
  std::shared_ptr<CHANNEL> ch = Lookup(h);
  if (!ch) return -1;
  std::lock_guard<std::recursive_mutex> guard(ch->mutex);
  return ch->channelNumber;
}
