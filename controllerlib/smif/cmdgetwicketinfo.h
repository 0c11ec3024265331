// Controller command 292: channel probe.
// Request 8 bytes, reply buffer 24 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class GetWicketInfo : public COMMAND {
 public:
  static constexpr uint16_t kCommand = 292;
  static constexpr uint16_t kRequestSize = 8;
  static constexpr int32_t kReplyCapacity = 24;

  explicit GetWicketInfo(CONNECTION* c = nullptr)
      : COMMAND(c, requestPacket, kRequestSize, kCommand, replyBuffer, kReplyCapacity, 0, true, true) {}

  void ClearBody() { COMMAND::ClearBody(kRequestSize); }

  uint8_t requestPacket[kRequestSize];
  uint8_t replyBuffer[kReplyCapacity];
};

}  // namespace CMD
}  // namespace SMIF
