// The simulator's REST test control, for tests of the product's REST layer: queued
// faults per (method, path pattern, count), the request log with parsed bodies, the
// session count and cap, and seeding and reading resources. Works on the state
// directory of a running simulator (see tools/mirasim/README.md).
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "mirastate.h"

namespace quilltest {

class MiraRest {
 public:
  explicit MiraRest(const MiraState& state) : state_(state) {}

  // The next `count` requests (-1: every one) of `method` ("*": any) whose path matches
  // the glob `pattern` (case and trailing "/" ignored) get `status` and `body` (JSON
  // text; empty: a plain error object). Faults queue in the order given.
  void queueFault(const std::string& method, const std::string& pattern, int status, int count,
                  const std::string& body = std::string());
  // Another knob line ("http.lost=1", "redfish.auth=required") kept with the faults.
  void addKnob(const std::string& line);
  // Forgets every fault and knob line.
  void clear();

  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names as sent
    Json::Value body;                            // parsed JSON, a text, or null
    int status = 0;                              // what the simulator answered
    std::string header(const std::string& name) const;
  };
  // Every REST request so far, oldest first.
  std::vector<Request> requests() const;
  void clearRequests() const;

  // Live sessions of the session service.
  size_t sessionCount() const;
  void setSessionCap(int cap);

  void seed(const std::string& path, const std::string& json) const { state_.writeResource(path, json); }
  Json::Value read(const std::string& path) const;

 private:
  void write() const;
  const MiraState& state_;
  std::vector<std::string> lines_;
};

}  // namespace quilltest
