// The base of the Redfish client's transports: session handling shared by the host
// channel transport and the network transport, over the caller's processed credentials.
#pragma once

#include <cstdint>

#include "crypto/credentials.h"
#include "redfish/request.h"
#include "redfish/response.h"

namespace redfish {

class Client;

class Transport {
 public:
  explicit Transport(Client* owner);
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  virtual int32_t UseCredentials(const tarnsrv::Credentials& record);
  virtual int32_t Login();
  virtual int32_t Logout();
  virtual bool CheckConnection();
  virtual int32_t SendRequest(Request& request, Response& response);

  // Takes the token and the session path from the answer to a login.
  void TakeSession(const Response& response);

  Client* owner;
  tarnsrv::Credentials credentials;
};

// Fills a zeroed record of the plain user-name-and-password type; the record points at
// the caller's texts.
void PlainCredentials(tarnsrv::Credentials* record, const char* userName, const char* password);

// The path of an absolute URL ("scheme://host/path" gives "/path"); null when the text
// is not such a URL.
const char* UrlPath(const char* text);

}  // namespace redfish
