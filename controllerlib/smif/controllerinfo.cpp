// Controller information from the status reply (command 2) and the legacy flash query
// (command 80).
#include "smif/controllerinfo.h"

#include <cstdio>
#include <cstring>

#include "smif/cmdgetstatus.h"
#include "smif/cmdlegacyflash.h"
#include "smif/fields.h"
#include "support/debuglog.h"

namespace Mira {

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;
using tarnsrv::DebugPrintV;

namespace {

using SMIF::Field::GetU32;

// The queries run through WithConnection, which supplies a channel when the caller has none. The
// version and security queries share AskStatus, which decodes the status reply into a StatusFacts,
// while GetPassString sends its own command. Failures are logged at debug level 2 and become
// false, 0 or an empty string. GetFirmwareVersion with separate outputs also fills g_generation,
// which GetCachedGeneration relies on.
int32_t g_generation = 0;  // written without a lock: every writer stores the same value

struct StatusFacts {
  int32_t minor;
  int32_t major;
  int32_t buildWord;
  int32_t generation;
  uint32_t securityState;
};

// Controller generation from the type code, or from the generation byte on newer types.
int32_t Generation(uint8_t typeCode, uint8_t generationByte) {
  // No path answers 0, which leaves 0 free to mean "not asked yet" in the cache and "failed" in
  // the results.
  if (typeCode <= 3) return 1;
  if (typeCode == 4) return 2;
  if (typeCode == 5) return 3;
  return generationByte ? generationByte : 3;
}

void FailureLine(const char* query, const SMIF::COMMAND& c) {
  if (!DebugLogEnabled(2)) return;
  // A failure that left both statuses at 0 is reported as a transaction failure.
  bool transaction = c.transactionStatus != 0 || c.commandStatus == 0;
  DebugPrint(
      "%s: %s failed (%lu)\n", query, transaction ? "Transaction" : "Command",
      static_cast<unsigned long>(transaction ? static_cast<uint32_t>(c.transactionStatus) : c.commandStatus));
}

bool AskStatus(SMIF::CONNECTION* connection, const char* query, StatusFacts* facts) {
  SMIF::CMD::GetStatus c(connection);
  if (!c.Transaction(0)) {
    FailureLine(query, c);
    return false;
  }
  // The last byte used below is at offset 72, so 73 bytes are the least that will do; anything
  // shorter would pass off unsent bytes as facts.
  if (c.ReplyLength() < 73) {
    if (DebugLogEnabled(2)) DebugPrint("%s: status reply too short\n", query);
    return false;
  }
  facts->minor = c.reply[16];
  facts->major = c.reply[17];
  facts->buildWord = static_cast<int32_t>(GetU32(c.reply + 18));
  facts->generation = Generation(c.reply[68], c.reply[71]);
  facts->securityState = c.reply[72];
  return true;
}

// Runs a query on the caller's connection, or on a channel of its own for the call.
template <typename Query>
auto WithConnection(SMIF::CONNECTION* connection, Query query) -> decltype(query(connection)) {
  if (connection) return query(connection);
  // The library is initialized before the channel opens and terminated after it closes. The answer
  // is kept by value, so it outlives both.
  HchanInitialize(nullptr);
  SMIF::CONNECTION local;
  local.Open(0);
  auto answer = query(&local);
  local.Close();
  HchanTerminate();
  return answer;
}

struct BuildDate {
  int day, month, year;
};

BuildDate DecodeDate(int32_t buildWord) {
  // The date sits in the upper 16 bits: day in bits 1-5, month in 6-9, years since 1990 in 10-15.
  // For example 0x5DD8 gives day 12, month 7 and 1990 + 23 = 2013.
  uint16_t d = static_cast<uint16_t>(static_cast<uint32_t>(buildWord) >> 16);
  return {(d >> 1) & 0x1F, (d >> 6) & 0x0F, 1990 + ((d >> 10) & 0x3F)};
}

}  // namespace

bool GetFirmwareVersion(SMIF::CONNECTION* connection, int32_t* major, int32_t* minor, int32_t* generation,
                        int32_t* buildWord) {
  StatusFacts f{};
  bool ok = WithConnection(connection,
                           [&](SMIF::CONNECTION* c) { return AskStatus(c, "Mira::GetFirmwareVersion", &f); });
  // The outputs are written only after success, so a failed call leaves the caller's values alone.
  if (!ok) return false;
  if (major) *major = f.major;
  if (minor) *minor = f.minor;
  if (generation) *generation = f.generation;
  if (buildWord) *buildWord = f.buildWord;
  if (g_generation == 0) g_generation = f.generation;
  return true;
}

bool GetFirmwareVersion(SMIF::CONNECTION* connection, FirmwareVersion* version) {
  int32_t major = 0, minor = 0, generation = 0, buildWord = 0;
  if (!GetFirmwareVersion(connection, &major, &minor, &generation, &buildWord)) return false;
  if (version) {
    BuildDate date = DecodeDate(buildWord);
    version->generation = generation;
    version->major = major;
    version->minor = minor;
    version->year = date.year;
    version->month = date.month;
    version->day = date.day;
  }
  return true;
}

uint32_t GetFirmwareVersionWord(SMIF::CONNECTION* connection) {
  int32_t major = 0, minor = 0, generation = 0;
  if (!GetFirmwareVersion(connection, &major, &minor, &generation, nullptr)) return 0;
  // Generation 5, version 2.78 gives 0x05024E00. Since a generation is never 0 on success, the
  // word cannot be mistaken for the failure answer.
  return (static_cast<uint32_t>(generation & 0xFF) << 24) | (static_cast<uint32_t>(major & 0xFF) << 16) |
         (static_cast<uint32_t>(minor & 0xFF) << 8);
}

int32_t GetCachedGeneration(SMIF::CONNECTION* connection) {
  if (g_generation == 0) {
    int32_t generation = 0;
    // The local only receives the output; the call itself fills g_generation as a side effect. A
    // failure leaves the cache at 0, so the next call asks again.
    if (!GetFirmwareVersion(connection, nullptr, nullptr, &generation, nullptr)) return 0;
  }
  return g_generation;
}

uint32_t GetSecurityState(SMIF::CONNECTION* connection) {
  StatusFacts f{};
  bool ok = WithConnection(connection,
                           [&](SMIF::CONNECTION* c) { return AskStatus(c, "Mira::GetSecurityState", &f); });
  if (!ok) return 0;
  // For generations up to 4 the reply's byte is ignored and 3 is answered.
  return f.generation <= 4 ? 3u : f.securityState;
}

CharString GetFirmwareVersionString(SMIF::CONNECTION* connection) {
  StatusFacts f{};
  bool ok = WithConnection(
      connection, [&](SMIF::CONNECTION* c) { return AskStatus(c, "Mira::GetFirmwareVersionString", &f); });
  if (!ok) return CharString();
  char suffix[32] = "";
  // A zero word would decode to month 0, day 0 of 1990, so the date is left out.
  if (f.buildWord != 0) {
    BuildDate date = DecodeDate(f.buildWord);
    std::snprintf(suffix, sizeof suffix, " (%02d/%02d/%04d)", date.month, date.day, date.year);
  }
  char text[96];
  std::snprintf(text, sizeof text, "Mira %d version %d.%02d%s", f.generation, f.major, f.minor, suffix);
  return CharString(text);
}

CharString GetPassString(SMIF::CONNECTION* connection) {
  return WithConnection(connection, [](SMIF::CONNECTION* conn) {
    SMIF::CMD::LegacyFlash c(conn);
    SMIF::Field::PutU32(c.request + 8, 4);
    if (!c.Transaction(0)) {
      FailureLine("Mira::GetPassString", c);
      return CharString();
    }
    // The text must not be read beyond the reply: it ends at a NUL or at the reply's end.
    uint32_t length = c.ReplyLength();
    // Also keeps the unsigned subtraction below from wrapping. A reply of 80 bytes leaves 14 to
    // search for the NUL.
    if (length <= 66) return CharString();
    const char* text = reinterpret_cast<const char*>(c.reply + 66);
    const void* nul = std::memchr(text, 0, length - 66u);
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length - 66u;
    CharString out;
    out.Assign(text, static_cast<uint32_t>(n));
    return out;
  });
}

}  // namespace Mira
