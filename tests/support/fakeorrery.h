// The fake update-manager tool (tools/fakehost/orrery) for one test: installs it into a
// staging directory under the tool's program name, writes its scenario, reads back its
// records, and starts its long-lived form. The scenario keys and the record are described
// at the top of tools/fakehost/orrery/fakeorrery.cpp.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quilltest {

class FakeHost;

class FakeOrrery {
 public:
  enum class Naming { kNewer, kOlder };

  // Uses the state directory of `host` (declare after it).
  explicit FakeOrrery(const FakeHost& host);

  // "orrery_bin_x64" or "tarnorrery_bin_x64".
  static std::string programName(Naming naming);
  // Copies the fake into `directory` (made when missing) as `name`, executable; answers
  // the path. A copy, not a link, so that the process's own name and image are `name`.
  static std::string install(const std::string& directory, const std::string& name);
  // The tool of a staging directory: <staging>/x64/<programName(naming)>.
  static std::string installTool(const std::string& stagingDirectory, Naming naming);
  // The fake that a committed kit's program runs (the kits proven by the carried lists,
  // tests/support/umtrust/kits): <state>/orrery/bin/<programName(naming)>.
  static std::string installForCarriedKit(const std::string& stateDirectory, Naming naming);

  // Sets one scenario key (replacing an earlier value); clearScenario forgets all keys.
  void set(const std::string& key, const std::string& value) const;
  void clearScenario() const;
  // A file in the scenario directory for the keys that name content; answers its name.
  std::string putFile(const std::string& name, const std::string& content) const;

  // One call of the fake, as recorded.
  struct Run {
    int number = 0;
    std::string mode;  // version, stage, deploy, verify, unknown, linger
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> env;  // ORRERY_ROOT / TARNORRERY_ROOT when set
    long stdinLength = -1;                   // -1: standard input not read
    std::string input;                       // decrypted, the password masked
    std::string inputError;
    std::vector<std::string> wrote;
    long pid = 0;
  };
  std::vector<Run> runs() const;
  // How the record shows a password: "sha256:" and its SHA-256 in lower-case hex.
  static std::string maskedPassword(const std::string& password);

  // A long-lived fake process, started by the test (not by the product): it stays until
  // end() or the destructor, and is reaped at once when it ends, so that a signal-0 test
  // of its pid fails from then on.
  class Process {
   public:
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& stateDir);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    // Asks it to end (SIGTERM) and waits until it has been reaped.
    void end();
    // Waits (real time, at most `ms`) until it has ended by itself; answers whether it did.
    bool waitEnded(int ms) const;

   private:
    pid_t pid_ = -1;
    std::atomic<bool> ended_{false};
    std::thread reaper_;
  };
  // Starts `program` (installed by install()) as a long-lived process: a service name
  // lingers by itself, any other name is given "--linger". Returns once the fake runs and
  // is listed by the fake ps.
  std::unique_ptr<Process> startLingering(const std::string& program) const;

 private:
  std::string dir_;  // <state>/orrery
};

}  // namespace quilltest
