// Arbitrary controller replies to the BLOB store's read, listing and Redfish requests:
// no crash, no hang, no sanitizer report.
#include <cstdint>
#include <string>

#include "fakecontroller.h"
#include "smif/blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SMIF::CONNECTION* connection = fuzzcontroller::Connection();
  fuzzcontroller::Begin(data, size);
  tarnsrv::ByteBuffer out;
  Mira::BLOB::Read(connection, "tmp", "key", out, nullptr, nullptr);
  tarnsrv::ByteBuffer keys;
  Mira::BLOB::List(connection, "tmp", keys);
  Mira::BLOB::FreeKeyList(keys);
  static const std::string get = "GET /redfish/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  Mira::BLOB::Redfish(connection, get.data(), get.size(), out);
  static const std::string post = "POST /redfish/v1/X HTTP/1.1\r\n\r\n" + std::string(4000, 'b');
  Mira::BLOB::Redfish(connection, post.data(), post.size(), out);
  return 0;
}
