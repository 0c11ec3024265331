// A caller's hold on one host channel for controller commands, and the process-wide
// sequence numbers stamped into every command it sends.
#pragma once

#include <cstdint>

#include "channel/hchan.h"

namespace SMIF {

struct CONNECTION {
  HCHANNEL channel = nullptr;
  int32_t status = 0;  // errno value of the last channel call made through the connection
  bool owned = false;  // the connection created the channel and must close it

  // Creates a channel of the type (after HchanInitialize); answers the status.
  int32_t Open(int type);
  // Closes an owned channel; a borrowed one stays open and the answer is 95.
  int32_t Close();
  // Stamps the next sequence number into the request and exchanges it.
  int32_t Exchange(void* request, void* reply, int32_t replyCapacity, int32_t timeoutMs);
};

// The next command sequence number: the low 16 bits of a process-wide counter,
// never 0 and never 0xFFFF (the controller reads those as "no sequence").
uint16_t NextSequence();

}  // namespace SMIF
