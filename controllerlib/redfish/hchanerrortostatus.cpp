// Host-channel errno values as library status codes.
#include "redfish/hchanerrortostatus.h"

#include "support/status.h"

namespace redfish {

int32_t HchanErrorToStatus(int32_t hchanError) {
  struct Mapping {
    int32_t hchan;
    int32_t status;
  };
  static const Mapping kMap[] = {
      {0, tarnsrv::STATUS_SUCCESS},
      {8, tarnsrv::STATUS_IO_ERROR},    // error reply
      {11, tarnsrv::STATUS_IO_ERROR},   // nothing received
      {16, tarnsrv::STATUS_IO_ERROR},   // device busy
      {32, tarnsrv::STATUS_IO_ERROR},   // channel broken
      {110, tarnsrv::STATUS_IO_ERROR},  // timed out
      {13, tarnsrv::STATUS_ACCESS_DENIED},
      {19, tarnsrv::STATUS_DRIVER_NOT_INSTALLED},
      {22, tarnsrv::STATUS_INVALID_PARAMETER},
      {34, tarnsrv::STATUS_INVALID_PARAMETER},
      {71, tarnsrv::STATUS_INVALID_DATA_FORMAT},
      {95, tarnsrv::STATUS_NOT_SUPPORTED},
  };
  for (const auto& m : kMap)
    if (m.hchan == hchanError) return m.status;
  return tarnsrv::STATUS_CANNOT_CONNECT;
}

}  // namespace redfish
