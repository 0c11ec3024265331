// Controller command 80: legacy flash query (the pass string).
// Request 12 bytes, reply buffer 189 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class LegacyFlash : public COMMAND {
 public:
  static constexpr uint16_t kCommand = 80;
  static constexpr uint16_t kRequestSize = 12;
  static constexpr int32_t kReplyCapacity = 189;

  explicit LegacyFlash(CONNECTION* c = nullptr)
      : COMMAND(c, requestPacket, kRequestSize, kCommand, replyBuffer, kReplyCapacity, 0, true, true) {}

  void ClearBody() { COMMAND::ClearBody(kRequestSize); }

  uint8_t requestPacket[kRequestSize];
  uint8_t replyBuffer[kReplyCapacity];
};

}  // namespace CMD
}  // namespace SMIF
