// The baseline of the BLOB and download benchmarks: bare HCHAN exchanges with the
// packet sizes of a real command (the simulator's sized-echo test command answers with
// a zeroed reply of the asked size and does no other work).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/hchan.h"

namespace quillbench {

class BareExchange {
 public:
  BareExchange(HCHANNEL channel, uint16_t requestSize, uint16_t replySize)
      : channel_(channel), request_(requestSize, 0), reply_(HCHAN_MAX_PACKET) {
    HCHANHDR h{requestSize, 0x0101, kSizedEcho, 0, 0};
    std::memcpy(request_.data(), &h, sizeof h);
    request_[8] = static_cast<uint8_t>(replySize);
    request_[9] = static_cast<uint8_t>(replySize >> 8);
  }
  // count exchanges; false when one failed.
  bool run(int count) {
    for (int i = 0; i < count; ++i)
      if (HchanPacketExchange(channel_, request_.data(), reply_.data(), HCHAN_MAX_PACKET) != 0) return false;
    return true;
  }

 private:
  static constexpr uint16_t kSizedEcho = 0x0F01;
  HCHANNEL channel_;
  std::vector<uint8_t> request_;
  std::vector<uint8_t> reply_;
};

}  // namespace quillbench
