// The checked exchange every controller command runs.
#include "smif/command.h"

namespace SMIF {

void COMMAND::ReadStatus() {
  if (statusFlag) commandStatus = Field::GetU32(reply + 8);
}

bool COMMAND::Transaction(CONNECTION* c, int32_t timeoutMs) {
  if (!c || !request || !reply || timeoutMs < 0 || replyCapacity < 8) {
    transactionStatus = 22;
    return false;
  }
  if (!c->channel) {
    transactionStatus = 84;
    return false;
  }
  if (timeoutMs == 0) timeoutMs = timeout;
  int32_t s = c->Exchange(request, reply, replyCapacity, timeoutMs);
  // An error reply (8), a refused access (13) and a missing driver (19) are answers a
  // reset cannot change; other failures may be a broken channel worth one reset.
  if (s != 0 && s != 8 && s != 13 && s != 19 && retryFlag) {
    c->status = HchanResetAndVerify(c->channel, 60);
    if (c->status == 0) s = c->Exchange(request, reply, replyCapacity, timeout);
  }
  transactionStatus = s;
  if (s == 0) {
    commandStatus = 0;
    ReadStatus();
  }
  return transactionStatus == 0 && commandStatus == 0;
}

}  // namespace SMIF
