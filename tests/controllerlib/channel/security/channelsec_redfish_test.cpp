// The Redfish client over a secured channel, with RSA key transport and with
// FORCE_ECDHE: the channel's session (password or certificate login) is the Redfish
// session, every packet of the encrypted kind, BLOB-store requests included, travels
// sealed, a new login record always reaches channel security, and one bad packet
// breaks only the call that met it, also for the Blackbox client on the same module.
#include <gtest/gtest.h>

#include <string>

#include "blackbox/blackbox.h"
#include "channel/hchan.h"
#include "crypto/credentials.h"
#include "redfish/client.h"
#include "redfish/response.h"
#include "securefixture.h"

namespace quilltest {
namespace {

struct Mode {
  const char* name;
  bool ecdhe;
  const char* agreement;  // as the simulator traces it
};

const Mode kModes[] = {{"Rsa", false, "mode=rsa"}, {"Ecdhe", true, "mode=ecdhe"}};

class SecuredRedfish : public SecureChannelTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void start() {
    forceEcdhe(GetParam().ecdhe);
    startController(ids_.rsaIssued());
    root_.writeFile("/etc/mira-ca.pem", TestPki::ReadFile(ids_.ca().cert));
  }
  void expectHandshakes(const char* login) {
    const std::vector<std::string> agreements = securityEvents("keyagreement");
    ASSERT_FALSE(agreements.empty());
    for (const std::string& a : agreements) EXPECT_NE(std::string::npos, a.find(GetParam().agreement)) << a;
    bool ok = false;
    for (const std::string& l : securityEvents(login)) ok = ok || l.find("result=ok") != std::string::npos;
    EXPECT_TRUE(ok) << login;
    expectEveryPacketProtected();
  }
  // The Blackbox client's channel is made while another component holds the module;
  // it then keeps a module reference of its own, which is all that is left after.
  void holdModuleByBlackbox() {
    HchanInitialize(nullptr);
    ASSERT_EQ(1, InitBlackboxLibrary());
    blackbox_ = true;
    const int classNumber = AllocateBlackboxClass("Quill");
    ASSERT_GT(classNumber, 0);
    ASSERT_EQ(0, RegisterBlackboxFeeder("Quill", classNumber, 0x2000000, 976, &feeder_));
    HchanTerminate();
  }
  void TearDown() override {
    if (blackbox_) TerminateBlackboxLibrary();
    SecureChannelTest::TearDown();
  }

  bool blackbox_ = false;
  BlackboxFeederHandle feeder_ = 0;
};

TEST_P(SecuredRedfish, PasswordLogin) {
  start();
  {
    redfish::Client client("local:");
    ASSERT_EQ(0, client.Login(kUser, kPassword));
    EXPECT_EQ(32u, client.token.length);
    redfish::Response response;
    EXPECT_EQ(0, client.Execute("GET", "/redfish/v1/SessionService", nullptr, nullptr, 0, response));
  }
  expectHandshakes("login");
}

TEST_P(SecuredRedfish, CertificateLogin) {
  start();
  {
    redfish::Client client("local:");
    tarnsrv::Credentials c{};
    c.type = tarnsrv::CREDENTIALS_CERTIFICATE;
    c.slots.certificateFile = ids_.client().cert.c_str();
    c.slots.keyFile = ids_.client().key.c_str();
    ASSERT_EQ(0, client.Login(&c));
    EXPECT_EQ(32u, client.token.length);
    redfish::Response response;
    EXPECT_EQ(0, client.Execute("GET", "/redfish/v1/SessionService", nullptr, nullptr, 0, response));
  }
  expectHandshakes("certlogin");
}

TEST_P(SecuredRedfish, WrongPasswordIsRefused) {
  start();
  redfish::Client client("local:");
  EXPECT_NE(0, client.Login(kUser, "wrong"));
  EXPECT_TRUE(client.token.empty());
}

// The Blackbox client keeps the module (and with it the process credentials) alive
// between the Redfish logins: the second login must still run with its own record.
TEST_P(SecuredRedfish, ALoginAfterAFailedOneUsesTheNewCredentials) {
  start();
  holdModuleByBlackbox();
  redfish::Client client("local:");
  EXPECT_NE(0, client.Login(kUser, "wrong"));
  client.Disconnect();
  ASSERT_EQ(0, client.SetServerName("local:"));
  ASSERT_EQ(0, client.Login(kUser, kPassword));
  EXPECT_EQ(32u, client.token.length);
  const std::vector<std::string> logins = securityEvents("login");
  ASSERT_FALSE(logins.empty());
  EXPECT_NE(std::string::npos, logins.front().find("refused=credentials"));
  EXPECT_NE(std::string::npos, logins.back().find("result=ok"));
  // The Blackbox channel still carries its records.
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(0, LogBlackboxData(feeder_, data, 4));
}

// Redfish and Blackbox requests over one module: after each fault the next request of
// either client goes through without anyone resetting the channel by hand.
TEST_P(SecuredRedfish, EveryHolderGoesOnAfterOneBadPacket) {
  start();
  holdModuleByBlackbox();
  redfish::Client client("local:");
  ASSERT_EQ(0, client.Login(kUser, kPassword));
  const uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    const char* setting;
    const char* value;
  } cases[] = {
      {"flipped tag", "security.fliptag", "1"},
      {"sealed reply cut on the way", "fault.short", "100"},
      {"connection dropped", "fault.close", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    redfish::Response response;
    ASSERT_TRUE(sim_->set(c.setting, c.value));
    client.Execute("GET", "/redfish/v1", nullptr, nullptr, 0, response);  // may fail: it met the fault
    EXPECT_EQ(0, client.Execute("GET", "/redfish/v1", nullptr, nullptr, 0, response));
    EXPECT_EQ(200, response.statusCode);
    ASSERT_TRUE(sim_->set(c.setting, c.value));
    LogBlackboxData(feeder_, data, 4);
    EXPECT_EQ(0, LogBlackboxData(feeder_, data, 4));
  }
}

INSTANTIATE_TEST_SUITE_P(KeyAgreement, SecuredRedfish, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quilltest
