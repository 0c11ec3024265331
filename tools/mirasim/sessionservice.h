// The simulated controller's Redfish session service: login by POST to the session
// collection with user name and password, logout by DELETE of the session, and the
// check of X-Auth-Token on every other request.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "httpmessage.h"
#include "knobfile.h"
#include "redfishstore.h"

namespace mirasim {

constexpr const char* kSessionsPath = "/redfish/v1/SessionService/Sessions";

class SessionService {
 public:
  SessionService(RedfishStore& store, KnobFile& knobs);

  // POST to the session collection.
  void login(const HttpRequest& request, HttpResponse* response);
  // DELETE of a session resource; false when the path names no session.
  bool logout(const std::string& path, HttpResponse* response);
  // True when the token belongs to a live session.
  bool valid(const std::string& token);
  // Live sessions (the session collection lists the same members).
  size_t count();

 private:
  bool accepted(const std::string& user, const std::string& password);

  RedfishStore& store_;
  KnobFile& knobs_;
  std::mutex mutex_;
  std::map<std::string, std::string> tokens_;  // token -> session path
};

// 32 random letters and digits: printable and free of blanks, so it can travel as a
// header value.
std::string RandomToken(size_t length = 32);

}  // namespace mirasim
