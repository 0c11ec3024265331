// Login, logout and token checks of the simulated Redfish session service.
#include "sessionservice.h"

#include <random>

namespace mirasim {

// Issues, counts and revokes the session tokens of the simulated Redfish service. Login checks the
// body, the account and the session cap in that order, adds a session resource to the store and
// maps a fresh token to its path. Logout finds the token by that path, drops it and then removes
// the resource. Login, logout, counting and the token check share the token map under one mutex.
std::string RandomToken(size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string out;
  // sizeof counts the terminating NUL, so 63 - 1 = 62 keeps the index on letters and digits.
  for (size_t i = 0; i < length; ++i) out += kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return out;
}

SessionService::SessionService(RedfishStore& store, KnobFile& knobs) : store_(store), knobs_(knobs) {}

bool SessionService::accepted(const std::string& user, const std::string& password) {
  // Accounts come as "redfish.user=name:password" lines; without any, admin:admin.
  std::vector<std::string> users = knobs_.all("redfish.user");
  if (users.empty()) users.push_back("admin:admin");
  for (const auto& u : users) {
    // Splitting at the first colon lets a password contain colons: "admin:a:b" is user admin with
    // password a:b.
    size_t colon = u.find(':');
    if (colon != std::string::npos && u.substr(0, colon) == user && u.substr(colon + 1) == password)
      return true;
  }
  return false;
}

void SessionService::login(const HttpRequest& request, HttpResponse* response) {
  Json::Value body;
  // isObject must be tested before operator[], which throws on other types such as an array. The
  // size test refuses extra members.
  if (!ParseJson(request.body, &body) || !body.isObject() || !body["UserName"].isString() ||
      !body["Password"].isString() || body.size() != 2) {
    response->setJson(400,
                      R"({"error":{"code":"Base.1.8.MalformedJSON","message":"Login body is not valid"}})");
    return;
  }
  if (!accepted(body["UserName"].asString(), body["Password"].asString())) {
    response->setJson(401, R"({"error":{"code":"Base.1.8.InsufficientPrivilege","message":"Login failed"}})");
    return;
  }
  // "redfish.sessioncap=N": a controller that holds N sessions refuses more.
  long cap = knobs_.number("redfish.sessioncap", 0);
  // count() takes mutex_ itself, so it must not be held here. A cap of 0 means no limit; with 2,
  // the third login gets 503.
  if (cap > 0 && static_cast<long>(count()) >= cap) {
    response->setJson(503,
                      R"({"error":{"code":"Base.1.8.SessionLimitExceeded","message":"Too many sessions"}})");
    return;
  }
  Json::Value session(Json::objectValue);
  session["Name"] = "User Session";
  session["UserName"] = body["UserName"].asString();
  std::string id = RandomToken(10);
  session["Id"] = id;
  std::string path = store_.addMember(kSessionsPath, id, session);
  if (path.empty()) {
    response->setJson(500, R"({"error":{"code":"Base.1.8.InternalError","message":"No session"}})");
    return;
  }
  std::string token = RandomToken();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_[token] = path;
  }
  std::string doc;
  store_.get(path, &doc);
  response->setJson(201, doc);
  response->headers.emplace_back("X-Auth-Token", token);
  // "redfish.location=absolute" answers the session's Location as a full URL.
  std::string location = knobs_.text("redfish.location") == "absolute" ? "https://127.0.0.1" + path : path;
  response->headers.emplace_back("Location", location);
}

bool SessionService::logout(const std::string& path, HttpResponse* response) {
  std::string canonical = store_.canonical(path);
  // The response stays untouched when the path names nothing, so the caller still has to fill it.
  if (canonical.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tokens_.begin(); it != tokens_.end(); ++it) {
    if (RedfishStore::SamePath(it->second, canonical)) {
      tokens_.erase(it);
      break;
    }
  }
  response->status = store_.remove(canonical);
  return true;
}

size_t SessionService::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tokens_.size();
}

bool SessionService::valid(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !token.empty() && tokens_.count(token) != 0;
}

}  // namespace mirasim
