// The controller's plain status queries: GetStatus (generation, firmware version and
// build date, type code, security state) and the GetWicketInfo / VerifySecurity probe.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection.h"
#include "module.h"
#include "settings.h"
#include "simulator.h"

namespace mirasim {

namespace {

constexpr uint16_t kCommandGetStatus = 2;
constexpr uint16_t kCommandWicketInfo = 292;
constexpr size_t kStatusReplySize = 100;
constexpr size_t kWicketReplySize = 24;

// The build date as the reply's u16 at offset 20: day << 1 | month << 6 | (year - 1990) << 10.
uint16_t DateWord(const std::string& date) {
  int year = 0, month = 0, day = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3 || year < 1990 || month < 1 ||
      month > 12 || day < 1 || day > 31)
    return 0;
  return static_cast<uint16_t>((day << 1) | (month << 6) | ((year - 1990) << 10));
}

}  // namespace

// Settings (core keys, shared with other modules): generation (5), typecode (7),
// firmware ("1.40"), firmwaredate ("" or YYYY-MM-DD), build (1), securitystate (3).
// Own switch: status.downgrade=N, the next N GetStatus replies claim generation 4 (no
// channel security) whatever the generation setting, -1 every one until reset.
class StatusModule : public Module {
 public:
  std::string name() const override { return "status"; }

  bool setting(const std::string& key, const std::string& value) override {
    if (key != "downgrade") return false;
    char* end = nullptr;
    const long long n = std::strtoll(value.c_str(), &end, 0);
    if (end == value.c_str() || *end != '\0' || n < -1) return false;
    downgrade_ = n;
    return true;
  }
  void reset() override { downgrade_ = 0; }

  void attach(Simulator& simulator) override {
    simulator_ = &simulator;
    simulator.handle(kCommandGetStatus,
                     [this](Connection&, const Packet& request) { return status(request); });
    simulator.handle(kCommandWicketInfo, [](Connection&, const Packet& request) {
      return std::optional<Packet>(Packet::ReplyTo(request, kWicketReplySize));
    });
  }

 private:
  std::optional<Packet> status(const Packet& request) {
    const Settings& s = simulator_->settings();
    Packet reply = Packet::ReplyTo(request, kStatusReplySize);
    reply.setU32(8, 0);
    int major = 1, minor = 40;
    std::sscanf(s.get("firmware", "1.40").c_str(), "%d.%d", &major, &minor);
    reply.setU8(16, static_cast<uint8_t>(minor));
    reply.setU8(17, static_cast<uint8_t>(major));
    const uint16_t date = DateWord(s.get("firmwaredate"));
    if (date != 0)
      reply.setU32(18, (static_cast<uint32_t>(date) << 16) | static_cast<uint16_t>(s.getInt("build", 1)));
    reply.setU8(68, static_cast<uint8_t>(s.getInt("typecode", 7)));
    int generation = s.getInt("generation", 5);
    if (downgrade_ != 0) {
      if (downgrade_ > 0) --downgrade_;
      generation = 4;
      simulator_->trace("status downgrade generation=4");
    }
    reply.setU8(71, static_cast<uint8_t>(generation));
    reply.setU8(72, static_cast<uint8_t>(s.getInt("securitystate", 3)));
    return reply;
  }

  Simulator* simulator_ = nullptr;
  int64_t downgrade_ = 0;
};

MIRASIM_MODULE(StatusModule);

}  // namespace mirasim
