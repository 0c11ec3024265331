// Controller replies as outside input: whatever the device hands back, an exchange
// answers one of its defined codes, never reads or writes beyond the reply buffer, and
// hands on only a reply that fits and carries the request's sequence.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "channel/hchan.h"
#include "fakecontroller.h"

namespace {

constexpr uint16_t kSequence = 0x1234;
std::vector<uint8_t> GoodReply() {
  std::vector<uint8_t> r(16, 0);
  HCHANHDR h{16, kSequence, 0x0F00, 0, 0};
  std::memcpy(r.data(), &h, sizeof(h));
  return r;
}

HCHANNEL Channel() {
  static HCHANNEL channel = [] {
    VdzCiSetBackend(&fuzzcontroller::kBackend);
    fuzzcontroller::QueueReplies({}, false);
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
  std::vector<std::vector<uint8_t>> replies;
  size_t at = 1;
  while (at + 2 <= size && replies.size() < 3) {
    const size_t n = static_cast<size_t>(data[at] | (data[at + 1] << 8)) % 4200;
    at += 2;
    const size_t take = n < size - at ? n : size - at;
    replies.emplace_back(data + at, data + at + take);
    at += take;
  }
  while (replies.size() < 3) replies.push_back(GoodReply());

  HCHANNEL channel = Channel();
  if (HchanNeedsReset(channel) == 1) {
    // The reset's drain finds nothing: the replies are the exchange's.
    fuzzcontroller::QueueReplies({}, false);
    HchanReset(channel, 0);
  }
  fuzzcontroller::QueueReplies(std::move(replies), false);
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
