// The host-channel device layer: finds the controller driver's channel devices, opens
// one free device per channel and moves whole packets with write and read. Every entry
// point returns or stores a small status code (0 = success) and never throws.
#pragma once

#include <cstdint>

#include "channel/vdzcibackend.h"

// Statuses this layer produces (the HCHAN module translates all 42 into errno values).
enum VdzCiStatus : int {
  VDZCI_SUCCESS = 0,
  VDZCI_NO_DEVICE = 1,
  VDZCI_OUT_OF_MEMORY = 3,
  VDZCI_NO_CHANNEL = 12,
  VDZCI_BUSY = 20,
  VDZCI_NOTHING_TO_READ = 21,
  VDZCI_ACCESS_DENIED = 24,
  VDZCI_NOT_IMPLEMENTED = 31,
  VDZCI_IO_FAILED = 38,
  VDZCI_INVALID = 39,
  VDZCI_STATUS_COUNT = 42,
};

constexpr int kVdzCiMaxDevices = 24;
constexpr uint32_t kVdzCiMinPacket = 8;
constexpr uint32_t kVdzCiMaxPacket = 4096;
extern const char kVdzCiDevicePathFormat[];  // "/vmfs/devices/char/vmkdriver/tarnmira-d0ccb%d"

// One open device; allocated by VdzCiCreate, freed by VdzCiClose.
struct VDZCI_HANDLE {
  uint32_t tag;
  uint64_t sendDepth;
  uint64_t sendSize;
  uint64_t recvDepth;
  uint64_t recvSize;
  int32_t priority;
  int32_t fd;
  int32_t channelNumber;
  VdzCiDevice device;
};

int VdzCiInitialize(void* context);
void VdzCiTerminate();
int VdzCiCreate(void* reserved, VDZCI_HANDLE** handle, uint64_t sendDepth, uint64_t sendSize,
                uint64_t recvDepth, uint64_t recvSize, int32_t priority);
int VdzCiOpen(void* reserved, VDZCI_HANDLE** handle);
int VdzCiClose(VDZCI_HANDLE* handle);
uint32_t VdzCiSend(VDZCI_HANDLE* handle, const void* packet, uint32_t length, int* status);
// timeoutMs null means 0.
uint32_t VdzCiRecv(VDZCI_HANDLE* handle, void* buffer, uint32_t size, int* status, const int* timeoutMs);
int32_t VdzCiGetChannelNumber(VDZCI_HANDLE* handle, int* status);

// The device count of the current initialisation (0 to 24).
int VdzCiDeviceCount();
