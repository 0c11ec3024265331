// The channel-security fixture: certificates, the simulator as a generation-5
// controller, credentials, echo exchanges and the reading of the simulator's trace.
#include "securefixture.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "channel/hchansec.h"
#include "crypto/credentials.h"

namespace quilltest {

// Bit 15 is masked off before the comparison, so 0x8140 is judged as 320. A non-zero service is
// plain whatever the command. An error reply's 0xFFFF becomes 0x7FFF, which is not among the
// exceptions, so by this rule alone it counts as encrypted.
bool IsEncryptedKind(uint16_t command, int service) {
  const uint16_t c = command & 0x7FFF;
  return service == 0 && c != 2 && c != 320 && c != 321 && c != 0x0FFF;
}

// Certificates are cached by name. An issued certificate first calls back into this method for its
// issuer, so asking for "default" alone also creates and caches "defaultca".
const PkiFiles& Identities::make(const std::string& name) {
  auto it = made_.find(name);
  if (it != made_.end()) return it->second;
  PkiFiles f;
  if (name == "ca")
    f = pki_.MakeCa(name, KeyType::Rsa2048, "/CN=Quill Test Controller CA");
  else if (name == "clientca")
    f = pki_.MakeCa(name, KeyType::EcP384, "/CN=Quill Test Client CA");
  else if (name == "rsaself")
    f = pki_.MakeSelfSigned(name, KeyType::Rsa2048, "/CN=mira-self-rsa");
  else if (name == "rsaissued")
    f = pki_.MakeIssued(name, KeyType::Rsa2048, "/CN=mira-rsa", ca());
  else if (name == "ecissued")
    f = pki_.MakeIssued(name, KeyType::EcP384, "/CN=mira-ec", ca());
  else if (name == "ecself")
    f = pki_.MakeSelfSigned(name, KeyType::EcP384, "/CN=mira-self-ec");
  else if (name == "defaultca")
    f = pki_.MakeCa(name, KeyType::Rsa2048, kDefaultIssuerSubject);
  else if (name == "default")
    f = pki_.MakeIssued(name, KeyType::Rsa2048, "/CN=mira-default", make("defaultca"));
  else if (name == "client")
    f = pki_.MakeIssued(name, KeyType::Rsa2048, "/CN=quill-host", clientCa());
  else if (name == "clientec")
    f = pki_.MakeIssued(name, KeyType::EcP384, "/CN=quill-host-ec", clientCa());
  else if (name == "stranger")
    f = pki_.MakeSelfSigned(name, KeyType::Rsa2048, "/CN=quill-host");
  // The returned reference stays good while further certificates are added, because std::map does
  // not move its elements on insertion.
  return made_.emplace(name, f).first->second;
}

const PkiFiles& Identities::ca() { return make("ca"); }
const PkiFiles& Identities::clientCa() { return make("clientca"); }
const PkiFiles& Identities::rsaSelfSigned() { return make("rsaself"); }
const PkiFiles& Identities::rsaIssued() { return make("rsaissued"); }
const PkiFiles& Identities::ecIssued() { return make("ecissued"); }
const PkiFiles& Identities::ecSelfSigned() { return make("ecself"); }
const PkiFiles& Identities::factoryDefault() { return make("default"); }
const PkiFiles& Identities::client() { return make("client"); }
const PkiFiles& Identities::clientEc() { return make("clientec"); }
const PkiFiles& Identities::stranger() { return make("stranger"); }

SecureChannelTest::SecureChannelTest() : ids_(root_.path("/tmp/pki")) {
  // Each case meets its controller as a process that has not seen one yet.
  forceEcdhe(false);
}

// The environment belongs to the whole process, so a case that switched FORCE_ECDHE on would
// otherwise pass it to the next one.
SecureChannelTest::~SecureChannelTest() { forceEcdhe(false); }

void SecureChannelTest::forceEcdhe(bool on) {
  if (on)
    ::setenv("FORCE_ECDHE", "", 1);
  else
    ::unsetenv("FORCE_ECDHE");
  // The reset must follow the environment change: it makes the channel code read the variable
  // again, and by then the new value has to be in place.
  HchanSec_ResetProcessStateForTesting();
}

// Teardown runs from the user to the used: the channel closes while the library is still
// initialised, and the library ends before the base class takes the simulator away. Resetting
// channel_ and initialised_ keeps a second call from releasing them twice.
void SecureChannelTest::TearDown() {
  if (channel_ != nullptr) HchanClose(channel_);
  channel_ = nullptr;
  if (initialised_) HchanTerminate();
  initialised_ = false;
  SimulatorFixture::TearDown();
  sim_ = nullptr;
}

// Reading clientCa() here creates the client CA on the first start, even in a case that never
// presents a client certificate.
void SecureChannelTest::startController(const PkiFiles& controller, std::vector<std::string> extra) {
  SimulatorOptions options;
  options.generation = 5;
  options.settings = {"typecode=7",
                      "securitystate=3",
                      "firmware=1.40",
                      "security.cert=" + controller.cert,
                      "security.key=" + controller.key,
                      "security.user=" + std::string(kUser),
                      "security.password=" + std::string(kPassword),
                      "security.clientca=" + ids_.clientCa().cert};
  for (std::string& s : extra) options.settings.push_back(std::move(s));
  // A failed start returns from this method only, with sim_ still null; a caller that must not go
  // on has to check for the fatal failure itself.
  ASSERT_NO_FATAL_FAILURE(startSimulator(std::move(options)));
  sim_ = &sim();
}

// Credentials may be installed before this call. useUser and useCertificate then have initialised
// the library already, and initialised_ keeps it from happening twice.
void SecureChannelTest::openChannel() {
  if (!initialised_) HchanInitialize(nullptr);
  initialised_ = true;
  ASSERT_EQ(0, HchanCreate(&channel_, 0));
}

int SecureChannelTest::useUser(const char* user, const char* password) {
  if (!initialised_) HchanInitialize(nullptr);
  initialised_ = true;
  tarnsrv::Credentials c{};
  c.type = tarnsrv::CREDENTIALS_USER_PLAIN;
  c.slots.userName = user;
  c.slots.password = password;
  return HchanUseCredentials(&c);
}

int SecureChannelTest::useCertificate(const PkiFiles& client) {
  if (!initialised_) HchanInitialize(nullptr);
  initialised_ = true;
  tarnsrv::Credentials c{};
  c.type = tarnsrv::CREDENTIALS_CERTIFICATE;
  // These pointers borrow from client, which has to stay alive until HchanUseCredentials returns.
  c.slots.certificateFile = client.cert.c_str();
  c.slots.keyFile = client.key.c_str();
  return HchanUseCredentials(&c);
}

// size must be at least 8, because a whole header is copied into the request. A failed exchange
// returns its status before the reply is checked, so cases can also use this to expect an error.
int SecureChannelTest::echo(uint16_t size, uint16_t sequence, std::vector<uint8_t>* reply) {
  std::vector<uint8_t> request(size, 0);
  HCHANHDR h{size, sequence, kEchoCommand, 0, 0};
  std::memcpy(request.data(), &h, sizeof h);
  // The pattern depends on position and sequence: with sequence 1, byte 8 is 105 and byte 9 is
  // 118. A shifted body, or one left from a neighbouring sequence, therefore does not match.
  for (size_t i = sizeof h; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 13 + sequence);
  std::vector<uint8_t> local;
  std::vector<uint8_t>& out = reply != nullptr ? *reply : local;
  // The buffer gets the full packet size before the exchange and is not trimmed afterwards, so a
  // caller's reply is HCHAN_MAX_PACKET bytes long with zeros beyond the data.
  out.assign(HCHAN_MAX_PACKET, 0);
  const int r = HchanPacketExchange(channel_, request.data(), out.data(), HCHAN_MAX_PACKET);
  if (r != 0) return r;
  // The body comes back as sent; the header keeps its security flag.
  EXPECT_EQ(size, out[0] | (out[1] << 8));
  EXPECT_TRUE(std::equal(request.begin() + 8, request.end(), out.begin() + 8)) << "echo body differs";
  return r;
}

std::string SecureChannelTest::sessionToken(int* status) {
  uint8_t key[64] = {};
  // length goes in as the buffer's capacity and comes back as the token's length. Building the
  // string from that length keeps zero bytes inside the token.
  uint32_t length = sizeof key;
  const int r = HchanGetSessionKey(channel_, key, &length);
  if (status != nullptr) *status = r;
  return r == 0 ? std::string(reinterpret_cast<char*>(key), length) : std::string();
}

namespace {
std::string Field(const std::string& line, const std::string& name) {
  // The leading space stops a name from matching the tail of a longer one. In "security reply
  // command=0F00 form=encrypted" the match is at 14, so the value begins at 14 + 7 + 2 = 23 and
  // ends at the next space.
  const size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return std::string();
  const size_t begin = at + name.size() + 2;
  const size_t end = line.find(' ', begin);
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
}  // namespace

std::vector<SecurityLine> SecureChannelTest::securityLines() const {
  std::vector<SecurityLine> out;
  for (const std::string& line : sim_->trace()) {
    // 17 and 15 are the prefix lengths including the trailing space; other security events, such
    // as "security refused", are passed over.
    const bool request = line.compare(0, 17, "security request ") == 0;
    const bool reply = line.compare(0, 15, "security reply ") == 0;
    if (!request && !reply) continue;
    SecurityLine l;
    l.direction = request ? "request" : "reply";
    // Command and sequence are hexadecimal in the trace, service is decimal. A missing field reads
    // as an empty string and becomes 0.
    l.command = static_cast<uint16_t>(std::strtoul(Field(line, "command").c_str(), nullptr, 16));
    l.sequence = static_cast<uint16_t>(std::strtoul(Field(line, "sequence").c_str(), nullptr, 16));
    l.service = std::atoi(Field(line, "service").c_str());
    l.encrypted = Field(line, "form") == "encrypted";
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> SecureChannelTest::securityEvents(const std::string& what) const {
  return sim_->traceLines("security " + what);
}

void SecureChannelTest::expectEveryPacketProtected() const {
  int encrypted = 0, plain = 0;
  std::map<uint16_t, bool> requestSealed;  // by sequence: how the request travelled
  for (const SecurityLine& l : securityLines()) {
    SCOPED_TRACE(l.direction + " command " + std::to_string(l.command) + " sequence " +
                 std::to_string(l.sequence));
    // The lookup goes by sequence and relies on trace order. A plain query of command 2 answered
    // with 0xFFFF must get a plain reply, although IsEncryptedKind would call that reply
    // encrypted.
    auto request = requestSealed.find(l.sequence);
    if (l.direction == "reply" && request != requestSealed.end()) {
      // A reply travels as its request did (an error reply to a plain query is plain).
      EXPECT_EQ(request->second, l.encrypted);
    } else {
      EXPECT_EQ(IsEncryptedKind(l.command, l.service), l.encrypted);
    }
    // A sequence used again overwrites the earlier entry, so a reply is held against the latest
    // request with its number.
    if (l.direction == "request") requestSealed[l.sequence] = l.encrypted;
    (l.encrypted ? encrypted : plain)++;
  }
  // Without these two counts an empty trace, or one with a single kind of packet, would pass.
  EXPECT_GT(encrypted, 0);
  EXPECT_GT(plain, 0);
}

// An empty trace passes here, so the case itself has to make sure there was traffic.
void SecureChannelTest::expectEveryPacketPlain() const {
  for (const SecurityLine& l : securityLines()) {
    SCOPED_TRACE(l.direction + " command " + std::to_string(l.command) + " sequence " +
                 std::to_string(l.sequence));
    EXPECT_FALSE(l.encrypted);
  }
}

std::vector<std::string> SecureChannelTest::commandOrder() const {
  std::vector<std::string> out;
  for (const SecurityLine& l : securityLines()) {
    if (l.direction != "request") continue;
    char text[32];
    // The command is decimal and the sequence hexadecimal: an encrypted echo with sequence 0x2000
    // gives "3840/2000 enc", a plain 321 with 0xFF04 gives "321/FF04".
    std::snprintf(text, sizeof text, "%u/%04X%s", l.command, l.sequence, l.encrypted ? " enc" : "");
    out.push_back(text);
  }
  return out;
}

}  // namespace quilltest
