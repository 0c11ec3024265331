// The channel record behind an HCHANNEL handle. Only the HCHAN module and channel
// security (which runs inside a channel's preparation and exchanges) see it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "channel/hchan.h"
#include "channel/hchansec.h"
#include "channel/vdzci.h"

// The three packet buffers of a secured channel, allocated with the channel so that
// sending and receiving never allocate.
struct HchanSecureBuffers {
  uint8_t receive[HCHAN_MAX_PACKET];
  uint8_t send[HCHAN_MAX_PACKET];
  uint8_t work[HCHAN_MAX_PACKET];
};

struct CHANNEL {
  CHANNEL() = default;
  CHANNEL(const CHANNEL&) = delete;
  CHANNEL& operator=(const CHANNEL&) = delete;
  // A process that ends without its last HchanTerminate still lets go of the device.
  ~CHANNEL() {
    if (device != nullptr) VdzCiClose(device);
  }

  uint64_t tag = 0;
  int32_t type = 0;
  uint64_t sendDepth = 0;
  uint64_t sendSize = 0;
  uint64_t recvDepth = 0;
  uint64_t recvSize = 0;
  int32_t priority = 0;
  int32_t recvTimeout = HCHAN_DEFAULT_RECV_TIMEOUT_MS;
  VDZCI_HANDLE* device = nullptr;
  void* abortEvent = nullptr;
  std::recursive_mutex mutex;
  HchanInitCallback initCallback = nullptr;
  void* initUser = nullptr;
  bool securityOn = false;
  HchanSecContext security{};
  std::unique_ptr<HchanSecureBuffers> buffers;  // secured channels only
  bool negotiating = false;
  bool needsReset = false;
  bool autoReset = false;
  // Set by a fault that may have left the two sides out of step (the device dropped or
  // failed, or a sealed exchange that did not end with its reply opened: the packet
  // counters can no longer be trusted). The next exchange then prepares the channel
  // again, once, whatever the auto-reset setting, so that one bad packet breaks only the
  // call that met it.
  bool resetOnNextCall = false;
  bool inPreparation = false;
  std::thread::id preparingThread;  // the thread that runs the preparation
  int32_t channelNumber = -1;
  HCHANNEL handle = nullptr;  // the caller's handle of this record
};

// The inner exchange (send, receive with sequence check, error replies, lengths),
// for channel-security steps that run inside the channel's preparation or under its
// mutex. timeoutMs must be positive.
int HchanInnerExchange(CHANNEL* channel, const void* request, void* reply, uint32_t replyLength,
                       int timeoutMs);
