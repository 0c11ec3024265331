// miraclient: opens a host channel to the controller and sends it requests, printing
// what came back. Commands, run in order: ping, status, echo SIZE COUNT (the simulator's
// echo command, for a quick throughput figure), get PATH (a Redfish GET carried through
// the BLOB store on a channel of the Redfish client's own).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "redfish/client.h"
#include "redfish/response.h"

namespace {

constexpr uint16_t kGetStatus = 2;
constexpr uint16_t kEcho = 0x0F00;
// Must stay above 72, the highest reply offset that Status reads.
constexpr uint32_t kStatusReplySize = 100;

int Usage() {
  std::fprintf(stderr, "usage: miraclient [ping] [status] [echo SIZE COUNT] [get PATH] ...\n");
  return 2;
}

// Zero filling gives the bytes after the header a defined value. The header copy does not look at
// size, so size must cover the header; the callers here pass 8 or more.
std::vector<uint8_t> Packet(uint16_t size, uint16_t sequence, uint16_t command) {
  std::vector<uint8_t> p(size, 0);
  HCHANHDR h{size, sequence, command, 0, 0};
  std::memcpy(p.data(), &h, sizeof(h));
  return p;
}

int Ping(HCHANNEL channel) {
  const int r = HchanPing(channel);
  if (r != 0) {
    std::printf("ping: failed (%d: %s)\n", r, std::strerror(r));
    return r;
  }
  std::printf("ping: answered on device %d\n", HchanGetChannelNumber(channel));
  return 0;
}

int Status(HCHANNEL channel) {
  const std::vector<uint8_t> request = Packet(8, 1, kGetStatus);
  uint8_t reply[kStatusReplySize] = {};
  const int r = HchanPacketExchange(channel, request.data(), reply, sizeof(reply));
  if (r != 0) {
    std::printf("status: failed (%d: %s)\n", r, std::strerror(r));
    return r;
  }
  const int typeCode = reply[68];
  // Type codes up to 3 mean generation 1, 4 means 2 and 5 means 3. Higher codes take the
  // generation from byte 71, where 0 counts as 3: code 7 with byte 71 at 5 prints 5, with byte 71
  // at 0 prints 3.
  int generation = typeCode <= 3 ? 1 : typeCode == 4 ? 2 : typeCode == 5 ? 3 : reply[71];
  if (generation == 0) generation = 3;
  // Little-endian packed date: years since 1990 from bit 10 up, month in bits 6 to 9, day in bits
  // 1 to 5. Bytes DE 78 give 0x78DE, so 30, 3 and 15, printed as 2020-03-15. Zero means no date,
  // and the brackets are left out.
  const unsigned date = reply[20] | (reply[21] << 8);
  char built[32] = "";
  if (date != 0)
    std::snprintf(built, sizeof(built), " (%04u-%02u-%02u)", 1990 + (date >> 10), (date >> 6) & 0x0F,
                  (date >> 1) & 0x1F);
  std::printf("status: Mira %d version %d.%02d%s, security state %d\n", generation, reply[17], reply[16],
              built, reply[72]);
  return 0;
}

int Echo(HCHANNEL channel, int size, int count) {
  // EINVAL is positive, so main ends with exit code 1 and not with the usage text. Operands that
  // are not numbers arrive here as 0 from atoi and are refused too.
  if (size < 8 || size > static_cast<int>(HCHAN_MAX_PACKET) || count < 1) return EINVAL;
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    // Sequence numbers start at 0x100 and wrap at 16 bits, so the exchange with i = 65280 carries
    // sequence 0.
    const std::vector<uint8_t> request =
        Packet(static_cast<uint16_t>(size), static_cast<uint16_t>(0x100 + i), kEcho);
    const int r = HchanPacketExchange(channel, request.data(), reply.data(), HCHAN_MAX_PACKET);
    if (r != 0) {
      std::printf("echo: exchange %d failed (%d: %s)\n", i + 1, r, std::strerror(r));
      return r;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("echo: %d exchanges of %d bytes in %.3f s (%.0f per second)\n", count, size, seconds,
              count / seconds);
  return 0;
}

int Get(const char* path) {
  redfish::Client client("local:");
  redfish::Response response;
  const int32_t r = client.Execute("GET", path, nullptr, nullptr, 0, response);
  std::printf("get %s: HTTP %d, %s (%u body bytes)\n", path, response.statusCode, redfish::GetStatusString(r),
              static_cast<unsigned>(response.body.length));
  // The body on one line, blanks folded, cut at 160 characters.
  std::string shown;
  // The limit counts characters kept, not bytes read. Leading blanks are dropped and a run becomes
  // one space, so a brace, a line break and four spaces come out as the brace and one space.
  for (uint32_t i = 0; i < response.body.length && shown.size() < 160; ++i) {
    const char c =
        response.body.data[i] == '\n' || response.body.data[i] == '\r' ? ' ' : response.body.data[i];
    if (c != ' ' || (!shown.empty() && shown.back() != ' ')) shown += c;
  }
  if (!shown.empty()) std::printf("  %s\n", shown.c_str());
  // The exit status follows the client's own result code, not the HTTP status printed above.
  return r == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  HchanInitialize(nullptr);
  HCHANNEL channel = nullptr;
  int result = HchanCreate(&channel, 0);
  // Commands share one channel and stop at the first non-zero result, so a failed ping keeps a
  // later echo from running. If the channel could not be created, none run.
  for (int i = 1; i < argc && result == 0; ++i) {
    const std::string command = argv[i];
    if (command == "ping") {
      result = Ping(channel);
    } else if (command == "status") {
      result = Status(channel);
    } else if (command == "get" && i + 1 < argc) {
      result = Get(argv[++i]);
    } else if (command == "echo" && i + 2 < argc) {
      result = Echo(channel, std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
      i += 2;
    } else {
      // Negative results lead to the usage text after clean-up. An unknown command and one that
      // lacks its operands both end here, though commands before it have already run.
      result = -1;
    }
  }
  // The channel is closed before the library is shut down, on failure paths as well; it can still
  // be null when creation failed.
  if (channel != nullptr) HchanClose(channel);
  HchanTerminate();
  if (result < 0) return Usage();
  return result == 0 ? 0 : 1;
}
