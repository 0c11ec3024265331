// The Redfish client's network transport for a URL or the controller's virtual NIC.
#include "redfish/networktransportfactory.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "redfish/httpclient.h"
#include "redfish/networktransport.h"
#include "redfish/url.h"
#include "redfish/vnic.h"
#include "support/debuglog.h"
#include "support/status.h"

namespace redfish {

int32_t CreateNetworkTransport(Client* owner, const char* serverName, Transport** transport) {
  *transport = nullptr;
  std::string name = serverName != nullptr ? serverName : "";
  if (strcasecmp(name.c_str(), "vnic:") == 0) {
    if (!Mira::VNIC::Exists()) return tarnsrv::STATUS_INVALID_SERVER_NAME;
    name = std::string("https://") + Mira::VNIC::GetAddress().c_str();
    const int port = Mira::VNIC::GetPort();
    if (port != 0 && port != 443) name += ":" + std::to_string(port);
  }
  tarnsrv::Url url;
  url.Parse(name.c_str());
  // Credentials never come from the server name.
  url.scheme = "https";
  url.user.Resize(0);
  url.password.Resize(0);
  auto* http = new tarnsrv::HttpClient;
  if (http->SetServer(url) != tarnsrv::STATUS_SUCCESS && tarnsrv::DebugLogEnabled(2)) {
    tarnsrv::DebugPrint("redfish::NetworkTransport: Invalid server: %s\n", url.host.c_str());
  }
  *transport = new NetworkTransport(owner, http);
  return tarnsrv::STATUS_SUCCESS;
}

}  // namespace redfish
