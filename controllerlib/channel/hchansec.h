// Channel security as the HCHAN module calls it: whether the controller supports it,
// negotiation and login while a channel is prepared, and the per-packet steps. Until
// the cryptography is in place, security reports itself unavailable ("disabled"), the
// state it takes when the cryptography cannot start, and every channel stays plain.
#pragma once

#include <cstdint>

struct CHANNEL;

namespace tarnsrv {
struct Credentials;  // the credentials record of the credentials module
}

// Per-channel security context, kept inside the channel record and wiped at close.
struct HchanSecContext {
  void* sessionKey;     // tarnsrv::crypto::SymmetricKey, AES-256-GCM
  void* sessionCipher;  // tarnsrv::crypto::SymmetricCipher
  uint8_t sendIv[16];
  uint8_t receiveIv[16];
  uint8_t sessionToken[32];
  uint8_t keyAgreementHash[48];
};

// Called by the first HchanInitialize / the last HchanTerminate.
void HchanSec_Initialize();
void HchanSec_Terminate();
// 0 unsupported (or disabled), 1 supported, -1 undetermined.
int HchanSec_IsSupported();
bool HchanSec_CredentialsReady();
int HchanSec_NegotiateEncryption(CHANNEL* channel);
int HchanSec_Authenticate(CHANNEL* channel);
// True for packets that channel security encrypts: service 0, command (bit 15 ignored)
// none of 2, 320, 321 and 0x0FFF.
bool HchanSec_IsEncryptedKind(const void* packet);
int HchanSec_PrepareSendPacket(CHANNEL* channel, const void* packet, uint32_t length, uint8_t* sendBuffer,
                               uint32_t* outLength);
int HchanSec_ProcessRecvPacket(CHANNEL* channel, const void* packet, uint32_t received, void* buffer,
                               uint32_t* inOutLength);
// Logout where a session exists, then the context is wiped.
void HchanSec_EndSession(CHANNEL* channel);
// 0 with the 32-byte token, 34 when keyLength is below 32, 95 when no session exists.
int HchanSec_GetSessionToken(CHANNEL* channel, void* key, uint32_t* keyLength);
int HchanSec_MapStatus(int status);

int HchanUseCredentials(const tarnsrv::Credentials* credentials);
int HchanGetUserPrivileges(uint32_t* privileges);
int HchanVerifyCredentials();
