// Controllers without channel security (generation 4): channels stay plain, no
// certificate is asked for, and there is no session token.
#include <gtest/gtest.h>

#include <cerrno>

#include "channel/hchansec.h"
#include "securefixture.h"

namespace quilltest {
namespace {

TEST_F(SecureChannelTest, GenerationFourChannelsArePlain) {
  startController(ids_.rsaSelfSigned(), {"generation=4", "securitystate=5"});
  openChannel();
  EXPECT_EQ(0, echo(4096, 0x0E00));  // a plain channel carries full-size packets
  EXPECT_EQ(0, HchanPing(channel_));
  int status = 0;
  sessionToken(&status);
  EXPECT_EQ(EOPNOTSUPP, status);
  // Credentials are not needed on an older controller.
  EXPECT_TRUE(HchanSec_CredentialsReady());
  EXPECT_EQ(0, HchanVerifyCredentials());
  EXPECT_EQ(1, HchanGetSecurityMode());
  EXPECT_EQ(0, HchanSecurityRequired());
  const std::vector<std::string> order = commandOrder();
  const std::vector<std::string> expected = {"2/FF01", "3840/0E00", "4095/FFEE"};
  EXPECT_EQ(expected, order);
  expectEveryPacketPlain();
}

}  // namespace
}  // namespace quilltest
