// The simulated controller's Redfish resources: one JSON document per resource, kept
// in <state>/redfish/.../index.json (the URL path's components are the directories),
// so tests seed resources as files and read back what the host changed. URL paths are
// matched ignoring case, as the controller does.
#pragma once

#include <json/json.h>

#include <mutex>
#include <string>
#include <vector>

namespace mirasim {

class RedfishStore {
 public:
  // stateDir holds the "redfish" tree.
  explicit RedfishStore(std::string stateDir);

  // Creates the service root, the session service and its collection when missing.
  void seedDefaults();

  // Each answers an HTTP status; bodies are JSON texts.
  int get(const std::string& path, std::string* body);
  int put(const std::string& path, const std::string& body, std::string* out);
  int patch(const std::string& path, const std::string& body, std::string* out);
  int post(const std::string& path, const std::string& body, std::string* location, std::string* out);
  int remove(const std::string& path);

  // Adds a member to a collection from a ready document (the session service uses it);
  // answers the member's path, empty on failure.
  std::string addMember(const std::string& collection, const std::string& id, Json::Value member);

  // The stored spelling of an existing resource's path, empty when there is none.
  std::string canonical(const std::string& path);

  // Compares two URL paths the way the store matches them (case, repeated and
  // trailing slashes ignored).
  static bool SamePath(const std::string& a, const std::string& b);

  // Above 0: the controller's clock (Managers/1/DateTime) runs on from the DateTime last
  // stored, that many times as fast as real time since it was stored; 0: it stands still.
  void setClockFactor(double factor) { clockFactor_ = factor; }

 private:
  bool split(const std::string& path, std::vector<std::string>* parts) const;
  // Resolves as many leading components as exist; answers how many matched and the
  // directory and stored names reached.
  size_t resolve(const std::vector<std::string>& parts, std::string* dir,
                 std::vector<std::string>* names) const;
  bool locate(const std::string& path, std::string* dir, std::string* odataId) const;
  bool load(const std::string& dir, Json::Value* doc) const;
  bool save(const std::string& dir, const Json::Value& doc) const;
  void unlinkMember(const std::string& dir, const std::string& odataId);
  // The clock's document as the controller shows it now; false when there is none.
  bool clockNow(std::string* clockDir, Json::Value* clock) const;

  std::string root_;
  double clockFactor_ = 0;
  std::recursive_mutex mutex_;
};

std::string JsonText(const Json::Value& v);
bool ParseJson(const std::string& text, Json::Value* out);

}  // namespace mirasim
