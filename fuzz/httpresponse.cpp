// Arbitrary HTTP response texts to the Redfish client's parser.
#include <cstdint>

#include "redfish/localtransport.h"
#include "redfish/response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  redfish::Response response;
  int32_t result = redfish::LocalTransport::ParseHttpResponse(data, size, response);
  if (result != 0 && result != -3) __builtin_trap();
  if (result == 0 && (response.statusCode < 100 || response.statusCode > 999)) __builtin_trap();
  return 0;
}
