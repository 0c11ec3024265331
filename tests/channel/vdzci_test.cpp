// The channel device layer against the simulator's device sockets.
#include <gtest/gtest.h>

#include "channel/vdzci.h"
#include "channelfixture.h"

namespace quilltest {
namespace {

// Sends a packet through the device layer and reads it back from the simulator. The fixture counts
// initialise calls and collects handles, so TearDown can close the handles first and then balance
// each VdzCiInitialize with a VdzCiTerminate.
class DeviceTest : public SimulatorTest {
 protected:
  void TearDown() override {
    for (VDZCI_HANDLE* h : handles_) VdzCiClose(h);
    while (initialised_-- > 0) VdzCiTerminate();
  }
  int initialise() {
    ++initialised_;
    return VdzCiInitialize(nullptr);
  }
  int create(VDZCI_HANDLE** h) {
    const int status = VdzCiCreate(nullptr, h, 2, 4096, 2, 4096, 0);
    // The handle is kept whatever the status says, so one that comes with an error is closed too.
    if (*h != nullptr) handles_.push_back(*h);
    return status;
  }
  std::vector<VDZCI_HANDLE*> handles_;
  int initialised_ = 0;
};

TEST_F(DeviceTest, OpensAGrantedDeviceAndMovesAPacket) {
  startSimulator();
  ASSERT_EQ(0, initialise());
  EXPECT_EQ(8, VdzCiDeviceCount());
  VDZCI_HANDLE* h = nullptr;
  ASSERT_EQ(VDZCI_SUCCESS, create(&h));
  const std::vector<uint8_t> request = Request(64, 7);
  int status = -1;
  EXPECT_EQ(64u, VdzCiSend(h, request.data(), 64, &status));
  EXPECT_EQ(VDZCI_SUCCESS, status);
  std::vector<uint8_t> reply(4096);
  const int timeout = 2000;
  EXPECT_EQ(64u, VdzCiRecv(h, reply.data(), 4096, &status, &timeout));
  EXPECT_EQ(VDZCI_SUCCESS, status);
  // Trims the 4096-byte buffer to the 64 received bytes, since vector equality also compares
  // lengths.
  reply.resize(64);
  EXPECT_EQ(request, reply);
}

}  // namespace
}  // namespace quilltest
