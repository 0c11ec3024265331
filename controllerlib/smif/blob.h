// The controller's BLOB store, a key-value store of named byte blocks in namespaces,
// and the Redfish requests carried through it.
#pragma once

#include <array>
#include <cstdint>

#include "smif/connection.h"
#include "support/bytebuffer.h"

namespace Mira {

using tarnsrv::ByteBuffer;

namespace BLOB {

// The information record sent with create and returned by information (368 bytes).
struct InfoRecord {
  uint8_t format;
  uint8_t zero[3];
  char contentType[64];
  char contentEncoding[32];
  char eTag[64];
  char creator[64];
  char text[140];
};
static_assert(sizeof(InfoRecord) == 368, "the controller's information record is 368 bytes");

// Result codes: 0 success, 2 an argument missing or empty, 65535 the command did not
// get through the channel (or its reply could not be used), any other value a BLOB
// store code.
constexpr uint32_t kOk = 0;
constexpr uint32_t kMissingArgument = 2;
constexpr uint32_t kNotThroughChannel = 65535;

uint32_t Create(SMIF::CONNECTION* connection, const char* ns, const char* key, const InfoRecord* info,
                const char* ifNoneMatch);
uint32_t Delete(SMIF::CONNECTION* connection, const char* ns, const char* key, const char* ifMatch);
uint32_t GetInfo(SMIF::CONNECTION* connection, const char* ns, const char* key, InfoRecord* info,
                 uint64_t* dataLength);
uint32_t Write(SMIF::CONNECTION* connection, const char* ns, const char* key, const void* data,
               uint64_t length, const char* ifMatch, const char* newETag);
uint32_t Finalize(SMIF::CONNECTION* connection, const char* ns, const char* key, const char* ifMatch);
uint32_t Read(SMIF::CONNECTION* connection, const char* ns, const char* key, ByteBuffer& out,
              InfoRecord* info, const char* ifMatch);
// Fills `out` with one owned CharString record per key, in the controller's order.
uint32_t List(SMIF::CONNECTION* connection, const char* ns, ByteBuffer& out);
// Sends one HTTP request text and returns the response text in `out`.
uint32_t Redfish(SMIF::CONNECTION* connection, const void* request, uint64_t length, ByteBuffer& out);

// Frees the CharString records of a key list and empties it.
void FreeKeyList(ByteBuffer& list);

}  // namespace BLOB

using FileSha256 = std::array<uint8_t, 32>;

// Copies a component file from the controller's repository to a local file; false
// when the file was written completely, true on failure. With sha256 given it also
// receives the SHA-256 of the bytes written, worked out as they arrive through the
// run-time OpenSSL; when that cannot be loaded the download fails without a request.
[[nodiscard]] bool GetFileFromRepo(SMIF::CONNECTION* connection, const char* name, const char* path,
                                   FileSha256* sha256 = nullptr);

}  // namespace Mira
