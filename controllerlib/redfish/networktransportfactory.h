// The seam where the Redfish client gets its network transport: every server name
// other than the host channel's is handed here.
#pragma once

#include <cstdint>

namespace redfish {

class Client;
class Transport;

// Creates the transport for a URL or "vnic:"; answers 0, or -6 when "vnic:" finds no
// virtual NIC.
int32_t CreateNetworkTransport(Client* owner, const char* serverName, Transport** transport);

}  // namespace redfish
