// Controller command 264: key listing of a BLOB store namespace.
// Request 80 bytes, reply buffer 4096 bytes, default time-out 30 s.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class LegacyBLOB : public COMMAND {
 public:
  static constexpr uint16_t kCommand = 264;
  static constexpr uint16_t kRequestSize = 80;
  static constexpr int32_t kReplyCapacity = 4096;

  explicit LegacyBLOB(CONNECTION* c = nullptr)
      : COMMAND(c, requestPacket, kRequestSize, kCommand, replyBuffer, kReplyCapacity, 30000, true, true) {}

  void ClearBody() { COMMAND::ClearBody(kRequestSize); }

  uint8_t requestPacket[kRequestSize];
  uint8_t replyBuffer[kReplyCapacity];
};

}  // namespace CMD
}  // namespace SMIF
