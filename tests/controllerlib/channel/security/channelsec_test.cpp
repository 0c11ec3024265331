// Channel security against the simulator as a generation-5 controller, with RSA key
// transport (FORCE_ECDHE unset): the handshake, password and certificate logins,
// AES-256-GCM on every packet of the encrypted kind, tampered replies, the CNSA gate,
// credentials, certificate validation and renegotiation after a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/hchansec.h"
#include "crypto/credentials.h"
#include "crypto/cryptomodule.h"
#include "crypto/publickeycontext.h"
#include "securefixture.h"
#include "support/status.h"

namespace quilltest {
namespace {

bool Printable(const std::string& token) {
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

TEST_F(SecureChannelTest, RsaKeyAgreementAndPasswordLoginProtectEveryPacket) {
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  EXPECT_TRUE(HchanSec_CredentialsReady());

  for (uint16_t size : {8, 9, 100, 4047, 4048}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(0, echo(size, static_cast<uint16_t>(0x0100 + size)));
  }
  // 4,048 plain bytes fill a 4,096-byte packet; one more cannot be sealed.
  EXPECT_EQ(EINVAL, echo(4049, 0x0200));
  EXPECT_EQ(0, HchanPing(channel_));
  int status = -1;
  const std::string token = sessionToken(&status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(32u, token.size());
  EXPECT_TRUE(Printable(token));

  ASSERT_EQ(0, HchanClose(channel_));
  channel_ = nullptr;
  const std::vector<std::string> order = commandOrder();
  const std::vector<std::string> expected = {
      "2/FF01",        "2/FF01",        "320/FF03",      "321/FF04",      "120/FF05 enc", "3840/0108 enc",
      "3840/0109 enc", "3840/0164 enc", "3840/10CF enc", "3840/10D0 enc", "4095/FFEE",    "120/FF06 enc"};
  EXPECT_EQ(expected, order);
  EXPECT_EQ(1u, securityEvents("keyagreement").size());
  EXPECT_NE(std::string::npos, securityEvents("keyagreement")[0].find("mode=rsa"));
  ASSERT_EQ(1u, securityEvents("login").size());
  EXPECT_NE(std::string::npos, securityEvents("login")[0].find("result=ok"));
  EXPECT_EQ(1u, securityEvents("logout").size());
  expectEveryPacketProtected();
  // On the wire the largest request is exactly one full packet.
  bool full = false;
  for (const std::string& line : sim_->traceLines("request "))
    full = full || line.find("length=4096 sequence=10d0 command=0f00 service=0 flags=1") != std::string::npos;
  EXPECT_TRUE(full);
}

TEST_F(SecureChannelTest, CertificateLoginWithRsaAndP384ClientKeys) {
  startController(ids_.rsaIssued());
  struct Case {
    const char* name;
    const PkiFiles* client;
    int expected;
  } cases[] = {
      {"RSA client issued by the client CA", &ids_.client(), 0},
      {"P-384 client issued by the client CA", &ids_.clientEc(), 0},
      {"self-signed client", &ids_.stranger(), EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, useCertificate(*c.client));
    openChannel();
    EXPECT_EQ(c.expected, echo(64, 0x0301));
    int status = -1;
    const std::string token = sessionToken(&status);
    if (c.expected == 0) {
      EXPECT_EQ(32u, token.size());
      uint32_t privileges = 0;
      EXPECT_EQ(0, HchanGetUserPrivileges(&privileges));
      EXPECT_EQ(0x7FFFFFFFu, privileges);
    } else {
      EXPECT_NE(0, status);
    }
    ASSERT_EQ(0, HchanClose(channel_));
    channel_ = nullptr;
  }
  int ok = 0, untrusted = 0;
  for (const std::string& l : securityEvents("certlogin")) {
    ok += l.find("result=ok") != std::string::npos;
    untrusted += l.find("refused=untrusted") != std::string::npos;
  }
  EXPECT_EQ(2, ok);
  EXPECT_GE(untrusted, 1);  // every preparation of the refused channel tries again
  expectEveryPacketProtected();
}

TEST_F(SecureChannelTest, WrongPasswordFailsEveryPreparation) {
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, "not the password"));
  openChannel();
  EXPECT_EQ(EACCES, echo(16, 0x0400));
  EXPECT_EQ(EACCES, echo(16, 0x0401));  // a new preparation, refused again
  EXPECT_EQ(2u, securityEvents("login").size());
  for (const std::string& l : securityEvents("login"))
    EXPECT_NE(std::string::npos, l.find("refused=credentials"));
  EXPECT_EQ(EACCES, HchanVerifyCredentials());
  // The password never travels in a form the simulator could trace.
  for (const std::string& l : sim_->trace()) EXPECT_EQ(std::string::npos, l.find("not the password"));
}

// One bad packet breaks only the call that met it: the counters of the two sides can no
// longer be trusted, so the next call negotiates and logs in again by itself, without a
// reset by the caller.
TEST_F(SecureChannelTest, AFaultyReplyFailsThatCallAndTheNextNegotiatesAgain) {
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  ASSERT_EQ(0, HchanSetRecvTimeout(channel_, 1000));
  ASSERT_EQ(0, echo(256, 0x0500));
  struct Case {
    const char* name;
    const char* setting;
    int expected;
  } cases[] = {
      {"flipped tag", "security.fliptag", EACCES},
      {"plain reply claiming a plain command", "security.plainreply", EACCES},
      {"encrypted-kind reply shorter than header and tag", "security.shortreply", EPROTO},
      {"earlier reply replayed under the new sequence", "security.replayreply", EACCES},
      {"sealed reply cut on the way", "fault.short", EPROTO},
      {"sealed request left unanswered", "fault.noreply", EAGAIN},
      {"connection dropped instead of a reply", "fault.close", EPIPE},
  };
  uint16_t sequence = 0x0510;
  size_t agreements = securityEvents("keyagreement").size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_->set(c.setting, std::string(c.setting) == "fault.short" ? "100" : "1"));
    EXPECT_EQ(c.expected, echo(256, sequence++));
    EXPECT_EQ(0, echo(256, sequence++));
    EXPECT_EQ(0, echo(256, sequence++));
    EXPECT_EQ(++agreements, securityEvents("keyagreement").size());
  }
  EXPECT_EQ(4u, securityEvents("tamper").size());
  EXPECT_TRUE(securityEvents("refused").empty());
}

TEST_F(SecureChannelTest, DroppedConnectionIsResetAndNegotiatedAgain) {
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  ASSERT_EQ(0, echo(32, 0x0600));
  ASSERT_TRUE(sim_->set("fault.close", "1"));
  EXPECT_NE(0, echo(32, 0x0601));
  EXPECT_EQ(0, HchanResetAndVerify(channel_, 10));
  EXPECT_EQ(0, echo(32, 0x0602));
  // The reset negotiated and logged in again from the start.
  EXPECT_EQ(2u, securityEvents("keyagreement").size());
  EXPECT_EQ(2u, securityEvents("login").size());
  EXPECT_TRUE(securityEvents("refused").empty());
  expectEveryPacketProtected();
}

std::vector<std::string> g_reported;
void CaptureReport(const char* message) { g_reported.emplace_back(message); }
void ReportToStandardError(const char* message) { std::fprintf(stderr, "quill: %s\n", message); }

// The generation is the hardware's: once the controller answered as secured, a status
// reply claiming generation 4 (it travels plain and unauthenticated) is refused, never
// followed into a plain channel without login.
TEST_F(SecureChannelTest, AStatusReplyClaimingNoSecurityAfterASecuredOneIsRefused) {
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  ASSERT_EQ(0, echo(64, 0x1200));
  g_reported.clear();
  tarnsrv::crypto::SetStartupReporter(CaptureReport);
  ASSERT_TRUE(sim_->set("status.downgrade", "1"));
  EXPECT_EQ(EACCES, HchanReset(channel_, 1));
  tarnsrv::crypto::SetStartupReporter(ReportToStandardError);
  ASSERT_EQ(1u, sim_->traceLines("status downgrade").size());
  ASSERT_EQ(1u, g_reported.size());
  EXPECT_NE(std::string::npos, g_reported[0].find("claims no channel security"));
  EXPECT_EQ(2, HchanGetSecurityMode());
  // The next answer is the controller's own again: negotiated, logged in, sealed.
  EXPECT_EQ(0, echo(64, 0x1201));
  EXPECT_EQ(2u, securityEvents("login").size());
  expectEveryPacketProtected();
}

TEST_F(SecureChannelTest, CnsaStateNeedsFirmware140AndUsesEcdhe) {
  struct Case {
    const char* name;
    const char* firmware;
    int expected;
  } cases[] = {
      {"firmware 1.39", "1.39", EACCES},
      {"firmware 1.40", "1.40", 0},
  };
  startController(ids_.ecSelfSigned(), {"securitystate=6"});
  ASSERT_EQ(0, useUser(kUser, kPassword));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_->set("firmware", c.firmware));
    openChannel();
    EXPECT_EQ(c.expected, echo(48, 0x0700));
    ASSERT_EQ(0, HchanClose(channel_));
    channel_ = nullptr;
  }
  // The refusal came before any certificate was asked for; then ECDHE was chosen
  // although FORCE_ECDHE is not set.
  int certificates = 0;
  for (const std::string& c : commandOrder()) certificates += c == "320/FF03";
  EXPECT_EQ(1, certificates);
  ASSERT_EQ(1u, securityEvents("keyagreement").size());
  EXPECT_NE(std::string::npos, securityEvents("keyagreement")[0].find("mode=ecdhe"));
}

TEST_F(SecureChannelTest, WithoutLoginCredentialsTheChannelIsEncryptedButHasNoSession) {
  startController(ids_.rsaSelfSigned());
  struct Case {
    const char* name;
    bool install;
    uint32_t type;
  } cases[] = {
      {"nothing installed", false, 0},
      {"no-login credentials", true, tarnsrv::CREDENTIALS_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openChannel();
    if (c.install) {
      tarnsrv::Credentials none{};
      none.type = c.type;
      ASSERT_EQ(0, HchanUseCredentials(&none));
    }
    EXPECT_EQ(c.install, HchanSec_CredentialsReady());
    EXPECT_EQ(0, echo(128, 0x0800));
    int status = 0;
    sessionToken(&status);
    EXPECT_EQ(EOPNOTSUPP, status);
    ASSERT_EQ(0, HchanClose(channel_));
    channel_ = nullptr;
  }
  EXPECT_TRUE(securityEvents("login").empty());
  EXPECT_TRUE(securityEvents("logout").empty());
  expectEveryPacketProtected();
}

TEST_F(SecureChannelTest, NullCredentialsAreRefusedAndTheOldOnesStay) {
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  EXPECT_EQ(EINVAL, HchanUseCredentials(nullptr));
  EXPECT_TRUE(HchanSec_CredentialsReady());
  openChannel();
  EXPECT_EQ(0, echo(16, 0x0900));
  ASSERT_EQ(1u, securityEvents("login").size());
  EXPECT_NE(std::string::npos, securityEvents("login")[0].find(std::string("user=") + kUser));
  // Bad records map their library status to errno values.
  tarnsrv::Credentials noPassword{};
  noPassword.type = tarnsrv::CREDENTIALS_USER_PLAIN;
  noPassword.slots.userName = kUser;
  EXPECT_EQ(EINVAL, HchanUseCredentials(&noPassword));
  // The old credentials were released first, so nothing is installed now.
  EXPECT_FALSE(HchanSec_CredentialsReady());
}

TEST_F(SecureChannelTest, CertificateValidationIsReportedAndTheNegotiationGoesOn) {
  struct Case {
    const char* name;
    const PkiFiles* controller;
    bool caInstalled;
    int expected;
  } cases[] = {
      {"self-signed", &ids_.rsaSelfSigned(), true, tarnsrv::STATUS_SELF_SIGNED_CERTIFICATE},
      {"factory default", &ids_.factoryDefault(), true, tarnsrv::STATUS_DEFAULT_CERTIFICATE},
      {"issued, CA in /etc/mira-ca.pem", &ids_.rsaIssued(), true, 0},
      {"issued, no CA installed", &ids_.rsaIssued(), false, tarnsrv::STATUS_CA_CHAIN_INVALID},
  };
  EXPECT_EQ(1, HchanSec_LastCertificateValidation());
  startController(ids_.rsaSelfSigned());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.caInstalled)
      root_.writeFile("/etc/mira-ca.pem", TestPki::ReadFile(ids_.ca().cert));
    else
      std::remove(root_.path("/etc/mira-ca.pem").c_str());
    ASSERT_TRUE(sim_->set("security.cert", c.controller->cert));
    ASSERT_TRUE(sim_->set("security.key", c.controller->key));
    openChannel();
    EXPECT_EQ(0, echo(40, 0x0A00));
    EXPECT_EQ(c.expected, HchanSec_LastCertificateValidation());
    ASSERT_EQ(0, HchanClose(channel_));
    channel_ = nullptr;
  }
}

TEST_F(SecureChannelTest, KeyTransportNeedsAnRsaCertificate) {
  startController(ids_.ecIssued());
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  EXPECT_EQ(EACCES, echo(16, 0x0F00));
  EXPECT_TRUE(securityEvents("keyagreement").empty());
}

TEST_F(SecureChannelTest, AFailedStatusQueryAtCreationIsAskedAgainByThePreparation) {
  startController(ids_.rsaSelfSigned());
  HchanInitialize(nullptr);
  initialised_ = true;
  // The creation's status query fails: the channel is still made, secured.
  ASSERT_TRUE(sim_->set("fault.error", "0xFFFF0001"));
  ASSERT_EQ(0, HchanCreate(&channel_, 0));
  // Its preparation asks again; failing again, the preparation fails (32).
  ASSERT_TRUE(sim_->set("fault.error", "0xFFFF0001"));
  EXPECT_EQ(EPIPE, echo(16, 0x1000));
  // Once the controller answers, the channel negotiates and carries the request sealed.
  EXPECT_EQ(0, echo(16, 0x1001));
  EXPECT_EQ(1u, securityEvents("keyagreement").size());
  expectEveryPacketProtected();
}

TEST_F(SecureChannelTest, CredentialsThatCannotLogInFailThePreparation) {
  startController(ids_.rsaSelfSigned());
  HchanInitialize(nullptr);
  initialised_ = true;
  // A caller's key context with a certificate but no private key, and a session token
  // (a form the channel cannot log in with).
  const std::string der = TestPki::ReadFile(ids_.client().certDer);
  tarnsrv::crypto::PublicKeyContext publicOnly;
  ASSERT_EQ(0, publicOnly.ImportCertificate(der.data(), der.size(), tarnsrv::crypto::kFormatDer));
  struct Case {
    const char* name;
    tarnsrv::Credentials record;
  } cases[2] = {};
  cases[0].name = "certificate without private key";
  cases[0].record.type = tarnsrv::CREDENTIALS_PUBLIC_KEY;
  cases[0].record.slots.context = &publicOnly;
  cases[1].name = "session token";
  cases[1].record.type = tarnsrv::CREDENTIALS_SESSION_TOKEN;
  cases[1].record.tokenLength = 5;
  std::memcpy(cases[1].record.token, "abcde", 5);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, HchanUseCredentials(&c.record));
    ASSERT_EQ(0, HchanCreate(&channel_, 0));
    EXPECT_EQ(EACCES, echo(16, 0x1100));
    ASSERT_EQ(0, HchanClose(channel_));
    channel_ = nullptr;
  }
  EXPECT_TRUE(securityEvents("login").empty());
  EXPECT_TRUE(securityEvents("certlogin").empty());
  tarnsrv::Credentials none{};
  ASSERT_EQ(0, HchanUseCredentials(&none));  // lets go of the caller's context first
}

TEST_F(SecureChannelTest, SecurityRequiredAboveStateThree) {
  startController(ids_.rsaSelfSigned(), {"securitystate=4"});
  HchanInitialize(nullptr);
  initialised_ = true;
  EXPECT_EQ(0, HchanGetSecurityMode());  // nothing asked yet
  EXPECT_EQ(1, HchanSecurityRequired());
  EXPECT_EQ(3, HchanGetSecurityMode());
}

TEST_F(SecureChannelTest, CredentialCheckAndPrivileges) {
  startController(ids_.rsaSelfSigned(), {"security.privileges=0x15"});
  ASSERT_EQ(0, useUser(kUser, kPassword));
  EXPECT_EQ(0, HchanVerifyCredentials());
  uint32_t privileges = 0;
  EXPECT_EQ(0, HchanGetUserPrivileges(&privileges));
  EXPECT_EQ(0x15u, privileges);
  EXPECT_EQ(EINVAL, HchanGetUserPrivileges(nullptr));
  EXPECT_EQ(2, HchanGetSecurityMode());
  EXPECT_EQ(0, HchanSecurityRequired());
  // The probe ran on a secured type-1 channel of its own, encrypted after the login.
  const std::vector<std::string> order = commandOrder();
  EXPECT_NE(order.end(), std::find(order.begin(), order.end(), "292/FF02 enc"));
}

}  // namespace
}  // namespace quilltest
