// The one mapping from host-channel errno values to the library's status codes.
#pragma once

#include <cstdint>

namespace redfish {

int32_t HchanErrorToStatus(int32_t hchanError);

}  // namespace redfish
