// The HCHAN channel module: request-and-reply channels to the management controller
// over the device layer. Every entry point returns a Linux errno value (0 = success)
// and never throws.
//
// Channel handles are checked against the module's list of live channels on every
// call: a handle kept after HchanClose or after the last HchanTerminate answers 22 and
// never reaches freed memory, even when the module has been initialised again since.
#pragma once

#include <cstdint>

// The header at the start of every request and reply (little-endian).
#pragma pack(push, 1)
struct HCHANHDR {
  uint16_t length;    // whole packet, header included; senders use bits 0-13
  uint16_t sequence;  // echoed by the reply
  uint16_t command;   // 0xFFFF in a reply: error reply, u32 code at offset 8
  uint8_t service;    // 0 controller commands, 17 Blackbox
  uint8_t flags;      // bit 0: packet of the channel-security layer
};
#pragma pack(pop)
static_assert(sizeof(HCHANHDR) == 8, "HCHANHDR is 8 bytes");

// Fixed sequence numbers of the module's and channel security's own requests.
enum : uint16_t {
  HCHAN_SEQ_PING = 0xFFEE,
  HCHAN_SEQ_STATUS = 0xFF01,
  HCHAN_SEQ_VERIFY = 0xFF02,
  HCHAN_SEQ_CERTIFICATE = 0xFF03,
  HCHAN_SEQ_KEY_AGREEMENT = 0xFF04,
  HCHAN_SEQ_LOGIN = 0xFF05,
  HCHAN_SEQ_LOGOUT = 0xFF06,
  HCHAN_SEQ_CERT_LOGIN = 0xFF07,
};

enum : uint16_t {
  HCHAN_CMD_PING = 0x0FFF,
  HCHAN_CMD_ERROR = 0xFFFF,
};
enum : uint8_t {
  HCHAN_SERVICE_SMIF = 0,
  HCHAN_SERVICE_BLACKBOX = 17,
  HCHAN_FLAG_SECURITY = 0x01,
};
// The module's own answer while it is not initialised (84, EILSEQ on Linux).
constexpr int HCHAN_NOT_INITIALIZED = 84;

constexpr uint32_t HCHAN_ERROR_ACCESS_DENIED = 0xFFFF0004u;
constexpr uint32_t HCHAN_MAX_PACKET = 4096;
constexpr int HCHAN_DEFAULT_RECV_TIMEOUT_MS = 15000;

// Opaque to callers; never dereferenced outside the module.
struct HCHANNEL_HANDLE;
typedef HCHANNEL_HANDLE* HCHANNEL;

typedef int (*HchanInitCallback)(HCHANNEL channel, void* user);

void HchanInitialize(void* context = nullptr);
void HchanTerminate();
int HchanCreate(HCHANNEL* channel, int type = 0);
int HchanClose(HCHANNEL channel);

int HchanPacketExchange(HCHANNEL channel, const void* request, void* reply, uint32_t replyLength,
                        int timeoutMs = 0);
int HchanPing(HCHANNEL channel);
int HchanSend(HCHANNEL channel, const void* packet);
int HchanRecv(HCHANNEL channel, void* packet, uint32_t length, int timeoutMs = 0);

int HchanNeedsReset(HCHANNEL channel);
int HchanReset(HCHANNEL channel, int force = 0);
// limitSeconds 0 means 60.
int HchanResetAndVerify(HCHANNEL channel, int limitSeconds);

int HchanGetSessionKey(HCHANNEL channel, void* key, uint32_t* keyLength);

int HchanGetDefaultRecvTimeout(int* timeoutMs);
int HchanSetDefaultRecvTimeout(int timeoutMs);
int HchanGetRecvTimeout(HCHANNEL channel, int* timeoutMs);
int HchanSetRecvTimeout(HCHANNEL channel, int timeoutMs);
int HchanSetAutoReset(HCHANNEL channel, int autoReset);
int HchanGetAutoReset(HCHANNEL channel, int* autoReset);
void HchanSetAbortEvent(HCHANNEL channel, void* event);
int HchanSetInitCallback(HCHANNEL channel, HchanInitCallback callback, void* user);

// The device index a channel has open, -1 when none (for diagnostics and tests).
int HchanGetChannelNumber(HCHANNEL channel);
