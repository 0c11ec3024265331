// Channel security: the controller proves itself with its certificate, the two sides
// agree on an AES-256-GCM session key (RSA key transport or ECDHE on P-384), the process
// logs in, and from then on every request and reply of the encrypted kind travels
// sealed with the session token inside.
#include "channel/hchansec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "channel/channel.h"
#include "channel/hchan.h"
#include "crypto/algorithmid.h"
#include "crypto/credentials.h"
#include "crypto/cryptomodule.h"
#include "crypto/ecdh.h"
#include "crypto/msgdigest.h"
#include "crypto/publickeycontext.h"
#include "support/debuglog.h"
#include "support/littleendian.h"
#include "support/memory.h"
#include "support/secret.h"
#include "support/status.h"

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;
using tarnsrv::WipeMemory;
namespace crypto = tarnsrv::crypto;

namespace {

// Commands and message sizes of the security layer.
constexpr uint16_t kCmdStatus = 2;
constexpr uint16_t kCmdLogin = 120;
constexpr uint16_t kCmdVerifySecurity = 292;
constexpr uint16_t kCmdGetCertificate = 320;
constexpr uint16_t kCmdKeyAgreement = 321;
constexpr uint16_t kCmdLoginWithCert = 330;

constexpr uint32_t kStatusReplySize = 100;
constexpr int kStatusTimeoutMs = 30000;
constexpr uint32_t kCertificateRequestSize = 10;
constexpr uint32_t kCertificateReplySize = 3602;
constexpr uint32_t kKeyAgreementRequestSize = 901;
constexpr uint32_t kKeyAgreementReplySize = 28;
constexpr uint32_t kLoginRequestSize = 268;
constexpr uint32_t kLoginReplySize = 56;
constexpr uint32_t kCertLoginRequestSize = 3600;
constexpr uint32_t kCertLoginReplySize = 44;
constexpr uint32_t kVerifyReplySize = 24;

constexpr size_t kTokenSize = 32;
constexpr size_t kTagSize = 16;
constexpr size_t kIvSize = 12;
constexpr size_t kSecuredOverhead = kTokenSize + kTagSize;
constexpr size_t kUserFieldSize = 128;

// A generation-5 controller in its CNSA state needs firmware 1.40 or later.
constexpr uint32_t kLastFirmwareBeforeCnsa = 0x050127FF;
constexpr uint32_t kCertificatePrivileges = 0x7FFFFFFF;

// ---- process-wide state: plain values written on the thread that prepares ----

bool g_disabled = false;
int32_t g_generation = 0;
uint32_t g_firmware = 0;
int32_t g_securityState = 0;
tarnsrv::Credentials g_credentials{};
uint32_t g_privileges = 0;
int g_lastValidation = 1;

// Set once a status reply showed a secured controller (generation 5 or later): the
// generation is a property of the hardware, so a later reply claiming an older one is
// a downgrade and is refused.
bool g_seenSecured = false;

std::mutex g_forceMutex;
bool g_forceRead = false;
bool g_forceEcdhe = false;

// FORCE_ECDHE is read once per process (or after the test reset).
bool ForceEcdhe() {
  std::lock_guard<std::mutex> lock(g_forceMutex);
  if (!g_forceRead) {
    g_forceEcdhe = std::getenv("FORCE_ECDHE") != nullptr;
    g_forceRead = true;
  }
  return g_forceEcdhe;
}

// ---- little-endian fields ----

uint16_t U16(const uint8_t* p, size_t offset) { return tarnsrv::GetLe16(p + offset); }
uint32_t U32(const uint8_t* p, size_t offset) { return tarnsrv::GetLe32(p + offset); }
void PutU16(uint8_t* p, size_t offset, uint16_t v) { tarnsrv::PutLe16(p + offset, v); }
void PutU32(uint8_t* p, size_t offset, uint32_t v) { tarnsrv::PutLe32(p + offset, v); }

// A request of the security layer: header with its fixed sequence, body zeroed.
void StartRequest(uint8_t* request, uint32_t size, uint16_t sequence, uint16_t command, bool securityFlag) {
  std::memset(request, 0, size);
  PutU16(request, 0, static_cast<uint16_t>(size));
  PutU16(request, 2, sequence);
  PutU16(request, 4, command);
  request[6] = HCHAN_SERVICE_SMIF;
  request[7] = securityFlag ? HCHAN_FLAG_SECURITY : 0;
}

void IncrementCounter(uint8_t* iv) { PutU32(iv, 8, U32(iv, 8) + 1); }

void Trace(const char* text) {
  if (DebugLogEnabled(tarnsrv::DEBUG_ERROR)) DebugPrint("%s", text);
}

// Wipes a stack area whatever path leaves the scope.
class WipeOnExit {
 public:
  WipeOnExit(void* p, size_t n) : p_(p), n_(n) {}
  ~WipeOnExit() { WipeMemory(p_, n_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* p_;
  size_t n_;
};

// ---- status query ----

// Reads the controller's generation, firmware and security state from a status reply.
int TakeStatus(const uint8_t* reply) {
  if (U32(reply, 8) != 0) return ENOEXEC;
  const uint8_t typeCode = reply[68];
  const uint8_t generationByte = reply[71];
  int32_t generation;
  if (typeCode <= 3)
    generation = 1;
  else if (typeCode == 4)
    generation = 2;
  else if (typeCode == 5)
    generation = 3;
  else
    generation = generationByte != 0 ? generationByte : 3;
  if (generation < 5 && g_seenSecured) {
    // An unauthenticated reply must not switch channel security off.
    Trace("UpdateStatus: A controller that answered as secured now claims no channel security; refused\n");
    crypto::ReportStartupProblem(
        "UpdateStatus: The controller answered as secured before and now claims no channel security; "
        "the reply is refused");
    return EACCES;
  }
  if (generation >= 5) g_seenSecured = true;
  g_generation = generation;
  g_firmware = (static_cast<uint32_t>(generation & 0xFF) << 24) | (static_cast<uint32_t>(reply[17]) << 16) |
               (static_cast<uint32_t>(reply[16]) << 8);
  g_securityState = generation <= 4 ? 3 : reply[72];
  return 0;
}

// One plain request (header only) and its reply on a temporary channel of its own,
// closed again whatever the exchange gave.
int ExchangeOnTemporaryChannel(int type, uint16_t sequence, uint16_t command, uint8_t* reply,
                               uint32_t replySize) {
  HCHANNEL temporary = nullptr;
  int r = HchanCreate(&temporary, type);
  if (r != 0) return r;
  uint8_t request[8];
  StartRequest(request, sizeof request, sequence, command, false);
  r = HchanPacketExchange(temporary, request, reply, replySize, kStatusTimeoutMs);
  HchanClose(temporary);
  return r;
}

// The status reply's facts once its exchange gave r.
int TakeStatusAfter(int r, const uint8_t* reply) {
  if (r != 0) {
    if (DebugLogEnabled(tarnsrv::DEBUG_ERROR)) DebugPrint("UpdateStatus: exchange failed (%d)\n", r);
    return r;
  }
  return TakeStatus(reply);
}

// UpdateStatus on a channel in preparation (its exchanges bypass encryption).
int UpdateStatusOn(CHANNEL* channel) {
  uint8_t request[8];
  uint8_t reply[kStatusReplySize] = {};
  StartRequest(request, sizeof request, HCHAN_SEQ_STATUS, kCmdStatus, false);
  return TakeStatusAfter(HchanInnerExchange(channel, request, reply, sizeof reply, kStatusTimeoutMs), reply);
}

// UpdateStatus on a temporary plain channel (type 8) of its own.
int UpdateStatusOnTemporaryChannel() {
  uint8_t reply[kStatusReplySize] = {};
  return TakeStatusAfter(ExchangeOnTemporaryChannel(8, HCHAN_SEQ_STATUS, kCmdStatus, reply, sizeof reply),
                         reply);
}

// ---- negotiation ----

void LogValidation(int outcome) {
  g_lastValidation = outcome;
  if (!DebugLogEnabled(tarnsrv::DEBUG_WARNING)) return;
  switch (outcome) {
    case 0:
      break;
    case tarnsrv::STATUS_SELF_SIGNED_CERTIFICATE:
      DebugPrint("HchanSec_NegotiateEncryption: Warning: the controller's certificate is self-signed\n");
      break;
    case tarnsrv::STATUS_DEFAULT_CERTIFICATE:
      DebugPrint(
          "HchanSec_NegotiateEncryption: Warning: the controller uses its factory-default certificate\n");
      break;
    default:
      DebugPrint("HchanSec_NegotiateEncryption: Error: the controller's certificate did not validate (%d)\n",
                 outcome);
      break;
  }
}

// The certificate reply's three fields, checked against the reply's own length so that
// a controller's lengths can never reach beyond what it sent.
struct CertificateReply {
  const uint8_t* certificate;
  size_t certificateLength;
  const uint8_t* ecdhKey;
  size_t ecdhKeyLength;
  const uint8_t* signature;
  size_t signatureLength;
};

bool ParseCertificateReply(const uint8_t* reply, CertificateReply* out) {
  const size_t length = U16(reply, 0);
  out->certificateLength = U16(reply, 12);
  out->ecdhKeyLength = U16(reply, 3086);
  out->signatureLength = U16(reply, 3344);
  out->certificate = reply + 14;
  out->ecdhKey = reply + 3088;
  out->signature = reply + 3346;
  if (out->certificateLength == 0 || out->certificateLength > 3072 || 14 + out->certificateLength > length)
    return false;
  if (out->ecdhKeyLength > 256 || (out->ecdhKeyLength != 0 && 3088 + out->ecdhKeyLength > length))
    return false;
  if (out->signatureLength > 256 || (out->signatureLength != 0 && 3346 + out->signatureLength > length))
    return false;
  return true;
}

int KeyAgreementEcdhe(HchanSecContext& context, const crypto::PublicKeyContext& certificate,
                      const CertificateReply& reply, uint8_t* request) {
  // The controller's ephemeral key must be signed by its certificate's key.
  uint8_t digest[64];
  if (reply.ecdhKeyLength == 0 ||
      crypto::Digest(crypto::kAlgSha512, reply.ecdhKey, reply.ecdhKeyLength, digest, sizeof digest) != 0 ||
      certificate.VerifyMsgDigest(crypto::kAlgSha512, digest, sizeof digest, reply.signature,
                                  reply.signatureLength) != 0) {
    Trace("HchanSec_KeyAgreement_ECDHE: The controller's ECDH key signature doesn't verify\n");
    return EACCES;
  }
  // Our own ephemeral key, the shared secret and the channel key derivation.
  crypto::ECDH ecdh;
  size_t publicLength = 256;
  if (ecdh.SetAlgorithm(crypto::kAlgEcdhP384) != 0 || ecdh.GenerateKey() != 0 ||
      ecdh.ExportPublicKey(request + 10, &publicLength) != 0 ||
      ecdh.ImportPeerPublicKey(reply.ecdhKey, reply.ecdhKeyLength) != 0 || ecdh.ComputeSharedSecret() != 0 ||
      ecdh.DeriveKey(crypto::kKdfChannel, *context.sessionKey) != 0) {
    Trace("HchanSec_KeyAgreement_ECDHE: ECDH key agreement failed\n");
    return EACCES;
  }
  PutU16(request, 8, static_cast<uint16_t>(publicLength));
  // The derived key seals this session; the request says the key came from ECDHE.
  context.sessionCipher->SetKey(&*context.sessionKey);
  request[900] = 1;
  return 0;
}

int KeyAgreementRsa(HchanSecContext& context, const crypto::PublicKeyContext& certificate, uint8_t* request) {
  // The transport key can travel only under an RSA key.
  if (crypto::AlgorithmKind(certificate.GetKeyAlgorithm()) != crypto::kKindRsa) {
    Trace("HchanSec_KeyAgreement_RSA: The controller's certificate has no RSA key\n");
    return EACCES;
  }
  // A random session key of our own.
  if (context.sessionKey->Generate() != 0) {
    Trace("HchanSec_KeyAgreement_RSA: No random session key\n");
    return EACCES;
  }
  context.sessionCipher->SetKey(&*context.sessionKey);
  // The session key travels wrapped under a transport key, which travels under RSA.
  crypto::SymmetricKey transportKey(crypto::kAlgAes256Cbc);
  if (transportKey.Generate() != 0 || crypto::RandomBytes(request + 266, 16) != 0) {
    Trace("HchanSec_KeyAgreement_RSA: No random transport key\n");
    return EACCES;
  }
  // The session key wrapped under the transport key (AES-CBC, the random IV before it).
  crypto::SymmetricCipher wrap(&transportKey);
  size_t wrappedLength = 0;
  if (wrap.EncryptCBC(context.sessionKey->GetKeyData(), context.sessionKey->GetLength(), request + 286,
                      &wrappedLength, request + 266, 16) != 0 ||
      wrappedLength > 598) {
    Trace("HchanSec_KeyAgreement_RSA: Session key wrap failed\n");
    return EACCES;
  }
  PutU16(request, 284, static_cast<uint16_t>(wrappedLength));
  // The transport key encrypted under the controller's RSA key.
  size_t encryptedLength = 256;
  if (certificate.Encrypt(transportKey.GetKeyData(), transportKey.GetLength(), request + 10,
                          &encryptedLength) != 0) {
    Trace("HchanSec_KeyAgreement_RSA: Transport key encryption failed\n");
    return EACCES;
  }
  PutU16(request, 8, static_cast<uint16_t>(encryptedLength));
  request[900] = 0;
  return 0;
}

// ---- login ----

int Login(CHANNEL* channel) {
  char* user = tarnsrv::UnscrambleSecret(g_credentials.slots.userName);
  char* password = tarnsrv::UnscrambleSecret(g_credentials.slots.password);
  int r = 0;
  if (user == nullptr || password == nullptr) {
    Trace("HchanSec_Login: No user name or password\n");
    r = EACCES;
  } else if (g_generation < 5) {
    r = EOPNOTSUPP;
  } else {
    uint8_t request[kLoginRequestSize];
    uint8_t reply[kLoginReplySize] = {};
    WipeOnExit wipeRequest(request, sizeof request);
    WipeOnExit wipeReply(reply, sizeof reply);
    StartRequest(request, sizeof request, HCHAN_SEQ_LOGIN, kCmdLogin, true);
    PutU32(request, 8, 0);
    std::strncpy(reinterpret_cast<char*>(request + 12), user, kUserFieldSize - 1);
    std::strncpy(reinterpret_cast<char*>(request + 140), password, kUserFieldSize - 1);
    r = HchanInnerExchange(channel, request, reply, sizeof reply, channel->recvTimeout);
    if (r == 0 && U32(reply, 8) != 0) r = ENOEXEC;
    if (r == 0) {
      std::memcpy(channel->security.values.sessionToken, reply + 24, kTokenSize);
      g_privileges = U32(reply, 20);
    } else if (DebugLogEnabled(tarnsrv::DEBUG_ERROR)) {
      DebugPrint("HchanSec_Login: Login failed (%d)\n", r);
    }
  }
  tarnsrv::FreeSecret(user);
  tarnsrv::FreeSecret(password);
  return r;
}

int LoginWithCert(CHANNEL* channel) {
  if (g_generation < 5) return EOPNOTSUPP;
  HchanSecContext::Values& v = channel->security.values;
  const crypto::PublicKeyContext* pk = g_credentials.slots.context;
  if (pk == nullptr || !pk->HasCertificate() || !pk->HasPublicKey() || !pk->HasPrivateKey()) {
    Trace("HchanSec_LoginWithCert: The certificate has no private key\n");
    return EACCES;
  }
  uint8_t request[kCertLoginRequestSize];
  uint8_t reply[kCertLoginReplySize] = {};
  WipeOnExit wipeRequest(request, sizeof request);
  WipeOnExit wipeReply(reply, sizeof reply);
  WipeOnExit wipeHash(v.keyAgreementHash, sizeof v.keyAgreementHash);
  StartRequest(request, sizeof request, HCHAN_SEQ_CERT_LOGIN, kCmdLoginWithCert, true);
  size_t certificateLength = 3064;
  if (pk->ExportCertificate(request + 536, &certificateLength, crypto::kFormatDer) != 0) {
    Trace("HchanSec_LoginWithCert: Certificate export failed\n");
    return EACCES;
  }
  size_t signatureLength = 512;
  if (pk->SignMsgDigest(crypto::kAlgSha384, v.keyAgreementHash, sizeof v.keyAgreementHash, request + 24,
                        &signatureLength) != 0) {
    Trace("HchanSec_LoginWithCert: Signing failed\n");
    return EACCES;
  }
  PutU32(request, 16, static_cast<uint32_t>(certificateLength));
  PutU32(request, 20, static_cast<uint32_t>(signatureLength));
  int r = HchanInnerExchange(channel, request, reply, sizeof reply, channel->recvTimeout);
  if (r == 0 && U32(reply, 8) != 0) r = ENOEXEC;
  if (r != 0) {
    if (DebugLogEnabled(tarnsrv::DEBUG_ERROR)) DebugPrint("HchanSec_LoginWithCert: Login failed (%d)\n", r);
    return r;
  }
  std::memcpy(v.sessionToken, reply + 12, kTokenSize);
  g_privileges = kCertificatePrivileges;
  return 0;
}

void Logout(CHANNEL* channel) {
  uint8_t request[kLoginRequestSize];
  uint8_t reply[kLoginReplySize] = {};
  StartRequest(request, sizeof request, HCHAN_SEQ_LOGOUT, kCmdLogin, true);
  PutU32(request, 8, 1);
  int r = HchanInnerExchange(channel, request, reply, sizeof reply, channel->recvTimeout);
  if (r == 0 && U32(reply, 8) != 0) r = ENOEXEC;
  if (r != 0 && DebugLogEnabled(tarnsrv::DEBUG_WARNING))
    DebugPrint("HchanSec_EndSession: Logout failed (%d)\n", r);
  WipeMemory(reply, sizeof reply);
}

void WipeContext(HchanSecContext& context) {
  context.sessionCipher.reset();
  context.sessionKey.reset();
  WipeMemory(&context.values, sizeof context.values);
}

}  // namespace

void HchanSec_Initialize() {
  if (crypto::EnsureInitialized() != 0) {
    g_disabled = true;
    // The library's debug log is off in this system: the reporter makes sure that
    // channels running unprotected are never a silent state.
    crypto::ReportStartupProblem("HchanSec_Initialize: Crypto services aren't available.");
    crypto::ReportStartupProblem("HchanSec_Initialize: SMIF Security isn't supported.");
    Trace("HchanSec_Initialize: Crypto services aren't available.\n");
    Trace("HchanSec_Initialize: SMIF Security isn't supported.\n");
    return;
  }
  g_disabled = false;
}

void HchanSec_Terminate() {
  tarnsrv::ReleaseCredentials(&g_credentials);
  g_privileges = 0;
}

int HchanSec_IsSupported() {
  if (g_disabled) return 0;
  if (g_generation == 0) UpdateStatusOnTemporaryChannel();
  if (g_generation == 0) return -1;
  return g_generation >= 5 ? 1 : 0;
}

bool HchanSec_CredentialsReady() {
  return g_disabled || (g_generation >= 1 && g_generation <= 4) ||
         g_credentials.type != tarnsrv::PROCESSED_NOTHING;
}

int HchanSec_NegotiateEncryption(CHANNEL* channel) {
  HchanSecContext& context = channel->security;
  WipeContext(context);
  context.sessionKey.emplace(crypto::kAlgAes256Gcm);
  context.sessionCipher.emplace();
  HchanSecContext::Values& v = context.values;

  // Key transport: RSA unless FORCE_ECDHE asks for ECDHE.
  bool ecdhe = ForceEcdhe();
  // The controller's generation, firmware and security state, asked on this channel.
  int r = UpdateStatusOn(channel);
  if (r != 0) return r;
  // CNSA mode (security state above 5): ECDHE only, and not with older firmware.
  if (g_securityState > 5) {
    ecdhe = true;
    if (g_generation == 5 && g_firmware <= kLastFirmwareBeforeCnsa) {
      Trace("HchanSec_NegotiateEncryption: CNSA mode needs controller firmware 1.40 or later\n");
      return EACCES;
    }
  }
  // Controllers before generation 5 have no channel security.
  if (g_generation < 5) return EOPNOTSUPP;

  // The controller's certificate (and its signed ephemeral key for ECDHE).
  uint8_t certRequest[kCertificateRequestSize];
  StartRequest(certRequest, kCertificateRequestSize, HCHAN_SEQ_CERTIFICATE, kCmdGetCertificate, true);
  PutU16(certRequest, 8, 1);
  uint8_t certReply[kCertificateReplySize] = {};
  r = HchanInnerExchange(channel, certRequest, certReply, sizeof certReply, channel->recvTimeout);
  if (r != 0) {
    if (DebugLogEnabled(tarnsrv::DEBUG_ERROR))
      DebugPrint("HchanSec_NegotiateEncryption: GetCertificate failed (%d)\n", r);
    return r;
  }
  if (U32(certReply, 8) != 0) return ENOEXEC;
  CertificateReply fields;
  if (!ParseCertificateReply(certReply, &fields)) {
    Trace("HchanSec_NegotiateEncryption: Malformed certificate reply\n");
    return EACCES;
  }
  // The certificate must import before anything is sent under its key.
  crypto::PublicKeyContext certificate;
  if (certificate.ImportCertificate(fields.certificate, fields.certificateLength, crypto::kFormatDer) != 0) {
    Trace("HchanSec_NegotiateEncryption: The controller's certificate doesn't import\n");
    return EACCES;
  }
  // Only logged: controllers with factory-default or self-signed certificates rely
  // on the negotiation going on, and the device is root's alone.
  LogValidation(certificate.ValidateCertificate());
  // A random IV for what we send; its counter part starts at zero.
  std::memset(v.sendIv, 0, sizeof v.sendIv);
  if (crypto::RandomBytes(v.sendIv, kIvSize) != 0) {
    Trace("HchanSec_NegotiateEncryption: No random IV\n");
    return EACCES;
  }
  // The key-agreement request, by the chosen key transport.
  uint8_t request[kKeyAgreementRequestSize];
  uint8_t reply[kKeyAgreementReplySize] = {};
  WipeOnExit wipeRequest(request, sizeof request);
  WipeOnExit wipeReply(reply, sizeof reply);
  StartRequest(request, sizeof request, HCHAN_SEQ_KEY_AGREEMENT, kCmdKeyAgreement, true);
  r = ecdhe ? KeyAgreementEcdhe(context, certificate, fields, request)
            : KeyAgreementRsa(context, certificate, request);
  if (r != 0) return r;
  // Our IV goes with the request; both packets enter the key-agreement hash.
  std::memcpy(request + 884, v.sendIv, 16);
  r = HchanInnerExchange(channel, request, reply, sizeof reply, channel->recvTimeout);
  if (r != 0) {
    if (DebugLogEnabled(tarnsrv::DEBUG_ERROR))
      DebugPrint("HchanSec_NegotiateEncryption: KeyAgreement failed (%d)\n", r);
    return r;
  }
  if (U32(reply, 8) != 0) return ENOEXEC;
  crypto::MsgDigest hash(crypto::kAlgSha384);
  hash.Update(request + 8, kKeyAgreementRequestSize - 8);
  hash.Update(reply + 8, kKeyAgreementReplySize - 8);
  if (hash.Finish(v.keyAgreementHash, sizeof v.keyAgreementHash) != 0) {
    Trace("HchanSec_NegotiateEncryption: Key-agreement hash failed\n");
    return EACCES;
  }
  // The controller's IV for what it sends.
  std::memcpy(v.receiveIv, reply + 12, 16);
  return 0;
}

int HchanSec_Authenticate(CHANNEL* channel) {
  // No privileges and no session token until a login grants them.
  g_privileges = 0;
  std::memset(channel->security.values.sessionToken, 0, kTokenSize);
  // The login the installed credentials call for (none for the service's own).
  int r;
  switch (g_credentials.type) {
    case tarnsrv::PROCESSED_NOTHING:
    case tarnsrv::PROCESSED_NO_LOGIN:
    case tarnsrv::PROCESSED_SYSTEM_SERVICE:
      return 0;
    case tarnsrv::PROCESSED_USER:
      r = Login(channel);
      break;
    case tarnsrv::PROCESSED_KEY_CONTEXT:
      r = LoginWithCert(channel);
      break;
    default:
      Trace("HchanSec_Authenticate: Unusable credentials type\n");
      return EACCES;
  }
  // A refused login is a denial, whatever the controller's error code.
  return r == ENOEXEC ? EACCES : r;
}

bool HchanSec_IsEncryptedKind(const void* packet) {
  const HCHANHDR* h = static_cast<const HCHANHDR*>(packet);
  if (h->service != 0) return false;
  const uint16_t command = h->command & 0x7FFF;
  return command != 2 && command != 320 && command != 321 && command != 0x0FFF;
}

int HchanSec_PrepareSendPacket(CHANNEL* channel, const void* packet, uint32_t length, uint8_t* sendBuffer,
                               uint32_t* outLength) {
  HchanSecContext& context = channel->security;
  HchanSecContext::Values& v = context.values;
  *outLength = 0;
  // Room for the token and the tag within one packet.
  if (length < sizeof(HCHANHDR) || length + kSecuredOverhead > HCHAN_MAX_PACKET) return EINVAL;
  if (!context.sessionCipher) return EACCES;
  // The packet flagged as secured, padded, the session token after it.
  std::memcpy(sendBuffer, packet, length);
  std::memset(sendBuffer + length, 0xFF, HCHAN_MAX_PACKET - length);
  sendBuffer[7] |= HCHAN_FLAG_SECURITY;
  std::memcpy(sendBuffer + length, v.sessionToken, kTokenSize);
  const uint32_t sealed = length + kTokenSize;
  // In place: GCM is a stream mode.
  size_t produced = 0;
  const int r = context.sessionCipher->EncryptGCM(sendBuffer + 8, sealed - 8, sendBuffer + 8, &produced,
                                                  v.sendIv, kIvSize, sendBuffer + sealed, kTagSize);
  if (r != 0 || produced != sealed - 8) {
    Trace("HchanSec_PrepareSendPacket: Encryption failed\n");
    return EACCES;
  }
  // The tag last; the length on the wire covers it, and the IV counter moves on.
  *outLength = sealed + kTagSize;
  PutU16(sendBuffer, 0, static_cast<uint16_t>(*outLength));
  IncrementCounter(v.sendIv);
  v.awaitingEncryptedReply = true;
  v.encryptedSequence = static_cast<const HCHANHDR*>(packet)->sequence;
  return 0;
}

int HchanSec_ProcessRecvPacket(CHANNEL* channel, const void* packet, uint32_t received, void* buffer,
                               uint32_t* inOutLength) {
  HchanSecContext& context = channel->security;
  HchanSecContext::Values& v = context.values;
  const uint8_t* in = static_cast<const uint8_t*>(packet);
  if (received < sizeof(HCHANHDR)) return EPROTO;  // a runt has no header to read
  const uint16_t sequence = U16(in, 2);
  // Plain kinds are handed on, except as the answer to an encrypted request: whether
  // to decrypt is read from the reply's own unauthenticated header, so a plain reply
  // there would be a downgrade.
  if (!HchanSec_IsEncryptedKind(packet)) {
    if (v.awaitingEncryptedReply && sequence == v.encryptedSequence) {
      Trace("HchanSec_ProcessRecvPacket: Plain reply to an encrypted request refused\n");
      return EACCES;
    }
    const uint32_t n = received < *inOutLength ? received : *inOutLength;
    std::memcpy(buffer, packet, n);
    *inOutLength = n;
    return 0;
  }
  // The length must cover the header and the tag (shorter would make the ciphertext
  // length negative), and everything it claims must have arrived.
  const uint32_t sealed = U16(in, 0);
  if (sealed < sizeof(HCHANHDR) + kTagSize || received < sealed || sealed > HCHAN_MAX_PACKET) {
    Trace("HchanSec_ProcessRecvPacket: Short encrypted packet\n");
    return EPROTO;
  }
  if (!context.sessionCipher) return EACCES;
  // Decrypted into the work buffer, so that a reply whose tag fails never reaches
  // the caller's buffer; the counter advances with every attempt.
  uint8_t* plain = channel->buffers->work;
  const uint32_t plainLength = sealed - kTagSize;
  std::memcpy(plain, in, sizeof(HCHANHDR));
  PutU16(plain, 0, static_cast<uint16_t>(plainLength));
  size_t produced = 0;
  const int r = context.sessionCipher->DecryptGCM(in + 8, plainLength - 8, plain + 8, &produced, v.receiveIv,
                                                  kIvSize, in + plainLength, kTagSize);
  IncrementCounter(v.receiveIv);
  if (r != 0 || produced != plainLength - 8) {
    Trace("HchanSec_ProcessRecvPacket: Decryption failed (GCM tag mismatch)\n");
    return EACCES;
  }
  if (v.awaitingEncryptedReply && sequence == v.encryptedSequence) v.awaitingEncryptedReply = false;
  // As much as fits; the exchange then reports a reply too long for the caller.
  const uint32_t n = plainLength < *inOutLength ? plainLength : *inOutLength;
  std::memcpy(buffer, plain, n);
  *inOutLength = n;
  return 0;
}

void HchanSec_EndSession(CHANNEL* channel) {
  HchanSecContext& context = channel->security;
  if (g_generation >= 5 && context.values.sessionToken[0] != 0 && !channel->needsReset &&
      channel->device != nullptr && context.sessionCipher) {
    Logout(channel);
  }
  WipeContext(context);
}

int HchanSec_GetSessionToken(CHANNEL* channel, void* key, uint32_t* keyLength) {
  if (*keyLength < kTokenSize) return ERANGE;
  if (channel->security.values.sessionToken[0] == 0) return EOPNOTSUPP;
  std::memcpy(key, channel->security.values.sessionToken, kTokenSize);
  *keyLength = kTokenSize;
  return 0;
}

int HchanUseCredentials(const tarnsrv::Credentials* credentials) {
  if (credentials == nullptr) return EINVAL;
  tarnsrv::ReleaseCredentials(&g_credentials);
  g_privileges = 0;
  return tarnsrv::HchanSec_MapStatus(tarnsrv::ProcessCredentials(credentials, &g_credentials));
}

int HchanGetUserPrivileges(uint32_t* privileges) {
  if (privileges == nullptr) return EINVAL;
  if (g_privileges == 0) {
    const int r = HchanVerifyCredentials();
    if (r != 0) return r;
  }
  *privileges = g_privileges;
  return 0;
}

int HchanVerifyCredentials() {
  if (g_disabled) return EOPNOTSUPP;
  if (HchanSec_IsSupported() == 0) return 0;
  uint8_t reply[kVerifyReplySize] = {};
  const int r = ExchangeOnTemporaryChannel(1, HCHAN_SEQ_VERIFY, kCmdVerifySecurity, reply, sizeof reply);
  if (r == ENOEXEC || r == EACCES) return EACCES;
  return r;
}

int HchanSecurityRequired() {
  if (g_disabled || (g_generation >= 1 && g_generation <= 4)) return 0;
  if (g_generation == 0 && UpdateStatusOnTemporaryChannel() != 0) return -1;
  if (g_generation == 0) return -1;
  return g_securityState > 3 ? 1 : 0;
}

int HchanGetSecurityMode() {
  if (g_disabled) return 1;
  if (g_generation == 0) return 0;
  if (g_generation >= 5 && g_securityState > 3) return 3;
  return g_generation >= 5 ? 2 : 1;
}

void HchanSetSecurityDisabled(bool disabled) { g_disabled = disabled; }

void HchanSec_ResetProcessStateForTesting() {
  tarnsrv::ReleaseCredentials(&g_credentials);
  g_disabled = false;
  g_generation = 0;
  g_firmware = 0;
  g_securityState = 0;
  g_privileges = 0;
  g_lastValidation = 1;
  g_seenSecured = false;
  std::lock_guard<std::mutex> lock(g_forceMutex);
  g_forceRead = false;
  g_forceEcdhe = false;
}

int HchanSec_LastCertificateValidation() { return g_lastValidation; }
