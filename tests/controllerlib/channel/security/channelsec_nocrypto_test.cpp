// When the cryptography cannot start (here: the libssl.so found first lacks nearly
// every entry point), channel security is disabled for the process. That must never be
// silent: the start-up reporter hears it, and every channel is visibly plain.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "channel/hchansec.h"
#include "crypto/cryptomodule.h"
#include "global.h"
#include "logger.h"
#include "securefixture.h"

namespace quilltest {
namespace {

std::vector<std::string> g_reported;
void Capture(const char* message) { g_reported.emplace_back(message); }

bool Reported(const std::string& text) {
  return std::find(g_reported.begin(), g_reported.end(), text) != g_reported.end();
}

TEST_F(SecureChannelTest, WithoutCryptographyChannelsArePlainAndItIsReported) {
  tarnsrv::crypto::SetStartupReporter(Capture);
  startController(ids_.rsaSelfSigned(), {"security.required=1"});
  ASSERT_EQ(0, useUser(kUser, kPassword));
  openChannel();
  EXPECT_TRUE(Reported("HchanSec_Initialize: Crypto services aren't available."));
  EXPECT_TRUE(Reported("HchanSec_Initialize: SMIF Security isn't supported."));
  EXPECT_TRUE(Reported("crypto::Initialize: Can't import EVP_EncryptInit_ex") || g_reported.size() > 2);

  EXPECT_EQ(0, HchanPing(channel_));
  // A controller that requires encryption refuses what arrives plain.
  EXPECT_EQ(EACCES, echo(16, 0x0100));
  int status = 0;
  sessionToken(&status);
  EXPECT_EQ(EOPNOTSUPP, status);
  EXPECT_TRUE(HchanSec_CredentialsReady());
  EXPECT_EQ(1, HchanGetSecurityMode());
  EXPECT_EQ(EOPNOTSUPP, HchanVerifyCredentials());
  for (const std::string& c : commandOrder()) EXPECT_EQ(std::string::npos, c.find("320/"));
  EXPECT_EQ(1u, securityEvents("refused").size());
  expectEveryPacketPlain();
}

TEST_F(SecureChannelTest, WithoutCryptographyTheProductLogSaysSo) {
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  ASSERT_NE(nullptr, g_pLogger);
  const QString path = g_logFilePath;
  startController(ids_.rsaSelfSigned());
  openChannel();
  EXPECT_EQ(0, HchanPing(channel_));
  HchanClose(channel_);
  channel_ = nullptr;
  CGlobal::releaseGlobalLogger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("[ERROR]"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("HchanSec_Initialize: Crypto services aren't available.")));
  EXPECT_TRUE(text.contains(QStringLiteral("HchanSec_Initialize: SMIF Security isn't supported.")));
}

}  // namespace
}  // namespace quilltest
