// The simulator's settings: "key=value" pairs from the command line, a config file and
// the control socket. Keys without a dot belong to the core ("generation"), keys
// "fault.*" to the core's fault switches, and "<module>.<key>" to that module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirasim {

class Settings {
 public:
  void set(const std::string& key, const std::string& value) { values_[key] = value; }
  bool has(const std::string& key) const { return values_.count(key) != 0; }
  std::string get(const std::string& key, const std::string& fallback = std::string()) const;
  // Decimal or 0x-hexadecimal; fallback when unset or not a number.
  int64_t getInt(const std::string& key, int64_t fallback = 0) const;
  bool getBool(const std::string& key, bool fallback = false) const;
  const std::map<std::string, std::string>& all() const { return values_; }

  // Splits "key=value" (blanks around both trimmed); false when there is no "=".
  static bool Split(const std::string& line, std::string* key, std::string* value);
  static bool ParseInt(const std::string& text, int64_t* out);
  // "1,3,5" -> {1, 3, 5}; empty text -> {}.
  static std::vector<int> ParseList(const std::string& text);

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace mirasim
