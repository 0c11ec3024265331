// Channel errno values as the Redfish client's library status codes.
#include <gtest/gtest.h>

#include "redfish/hchanerrortostatus.h"

namespace {

TEST(HchanErrorToStatus, MapsEveryChannelErrorOnce) {
  struct Case {
    int32_t hchan;
    int32_t status;
  };
  const Case cases[] = {{0, 0},   {8, -13}, {11, -13}, {16, -13}, {32, -13}, {110, -13}, {13, -8},
                        {19, -5}, {22, -2}, {34, -2},  {71, -3},  {95, -4},  {5, -7},    {84, -7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hchan);
    EXPECT_EQ(redfish::HchanErrorToStatus(c.hchan), c.status);
  }
}

}  // namespace
