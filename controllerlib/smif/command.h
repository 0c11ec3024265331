// The base of every controller command: one request packet and one reply buffer inside
// the command object, a checked exchange, and one channel reset and retry when the
// channel fails.
#pragma once

#include <cstdint>
#include <cstring>

#include "smif/connection.h"
#include "smif/fields.h"

namespace SMIF {

class COMMAND {
 public:
  virtual ~COMMAND() = default;
  // The command status is the u32 at offset 8 of the reply, when the status flag is set.
  virtual void ReadStatus();

  bool Transaction(CONNECTION* connection, int32_t timeoutMs);
  bool Transaction(int32_t timeoutMs) { return Transaction(connection, timeoutMs); }

  // The reply's own length field (valid after a successful transaction), never more
  // than the reply buffer holds.
  uint32_t ReplyLength() const {
    uint32_t length = Field::GetU16(reply);
    return length < static_cast<uint32_t>(replyCapacity) ? length : static_cast<uint32_t>(replyCapacity);
  }

  CONNECTION* connection;
  int32_t replyCapacity;
  uint8_t* request;
  uint8_t* reply;
  int32_t transactionStatus = 84;  // nothing sent yet
  uint32_t commandStatus = 0;
  int32_t timeout;
  bool statusFlag;
  bool retryFlag;

 protected:
  COMMAND(CONNECTION* c, uint8_t* req, uint16_t requestSize, uint16_t command, uint8_t* rep, int32_t capacity,
          int32_t defaultTimeout, bool status, bool retry)
      : connection(c),
        replyCapacity(capacity),
        request(req),
        reply(rep),
        timeout(defaultTimeout),
        statusFlag(status),
        retryFlag(retry) {
    std::memset(req, 0, requestSize);
    Field::PutU16(req, requestSize);
    Field::PutU16(req + 4, command);
    std::memset(rep, 0, static_cast<size_t>(capacity));
  }
  // Zeroes the request after its header, before a sub-command is filled in.
  void ClearBody(uint16_t requestSize) { std::memset(request + 8, 0, requestSize - 8u); }
};

// A command that owns its request and reply buffers, of sizes fixed by the command.
template <uint16_t Command, uint16_t RequestSize, int32_t ReplyCapacity, int32_t DefaultTimeout, bool Status,
          bool Retry>
class FixedCommand : public COMMAND {
 public:
  static constexpr uint16_t kCommand = Command;
  static constexpr uint16_t kRequestSize = RequestSize;
  static constexpr int32_t kReplyCapacity = ReplyCapacity;

  explicit FixedCommand(CONNECTION* c = nullptr)
      : COMMAND(c, requestPacket, kRequestSize, kCommand, replyBuffer, kReplyCapacity, DefaultTimeout, Status,
                Retry) {}

  void ClearBody() { COMMAND::ClearBody(kRequestSize); }

  uint8_t requestPacket[kRequestSize];
  uint8_t replyBuffer[kReplyCapacity];
};

}  // namespace SMIF
