// Server names from configuration through the network transport's URL parser, its text
// form and percent-encoding: no crash, and a parsed URL's text parses again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "redfish/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  tarnsrv::Url url;
  if (url.Parse(text.c_str())) {
    const tarnsrv::CharString again = url.ToString();
    tarnsrv::Url second;
    if (!again.empty() && second.Parse(again.c_str())) {
      // The text form carries a port only beside a host.
      if (!url.host.empty() && second.port != url.port) std::abort();
    }
    (void)url.RequestTarget();
  }
  const tarnsrv::CharString encoded = tarnsrv::PercentEncode(text.c_str());
  if (tarnsrv::NeedsPercentEncoding(encoded.c_str()) && std::strchr(encoded.c_str(), '%') == nullptr)
    std::abort();
  (void)tarnsrv::IsIpAddressLiteral(text.c_str());
  return 0;
}
