// Channel security as the HCHAN module calls it: whether the controller supports it,
// encryption negotiation (RSA key transport or ECDHE on P-384) and login while a
// channel is prepared, and the AES-256-GCM protection of every packet afterwards.
#pragma once

#include <cstdint>
#include <optional>

#include "crypto/symmetriccipher.h"
#include "crypto/symmetrickey.h"

struct CHANNEL;

namespace tarnsrv {
struct Credentials;  // the credentials record of the credentials module
}

// Per-channel security context, kept inside the channel record; wiped at close and
// built afresh by every negotiation.
struct HchanSecContext {
  std::optional<tarnsrv::crypto::SymmetricKey> sessionKey;        // AES-256-GCM
  std::optional<tarnsrv::crypto::SymmetricCipher> sessionCipher;  // keyed by sessionKey
  struct Values {
    uint8_t sendIv[16];        // 12 bytes used; bytes 8-11 a little-endian counter
    uint8_t receiveIv[16];     // likewise, from the controller
    uint8_t sessionToken[32];  // a session exists when the first byte is non-zero
    uint8_t keyAgreementHash[48];
    // The sequence number of an encrypted request whose reply is still awaited: a
    // plain reply carrying it is a downgrade and is refused.
    bool awaitingEncryptedReply;
    uint16_t encryptedSequence;
  } values;
};

// Called by the first HchanInitialize / the last HchanTerminate.
void HchanSec_Initialize();
void HchanSec_Terminate();
// 0 unsupported (or disabled), 1 supported, -1 undetermined (the status query failed).
int HchanSec_IsSupported();
bool HchanSec_CredentialsReady();
// errno; 95 when the controller does not use encryption.
int HchanSec_NegotiateEncryption(CHANNEL* channel);
// errno; 0 also when no login is made.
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

int HchanUseCredentials(const tarnsrv::Credentials* credentials);
int HchanGetUserPrivileges(uint32_t* privileges);
int HchanVerifyCredentials();
// 0 when security is disabled or the controller is of generation 1 to 4; -1 when the
// status query fails; 1 when the controller requires security (state above 3).
int HchanSecurityRequired();
// 1 disabled, 3 required, 2 generation 5 or later, 1 older, 0 still unknown.
int HchanGetSecurityMode();
void HchanSetSecurityDisabled(bool disabled);

// The controller certificate's validation outcome at the latest negotiation of the
// process: 0 validated, -25 self-signed, -26 factory default, -27 chain not validated,
// -4 validation unavailable; 1 while no certificate was seen. The negotiation goes on in
// every case (controllers with default or self-signed certificates rely on it).
int HchanSec_LastCertificateValidation();

// For tests only, never called by the product: forgets what the process learnt (the
// controller's generation and security state, that it answered as secured, the
// credentials, FORCE_ECDHE as read, the last certificate validation), so cases of one
// test binary start alike. Call it between cases, before HchanInitialize (or where a
// case plays a different controller); the next HchanInitialize decides again whether
// cryptography is available (a failed OpenSSL start itself stays failed for the process).
void HchanSec_ResetProcessStateForTesting();
