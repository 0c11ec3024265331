// Settings and fault switches of the simulator modules, read from the state directory.
#include "knobfile.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mirasim {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

KnobFile::KnobFile(std::string path) : path_(std::move(path)) {
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 &&
      ::inotify_add_watch(watch_, dir.c_str(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    ::close(watch_);
    watch_ = -1;
  }
}

KnobFile::~KnobFile() {
  if (watch_ >= 0) ::close(watch_);
}

bool KnobFile::touched() {
  if (watch_ < 0) return true;
  if (polledByOwner_) {
    const bool fired = fired_;
    fired_ = false;
    return fired;
  }
  return drainWatch();
}

int KnobFile::pollWatchElsewhere() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (watch_ < 0) return -1;
  polledByOwner_ = true;
  // Whatever came before the hand-over is looked at on the next call.
  fired_ = true;
  return watch_;
}

void KnobFile::watchReadable() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drainWatch()) fired_ = true;
}

bool KnobFile::drainWatch() {
  bool seen = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch_, buffer, sizeof buffer);
    if (n < 0) return seen || errno != EAGAIN;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // An overflowed queue or a watch that went away says nothing reliable.
      if ((e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
          (e->len > 0 && name_ == e->name))
        seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

KnobFile::Hold::Hold(KnobFile& knobs) : knobs_(knobs) {
  std::lock_guard<std::mutex> lock(knobs_.mutex_);
  if (knobs_.holds_++ == 0) knobs_.fresh_ = false;
}

KnobFile::Hold::~Hold() {
  std::lock_guard<std::mutex> lock(knobs_.mutex_);
  --knobs_.holds_;
}

void KnobFile::refresh() {
  if (holds_ > 0) {
    if (fresh_) return;
    fresh_ = true;
  }
  // A file at rest since it was last read needs no look-up until the watch sees it
  // change (the events are taken off the watch every time, so none piles up).
  const bool changed = touched();
  if (settled_ && !changed) return;
  struct stat st {};
  long long stamp = 0;
  if (::stat(path_.c_str(), &st) == 0)
    stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec + st.st_size * 7 +
            static_cast<long long>(st.st_ino) * 1000003LL;
  // A file changed within the last moments may change again inside the timestamp's
  // granularity without the stamp moving, so it is read again until it has settled.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long age = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL + now.tv_nsec -
                  st.st_mtim.tv_nsec;
  if (stamp == stamp_ && age > 100000000LL) {
    settled_ = true;
    return;
  }
  settled_ = false;
  const bool moved = stamp != stamp_;
  stamp_ = stamp;
  std::multimap<std::string, std::string> values;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Values are taken as they stand after the "=" (passwords may hold any character).
    std::string value = line.substr(line.find('=') + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    values.emplace(Trim(t.substr(0, eq)), value);
  }
  // Fault counts start again whenever the file is new, not when it is merely read again.
  if (!moved && values == values_) return;
  values_.swap(values);
  used_.clear();
  ++generation_;
}

bool KnobFile::mentions(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh();
  auto it = values_.lower_bound(prefix);
  return it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

unsigned long KnobFile::generation() {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh();
  return generation_;
}

// A key given more than once counts with its last line.
const std::string* KnobFile::lastValue(const std::string& key) const {
  auto range = values_.equal_range(key);
  if (range.first == range.second) return nullptr;
  return &std::prev(range.second)->second;
}

std::string KnobFile::text(const std::string& key, const std::string& fallback) {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh();
  const std::string* last = lastValue(key);
  return last ? *last : fallback;
}

long KnobFile::number(const std::string& key, long fallback) {
  std::string v = Trim(text(key));
  if (v.empty()) return fallback;
  return std::strtol(v.c_str(), nullptr, 0);
}

std::vector<std::string> KnobFile::all(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh();
  std::vector<std::string> out;
  auto range = values_.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

bool KnobFile::fire(const std::string& key, std::string* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh();
  const std::string* last = lastValue(key);
  if (!last) return false;
  std::string v = Trim(*last);
  size_t comma = v.find(',');
  if (comma != std::string::npos) {
    long count = std::strtol(v.c_str() + comma + 1, nullptr, 0);
    long& used = used_[key];
    if (used >= count) return false;
    ++used;
    v = Trim(v.substr(0, comma));
  }
  if (value) *value = v;
  return true;
}

bool KnobFile::fireNumber(const std::string& key, long* value) {
  std::string v;
  if (!fire(key, &v)) return false;
  if (value) *value = std::strtol(v.c_str(), nullptr, 0);
  return true;
}

}  // namespace mirasim
