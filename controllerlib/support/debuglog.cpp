// The library trace: settings from the environment, a banner, time-stamped records.
#include "support/debuglog.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "support/hostroot.h"
#include "support/textutil.h"

namespace tarnsrv {

namespace {
// Writes time-stamped trace records to a file chosen by environment variables whose names start
// with the current prefix. DebugLogOpen resets the state, switches tracing on and loads the
// settings; the print calls then check the switch and hand over to DebugLogWrite, which opens the
// file at the first record. One recursive lock guards the shared strings, thresholds and file,
// because these functions call each other while holding it. The two atomics let callers test
// "settings loaded" and "tracing on" without taking the lock.
const char kDefaultPrefix[] = "TARNEX";
const char kDefaultPath[] = "/tmp/server.debug.log";
const char kDefaultTitle[] = "Debug Log";
constexpr size_t kRecordLimit = 1022;

// Written at first use and by the open/reset calls; the settings read is made once
// under a lock because library calls may come from several threads.
std::recursive_mutex g_lock;
std::atomic<bool> g_on{false};
std::atomic<bool> g_pending{true};
std::string g_prefix = kDefaultPrefix;
std::string g_defaultPath = kDefaultPath;
std::string g_title = kDefaultTitle;
std::string g_path;
bool g_usingDefaultPath = true;
FILE* g_file = nullptr;
unsigned char g_thresholds[64];

void SetAllThresholds(int t) {
  for (unsigned char& v : g_thresholds) v = static_cast<unsigned char>(t & 0xF);
}

// Answers a threshold from 0 to 15: "7" gives 7, "20" is masked to 4 and "w" gives 4. A missing or
// unknown value gives 15, which lets every level through.
int ParseLevel(const char* value) {
  if (value == nullptr) return 15;
  if (std::isdigit(static_cast<unsigned char>(value[0]))) return std::atoi(value) & 0xF;
  struct Letter {
    const char* text;
    int level;
  };
  static const Letter kLetters[] = {{"E", 2}, {"W", 4}, {"T", 6}, {"I", 8}, {"S", 10}};
  for (const Letter& l : kLetters)
    if (strcasecmp(value, l.text) == 0) return l.level;
  return 15;
}

// The trace may be written by root into a shared directory such as /tmp: a link planted
// at its name is not followed, and the file (it holds channel traffic) is owner-only.
FILE* OpenOwnerOnly(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The mode given to open counts only when the file is created, so an existing file is tightened
  // here; a device named as the log keeps its mode.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, 0600);
  FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  return file;
}

void WriteBanner(FILE* f) {
  const std::string rule(79, '-');
  const time_t now = std::time(nullptr);
  char when[64] = "";
  ctime_r(&now, when);  // ends with its own line end
  std::fprintf(f, "%s\n\n\t\t%s\n\n\t\t%s\n%s\n\n", rule.c_str(), g_title.c_str(), when, rule.c_str());
}
}  // namespace

void DebugLogLoadSettings() {
  if (!g_pending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Checked again under the lock, since another thread may have loaded the settings while this one
  // waited.
  if (!g_pending.load(std::memory_order_relaxed)) return;
  const std::string logName = g_prefix + "DEBUGLOG";
  const std::string levelName = g_prefix + "DEBUGLEVEL";
  const char* log = std::getenv(logName.c_str());
  g_usingDefaultPath = log == nullptr;
  if (log == nullptr) {
    g_path = quill::HostPath(g_defaultPath);
  } else if (strcasecmp(log, "none") == 0 || strcasecmp(log, "nul") == 0 || strcasecmp(log, "null") == 0 ||
             strcasecmp(log, "/dev/null") == 0) {
    g_path.clear();
    g_on.store(false);
  } else {
    g_path = log;
  }
  SetAllThresholds(ParseLevel(std::getenv(levelName.c_str())));
  // Set last, with release, so a thread that skips the lock after seeing false also sees the
  // settings written above.
  g_pending.store(false, std::memory_order_release);
}

void DebugLogRefresh() { DebugLogLoadSettings(); }

void DebugLogReset() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_pending.load()) {
    if (g_file != nullptr) {
      std::fputc('\n', g_file);
      std::fclose(g_file);
      g_file = nullptr;
    }
  }
  g_pending.store(true);
  g_on.store(false);
  g_prefix = kDefaultPrefix;
  g_defaultPath = kDefaultPath;
  g_title = kDefaultTitle;
}

void DebugLogOpen(const char* prefix, const char* defaultPath, const char* title) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  DebugLogReset();
  // Must come after DebugLogReset, which switches tracing off, and before the settings are loaded,
  // which may switch it off again for a log named "none".
  g_on.store(true);
  if (prefix != nullptr) g_prefix = prefix;
  if (defaultPath != nullptr) g_defaultPath = defaultPath;
  if (title != nullptr) g_title = title;
  DebugLogLoadSettings();
}

bool DebugLogEnabled(int code) {
  DebugLogLoadSettings();
  if (!g_on.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Code 0x306 is module 3 at level 6: it passes when slot 3 holds 6 or more.
  return (code & 0xF) <= g_thresholds[(code >> 8) & 0x3F];
}

int DebugLogSetLevel(int module, int threshold) {
  DebugLogLoadSettings();
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Tested before the shift, because -1 would otherwise select slot 63. Other modules are given in
  // code form, 0x300 for module 3, and the old threshold is returned.
  if (module == -1) {
    SetAllThresholds(threshold);
    return 0;
  }
  unsigned char& slot = g_thresholds[(module >> 8) & 0x3F];
  const int old = slot;
  slot = static_cast<unsigned char>(threshold & 0xF);
  return old;
}

void DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugPrintV(format, args);
  va_end(args);
}

void DebugTrace(int code, const char* format, ...) {
  if (!DebugLogEnabled(code)) return;
  va_list args;
  va_start(args, format);
  DebugPrintV(format, args);
  va_end(args);
}

void DebugPrintV(const char* format, va_list args) {
  DebugLogLoadSettings();
  if (g_on.load(std::memory_order_relaxed)) DebugLogWrite(format, args);
}

void DebugLogWrite(const char* format, va_list args) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  char text[kRecordLimit + 1];
  int used = 0;
  // Programs with their own prefix are told apart by a tag when the environment names no log file.
  if (g_prefix != kDefaultPrefix && g_usingDefaultPath)
    used = std::snprintf(text, sizeof(text), "<%s> ", g_prefix.c_str());
  if (used < 0) used = 0;
  // A very long prefix may already have filled the record; the size left would then wrap around.
  // Longer messages are cut at the record limit.
  if (static_cast<size_t>(used) < sizeof(text))
    std::vsnprintf(text + used, sizeof(text) - used, format, args);

  if (g_file == nullptr) {
    if (g_path.empty()) return;
    g_file = OpenOwnerOnly(g_path.c_str());
    if (g_file == nullptr) {
      std::fprintf(stderr, "Failed to open log file: %s\n", g_path.c_str());
      // Clearing the path makes later records return early, so the failure is reported once until
      // the settings are loaded again.
      g_path.clear();
      return;
    }
    WriteBanner(g_file);
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm utc;
  gmtime_r(&tv.tv_sec, &utc);
  // No line end is added, so the message has to bring its own. Times are UTC, with microseconds
  // cut to milliseconds.
  std::fprintf(g_file, "%04d/%02d/%02d %02d:%02d:%02d.%03d %s", utc.tm_year + 1900, utc.tm_mon + 1,
               utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(tv.tv_usec / 1000), text);
  std::fflush(g_file);
}

void DebugDumpHex(const void* bytes, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // 40 bytes give rows of 16, 16 and 8, labelled 0000, 0010 and 0020.
  for (size_t offset = 0; offset < count; offset += 16) {
    char line[24 + kHexRowLength];
    // 24 bytes hold even a 16-digit offset with its colon, space and terminator.
    const int pos = std::snprintf(line, 24, "%04zX: ", offset);
    FormatHexRow(line, pos, p + offset, count - offset < 16 ? count - offset : 16);
    DebugPrint("%s\n", line);
  }
}

}  // namespace tarnsrv
