// The core's fault switches ("fault.*" settings): what the next requests get instead
// of a normal reply, so tests can drive the host's error paths from the controller side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirasim {

class Faults {
 public:
  // "fault.<key>" without the prefix; false for an unknown key or a bad value.
  bool set(const std::string& key, const std::string& value);
  void clear() { *this = Faults(); }

  // Taken once per request, in this order; each switch counts itself down.
  bool takeClose();    // fault.close=N: drop the connection instead of answering
  bool takeNoReply();  // fault.noreply=N (-1: every request until cleared)
  // fault.error=CODE: the next request gets an error reply of fault.errorlength bytes.
  std::optional<uint32_t> takeError(uint32_t* length);
  int takeWrongSequence();  // fault.wrongseq=N: N replies with a wrong sequence first
  int takeShort();          // fault.short=N: the next reply cut to N bytes on the wire (-1: none)
  int takeOverlong();       // fault.overlong=N: the next reply's length field says N (-1: none)
  // fault.stale=N: the next granted connection finds N stale replies already queued, as
  // a driver that still holds replies meant for the device's earlier user.
  int takeStale();

 private:
  static bool TakeCount(int64_t* counter);
  int64_t close_ = 0;
  int64_t noReply_ = 0;
  std::optional<uint32_t> error_;
  uint32_t errorLength_ = 12;
  int64_t wrongSequence_ = 0;
  int64_t short_ = -1;
  int64_t overlong_ = -1;
  int64_t stale_ = 0;
};

}  // namespace mirasim
