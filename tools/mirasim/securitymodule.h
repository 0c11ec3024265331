// The controller's side of channel security (generation 5): its certificate, RSA and
// ECDHE key agreement, AES-256-GCM in both directions with a counter each way, Login,
// LoginWithCert and Logout with session-token checks, the CNSA firmware gate, and
// tamper switches that forge what a hostile device could send.
#pragma once

#include <cstdint>
#include <string>

#include "connection.h"
#include "module.h"
#include "simcrypto.h"

namespace mirasim {

// Settings, "security.<key>":
//   cert, key       the controller's certificate and private key (PEM or DER files);
//                   without them a self-signed one of keytype ("rsa" or "p384") is made
//   user, password  the one account that Login accepts; privileges (0x0000001F) its bits
//   clientca        PEM file of the CAs that LoginWithCert accepts
//   required        1: at generation 5 or later, refuse requests of the encrypted kind
//                   that arrive plain
//   fliptag=N       the next N encrypted replies get a flipped tag byte
//   plainreply=N    the next N replies to encrypted requests go out plain, their header
//                   claiming the ping command (a downgrade)
//   shortreply=N    the next N replies to encrypted requests are 20-byte encrypted-kind
//                   packets (shorter than header and tag)
//   replayreply=N   the next N encrypted replies are the previous sealed reply sent
//                   again (its unauthenticated sequence rewritten; its counter spent)
//   badkeysig=N     the next N certificate replies carry a broken ECDH key signature
// Core settings read: generation, securitystate, firmware.
// Trace lines: "security request|reply connection=N command=0x.... sequence=0x....
// service=S form=encrypted|plain", and one line per key agreement, login and logout.
class SecurityModule : public Module, public PacketTransform {
 public:
  SecurityModule();
  ~SecurityModule() override;

  std::string name() const override { return "security"; }
  void attach(Simulator& simulator) override;
  bool setting(const std::string& key, const std::string& value) override;
  void disconnected(Connection& connection) override;
  void reset() override;

  bool unwrap(Connection& connection, Packet* request, std::optional<Packet>* reply) override;
  void wrap(Connection& connection, const Packet& plainRequest, Packet* reply) override;

  // The session token issued on a connection (empty without a session), for the
  // Redfish service's X-Auth-Token check.
  std::string sessionToken(Connection& connection);

 private:
  struct State;

  std::optional<Packet> getCertificate(Connection& connection, const Packet& request);
  std::optional<Packet> keyAgreement(Connection& connection, const Packet& request);
  std::optional<Packet> login(Connection& connection, const Packet& request);
  std::optional<Packet> loginWithCert(Connection& connection, const Packet& request);

  State& state(Connection& connection);
  bool loadIdentity(std::string* error);
  void seal(State& state, Packet* packet);
  void traceForm(const char* direction, Connection& connection, const Packet& packet, bool encrypted);
  void issueToken(State& state);

  Simulator* simulator_ = nullptr;
  std::string certFile_, keyFile_, keyType_ = "rsa";
  std::string user_, password_;
  uint32_t privileges_ = 0x1F;
  std::string clientCa_;
  bool required_ = false;
  int64_t flipTag_ = 0, plainReply_ = 0, shortReply_ = 0, replayReply_ = 0, badKeySignature_ = 0;
  int64_t tokenByte_ = -1;  // security.tokenbyte: one byte of every new token (-1: none)
  sc::Cert cert_;
  sc::Key key_;
  sc::Bytes certDer_;
  bool selfSignedPending_ = false;
};

}  // namespace mirasim
