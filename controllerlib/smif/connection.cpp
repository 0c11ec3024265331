// Channel hold and sequence stamping of controller commands.
#include "smif/connection.h"

#include <atomic>

#include "smif/fields.h"

namespace SMIF {

namespace {
// Exchange stamps a number drawn from this process-wide counter into the request before sending
// it, and the counter is atomic so that connections on different threads can draw from it without
// a lock.
std::atomic<uint32_t> g_sequence{0};
}

uint16_t NextSequence() {
  uint16_t s = static_cast<uint16_t>(++g_sequence);
  // When the counter reaches 0xFFFF, the next value truncates to 0, so two more draws can be
  // needed: 0xFFFE is followed by 1.
  if (s == 0 || s == 0xFFFF) {
    s = static_cast<uint16_t>(++g_sequence);
    if (s == 0 || s == 0xFFFF) s = static_cast<uint16_t>(++g_sequence);
  }
  return s;
}

int32_t CONNECTION::Open(int type) {
  channel = nullptr;
  status = 0;
  owned = false;
  status = HchanCreate(&channel, type);
  // Set whatever the result; Close tests the channel before this flag, so a null handle is not
  // closed.
  owned = true;
  return status;
}

int32_t CONNECTION::Close() {
  if (!channel) {
    status = 0;
  } else if (owned) {
    status = HchanClose(channel);
    channel = nullptr;
    owned = false;
  } else {
    status = 95;  // a borrowed channel belongs to someone else
  }
  return status;
}

int32_t CONNECTION::Exchange(void* request, void* reply, int32_t replyCapacity, int32_t timeoutMs) {
  Field::PutU16(static_cast<uint8_t*>(request) + 2, NextSequence());
  status = HchanPacketExchange(channel, static_cast<HCHANHDR*>(request), static_cast<HCHANHDR*>(reply),
                               static_cast<uint32_t>(replyCapacity), timeoutMs);
  return status;
}

}  // namespace SMIF
