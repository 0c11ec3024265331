// One HTTP request of the Redfish client.
#pragma once

#include "redfish/headerlist.h"
#include "support/charstring.h"

namespace redfish {

struct Request {
  tarnsrv::CharString method;
  tarnsrv::CharString path;
  tarnsrv::HeaderList headers;
  tarnsrv::CharString body;  // may hold any bytes
};

}  // namespace redfish
