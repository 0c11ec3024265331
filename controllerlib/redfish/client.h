// The Redfish client: sends HTTP requests to the management controller's Redfish
// service through a transport chosen by server name, and keeps one session (an
// X-Auth-Token and the session resource's path).
#pragma once

#include <cstdint>

#include "redfish/headerlist.h"
#include "redfish/request.h"
#include "redfish/response.h"
#include "support/charstring.h"

namespace SMIF {
struct CONNECTION;
}
namespace tarnsrv {
struct Credentials;
}

namespace redfish {

class Transport;

class Client {
 public:
  explicit Client(const char* serverName = nullptr);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // "local:" or "hchan:" (any case) choose the host channel; anything else is a URL
  // for the network transport.
  int32_t SetServerName(const char* name);
  int32_t UseLocalServer(SMIF::CONNECTION* connection);
  int32_t Login(const tarnsrv::Credentials* record);
  int32_t Login(const char* userName, const char* password);
  // "user:password"
  int32_t Login(const char* userColonPassword);
  int32_t SetSession(const char* token, const char* location);
  int32_t Logout();
  // Back to the just-constructed state (logged out, no transport, no default headers),
  // so that SetServerName and a login can follow.
  void Disconnect();
  int32_t Execute(const char* method, const char* path, const tarnsrv::HeaderList* extraHeaders,
                  const void* body, uint64_t length, Response& response);
  int32_t Transaction(Request* request, Response* response);

  int32_t status = -1;
  tarnsrv::CharString token;
  tarnsrv::CharString location;
  bool logoutOnDestroy = true;
  bool suppressODataVersion = false;
  tarnsrv::HeaderList defaultHeaders;
  Transport* transport = nullptr;

  // Wipes and clears the session token and location.
  void ClearSession();
  // Adopts a session token that came from outside (the channel, a response header or
  // a stored record); false, and no token, when it holds bytes that cannot travel in
  // a header line.
  bool AdoptToken(const char* bytes, uint32_t length);
};

const char* GetStatusString(int32_t status);

}  // namespace redfish
