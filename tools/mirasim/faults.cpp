// Fault switches of the simulator core.
#include "faults.h"

#include "settings.h"

namespace mirasim {

// The value has to parse as a number before the key is even looked at, and a refused value leaves
// the switch as it was.
bool Faults::set(const std::string& key, const std::string& value) {
  int64_t v = 0;
  if (!Settings::ParseInt(value, &v)) return false;
  if (key == "close") {
    close_ = v;
  } else if (key == "noreply") {
    noReply_ = v;
  } else if (key == "error") {
    // Zero disarms the switch, so an error reply with code 0 cannot be asked for.
    if (v == 0)
      error_.reset();
    else
      error_ = static_cast<uint32_t>(v);
  } else if (key == "errorlength") {
    if (v < 8 || v > 4096) return false;
    errorLength_ = static_cast<uint32_t>(v);
  } else if (key == "wrongseq") {
    wrongSequence_ = v;
  } else if (key == "short") {
    short_ = v;
  } else if (key == "overlong") {
    overlong_ = v;
  } else if (key == "stale") {
    if (v < 0 || v > 64) return false;
    stale_ = v;
  } else {
    return false;
  }
  return true;
}

// Zero means off, a positive count is used up, and a negative one stays on: 2 answers true, true,
// false, while -1 answers true until it is set anew.
bool Faults::TakeCount(int64_t* counter) {
  if (*counter == 0) return false;
  if (*counter > 0) --*counter;
  return true;
}

bool Faults::takeClose() { return TakeCount(&close_); }

bool Faults::takeNoReply() { return TakeCount(&noReply_); }

std::optional<uint32_t> Faults::takeError(uint32_t* length) {
  std::optional<uint32_t> code = error_;
  // The code serves one request only, but the length stays set for later errors.
  error_.reset();
  *length = errorLength_;
  return code;
}

int Faults::takeWrongSequence() {
  const int64_t n = wrongSequence_;
  // Hands over the whole count at once, so the caller has to spread it over its replies.
  wrongSequence_ = 0;
  return static_cast<int>(n);
}

int Faults::takeShort() {
  const int64_t n = short_;
  // Off is -1 here, because 0 is itself a length that can be asked for.
  short_ = -1;
  return static_cast<int>(n);
}

int Faults::takeOverlong() {
  const int64_t n = overlong_;
  overlong_ = -1;
  return static_cast<int>(n);
}

int Faults::takeStale() {
  const int64_t n = stale_;
  stale_ = 0;
  return static_cast<int>(n);
}

}  // namespace mirasim
