// The Redfish transport over the host channel: each request travels as HTTP/1.1 text
// through the controller's BLOB store, and on a secured channel the channel's session
// key serves as the Redfish session token.
#pragma once

#include <cstdint>

#include "redfish/transport.h"
#include "smif/connection.h"
#include "support/charstring.h"

namespace redfish {

class LocalTransport : public Transport {
 public:
  // lent: a caller's connection to use instead of a channel of our own (may be null).
  LocalTransport(Client* owner, SMIF::CONNECTION* lent);
  ~LocalTransport() override;

  int32_t UseCredentials(const tarnsrv::Credentials& record) override;
  int32_t Login() override;
  int32_t Logout() override;
  bool CheckConnection() override;
  int32_t SendRequest(Request& request, Response& response) override;

  bool OpenChannel();
  void UseSessionToken();

  // The request as HTTP/1.1 text, built in one buffer reserved once.
  static tarnsrv::CharString BuildRequestText(const Request& request);
  // Reads an HTTP/1.1 response text into the response; answers (and stores as the
  // response's result) 0 or -3 for a malformed text.
  static int32_t ParseHttpResponse(const uint8_t* text, uint64_t length, Response& response);

  SMIF::CONNECTION own;
  SMIF::CONNECTION* active;
  bool sessionTokenTaken = false;
};

}  // namespace redfish
