// BLOB store operations over controller command 284 (and 264 for key listings), and
// Redfish requests carried through the store.
#include "smif/blob.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "smif/cmdblob.h"
#include "smif/cmdlegacyblob.h"
#include "smif/fields.h"
#include "support/charstring.h"
#include "support/clock.h"
#include "support/debuglog.h"
#include "support/memory.h"

namespace Mira {

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;
namespace BLOB {

using tarnsrv::CharString;

namespace {

using SMIF::Field::GetU32;
using SMIF::Field::PutText;
using SMIF::Field::PutU16;
using SMIF::Field::PutU32;

constexpr uint32_t kPieceMax = 3820;           // the largest piece a 4,016-byte request carries
constexpr uint64_t kReadLimit = 33554432;      // larger BLOBs are refused before any read
constexpr uint32_t kInlineResponseMax = 4076;  // the bytes behind offset 20 of a 4,096-byte reply
constexpr int32_t kRedfishTimeoutMs = 60000;
constexpr int32_t kListBusyRetryMs = 2500;  // one wait for a busy store before a listing is retried
constexpr int32_t kProtocolError = 71;      // a reply whose fields do not fit the reply
constexpr const char* kVolatile = "volatile";

enum SubCommand : uint8_t {
  kCreate = 1,
  kWrite = 2,
  kInformation = 3,
  kRead = 4,
  kDelete = 5,
  kFinalize = 6,
  kRedfish = 7
};

// Command status of a failed operation -> the result the caller sees.
struct StatusMapping {
  uint32_t status;
  uint32_t result;
};
constexpr StatusMapping kStatusMap[] = {
    {100, 1},  // failure
    {101, 6},  // store busy
};

uint32_t ResultCode(const SMIF::COMMAND& c) {
  if (c.transactionStatus != 0) return kNotThroughChannel;
  for (const auto& m : kStatusMap)
    if (m.status == c.commandStatus) return m.result;
  if (c.commandStatus >= 200) return c.commandStatus - 200;
  return c.commandStatus;
}

bool Missing(const char* text) { return !text || !*text; }
const char* Shown(const char* text) { return text ? text : ""; }

void FailureLine(const char* operation, const SMIF::COMMAND& c) {
  if (!DebugLogEnabled(2)) return;
  if (c.transactionStatus != 0 || c.commandStatus == 0)
    DebugPrint("%s: %s failed (%lu)\n", operation, "Transaction",
               static_cast<unsigned long>(c.transactionStatus));
  else
    DebugPrint("%s: %s failed (%lu)\n", operation, "Command", static_cast<unsigned long>(c.commandStatus));
}

// A reply the controller sent whole but whose fields claim more than it holds, or no
// progress: the channel worked, the answer cannot be used.
uint32_t UnusableReply(const char* operation, SMIF::CONNECTION* connection, SMIF::COMMAND& c) {
  c.transactionStatus = kProtocolError;
  connection->status = kProtocolError;
  if (DebugLogEnabled(2)) DebugPrint("%s: reply fields do not fit the reply\n", operation);
  return kNotThroughChannel;
}

void Prepare(SMIF::CMD::BLOB& c, SubCommand sub, const char* ns, const char* key) {
  c.ClearBody();
  c.request[8] = sub;
  PutText(c.request + 12, 16, ns);
  PutText(c.request + 28, 32, key);
}

void DefaultRecord(uint8_t* r) {
  std::memset(r, 0, sizeof(InfoRecord));
  r[0] = 2;
  PutText(r + 4, 64, "application/json");
  PutText(r + 68, 32, "identity");
  PutText(r + 100, 64, "00000000");
  PutText(r + 164, 64, "libtarnsrv");
  PutText(r + 228, 140, "none");
}

void CopyRecord(InfoRecord* out, const uint8_t* in) {
  std::memcpy(out, in, sizeof(InfoRecord));
  out->contentType[sizeof out->contentType - 1] = 0;
  out->contentEncoding[sizeof out->contentEncoding - 1] = 0;
  out->eTag[sizeof out->eTag - 1] = 0;
  out->creator[sizeof out->creator - 1] = 0;
  out->text[sizeof out->text - 1] = 0;
}

// One sub-command without data (create, delete, information, finalize).
uint32_t Single(const char* operation, SMIF::CMD::BLOB& c) {
  if (c.Transaction(0)) return kOk;
  FailureLine(operation, c);
  return ResultCode(c);
}

// A sub-command whose only argument past the key is the ETag it must match (delete, finalize).
uint32_t SingleIfMatch(const char* operation, SubCommand command, SMIF::CONNECTION* connection,
                       const char* ns, const char* key, const char* ifMatch) {
  if (!connection || Missing(ns) || Missing(key)) return kMissingArgument;
  DebugTrace(tarnsrv::DEBUG_DETAIL, "%s: %s:%s (ifMatch = \"%s\")\n", operation, ns, key, Shown(ifMatch));
  SMIF::CMD::BLOB c(connection);
  Prepare(c, command, ns, key);
  PutText(c.request + 60, 64, ifMatch);
  return Single(operation, c);
}

void AppendKey(ByteBuffer& list, const char* text, size_t n) {
  list.Reserve(list.length + sizeof(CharString), false);
  CharString* record = new (list.data + list.length) CharString();
  record->Assign(text, static_cast<uint32_t>(n));
  list.length += sizeof(CharString);
}

// Cuts the listing text at every "/"; the text after the last "/" is a key only when
// it is not empty.
void SplitKeys(ByteBuffer& list, const char* text) {
  const char* start = text;
  for (const char* p = text; *p; ++p) {
    if (*p == '/') {
      AppendKey(list, start, static_cast<size_t>(p - start));
      start = p + 1;
    }
  }
  if (*start) AppendKey(list, start, std::strlen(start));
}

void RandomKey(char* key) {
  for (int i = 0; i < 31; ++i) key[i] = static_cast<char>(std::rand() % 26 + 'A');
  key[31] = 0;
}

// A read can be sent twice without harm; anything else may already have changed the
// controller when its reply was lost.
bool SafeToResend(const void* request, uint64_t length) {
  static const char* const kSafe[] = {"GET ", "HEAD ", "OPTIONS "};
  const char* text = static_cast<const char*>(request);
  for (const char* method : kSafe) {
    size_t n = std::strlen(method);
    if (length >= n && strncasecmp(text, method, n) == 0) return true;
  }
  return false;
}

}  // namespace

void FreeKeyList(ByteBuffer& list) {
  CharString* records = reinterpret_cast<CharString*>(list.data);
  size_t count = list.length / sizeof(CharString);
  for (size_t i = 0; i < count; ++i) records[i].~CharString();
  list.length = 0;
}

uint32_t Create(SMIF::CONNECTION* connection, const char* ns, const char* key, const InfoRecord* info,
                const char* ifNoneMatch) {
  if (!connection || Missing(ns) || Missing(key)) return kMissingArgument;
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Create: %s:%s (ifNoneMatch = \"%s\")\n", ns, key,
             Shown(ifNoneMatch));
  SMIF::CMD::BLOB c(connection);
  Prepare(c, kCreate, ns, key);
  if (info)
    std::memcpy(c.request + 60, info, sizeof(InfoRecord));
  else
    DefaultRecord(c.request + 60);
  PutText(c.request + 428, 64, ifNoneMatch);
  return Single("Mira::BLOB::Create", c);
}

uint32_t Delete(SMIF::CONNECTION* connection, const char* ns, const char* key, const char* ifMatch) {
  return SingleIfMatch("Mira::BLOB::Delete", kDelete, connection, ns, key, ifMatch);
}

uint32_t Finalize(SMIF::CONNECTION* connection, const char* ns, const char* key, const char* ifMatch) {
  return SingleIfMatch("Mira::BLOB::Finalize", kFinalize, connection, ns, key, ifMatch);
}

uint32_t GetInfo(SMIF::CONNECTION* connection, const char* ns, const char* key, InfoRecord* info,
                 uint64_t* dataLength) {
  if (!connection || Missing(ns) || Missing(key)) return kMissingArgument;
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::GetInfo: %s:%s\n", ns, key);
  SMIF::CMD::BLOB c(connection);
  Prepare(c, kInformation, ns, key);
  if (uint32_t r = Single("Mira::BLOB::GetInfo", c)) return r;
  if (c.ReplyLength() < 16 + sizeof(InfoRecord)) return UnusableReply("Mira::BLOB::GetInfo", connection, c);
  if (info) {
    CopyRecord(info, c.reply + 16);
    DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::GetInfo: ETag = \"%s\"\n", info->eTag);
  }
  if (dataLength) *dataLength = GetU32(c.reply + 12);
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::GetInfo: DataLength = %lu\n",
             static_cast<unsigned long>(GetU32(c.reply + 12)));
  return kOk;
}

uint32_t Write(SMIF::CONNECTION* connection, const char* ns, const char* key, const void* data,
               uint64_t length, const char* ifMatch, const char* newETag) {
  if (!connection || Missing(ns) || Missing(key) || !data) return kMissingArgument;
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Write: %s:%s (ifMatch = \"%s\")\n", ns, key, Shown(ifMatch));
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Write: pData = %p, dataLength = %llu, newETag = \"%s\"\n",
             data, static_cast<unsigned long long>(length), Shown(newETag));
  SMIF::CMD::BLOB c(connection);
  if (length > 0xFFFFFFFFull) {
    // Piece offsets are 32-bit: a longer block cannot be addressed.
    c.transactionStatus = 22;
    FailureLine("Mira::BLOB::Write", c);
    return kNotThroughChannel;
  }
  // Everything but the offset, the size and the bytes stays the same from piece to
  // piece, so the request is filled in once; the bytes of each piece are wiped after it
  // went out, which leaves the tail behind a shorter last piece zero.
  Prepare(c, kWrite, ns, key);
  PutText(c.request + 60, 64, ifMatch);
  if (newETag) {
    PutText(c.request + 132, 64, newETag);
  } else {
    std::memset(c.request + 132, 0xFF, 63);
    c.request[195] = 0;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint64_t offset = 0; offset < length;) {
    uint32_t piece = static_cast<uint32_t>(length - offset < kPieceMax ? length - offset : kPieceMax);
    PutU32(c.request + 124, static_cast<uint32_t>(offset));
    PutU32(c.request + 128, piece);
    std::memcpy(c.request + 196, bytes + offset, piece);
    const bool sent = c.Transaction(0);
    // A piece of a request BLOB may carry a password or a session token.
    tarnsrv::WipeMemory(c.request + 196, piece);
    if (!sent) {
      FailureLine("Mira::BLOB::Write", c);
      return ResultCode(c);
    }
    offset += piece;
  }
  return kOk;
}

uint32_t Read(SMIF::CONNECTION* connection, const char* ns, const char* key, ByteBuffer& out,
              InfoRecord* info, const char* ifMatch) {
  if (!connection || Missing(ns) || Missing(key)) return kMissingArgument;
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Read: %s:%s (ifMatch = \"%s\")\n", ns, key, Shown(ifMatch));
  SMIF::CMD::BLOB c(connection);
  Prepare(c, kInformation, ns, key);
  if (uint32_t r = Single("Mira::BLOB::Read", c)) return r;
  if (c.ReplyLength() < 16 + sizeof(InfoRecord)) return UnusableReply("Mira::BLOB::Read", connection, c);
  uint64_t total = GetU32(c.reply + 12);
  if (info) {
    CopyRecord(info, c.reply + 16);
    DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Read: ETag = \"%s\"\n", info->eTag);
  }
  if (total == 0) {
    out.SetLength(0, false);
    return kOk;
  }
  if (total > kReadLimit) {
    c.transactionStatus = 22;
    FailureLine("Mira::BLOB::Read", c);
    return kNotThroughChannel;
  }
  out.SetLength(total, true);
  // Only the offset and the size change from piece to piece.
  Prepare(c, kRead, ns, key);
  PutText(c.request + 68, 64, ifMatch);
  for (uint64_t offset = 0; offset < total;) {
    uint32_t want = static_cast<uint32_t>(total - offset < kPieceMax ? total - offset : kPieceMax);
    PutU32(c.request + 60, static_cast<uint32_t>(offset));
    PutU32(c.request + 64, want);
    uint32_t result = kOk;
    if (!c.Transaction(0)) {
      FailureLine("Mira::BLOB::Read", c);
      result = ResultCode(c);
    } else {
      uint32_t got = GetU32(c.reply + 12);
      // Every piece must bring something, no more than asked and no more than the reply holds.
      if (c.ReplyLength() < 16 || got == 0 || got > want || got > c.ReplyLength() - 16u) {
        result = UnusableReply("Mira::BLOB::Read", connection, c);
      } else {
        std::memcpy(out.data + offset, c.reply + 16, got);
        offset += got;
        continue;
      }
    }
    // What was not read stays zero, never old heap bytes.
    std::memset(out.data + offset, 0, total - offset);
    return result;
  }
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Read: Read %lu bytes\n", static_cast<unsigned long>(total));
  return kOk;
}

uint32_t List(SMIF::CONNECTION* connection, const char* ns, ByteBuffer& out) {
  if (!connection || Missing(ns)) return kMissingArgument;
  FreeKeyList(out);
  DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::List: %s\n", ns);
  SMIF::CMD::LegacyBLOB c(connection);
  uint32_t start = 0;
  bool busyRetry = true;
  for (;;) {
    c.ClearBody();
    c.request[8] = 7;
    PutU16(c.request + 10, 25);
    PutText(c.request + 16, 12, ns);
    c.request[28] = '/';
    PutU32(c.request + 32, start);
    c.Transaction(0);
    bool answered = c.transactionStatus == 0;
    if (answered && (c.commandStatus == 0 || c.commandStatus == 1)) {
      uint32_t length = c.ReplyLength();
      const char* text = reinterpret_cast<const char*>(c.reply + 44);
      uint32_t count = GetU32(c.reply + 40);
      bool more = c.commandStatus == 1;
      // The key text must end inside the reply, and a part that promises more keys
      // must move the index on.
      if (length <= 44 || !std::memchr(text, 0, length - 44u) ||
          (more && (count == 0 || start + count < start))) {
        FreeKeyList(out);
        return UnusableReply("Mira::BLOB::List", connection, c);
      }
      SplitKeys(out, text);
      if (!more) return kOk;
      start += count;
      continue;
    }
    if (answered && c.commandStatus == 101 && busyRetry) {
      busyRetry = false;
      quill::SleepMilliseconds(kListBusyRetryMs);
      continue;
    }
    FailureLine("Mira::BLOB::List", c);
    FreeKeyList(out);
    return ResultCode(c);
  }
}

uint32_t Redfish(SMIF::CONNECTION* connection, const void* request, uint64_t length, ByteBuffer& out) {
  if (!connection || !request || length == 0) return kMissingArgument;
  out.SetLength(0, false);
  char responseKey[32];
  char requestKey[32] = {0};
  bool haveResponseKey = true;
  bool haveRequestKey = false;
  RandomKey(responseKey);

  SMIF::CMD::BLOB c(connection);
  c.ClearBody();
  c.request[8] = kRedfish;
  PutText(c.request + 16, 16, kVolatile);
  PutText(c.request + 32, 32, responseKey);

  uint32_t result = kOk;
  if (length <= kPieceMax) {
    PutU32(c.request + 12, 0);
    PutU32(c.request + 64, static_cast<uint32_t>(length));
    std::memcpy(c.request + 68, request, length);
  } else {
    RandomKey(requestKey);
    haveRequestKey = true;
    DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Redfish: Creating request data BLOB: %s\n", requestKey);
    result = Create(connection, kVolatile, requestKey, nullptr, nullptr);
    if (result != kOk) {
      if (DebugLogEnabled(2)) DebugPrint("Mira::BLOB::Redfish: Can't create request data BLOB\n");
      haveRequestKey = false;
    } else {
      result = Write(connection, kVolatile, requestKey, request, length, nullptr, nullptr);
      if (result != kOk && DebugLogEnabled(2))
        DebugPrint("Mira::BLOB::Redfish: Can't write request data BLOB\n");
    }
    if (result == kOk) {
      PutU32(c.request + 12, 1);
      PutText(c.request + 68, 16, kVolatile);
      PutText(c.request + 84, 32, requestKey);
    }
  }

  if (result == kOk) {
    if (!SafeToResend(request, length)) {
      // A request that changes something is sent once: when its reply is lost it may
      // already have run. A reset the channel was waiting for happens before sending.
      c.retryFlag = false;
      if (HchanNeedsReset(connection->channel) == 1)
        connection->status = HchanResetAndVerify(connection->channel, 60);
    }
    DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Redfish: Sending request to Mira\n");
    if (c.Transaction(kRedfishTimeoutMs)) {
      if (GetU32(c.reply + 12) == 1) {
        result = Read(connection, kVolatile, responseKey, out, nullptr, nullptr);
        if (result != kOk) {
          if (DebugLogEnabled(2)) DebugPrint("Mira::BLOB::Redfish: Can't read response data BLOB\n");
          out.SetLength(0, false);
        }
      } else {
        haveResponseKey = false;
        uint32_t inlineLength = GetU32(c.reply + 16);
        if (c.ReplyLength() < 20 || inlineLength > kInlineResponseMax ||
            inlineLength > c.ReplyLength() - 20u) {
          result = UnusableReply("Mira::BLOB::Redfish", connection, c);
        } else {
          out.SetLength(inlineLength, true);
          if (inlineLength) std::memcpy(out.data, c.reply + 20, inlineLength);
        }
      }
      if (result == kOk)
        DebugTrace(tarnsrv::DEBUG_DETAIL, "Mira::BLOB::Redfish: Received %lu byte response\n",
                   static_cast<unsigned long>(out.length));
    } else {
      FailureLine("Mira::BLOB::Redfish", c);
      result = ResultCode(c);
      if (c.transactionStatus != 0) haveResponseKey = false;
    }
  }

  // The inline request text may carry a password or a session token.
  tarnsrv::WipeMemory(c.request + 68, SMIF::CMD::BLOB::kRequestSize - 68);

  // The channel status of the request itself must survive the clean-up: the Redfish
  // transport reads it.
  int32_t status = connection->status;
  if (haveRequestKey && Delete(connection, kVolatile, requestKey, nullptr) != kOk && DebugLogEnabled(2))
    DebugPrint("Mira::BLOB::Redfish: Can't delete request data BLOB\n");
  if (haveResponseKey && Delete(connection, kVolatile, responseKey, nullptr) != kOk && DebugLogEnabled(2))
    DebugPrint("Mira::BLOB::Redfish: Can't delete response data BLOB\n");
  connection->status = status;
  return result;
}

}  // namespace BLOB
}  // namespace Mira
