// The simulated controller's REST service behind the BLOB store: takes one HTTP
// request text, records it in the state directory, applies the authentication policy,
// redirects and injected statuses, and answers from the session service or the
// resource store.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "httpmessage.h"
#include "knobfile.h"
#include "redfishstore.h"
#include "sessionservice.h"
#include "tracefile.h"

namespace mirasim {

class RedfishService {
 public:
  // Requests are recorded as <state>/http/NNNNNN.req (the text as received), with one
  // line per request in <state>/http.trace and one JSON object per request in
  // <state>/requests.log (method, path, headers, parsed body, answered status).
  // startState: "fresh" or "registered" (see README.md).
  RedfishService(const std::string& stateDir, KnobFile& knobs, const std::string& startState = "fresh");

  // channelToken: the session token of the secured channel the request came on (empty
  // on a plain channel); it counts as a valid X-Auth-Token.
  std::string handle(const std::string& requestText, const std::string& channelToken);

  RedfishStore& store() { return store_; }

 private:
  // Counts one more use of a rule limited to `count` uses (-1: none); the counts start
  // again whenever the knob file changes.
  class RuleUses {
   public:
    void follow(unsigned long generation) {
      if (generation == generation_) return;
      generation_ = generation;
      used_.clear();
    }
    bool take(size_t rule, long count) {
      long& used = used_[rule];
      if (count >= 0 && used >= count) return false;
      ++used;
      return true;
    }

   private:
    unsigned long generation_ = 0;
    std::map<size_t, long> used_;  // rule index -> times it was used
  };

  HttpResponse answer(const HttpRequest& request, const std::string& channelToken);
  bool authorised(const HttpRequest& request, const std::string& channelToken);
  // A queued "redfish.fault" rule that matches the request, counted down.
  bool takeFault(const HttpRequest& request, HttpResponse* response);
  // A "redfish.after" rule that matches the answered request merges its change.
  void applyAfterRules(const HttpRequest& request);
  void logRequest(unsigned number, const HttpRequest& request, int status);

  std::string stateDir_;
  KnobFile& knobs_;
  RedfishStore store_;
  SessionService sessions_;
  TraceFile trace_;
  std::atomic<unsigned> counter_{0};
  std::mutex faultMutex_;
  // The uses of the "redfish.fault" and "redfish.after" rules, under faultMutex_.
  RuleUses faultUses_;
  RuleUses afterUses_;
};

}  // namespace mirasim
