// Until the network transport is built, a URL gets a transport that answers every
// request with "Request is not supported." and "vnic:" finds no virtual NIC.
#include "redfish/networktransportfactory.h"

#include <cstring>

#include <new>

#include "redfish/transport.h"
#include "support/status.h"

namespace redfish {

int32_t CreateNetworkTransport(Client* owner, const char* serverName, Transport** transport) {
  *transport = nullptr;
  if (std::strcmp(serverName, "vnic:") == 0) return tarnsrv::STATUS_INVALID_SERVER_NAME;
  *transport = new Transport(owner);
  return tarnsrv::STATUS_SUCCESS;
}

}  // namespace redfish
