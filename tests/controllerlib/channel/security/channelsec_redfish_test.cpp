// The Redfish client over a secured channel: the channel's session (password or
// certificate login) is the Redfish session, and every packet of the encrypted kind,
// BLOB-store requests included, travels sealed. Built twice: with RSA key transport and
// with FORCE_ECDHE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crypto/credentials.h"
#include "redfish/client.h"
#include "redfish/response.h"
#include "securefixture.h"

namespace quilltest {
namespace {

#ifdef QUILL_TEST_FORCE_ECDHE
const int kMode = setenv("FORCE_ECDHE", "1", 1);
const char kAgreement[] = "mode=ecdhe";
#define SECURED_REDFISH SecuredRedfishEcdhe
#else
const int kMode = unsetenv("FORCE_ECDHE");
const char kAgreement[] = "mode=rsa";
#define SECURED_REDFISH SecuredRedfishRsa
#endif

class SECURED_REDFISH : public SecureChannelTest {
 protected:
  void start() {
    ASSERT_EQ(0, kMode);
    startController(ids_.rsaIssued());
    root_.writeFile("/etc/mira-ca.pem", TestPki::ReadFile(ids_.ca().cert));
  }
  void expectHandshakes(const char* login) {
    const std::vector<std::string> agreements = securityEvents("keyagreement");
    ASSERT_FALSE(agreements.empty());
    for (const std::string& a : agreements) EXPECT_NE(std::string::npos, a.find(kAgreement)) << a;
    bool ok = false;
    for (const std::string& l : securityEvents(login)) ok = ok || l.find("result=ok") != std::string::npos;
    EXPECT_TRUE(ok) << login;
    expectEveryPacketProtected();
  }
};

TEST_F(SECURED_REDFISH, PasswordLogin) {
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

TEST_F(SECURED_REDFISH, CertificateLogin) {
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

TEST_F(SECURED_REDFISH, WrongPasswordIsRefused) {
  start();
  redfish::Client client("local:");
  EXPECT_NE(0, client.Login(kUser, "wrong"));
  EXPECT_TRUE(client.token.empty());
}

}  // namespace
}  // namespace quilltest
