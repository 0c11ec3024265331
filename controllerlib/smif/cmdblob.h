// Controller command 284: BLOB store command (create, write, information, read, delete, finalize, Redfish request).
// Request 4016 bytes, reply buffer 4096 bytes, default time-out 30 s.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class BLOB : public COMMAND {
 public:
  static constexpr uint16_t kCommand = 284;
  static constexpr uint16_t kRequestSize = 4016;
  static constexpr int32_t kReplyCapacity = 4096;

  explicit BLOB(CONNECTION* c = nullptr)
      : COMMAND(c, requestPacket, kRequestSize, kCommand, replyBuffer, kReplyCapacity, 30000, true, true) {}

  void ClearBody() { COMMAND::ClearBody(kRequestSize); }

  uint8_t requestPacket[kRequestSize];
  uint8_t replyBuffer[kReplyCapacity];
};

}  // namespace CMD
}  // namespace SMIF
