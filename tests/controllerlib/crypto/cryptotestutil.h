// Hex helpers for the cryptography tests.
#pragma once

#include <string>

namespace cryptotest {

inline std::string Unhex(const std::string& hex) {
  std::string out;
  // The bound i + 1 < size drops an unpaired last digit: "abc" gives the single byte 0xab.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string Hex(const void* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned, so that 0xf0 >> 4 is index 15; a negative char would index before the digit
  // table.
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

inline std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

}  // namespace cryptotest
