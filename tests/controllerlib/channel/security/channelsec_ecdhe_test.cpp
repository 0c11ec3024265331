// Channel security with FORCE_ECDHE set (to an empty value, which counts as set):
// ephemeral P-384 key agreement with the channel key derivation, under RSA and P-384
// controller certificates, with password and certificate logins.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "channel/hchansec.h"
#include "securefixture.h"

namespace quilltest {
namespace {

class EcdheChannelTest : public SecureChannelTest {
 protected:
  EcdheChannelTest() { forceEcdhe(true); }
};

TEST_F(EcdheChannelTest, EcdheUnderRsaAndP384CertificatesWithPasswordLogin) {
  struct Case {
    const char* name;
    const PkiFiles* controller;
  } cases[] = {
      {"RSA-2048 controller certificate", &ids_.rsaIssued()},
      {"P-384 controller certificate", &ids_.ecSelfSigned()},
  };
  startController(ids_.rsaIssued());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_->set("security.cert", c.controller->cert));
    ASSERT_TRUE(sim_->set("security.key", c.controller->key));
    openChannel();
    for (uint16_t size : {8, 1000, 4048}) EXPECT_EQ(0, echo(size, size));
    EXPECT_EQ(32u, sessionToken().size());
    ASSERT_EQ(0, HchanClose(channel_));
    channel_ = nullptr;
  }
  const std::vector<std::string> agreements = securityEvents("keyagreement");
  ASSERT_EQ(2u, agreements.size());
  for (const std::string& a : agreements) EXPECT_NE(std::string::npos, a.find("mode=ecdhe"));
  EXPECT_EQ(2u, securityEvents("logout").size());
  expectEveryPacketProtected();
}

TEST_F(EcdheChannelTest, EcdheWithCertificateLogin) {
  startController(ids_.ecIssued());
  ASSERT_EQ(0, useCertificate(ids_.clientEc()));
  openChannel();
  EXPECT_EQ(0, echo(512, 0x0B00));
  EXPECT_EQ(32u, sessionToken().size());
  ASSERT_EQ(1u, securityEvents("certlogin").size());
  EXPECT_NE(std::string::npos, securityEvents("certlogin")[0].find("result=ok"));
  expectEveryPacketProtected();
}

TEST_F(EcdheChannelTest, AControllerKeyWithABrokenSignatureIsRefused) {
  startController(ids_.ecSelfSigned(), {"security.badkeysig=1"});
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  // The first preparation stops before the key agreement; the next one succeeds.
  EXPECT_EQ(EACCES, echo(16, 0x0C00));
  EXPECT_EQ(0, echo(16, 0x0C01));
  EXPECT_EQ(1u, securityEvents("keyagreement").size());
}

TEST_F(EcdheChannelTest, TamperedRepliesUnderEcdhe) {
  startController(ids_.ecSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  ASSERT_EQ(0, echo(300, 0x0D00));
  ASSERT_TRUE(sim_->set("security.fliptag", "1"));
  EXPECT_EQ(EACCES, echo(300, 0x0D01));
  EXPECT_EQ(0, echo(300, 0x0D02));
}

}  // namespace
}  // namespace quilltest
