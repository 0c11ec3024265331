// Parsing of simulator settings.
#include "settings.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace mirasim {

namespace {
// Looks up settings as text, numbers or switches and parses their text forms, where malformed
// input yields a fallback, a false result or a skipped item.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
}  // namespace

std::string Settings::get(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

int64_t Settings::getInt(const std::string& key, int64_t fallback) const {
  int64_t v;
  return has(key) && ParseInt(get(key), &v) ? v : fallback;
}

bool Settings::getBool(const std::string& key, bool fallback) const {
  if (!has(key)) return fallback;
  const std::string v = get(key);
  // A key that is set to another word is false, not the fallback: "off" gives false even with a
  // fallback of true.
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

bool Settings::Split(const std::string& line, std::string* key, std::string* value) {
  // The first "=" splits, so a value may contain more of them: "a=b=c" gives key a and value b=c.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return !key->empty();
}

bool Settings::ParseInt(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') {
    // Codes such as 0xFFFF0004 do not fit a signed parse of some widths: try unsigned.
    errno = 0;
    // The bit pattern is kept: 0xFFFFFFFFFFFFFFFF overflows strtoll, parses here and is stored as
    // -1.
    const unsigned long long u = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    *out = static_cast<int64_t>(u);
    return true;
  }
  *out = v;
  return true;
}

std::vector<int> Settings::ParseList(const std::string& text) {
  std::vector<int> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    int64_t v;
    // Items that are not numbers are skipped: "1,,x,3" gives {1, 3}.
    if (ParseInt(Trim(item), &v)) out.push_back(static_cast<int>(v));
  }
  return out;
}

}  // namespace mirasim
