// Controller replies as outside input: whatever the device hands back, an exchange
// answers one of its defined codes, never reads or writes beyond the reply buffer, and
// hands on only a reply that fits and carries the request's sequence.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/hchan.h"
#include "channel/vdzcibackend.h"

namespace {

constexpr uint16_t kSequence = 0x1234;
constexpr int kFakeFd = 100;

std::vector<std::vector<uint8_t>> g_replies;  // what the next reads return, in order
size_t g_next = 0;

int Stat(const char* path) {
  const size_t n = std::strlen(path);
  if (n > 1 && path[n - 1] == '0' && path[n - 2] == 'b') return 0;  // device 0 only
  errno = ENOENT;
  return -1;
}
int Open(const char*, VdzCiDevice* device) {
  device->fd = kFakeFd;
  device->socket = false;
  return 0;
}
int Close(const VdzCiDevice&) { return 0; }
ssize_t Read(const VdzCiDevice&, void* buffer, size_t size) {
  if (g_next >= g_replies.size()) {
    errno = EAGAIN;  // the drain of a preparation
    return -1;
  }
  const std::vector<uint8_t>& r = g_replies[g_next++];
  const size_t n = r.size() < size ? r.size() : size;  // a packet device cuts what does not fit
  if (n != 0) std::memcpy(buffer, r.data(), n);
  return static_cast<ssize_t>(n);
}
ssize_t Write(const VdzCiDevice&, const void*, size_t length) { return static_cast<ssize_t>(length); }
int Poll(const VdzCiDevice&, int) { return g_next < g_replies.size() ? 1 : 0; }

const VdzCiBackend kBackend = {Stat, Open, Close, Read, Write, Poll};

std::vector<uint8_t> GoodReply() {
  std::vector<uint8_t> r(16, 0);
  HCHANHDR h{16, kSequence, 0x0F00, 0, 0};
  std::memcpy(r.data(), &h, sizeof(h));
  return r;
}

HCHANNEL Channel() {
  static HCHANNEL channel = [] {
    VdzCiSetBackend(&kBackend);
    HchanInitialize(nullptr);
    HCHANNEL c = nullptr;
    HchanCreate(&c, 2);
    return c;
  }();
  return channel;
}

}  // namespace

// Input: one byte choosing the reply buffer size, then replies as a 2-byte length and
// that many bytes; good replies follow, so no exchange waits for more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t room = 8 + (data[0] * 16u) % (HCHAN_MAX_PACKET - 7);
  g_replies.clear();
  g_next = 0;
  size_t at = 1;
  while (at + 2 <= size && g_replies.size() < 3) {
    const size_t n = static_cast<size_t>(data[at] | (data[at + 1] << 8)) % 4200;
    at += 2;
    const size_t take = n < size - at ? n : size - at;
    g_replies.emplace_back(data + at, data + at + take);
    at += take;
  }
  while (g_replies.size() < 3) g_replies.push_back(GoodReply());

  HCHANNEL channel = Channel();
  if (HchanNeedsReset(channel) == 1) {
    const std::vector<std::vector<uint8_t>> saved = g_replies;
    g_replies.clear();
    HchanReset(channel, 0);
    g_replies = saved;
    g_next = 0;
  }
  uint8_t request[16] = {};
  HCHANHDR h{16, kSequence, 0x0F00, 0, 0};
  std::memcpy(request, &h, sizeof(h));
  // Guard bytes behind the reply buffer catch any write past its end.
  std::vector<uint8_t> reply(room + 64, 0xA5);
  const int r = HchanPacketExchange(channel, request, reply.data(), room, 1000);
  for (size_t i = room; i < reply.size(); ++i)
    if (reply[i] != 0xA5) __builtin_trap();
  switch (r) {
    case 0: {
      HCHANHDR got;
      std::memcpy(&got, reply.data(), sizeof(got));
      if (got.sequence != kSequence || got.length > room || got.command == 0xFFFF) __builtin_trap();
      break;
    }
    case ENOEXEC:
    case EACCES:
    case ERANGE:
    case EPROTO:
      break;
    default:
      __builtin_trap();
  }
  return 0;
}
