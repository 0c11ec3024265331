// Controller command 297: file transfer from the controller's component repository.
// Request 152 bytes, reply buffer 2088 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class GetOEM : public COMMAND {
 public:
  static constexpr uint16_t kCommand = 297;
  static constexpr uint16_t kRequestSize = 152;
  static constexpr int32_t kReplyCapacity = 2088;

  explicit GetOEM(CONNECTION* c = nullptr)
      : COMMAND(c, requestPacket, kRequestSize, kCommand, replyBuffer, kReplyCapacity, 0, true, false) {}

  void ClearBody() { COMMAND::ClearBody(kRequestSize); }

  uint8_t requestPacket[kRequestSize];
  uint8_t replyBuffer[kReplyCapacity];
};

}  // namespace CMD
}  // namespace SMIF
