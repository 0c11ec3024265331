// The controller's side of channel security. Per connection (one open device) it keeps
// the ephemeral ECDH key of the last GetCertificate, the session key, both IV counters,
// the key-agreement hash and the session token; a new connection starts with none.
#include "securitymodule.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "settings.h"
#include "simulator.h"

namespace mirasim {

namespace {

constexpr uint16_t kCmdLogin = 120;
constexpr uint16_t kCmdGetCertificate = 320;
constexpr uint16_t kCmdKeyAgreement = 321;
constexpr uint16_t kCmdLoginWithCert = 330;
constexpr uint16_t kCmdPing = 0x0FFF;
constexpr uint8_t kFlagSecurity = 0x01;
constexpr size_t kTokenSize = 32;
constexpr size_t kTagSize = 16;
constexpr uint32_t kStatusRefused = 1;

// Answers alike for a request and its reply because bit 0x8000 is masked off first: 0x8140 &
// 0x7FFF is 320, so a GetCertificate reply stays plain as its request did. The negotiation
// commands have to travel plain since no key exists yet; both logins (120 and 330) do count as
// encrypted.
bool IsEncryptedKind(const Packet& p) {
  if (p.service() != 0) return false;
  const uint16_t c = p.command() & 0x7FFF;
  return c != 2 && c != 320 && c != 321 && c != 0x0FFF;
}

std::string Hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// The last four IV bytes are a little-endian counter and the first eight stay as negotiated: FF 00
// 00 00 becomes 00 01 00 00. After 0xFFFFFFFF it wraps to 0 with no carry into byte 7.
void BumpCounter(uint8_t iv[12]) {
  uint32_t c = static_cast<uint32_t>(iv[8]) | (static_cast<uint32_t>(iv[9]) << 8) |
               (static_cast<uint32_t>(iv[10]) << 16) | (static_cast<uint32_t>(iv[11]) << 24);
  ++c;
  for (int i = 0; i < 4; ++i) iv[8 + i] = static_cast<uint8_t>(c >> (8 * i));
}

// Firmware "major.minor" as the host's comparison sees it: major << 8 | minor.
int FirmwareNumber(const std::string& text) {
  // What sscanf cannot read keeps its default, so unreadable text counts as 1.40, that is 256 + 40
  // = 296, and "2" alone as 2.40.
  int major = 1, minor = 40;
  std::sscanf(text.c_str(), "%d.%d", &major, &minor);
  return (major << 8) | minor;
}

// A tamper switch at 0 is off, a positive one fires that many times, and a negative one fires on
// each call since it is not counted down. From 2 the answers are true, true, false.
bool TakeCount(int64_t* counter) {
  if (*counter == 0) return false;
  if (*counter > 0) --*counter;
  return true;
}

}  // namespace

// getCertificate and keyAgreement fill this, unwrap and wrap use it for each packet, and the
// logins add the token. The key is in use only while keyed is set, the hash only while haveHash
// is.
struct SecurityModule::State : ConnectionState {
  sc::Key ecdh;  // ephemeral key offered with the certificate
  sc::Bytes ecdhPoint;
  bool keyed = false;
  uint8_t key[32] = {};
  uint8_t sendIv[12] = {};     // controller to host
  uint8_t receiveIv[12] = {};  // host to controller
  uint8_t token[kTokenSize] = {};
  bool session = false;
  uint8_t hash[48] = {};
  bool haveHash = false;
  // Set by unwrap and read by wrap and both logins, so it describes the request last unwrapped on
  // this connection; a reply must be wrapped before the next request is unwrapped.
  bool currentEncrypted = false;    // the request being answered came encrypted
  std::vector<uint8_t> lastSealed;  // for the replay switch
  sc::Gcm sealer{true};             // replies
  sc::Gcm opener{false};            // requests

  ~State() override {
    sc::Wipe(key, sizeof key);
    sc::Wipe(token, sizeof token);
    sc::Wipe(hash, sizeof hash);
  }
  // The ephemeral ECDH key is left alone on purpose: keyAgreement calls this first and then still
  // needs the key that getCertificate made. The zeroed token matters too, as unwrap compares
  // against it before a login.
  void clearSession() {
    keyed = false;
    session = false;
    haveHash = false;
    sc::Wipe(key, sizeof key);
    std::memset(token, 0, sizeof token);
  }
};

SecurityModule::SecurityModule() = default;
SecurityModule::~SecurityModule() = default;

void SecurityModule::attach(Simulator& simulator) {
  const Settings& s = simulator.settings();
  // simulator_ is still null during this loop, so setting() only stores the file names. Loading
  // after each one would fail on a certificate whose key has not been read yet.
  for (const auto& kv : s.all()) {
    if (kv.first.compare(0, 9, "security.") == 0) setting(kv.first.substr(9), kv.second);
  }
  simulator_ = &simulator;  // from here on a changed certificate is loaded at once
  std::string error;
  // A failure is only reported; the module still registers its handlers, and getCertificate then
  // answers with the refused status because cert_ is empty.
  if (!loadIdentity(&error)) std::cerr << "mirasim: security: " << error << "\n";
  simulator.setTransform(this);
  simulator.handle(kCmdGetCertificate,
                   [this](Connection& c, const Packet& r) { return getCertificate(c, r); });
  simulator.handle(kCmdKeyAgreement, [this](Connection& c, const Packet& r) { return keyAgreement(c, r); });
  simulator.handle(kCmdLogin, [this](Connection& c, const Packet& r) { return login(c, r); });
  simulator.handle(kCmdLoginWithCert, [this](Connection& c, const Packet& r) { return loginWithCert(c, r); });
}

// Answers whether the key was known and its value usable. A certificate or key that cannot be
// loaded still gives true, with the error on stderr, since the setting itself was stored.
bool SecurityModule::setting(const std::string& key, const std::string& value) {
  int64_t n = 0;
  if (key == "cert" || key == "key" || key == "keytype") {
    (key == "cert" ? certFile_ : key == "key" ? keyFile_ : keyType_) = value;
    // With a running simulator the change takes effect for the next negotiation. Giving cert and
    // key one after the other from an empty start reports an error at the first and loads at the
    // second.
    if (simulator_ != nullptr) {
      std::string error;
      if (!loadIdentity(&error)) std::cerr << "mirasim: security: " << error << "\n";
    }
    return true;
  }
  if (key == "user") return user_ = value, true;
  if (key == "password") return password_ = value, true;
  if (key == "clientca") return clientCa_ = value, true;
  if (key == "privileges" && Settings::ParseInt(value, &n))
    return privileges_ = static_cast<uint32_t>(n), true;
  // Parsed as required_ = (value == "1" || value == "true"), so any other text turns the
  // requirement off instead of being rejected.
  if (key == "required") return required_ = value == "1" || value == "true", true;
  if (!Settings::ParseInt(value, &n)) return false;
  if (key == "fliptag") return flipTag_ = n, true;
  if (key == "plainreply") return plainReply_ = n, true;
  if (key == "shortreply") return shortReply_ = n, true;
  if (key == "replayreply") return replayReply_ = n, true;
  if (key == "badkeysig") return badKeySignature_ = n, true;
  // -1 switches the odd token byte off; a number outside -1 to 255 falls through and is rejected.
  if (key == "tokenbyte" && n >= -1 && n <= 255) return tokenByte_ = n, true;
  return false;
}

void SecurityModule::disconnected(Connection& connection) { connection.dropState(this); }

// Puts back only the tamper switches. Identity, credentials, the security requirement and the
// sessions already open stay as they are.
void SecurityModule::reset() {
  flipTag_ = plainReply_ = shortReply_ = replayReply_ = badKeySignature_ = 0;
  tokenByte_ = -1;
}

SecurityModule::State& SecurityModule::state(Connection& connection) { return connection.state<State>(this); }

// The old identity is dropped before anything is tried, so a failed load leaves none rather than
// the earlier one. Only one file name of the pair being set is an error; neither being set means a
// self-signed certificate.
bool SecurityModule::loadIdentity(std::string* error) {
  selfSignedPending_ = false;
  cert_.reset();
  key_.reset();
  certDer_.clear();
  if (certFile_.empty() != keyFile_.empty()) {
    *error = "security.cert and security.key go together";
    return false;
  }
  if (certFile_.empty()) {
    // Made at the first GetCertificate: most simulator runs never negotiate, and an
    // RSA key takes a while to make.
    selfSignedPending_ = true;
    return true;
  } else {
    cert_ = sc::LoadCertificate(certFile_, error);
    if (cert_) key_ = sc::LoadPrivateKey(keyFile_, error);
    if (!cert_ || !key_) {
      cert_.reset();
      key_.reset();
      return false;
    }
  }
  certDer_ = sc::CertificateDer(cert_.get());
  return true;
}

void SecurityModule::traceForm(const char* direction, Connection& connection, const Packet& packet,
                               bool encrypted) {
  // Leaves early so that the line is not put together for each packet when nobody traces.
  if (!simulator_->tracing()) return;
  simulator_->trace(std::string("security ") + direction + " connection=" + std::to_string(connection.id()) +
                    " command=" + Hex4(packet.command()) + " sequence=" + Hex4(packet.sequence()) +
                    " service=" + std::to_string(packet.service()) +
                    " form=" + (encrypted ? "encrypted" : "plain"));
}

void SecurityModule::issueToken(State& st) {
  // Printable and without blanks: the host sends it on as an HTTP header value.
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[kTokenSize];
  sc::Random(random, sizeof random);
  // Each random byte picks one of the 62 characters: 200 % 62 is 14, which gives 'O'.
  for (size_t i = 0; i < kTokenSize; ++i) st.token[i] = static_cast<uint8_t>(alphabet[random[i] % 62]);
  // A token that cannot travel in a header line (security.tokenbyte), in its middle so
  // that the session still exists (its first byte is not zero).
  if (tokenByte_ >= 0) st.token[kTokenSize / 2] = static_cast<uint8_t>(tokenByte_);
  st.session = true;
}

// The 8-byte header stays readable and only what follows it is encrypted. A login reply of 56
// bytes goes out as 72: header 8, ciphertext 48, tag 16.
void SecurityModule::seal(State& st, Packet* packet) {
  // In place: GCM is a stream mode, and the tag goes behind the body.
  const size_t plainLength = packet->size();
  packet->resize(plainLength + kTagSize);
  st.sealer.run(st.sendIv, packet->data() + 8, plainLength - 8, packet->data() + 8,
                packet->data() + plainLength);
  // GCM must not use one IV twice under the same key, so the counter moves with each sealed
  // packet, and only after the IV has been used.
  BumpCounter(st.sendIv);
  packet->setLength(static_cast<uint16_t>(packet->size()));
  packet->setFlags(static_cast<uint8_t>(packet->flags() | kFlagSecurity));
}

// True lets the request go on, by now in plain form; false means *reply holds the finished answer,
// already passed through wrap if the request came encrypted.
bool SecurityModule::unwrap(Connection& connection, Packet* request, std::optional<Packet>* reply) {
  State& st = state(connection);
  st.currentEncrypted = false;
  if (!IsEncryptedKind(*request)) {
    traceForm("request", connection, *request, false);
    return true;
  }
  const bool flagged = (request->flags() & kFlagSecurity) != 0;
  // Three cases end here: an unflagged request on a keyed connection is refused, a flagged one
  // without a key is refused, and with neither flag nor key it depends on whether security is
  // required.
  if (!st.keyed || !flagged) {
    traceForm("request", connection, *request, false);
    // A plain channel: fine unless this controller (generation 5 or later) requires security.
    const bool secured = simulator_->settings().getInt("generation", 5) >= 5 && required_;
    if (!flagged && !st.keyed && !secured) return true;
    simulator_->trace("security refused connection=" + std::to_string(connection.id()) +
                      (st.keyed ? " reason=plain-on-secured" : " reason=no-session-key"));
    *reply = Packet::ErrorReply(*request, kErrorAccessDenied);
    return false;
  }
  traceForm("request", connection, *request, true);
  const size_t length = request->length();
  // The smallest encrypted request has 8 + 32 + 16 = 56 bytes. The second test keeps the offsets
  // below, which count back from length, inside the bytes received.
  if (length < 8 + kTokenSize + kTagSize || length > request->size()) {
    simulator_->trace("security refused connection=" + std::to_string(connection.id()) + " reason=short");
    // The counter advances for a refused request as well, one step per encrypted packet received,
    // so that one bad packet does not put the following ones out of step.
    BumpCounter(st.receiveIv);
    // Must be set before wrap is called, which would otherwise send the error in plain form.
    st.currentEncrypted = true;
    Packet error = Packet::ErrorReply(*request, kErrorAccessDenied);
    wrap(connection, *request, &error);
    *reply = std::move(error);
    return false;
  }
  // Opened in place; a refused request is answered from a copy of its header.
  const Packet header = Packet(std::vector<uint8_t>(request->data(), request->data() + 8));
  uint8_t tag[kTagSize];
  std::memcpy(tag, request->data() + length - kTagSize, kTagSize);
  uint8_t* body = request->data() + 8;
  const bool ok = st.opener.run(st.receiveIv, body, length - kTagSize - 8, body, tag);
  BumpCounter(st.receiveIv);
  st.currentEncrypted = true;
  // The token is the last 32 bytes of the decrypted body, just before the tag. Until a login the
  // stored token is all zeros, so the login request itself has to carry 32 zero bytes.
  const uint8_t* token = request->data() + length - kTagSize - kTokenSize;
  const char* reason = !ok ? "tag" : std::memcmp(token, st.token, kTokenSize) != 0 ? "token" : nullptr;
  if (reason != nullptr) {
    simulator_->trace("security refused connection=" + std::to_string(connection.id()) + " reason=" + reason);
    // The body was decrypted in place, so a refused request would otherwise leave its plain text
    // in the buffer.
    sc::Wipe(body, length - 8);
    Packet error = Packet::ErrorReply(header, kErrorAccessDenied);
    error.setFlags(0);
    wrap(connection, header, &error);
    *reply = std::move(error);
    return false;
  }
  // Takes off tag and token so that handlers see the same packet as on a plain channel: a length
  // of 200 becomes 152. Length and flag have to follow.
  request->resize(length - kTagSize - kTokenSize);
  request->setLength(static_cast<uint16_t>(request->size()));
  request->setFlags(static_cast<uint8_t>(request->flags() & ~kFlagSecurity));
  return true;
}

// Seals a reply exactly when its request came encrypted. The tamper switches are tried in a fixed
// order, and the first three each replace the normal sealing, so at most one of them is used up
// per reply.
void SecurityModule::wrap(Connection& connection, const Packet& plainRequest, Packet* reply) {
  (void)plainRequest;
  State& st = state(connection);
  if (!st.currentEncrypted || !st.keyed || !IsEncryptedKind(*reply)) {
    traceForm("reply", connection, *reply, false);
    return;
  }
  // Nothing is sealed here or for the short reply, so sendIv keeps its value in both cases.
  if (TakeCount(&plainReply_)) {
    reply->setCommand(kCmdPing);
    simulator_->trace("security tamper connection=" + std::to_string(connection.id()) + " kind=plainreply");
    traceForm("reply", connection, *reply, false);
    return;
  }
  if (TakeCount(&shortReply_)) {
    // Header 8 plus 12 random bytes: flagged as encrypted, yet too short to hold even the 16-byte
    // tag.
    Packet runt = Packet::ReplyTo(*reply, 20);
    runt.setFlags(kFlagSecurity);
    sc::Random(runt.data() + 8, 12);
    *reply = std::move(runt);
    simulator_->trace("security tamper connection=" + std::to_string(connection.id()) + " kind=shortreply");
    traceForm("reply", connection, *reply, true);
    return;
  }
  // The empty test comes first so that no count is spent while there is nothing to replay; the
  // first sealed reply of a connection thus goes out normally.
  if (!st.lastSealed.empty() && TakeCount(&replayReply_)) {
    // An old packet under a new sequence: only the IV counter can tell.
    Packet old{std::vector<uint8_t>(st.lastSealed)};
    old.setSequence(reply->sequence());
    // Steps as seal would have, so that the reply after the replayed one has the IV it would have
    // had anyway.
    BumpCounter(st.sendIv);
    *reply = std::move(old);
    simulator_->trace("security tamper connection=" + std::to_string(connection.id()) + " kind=replayreply");
    traceForm("reply", connection, *reply, true);
    return;
  }
  seal(st, reply);
  // Copied before the tag may be flipped, so a later replay sends an intact packet whose only
  // mistake is its age.
  st.lastSealed = reply->bytes();
  if (TakeCount(&flipTag_)) {
    // The last byte belongs to the tag: the ciphertext is right, and only the receiver's tag check
    // can notice.
    reply->data()[reply->size() - 1] ^= 0x01;
    simulator_->trace("security tamper connection=" + std::to_string(connection.id()) + " kind=fliptag");
  }
  traceForm("reply", connection, *reply, true);
}

std::string SecurityModule::sessionToken(Connection& connection) {
  State& st = state(connection);
  // Built with an explicit length because security.tokenbyte=0 puts a zero byte in the middle,
  // where a C string would end. Empty means nobody is logged in.
  return st.session ? std::string(reinterpret_cast<const char*>(st.token), kTokenSize) : std::string();
}

std::optional<Packet> SecurityModule::getCertificate(Connection& connection, const Packet& request) {
  State& st = state(connection);
  // A new negotiation: nothing of an earlier one on this connection stays valid.
  st.clearSession();
  if (simulator_->settings().getInt("generation", 5) < 5)
    return Packet::ErrorReply(request, kErrorUnsupported);
  // Status at 8, then three fields, each a 16-bit length and a fixed area: certificate from 14
  // (3072 bytes), ECDH point from 3088 (256), signature from 3346 (256), ending at 3602. The size
  // tests below keep each value within its area.
  Packet reply = Packet::ReplyTo(request, 3602);
  if (selfSignedPending_) {
    // Cleared before the attempt, so a failure is not retried on each request; later ones find
    // cert_ empty and are refused until the identity is loaded again.
    selfSignedPending_ = false;
    if (sc::MakeSelfSigned(keyType_, "Mira Simulator", &cert_, &key_))
      certDer_ = sc::CertificateDer(cert_.get());
    else
      std::cerr << "mirasim: security: cannot make a self-signed certificate\n";
  }
  if (!cert_ || certDer_.size() > 3072) {
    reply.setU32(8, kStatusRefused);
    return reply;
  }
  // A fresh key for each call, replacing the one offered before, so keyAgreement works only with
  // the point sent last.
  st.ecdh = sc::NewP384Key();
  st.ecdhPoint = st.ecdh ? sc::PublicPoint(st.ecdh.get()) : sc::Bytes();
  sc::Bytes signature;
  // Signing the point with the certificate's key ties it to the identity, letting the host detect
  // an exchanged point. An RSA-2048 signature has exactly 256 bytes and fits; one from RSA-4096
  // has 512 and is refused.
  if (st.ecdhPoint.empty() ||
      !sc::SignData(key_.get(), EVP_sha512(), st.ecdhPoint.data(), st.ecdhPoint.size(), &signature) ||
      signature.size() > 256) {
    reply.setU32(8, kStatusRefused);
    return reply;
  }
  reply.setU16(12, static_cast<uint16_t>(certDer_.size()));
  reply.setBytes(14, certDer_.data(), certDer_.size());
  reply.setU16(3086, static_cast<uint16_t>(st.ecdhPoint.size()));
  reply.setBytes(3088, st.ecdhPoint.data(), st.ecdhPoint.size());
  if (TakeCount(&badKeySignature_)) {
    // One bit changes after signing while the length stays, so only verifying the signature
    // reveals it.
    signature[signature.size() / 2] ^= 0x40;
    simulator_->trace("security tamper connection=" + std::to_string(connection.id()) + " kind=badkeysig");
  }
  reply.setU16(3344, static_cast<uint16_t>(signature.size()));
  reply.setBytes(3346, signature.data(), signature.size());
  return reply;
}

std::optional<Packet> SecurityModule::keyAgreement(Connection& connection, const Packet& request) {
  State& st = state(connection);
  // The old key goes first, so a refusal at any later step leaves the connection without one;
  // keyed is set again only at the very end.
  st.clearSession();
  Packet reply = Packet::ReplyTo(request, 28);
  const Settings& s = simulator_->settings();
  const std::string who = "connection=" + std::to_string(connection.id());
  auto refuse = [&](const char* reason) {
    simulator_->trace("security keyagreement " + who + " refused=" + reason);
    reply.setU32(8, kStatusRefused);
    return std::optional<Packet>(reply);
  };
  // Byte 900, the mode, is the last one read, so this single test covers all fixed offsets below.
  // The wrapped key may take 598 bytes from 286, which ends at 884 where the host's IV starts.
  if (request.size() < 901) return refuse("short");
  const bool ecdhe = request.u8(900) == 1;
  if (s.getInt("securitystate", 3) > 5) {
    // CNSA: P-384 key agreement only, and generation-5 firmware before 1.40 cannot do it.
    if (s.getInt("generation", 5) == 5 && FirmwareNumber(s.get("firmware", "1.40")) < ((1 << 8) | 40))
      return refuse("cnsa-firmware");
    if (!ecdhe) return refuse("cnsa-needs-ecdhe");
  }
  const size_t exchangeLength = request.u16(8);
  if (exchangeLength == 0 || exchangeLength > 256) return refuse("length");
  const uint8_t* exchange = request.data() + 10;
  if (ecdhe) {
    sc::Bytes secret;
    if (!st.ecdh || !sc::SharedSecret(st.ecdh.get(), exchange, exchangeLength, &secret))
      return refuse("ecdh");
    const bool ok = sc::ChannelKdf(secret, st.key);
    // Wiped before the result is looked at, so the shared secret is gone on the failing path too.
    sc::Wipe(secret.data(), secret.size());
    if (!ok) return refuse("kdf");
  } else {
    // A self-signed key does not exist before the first GetCertificate, so RSA mode is refused
    // until then. With a key from a file it needs no GetCertificate first.
    if (!key_ || !sc::IsRsa(key_.get())) return refuse("no-rsa-key");
    sc::Bytes transport, session;
    const size_t wrappedLength = request.u16(284);
    // Two steps: RSA yields a 32-byte transport key, which then decrypts the 32-byte session key
    // by AES-CBC. One reason covers a failure in either.
    if (!sc::RsaDecrypt(key_.get(), exchange, exchangeLength, &transport) || transport.size() != 32 ||
        wrappedLength == 0 || wrappedLength > 598 ||
        !sc::AesCbcDecrypt(transport.data(), request.data() + 266, request.data() + 286, wrappedLength,
                           &session) ||
        session.size() != 32) {
      sc::Wipe(transport.data(), transport.size());
      return refuse("rsa");
    }
    std::memcpy(st.key, session.data(), 32);
    sc::Wipe(transport.data(), transport.size());
    sc::Wipe(session.data(), session.size());
  }
  // Each side picks the IV for what it sends: the host's comes in the request, the controller's is
  // random and goes back at offset 12.
  std::memcpy(st.receiveIv, request.data() + 884, 12);
  sc::Random(st.sendIv, 12);
  reply.setU32(8, 0);
  reply.setBytes(12, st.sendIv, 12);
  reply.setU32(24, 0);
  // Both packets without their headers: 893 request bytes and 20 reply bytes. The reply's fields
  // must be final by now, as the host can only hash what it receives, and loginWithCert checks a
  // signature over this hash.
  std::vector<uint8_t> hashed(request.data() + 8, request.data() + 901);
  hashed.insert(hashed.end(), reply.data() + 8, reply.data() + 28);
  st.haveHash = sc::Sha384(hashed.data(), hashed.size(), st.hash);
  if (!st.sealer.setKey(st.key) || !st.opener.setKey(st.key)) return refuse("gcm");
  st.keyed = true;
  simulator_->trace("security keyagreement " + who + " mode=" + (ecdhe ? "ecdhe" : "rsa"));
  return reply;
}

std::optional<Packet> SecurityModule::login(Connection& connection, const Packet& request) {
  State& st = state(connection);
  Packet reply = Packet::ReplyTo(request, 56);
  const std::string who = "connection=" + std::to_string(connection.id());
  // unwrap lets plain requests through on a channel that has no key and needs none, so the login
  // has to refuse them itself.
  if (!st.currentEncrypted) {
    simulator_->trace("security login " + who + " refused=plain");
    reply.setU32(8, kStatusRefused);
    return reply;
  }
  // Logging out ends the session but not the channel: the key stays, and the next requests must
  // carry the zero token again.
  if (request.u32(8) == 1) {
    st.session = false;
    std::memset(st.token, 0, sizeof st.token);
    simulator_->trace("security logout " + who);
    return reply;
  }
  const std::string user = request.text(12, 128);
  const std::string password = request.text(140, 128);
  // With no user configured no login succeeds. A wrong name and a wrong password get the same
  // answer, and a session already open is left as it was.
  if (user_.empty() || user != user_ || password != password_) {
    simulator_->trace("security login " + who + " user=" + user + " refused=credentials");
    reply.setU32(8, kStatusRefused);
    return reply;
  }
  // This request was checked against the old token in unwrap; the new one counts from the next
  // request on.
  issueToken(st);
  reply.setU32(20, privileges_);
  reply.setBytes(24, st.token, kTokenSize);
  simulator_->trace("security login " + who + " user=" + user + " result=ok");
  return reply;
}

std::optional<Packet> SecurityModule::loginWithCert(Connection& connection, const Packet& request) {
  State& st = state(connection);
  Packet reply = Packet::ReplyTo(request, 44);
  const std::string who = "connection=" + std::to_string(connection.id());
  auto refuse = [&](const char* reason) {
    simulator_->trace("security certlogin " + who + " refused=" + reason);
    reply.setU32(8, kStatusRefused);
    return std::optional<Packet>(reply);
  };
  if (!st.currentEncrypted || !st.haveHash) return refuse("no-key-agreement");
  const size_t certLength = request.u32(16);
  const size_t signatureLength = request.u32(20);
  // The signature area starts at 24 and holds 512 bytes, the certificate area starts at 536 and
  // holds 3064, together 3600. Within these limits both reads below stay inside the request.
  if (request.size() < 3600 || certLength == 0 || certLength > 3064 || signatureLength == 0 ||
      signatureLength > 512)
    return refuse("lengths");
  sc::Cert client = sc::CertificateFromDer(request.data() + 536, certLength);
  if (!client) return refuse("certificate");
  // Without a configured client CA each certificate is refused.
  if (clientCa_.empty() || !sc::VerifyChain(client.get(), clientCa_)) return refuse("untrusted");
  // A borrowed pointer: client owns the key, so it is not freed here and must not outlive client.
  EVP_PKEY* pub = X509_get0_pubkey(client.get());
  // The signature shows that the host holds the certificate's private key, and the hash ties it to
  // this key agreement; one made for an earlier agreement does not match.
  if (pub == nullptr ||
      !sc::VerifyDigest(pub, EVP_sha384(), st.hash, sizeof st.hash, request.data() + 24, signatureLength))
    return refuse("signature");
  issueToken(st);
  reply.setBytes(12, st.token, kTokenSize);
  simulator_->trace("security certlogin " + who + " result=ok");
  return reply;
}

MIRASIM_MODULE(SecurityModule);

}  // namespace mirasim
