// Channel security while the cryptography is unavailable: security is disabled, so
// the controller's support is never asked and every channel is plain.
#include "channel/hchansec.h"

#include <cerrno>
#include <cstring>

#include "channel/channel.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/status.h"

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;

namespace {
bool g_securityDisabled = true;
}

void HchanSec_Initialize() {
  g_securityDisabled = true;
  if (DebugLogEnabled(2)) {
    DebugPrint("HchanSec_Initialize: Crypto services aren't available.\n");
    DebugPrint("HchanSec_Initialize: SMIF Security isn't supported.\n");
  }
}

void HchanSec_Terminate() {}

int HchanSec_IsSupported() { return g_securityDisabled ? 0 : -1; }

bool HchanSec_CredentialsReady() { return g_securityDisabled; }

int HchanSec_NegotiateEncryption(CHANNEL*) { return EOPNOTSUPP; }

int HchanSec_Authenticate(CHANNEL*) { return EOPNOTSUPP; }

bool HchanSec_IsEncryptedKind(const void* packet) {
  const HCHANHDR* h = static_cast<const HCHANHDR*>(packet);
  if (h->service != 0) return false;
  const uint16_t command = h->command & 0x7FFF;
  return command != 2 && command != 320 && command != 321 && command != 0x0FFF;
}

int HchanSec_PrepareSendPacket(CHANNEL*, const void*, uint32_t, uint8_t*, uint32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  return EACCES;
}

int HchanSec_ProcessRecvPacket(CHANNEL*, const void* packet, uint32_t received, void* buffer, uint32_t* inOutLength) {
  // Without a session nothing is decrypted: plain packets are handed on as they are.
  const uint32_t n = received < *inOutLength ? received : *inOutLength;
  std::memcpy(buffer, packet, n);
  *inOutLength = n;
  return 0;
}

void HchanSec_EndSession(CHANNEL* channel) { tarnsrv::WipeMemory(&channel->security, sizeof(channel->security)); }

int HchanSec_GetSessionToken(CHANNEL* channel, void* key, uint32_t* keyLength) {
  if (*keyLength < 32) return 34;
  if (channel->security.sessionToken[0] == 0) return EOPNOTSUPP;
  std::memcpy(key, channel->security.sessionToken, 32);
  *keyLength = 32;
  return 0;
}

int HchanSec_MapStatus(int status) {
  switch (status) {
    case tarnsrv::STATUS_SUCCESS: return 0;
    case tarnsrv::STATUS_INVALID_PARAMETER: return EINVAL;
    case tarnsrv::STATUS_NOT_SUPPORTED: return EOPNOTSUPP;
    case tarnsrv::STATUS_ACCESS_DENIED: return EACCES;
    default: return EIO;
  }
}

int HchanUseCredentials(const tarnsrv::Credentials* credentials) {
  if (credentials == nullptr) return EINVAL;
  return 0;  // nothing to log in with while security is disabled
}

int HchanGetUserPrivileges(uint32_t* privileges) {
  if (privileges == nullptr) return EINVAL;
  return HchanVerifyCredentials();
}

int HchanVerifyCredentials() { return EOPNOTSUPP; }
