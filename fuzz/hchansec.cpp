// Channel security's outside input: replies of a secured channel (sealed by us and then
// bent, or raw bytes claiming to be sealed) and the controller's certificate and
// key-agreement replies during a negotiation. Whatever arrives, the answer is one of the
// defined codes, nothing is read or written beyond the buffers, and a reply is handed on
// only when its tag verified.
#include "channel/hchansec.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/channel.h"
#include "channel/hchan.h"
#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "fakecontroller.h"
#include "support/clock.h"

// The channel's preparation waits fixed settling times (100 ms, twice per reset) that
// only a real device needs: through the product's clock seam they end at once here.
// Nothing checked depends on them.
namespace {
class InstantClock : public quill::Clock {
 public:
  int64_t monotonicMilliseconds() override { return quill::SystemClock().monotonicMilliseconds(); }
  int64_t wallMilliseconds() override { return quill::SystemClock().wallMilliseconds(); }
  int sleepMilliseconds(int) override { return 0; }
};
InstantClock g_instantClock;
}  // namespace

namespace {

// ---- mode 0: one received packet on a keyed channel ----

CHANNEL& KeyedChannel() {
  static CHANNEL* channel = [] {
    tarnsrv::crypto::EnsureInitialized();
    CHANNEL* c = new CHANNEL;
    c->securityOn = true;
    c->buffers = std::make_unique<HchanSecureBuffers>();
    c->security.sessionKey.emplace(tarnsrv::crypto::kAlgAes256Gcm);
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 11 + 3);
    c->security.sessionKey->SetKey(key);
    c->security.sessionCipher.emplace(&*c->security.sessionKey);
    std::memcpy(c->security.values.sessionToken, "TOKENtokenTOKENtokenTOKENtoken12", 32);
    return c;
  }();
  return *channel;
}

void OneReply(const uint8_t* data, size_t size) {
  if (size < 4) return;
  CHANNEL& c = KeyedChannel();
  HchanSecContext::Values& v = c.security.values;
  const bool seal = data[0] & 2;
  const uint32_t room = 8 + (data[1] * 17u) % (HCHAN_MAX_PACKET - 7);
  const size_t tamper = data[2];
  v.awaitingEncryptedReply = data[3] & 1;
  v.encryptedSequence = 0x4242;
  data += 4;
  size -= 4;

  std::vector<uint8_t> wire(data, data + (size < HCHAN_MAX_PACKET ? size : HCHAN_MAX_PACKET));
  std::vector<uint8_t> plain;
  if (seal) {
    // A packet we sealed ourselves, so that the success path is reached too.
    const uint16_t length = static_cast<uint16_t>(8 + wire.size() % (HCHAN_MAX_PACKET - 48 - 7));
    plain.assign(length, 0);
    if (!wire.empty()) std::memcpy(plain.data(), wire.data(), wire.size() < length ? wire.size() : length);
    HCHANHDR h{length, 0x4242, 0x0F00, 0, 0};
    std::memcpy(plain.data(), &h, sizeof h);
    uint8_t iv[16];
    std::memcpy(iv, v.sendIv, 16);
    uint32_t sealed = 0;
    if (HchanSec_PrepareSendPacket(&c, plain.data(), length, c.buffers->send, &sealed) != 0) __builtin_trap();
    std::memcpy(v.receiveIv, iv, 16);
    wire.assign(c.buffers->send, c.buffers->send + sealed);
    if (tamper != 0) wire[tamper % wire.size()] ^= static_cast<uint8_t>(tamper);
  }
  if (wire.empty()) return;
  std::vector<uint8_t> buffer(room + 64, 0xA5);
  uint32_t length = room;
  const int r =
      HchanSec_ProcessRecvPacket(&c, wire.data(), static_cast<uint32_t>(wire.size()), buffer.data(), &length);
  for (size_t i = room; i < buffer.size(); ++i)
    if (buffer[i] != 0xA5) __builtin_trap();
  if (length > room) __builtin_trap();
  switch (r) {
    case 0:
      if (seal && tamper == 0 && room >= plain.size() + 32 &&
          std::memcmp(buffer.data() + 8, plain.data() + 8, plain.size() - 8) != 0)
        __builtin_trap();
      break;
    case EACCES:
    case EPROTO:
      break;
    default:
      __builtin_trap();
  }
}

// ---- mode 1: a negotiation whose certificate and key-agreement replies are input ----

std::vector<uint8_t> Reply(uint16_t sequence, uint16_t command, size_t size, const uint8_t* body,
                           size_t bodySize) {
  std::vector<uint8_t> r(size, 0);
  if (body != nullptr) std::memcpy(r.data(), body, bodySize < size ? bodySize : size);
  HCHANHDR h{static_cast<uint16_t>(size), sequence, command, 0, 0};
  std::memcpy(r.data(), &h, sizeof h);
  return r;
}

std::vector<uint8_t> StatusReply() {
  std::vector<uint8_t> r = Reply(HCHAN_SEQ_STATUS, 2, 100, nullptr, 0);
  r[16] = 40;
  r[17] = 1;
  r[68] = 7;
  r[71] = 5;
  r[72] = 3;
  return r;
}

void Negotiation(const uint8_t* data, size_t size) {
  static HCHANNEL channel = [] {
    VdzCiSetBackend(&fuzzcontroller::kBackend);
    HchanInitialize(nullptr);
    // The creation's status query on a channel of its own.
    fuzzcontroller::QueueReplies({StatusReply()}, true);
    HCHANNEL c = nullptr;
    HchanCreate(&c, 0);
    return c;
  }();
  if (size < 2) return;
  const size_t split = (static_cast<size_t>(data[0]) << 4) % size;
  data += 1;
  size -= 1;
  const size_t certSize = split < size ? split : size;
  fuzzcontroller::QueueReplies(
      {StatusReply(),
       Reply(HCHAN_SEQ_CERTIFICATE, 320, 14 + certSize > 3602 ? 3602 : 14 + certSize, data, certSize),
       Reply(HCHAN_SEQ_KEY_AGREEMENT, 321, 28, data + certSize, size - certSize)},
      true);
  const int r = HchanReset(channel, 1);
  switch (r) {
    case 0:
    case EACCES:
    case EPIPE:
    case ENOEXEC:
    case ERANGE:
    case EPROTO:
    case EAGAIN:
    case ETIMEDOUT:
      break;
    default:
      __builtin_trap();
  }
}

}  // namespace

// Input: one byte choosing the mode (its lowest bit), then the mode's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  quill::SetClock(&g_instantClock);
  if (data[0] & 1)
    Negotiation(data + 1, size - 1);
  else
    OneReply(data, size);
  return 0;
}
