// The Redfish client's transport over the network: HTTPS to a Redfish service through
// the HTTP client, with the session token as X-Auth-Token.
#pragma once

#include <cstdint>

#include "redfish/transport.h"

namespace tarnsrv {
class HttpClient;
}

namespace redfish {

class NetworkTransport : public Transport {
 public:
  // Takes the HTTP client over.
  NetworkTransport(Client* owner, tarnsrv::HttpClient* http);
  ~NetworkTransport() override;

  // Certificate credentials log in through the TLS client certificate; the others as
  // the base does.
  int32_t Login() override;
  bool CheckConnection() override;
  int32_t SendRequest(Request& request, Response& response) override;

  tarnsrv::HttpClient& http() { return *http_; }

 private:
  int32_t CertificateLogin();

  tarnsrv::HttpClient* http_;
};

}  // namespace redfish
