// Routing of the simulated REST service: authentication, redirects, injected answers,
// sessions and resources.
#include "redfishservice.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "startstates.h"
#include "virtualmedia.h"

namespace mirasim {

namespace {

void WriteFile(const std::string& path, const std::string& data, int mode = O_TRUNC) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, data.data(), data.size());
  (void)ignored;
  ::close(fd);
}

std::string ErrorBody(const std::string& code, const std::string& message) {
  Json::Value e(Json::objectValue);
  e["error"]["code"] = code;
  e["error"]["message"] = message;
  return JsonText(e);
}

bool UnderSessions(const std::string& path) {
  std::string p = path.substr(0, path.find('?'));
  size_t n = std::string(kSessionsPath).size();
  return p.size() > n + 1 && strncasecmp(p.c_str(), kSessionsPath, n) == 0 && p[n] == '/';
}

// A URL path for matching: no query, no trailing slashes, lower case.
std::string MatchForm(const std::string& path) {
  std::string p = path.substr(0, path.find('?'));
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (char& c : p) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  return p;
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

RedfishService::RedfishService(const std::string& stateDir, KnobFile& knobs, const std::string& startState)
    : stateDir_(stateDir),
      knobs_(knobs),
      store_(stateDir),
      sessions_(store_, knobs),
      trace_(stateDir + "/http.trace") {
  ::mkdir((stateDir + "/http").c_str(), 0755);
  store_.seedDefaults();
  SeedStartState(store_, startState);
}

namespace {

// The rest of a rule line after its fields, without leading blanks.
std::string RestOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  rest.erase(0, rest.find_first_not_of(' '));
  return rest;
}

// The method (or "*") and the path glob of a rule against a request.
bool RuleMatches(const std::string& method, const std::string& pattern, const HttpRequest& request) {
  if (method != "*" && strcasecmp(method.c_str(), request.method.c_str()) != 0) return false;
  // A pattern naming a query ("...?$expand=.") is matched against the path with its
  // query, so the expanded read of a collection can fail on its own.
  if (pattern.find('=') != std::string::npos)
    return fnmatch(LowerCase(pattern).c_str(), LowerCase(request.target).c_str(), 0) == 0;
  return fnmatch(MatchForm(pattern).c_str(), MatchForm(request.path).c_str(), 0) == 0;
}

}  // namespace

void RedfishService::applyAfterRules(const HttpRequest& request) {
  // "redfish.after=METHOD PATTERN COUNT RESOURCE JSON": after each of the next COUNT
  // answered requests (-1: every one) that match, JSON is merged into RESOURCE as a
  // PATCH would, so a test can change a resource in the middle of a client's writes.
  std::vector<std::string> rules = knobs_.all("redfish.after");
  std::lock_guard<std::mutex> lock(faultMutex_);
  afterUses_.follow(knobs_.generation());
  for (size_t i = 0; i < rules.size(); ++i) {
    std::istringstream in(rules[i]);
    std::string method, pattern, resource;
    long count = 0;
    if (!(in >> method >> pattern >> count >> resource)) continue;
    const std::string change = RestOfLine(in);
    if (!RuleMatches(method, pattern, request) || !afterUses_.take(i, count)) continue;
    std::string ignored;
    store_.patch(resource, change, &ignored);
  }
}

bool RedfishService::takeFault(const HttpRequest& request, HttpResponse* response) {
  // "redfish.fault=METHOD PATTERN STATUS COUNT [BODY]": the next COUNT requests (-1:
  // every one) whose method (or "*") and path (a glob, case and trailing "/" ignored)
  // match are answered STATUS with BODY (a JSON text; none: a plain error object).
  std::vector<std::string> rules = knobs_.all("redfish.fault");
  std::lock_guard<std::mutex> lock(faultMutex_);
  faultUses_.follow(knobs_.generation());
  for (size_t i = 0; i < rules.size(); ++i) {
    std::istringstream in(rules[i]);
    std::string method, pattern;
    int status = 0;
    long count = 0;
    if (!(in >> method >> pattern >> status >> count)) continue;
    std::string body = RestOfLine(in);
    if (!RuleMatches(method, pattern, request) || !faultUses_.take(i, count)) continue;
    if (body.empty() && status >= 400) body = ErrorBody("Base.1.8.GeneralError", "Injected fault");
    response->setJson(status, body);
    return true;
  }
  return false;
}

void RedfishService::logRequest(unsigned number, const HttpRequest& request, int status) {
  Json::Value entry(Json::objectValue);
  entry["number"] = number;
  entry["method"] = request.method;
  entry["path"] = request.target;
  Json::Value headers(Json::objectValue);
  for (const auto& h : request.headers) headers[h.first] = h.second;
  entry["headers"] = headers;
  Json::Value body;
  if (!request.body.empty() && ParseJson(request.body, &body))
    entry["body"] = body;
  else
    entry["body"] = request.body.empty() ? Json::Value() : Json::Value(request.body);
  entry["status"] = status;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  WriteFile(stateDir_ + "/requests.log", Json::writeString(writer, entry) + "\n", O_APPEND);
}

bool RedfishService::authorised(const HttpRequest& request, const std::string& channelToken) {
  std::string token = request.header("X-Auth-Token");
  if (!token.empty() && (token == channelToken || sessions_.valid(token))) return true;
  // "redfish.auth=required": requests without a valid token are refused, except the
  // login itself and the service root.
  if (knobs_.text("redfish.auth", "optional") != "required") return true;
  if (request.method == "POST" && RedfishStore::SamePath(request.path, kSessionsPath)) return true;
  if (request.method == "GET" && (RedfishStore::SamePath(request.path, "/redfish/v1") ||
                                  RedfishStore::SamePath(request.path, "/redfish")))
    return true;
  return false;
}

HttpResponse RedfishService::answer(const HttpRequest& request, const std::string& channelToken) {
  HttpResponse response;
  if (takeFault(request, &response)) return response;
  long forced = 0;
  if (knobs_.fireNumber("http.status", &forced)) {
    response.setJson(static_cast<int>(forced), ErrorBody("Base.1.8.GeneralError", "Injected status"));
    return response;
  }
  // "redfish.redirect=<path> <Location>": answers 308 for that path.
  for (const auto& r : knobs_.all("redfish.redirect")) {
    std::istringstream in(r);
    std::string from, to;
    in >> from >> to;
    if (!from.empty() && RedfishStore::SamePath(from, request.path)) {
      response.setJson(308, "");
      response.headers.emplace_back("Location", to);
      return response;
    }
  }
  if (!authorised(request, channelToken)) {
    response.setJson(401, ErrorBody("Base.1.8.NoValidSession", "A valid session is required"));
    return response;
  }
  const std::string& m = request.method;
  std::string body, location;
  int status = 405;
  if (m == "POST" && RedfishStore::SamePath(request.path, kSessionsPath)) {
    sessions_.login(request, &response);
    return response;
  }
  if (m == "DELETE" && UnderSessions(request.path)) {
    if (sessions_.logout(request.path, &response)) return response;
    response.setJson(404, ErrorBody("Base.1.8.ResourceMissingAtURI", "No such session"));
    return response;
  }
  if (m == "GET") {
    status = store_.get(request.target, &body);
  } else if (m == "PUT") {
    status = store_.put(request.path, request.body, &body);
  } else if (m == "PATCH") {
    status = IsVirtualMediaMember(request.path) ? PatchVirtualMedia(store_, request.path, request.body, &body)
                                                : store_.patch(request.path, request.body, &body);
  } else if (m == "POST") {
    status = store_.post(request.path, request.body, &location, &body);
  } else if (m == "DELETE") {
    status = store_.remove(request.path);
  }
  if (status >= 400) body = ErrorBody("Base.1.8.GeneralError", HttpReason(status));
  response.setJson(status, body);
  if (!location.empty()) response.headers.emplace_back("Location", location);
  return response;
}

std::string RedfishService::handle(const std::string& requestText, const std::string& channelToken) {
  unsigned n = ++counter_;
  char name[32];
  std::snprintf(name, sizeof name, "%06u", n);
  WriteFile(stateDir_ + "/http/" + name + ".req", requestText);

  HttpRequest request;
  std::string reason;
  HttpResponse response;
  std::string raw;
  if (knobs_.fire("http.raw", &raw)) {
    // "http.raw=<file>": answer the bytes of a file of the state directory as they stand.
    std::ifstream in(stateDir_ + "/" + raw, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    trace_.line(std::string(name) + " raw " + raw);
    return ss.str();
  }
  if (!ParseHttpRequest(requestText, &request, &reason)) {
    response.setJson(400, ErrorBody("Base.1.8.MalformedRequest", reason));
    trace_.line(std::string(name) + " malformed " + reason);
  } else {
    if (strcasecmp(request.header("Content-Encoding").c_str(), "gzip") == 0 && !Gunzip(&request.body)) {
      response.setJson(400, ErrorBody("Base.1.8.MalformedRequest", "body is not gzip data"));
    } else {
      response = answer(request, channelToken);
      applyAfterRules(request);
    }
    logRequest(n, request, response.status);
    trace_.line(std::string(name) + " " + request.method + " " + request.target + " " +
                std::to_string(response.status));
  }
  return response.text();
}

}  // namespace mirasim
