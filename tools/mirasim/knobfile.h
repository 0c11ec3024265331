// Settings and fault switches of the simulator's BLOB, HTTP, Redfish and repository
// modules: a "key=value" file in the state directory that tests write, reread
// whenever it changes, so a running simulator can be switched between cases.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mirasim {

class KnobFile {
 public:
  explicit KnobFile(std::string path);
  ~KnobFile();
  KnobFile(const KnobFile&) = delete;
  KnobFile& operator=(const KnobFile&) = delete;

  // The value of a key (the last line that sets it), or the default.
  std::string text(const std::string& key, const std::string& fallback = std::string());
  long number(const std::string& key, long fallback);
  bool flag(const std::string& key) { return number(key, 0) != 0; }
  // Every value of a key that may be given several times, in file order.
  std::vector<std::string> all(const std::string& key);

  // A fault switch "key=value" or "key=value,count": answers true with the value while
  // the switch is active; a count makes it fire that many times (counted from the
  // last time the file changed), no count makes it fire every time.
  bool fire(const std::string& key, std::string* value = nullptr);
  bool fireNumber(const std::string& key, long* value);
  // Whether any key starts with prefix, so a caller can skip building the keys it would
  // look up.
  bool mentions(const std::string& prefix);
  // Counts the changes of the file's values: callers that keep fault counts of their
  // own start them again when it moves.
  unsigned long generation();

  // For an owner that polls the directory watch itself: hands over its descriptor (-1
  // when there is none); the owner calls watchReadable() whenever it is readable. From
  // then on the file is looked at only after the watch fired, so a request whose knobs
  // did not change costs no system call.
  int pollWatchElsewhere();
  void watchReadable();

  // While a Hold lives, the file is looked at once (when the hold begins) instead of
  // on every call: a module takes one per request it serves.
  class Hold {
   public:
    explicit Hold(KnobFile& knobs);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    KnobFile& knobs_;
  };

 private:
  void refresh();  // caller holds mutex_
  // Whether the directory watch saw the file change (or cannot tell); caller holds mutex_.
  bool touched();
  // Takes the watch's events; whether one concerns the file (or cannot tell). Caller holds mutex_.
  bool drainWatch();
  const std::string* lastValue(const std::string& key) const;  // caller holds mutex_

  std::string path_;
  std::mutex mutex_;
  long long stamp_ = -1;
  // Watches the file's directory, so that a file at rest costs no look-up per call.
  int watch_ = -1;
  std::string name_;      // the file's name inside its directory
  bool settled_ = false;  // last read long after the file's last change
  bool polledByOwner_ = false;
  bool fired_ = false;  // the owner's poll saw the file change since the last look
  int holds_ = 0;
  bool fresh_ = false;  // read since the outermost hold began
  std::multimap<std::string, std::string> values_;
  std::map<std::string, long> used_;
  unsigned long generation_ = 0;
};

}  // namespace mirasim
