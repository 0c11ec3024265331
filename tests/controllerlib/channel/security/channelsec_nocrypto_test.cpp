// When the cryptography cannot start (here: the libssl.so found first lacks nearly
// every entry point), channel security is disabled for the process. That must never be
// silent: the start-up reporter hears it, and every channel is visibly plain. Nor can a
// download that is to be checked pass without its digest.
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
#include "smif/blob.h"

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

// The digest of a download is worked out as it arrives: without cryptography a download
// that asks for it fails before the controller is asked and writes nothing, while one
// that does not ask still arrives whole.
TEST_F(SecureChannelTest, WithoutCryptographyADownloadToBeCheckedFailsUnasked) {
  startController(ids_.rsaSelfSigned());
  openChannel();
  const std::string bytes = PatternBytes(5000);
  state().writeRepositoryFile("c.bin", bytes);
  state().clearTraces();
  SMIF::CONNECTION connection;
  connection.channel = channel_;
  const std::string path = hostRoot().path("/tmp/c.bin");
  Mira::FileSha256 digest{};
  EXPECT_TRUE(Mira::GetFileFromRepo(&connection, "c.bin", path.c_str(), &digest));
  EXPECT_TRUE(state().trace("repository.trace").empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));

  EXPECT_FALSE(Mira::GetFileFromRepo(&connection, "c.bin", path.c_str()));
  EXPECT_EQ(ReadWholeFile(path), bytes);
}

}  // namespace
}  // namespace quilltest
