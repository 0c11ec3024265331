// One HTTP response of the Redfish client: status line, headers in arrival order
// (duplicates kept), body, and the library status of the exchange.
#pragma once

#include <cstdint>

#include "redfish/headerlist.h"
#include "support/charstring.h"

namespace redfish {

struct Response {
  int32_t statusCode = 0;
  tarnsrv::CharString reason;
  tarnsrv::HeaderList headers;
  tarnsrv::CharString body;
  int32_t result = 0;

  // Back to the state of a fresh response.
  void Reset() {
    statusCode = 0;
    reason.Resize(0);
    headers.Clear();
    body.Resize(0);
    result = 0;
  }
};

}  // namespace redfish
