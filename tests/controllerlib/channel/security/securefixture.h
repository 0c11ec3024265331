// A host root, test certificates made there with the openssl command line, and the
// simulator playing a generation-5 controller, for the channel-security tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "simulatorfixture.h"
#include "testpki.h"

namespace quilltest {

constexpr uint16_t kEchoCommand = 0x0F00;
constexpr char kUser[] = "quill-admin";
constexpr char kPassword[] = "c0rrect \"horse\" \\ battery";
constexpr char kDefaultIssuerSubject[] =
    "/C=US/O=Tarn Systems/OU=Mira Management Controller/CN=Mira Factory Default Certs - Do Not Trust";

// The certificates a case may need, made on first use (key generation is slow).
class Identities {
 public:
  explicit Identities(const std::string& dir) : pki_(dir) {}
  const PkiFiles& ca();              // issues controller certificates
  const PkiFiles& clientCa();        // issues client certificates
  const PkiFiles& rsaSelfSigned();   // controller, RSA-2048
  const PkiFiles& rsaIssued();       // controller, RSA-2048, issued by ca()
  const PkiFiles& ecIssued();        // controller, P-384, issued by ca()
  const PkiFiles& ecSelfSigned();    // controller, P-384
  const PkiFiles& factoryDefault();  // controller, issued by the factory-default issuer
  const PkiFiles& client();          // client, RSA-2048, issued by clientCa()
  const PkiFiles& clientEc();        // client, P-384, issued by clientCa()
  const PkiFiles& stranger();        // client, self-signed: not from clientCa()

 private:
  const PkiFiles& make(const std::string& name);
  TestPki pki_;
  std::map<std::string, PkiFiles> made_;
};

// One row of the simulator's security trace.
struct SecurityLine {
  std::string direction;  // "request" or "reply"
  uint16_t command = 0;
  uint16_t sequence = 0;
  int service = 0;
  bool encrypted = false;
};

class SecureChannelTest : public SimulatorFixture {
 protected:
  SecureChannelTest();
  ~SecureChannelTest() override;
  bool startInSetUp() const override { return false; }
  void TearDown() override;

  // The key agreement this case runs: FORCE_ECDHE set (to an empty value, which counts
  // as set) or unset, with channel security's process state forgotten so that it is
  // read again. RSA key transport is the default of every case.
  void forceEcdhe(bool on);

  // The simulator as a generation-5 controller with the given certificate and the one
  // account kUser/kPassword; client certificates from clientCa(); extra settings after.
  void startController(const PkiFiles& controller, std::vector<std::string> extra = {});
  // HCHAN initialised, credentials (when any) installed, channel_ created (type 0).
  void openChannel();
  int useUser(const char* user, const char* password);
  int useCertificate(const PkiFiles& client);
  // An echo exchange on channel_: the reply must equal the request.
  int echo(uint16_t size, uint16_t sequence, std::vector<uint8_t>* reply = nullptr);
  std::string sessionToken(int* status = nullptr);

  std::vector<SecurityLine> securityLines() const;
  // The trace lines "security <what> ..." (key agreement, login, tamper, refused, ...).
  std::vector<std::string> securityEvents(const std::string& what) const;
  // Every packet of the encrypted kind travelled encrypted, every other one plain, and
  // at least one of each was seen.
  void expectEveryPacketProtected() const;
  void expectEveryPacketPlain() const;
  // The commands (with direction) in the order the simulator saw them.
  std::vector<std::string> commandOrder() const;

  Identities ids_;
  // The old name of sim(), while cases still use it.
  MiraSim* sim_ = nullptr;
  HCHANNEL channel_ = nullptr;
  bool initialised_ = false;
};

bool IsEncryptedKind(uint16_t command, int service);

}  // namespace quilltest
