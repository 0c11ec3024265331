// The simulator launcher of the tests.
#include "mirasim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "controllerlib/support/unixsocketpath.h"

#ifndef QUILL_MIRASIM_PATH
#error "the test support library needs the path of the mirasim program"
#endif

namespace quilltest {

namespace {

using Clock = std::chrono::steady_clock;

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += (s.empty() ? "" : ",") + std::to_string(i);
  return s;
}

// Polls every 10 ms, and at least once even when ms is 0. ECHILD counts as ended: the child was
// already reaped, so waiting longer could not succeed.
bool WaitExit(pid_t pid, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

MiraSim::MiraSim(std::string hostRoot) : MiraSim(std::move(hostRoot), Options()) {}

// state_ is built from root_, not from hostRoot, which has been moved from by then; this relies on
// root_ being declared before state_.
MiraSim::MiraSim(std::string hostRoot, Options options)
    : root_(std::move(hostRoot)), state_(root_ + "/mirasim"), options_(std::move(options)) {}

MiraSim::~MiraSim() { stop(); }

std::string MiraSim::devicePath(int index) const {
  return root_ + "/vmfs/devices/char/vmkdriver/tarnmira-d0ccb" + std::to_string(index);
}

bool MiraSim::start() {
  // A second call while the simulator runs changes nothing and does not send the fault switches
  // again.
  if (pid_ > 0) return true;
  ::mkdir(state_.c_str(), 0755);
  std::vector<std::string> args = {QUILL_MIRASIM_PATH, "--root", root_, "--state", state_};
  // A non-empty device list takes precedence over the plain count: {0, 2, 5} is passed as
  // "--device-list 0,2,5".
  if (!options_.deviceList.empty()) {
    args.push_back("--device-list");
    args.push_back(Join(options_.deviceList));
  } else {
    args.push_back("--devices");
    args.push_back(std::to_string(options_.devices));
  }
  for (const std::string& s : options_.startSettings()) args.push_back(s);
  // Settings added to every simulator of a test run, after the test's own: lets a whole
  // suite run unchanged against another controller (channel security required, ...).
  if (const char* extra = std::getenv("QUILL_MIRASIM_EXTRA")) {
    // Split at white space with no quoting, so a setting passed this way cannot contain a blank.
    std::istringstream words(extra);
    for (std::string w; words >> w;) args.push_back(w);
  }
  // The pointers refer into the strings of args, so args must be complete here and stay unchanged
  // until execv; another push_back could move the strings.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const std::string logPath = state_ + "/mirasim.log";
  // Taken before the fork, so that the child can tell whether its parent is still the same
  // process.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Never outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will come; a changed parent id
    // reveals that case.
    if (::getppid() != parent) ::_exit(1);
    // Opened for appending, so a restart in the same state directory keeps the earlier output. If
    // the open fails, the child goes on writing to the test's own output.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    int status = 0;
    // Notices a child that exits early, for instance when execv fails, without using up the 10 s.
    // It is reaped here, so pid_ is reset to keep kill() away from a process id that may be
    // reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    // Until the control socket accepts connections, control() answers "error ...", which simply
    // leads to another try after 10 ms. Fault switches can be sent only once this ping is
    // answered.
    if (control("ping") == "ok") return setFaults();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::cerr << "mirasim did not start:\n" << log() << "\n";
  if (pid_ > 0) kill();
  return false;
}

// Stops at the first refused switch and kills the simulator, so a test never runs with only part
// of its faults set.
bool MiraSim::setFaults() {
  for (const auto& fault : options_.faults) {
    if (set(fault.first, fault.second)) continue;
    std::cerr << "mirasim refused " << fault.first << "=" << fault.second << "\n";
    kill();
    return false;
  }
  return true;
}

// The answer to "quit" is not checked: if the command did not get through, the wait runs out after
// 5 s and SIGKILL follows. pid_ is reset only afterwards, because control() refuses to send
// without it.
void MiraSim::stop() {
  if (pid_ <= 0) return;
  control("quit");
  if (!WaitExit(pid_, 5000)) {
    ::kill(pid_, SIGKILL);
    WaitExit(pid_, 5000);
  }
  pid_ = -1;
  if (control_ >= 0) ::close(control_);
  control_ = -1;
}

void MiraSim::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaps the child, so that it does not remain as a zombie.
  WaitExit(pid_, 5000);
  pid_ = -1;
  if (control_ >= 0) ::close(control_);
  control_ = -1;
}

// The caller owns the returned descriptor; -1 means that no connection was made. Close-on-exec
// keeps it out of programs the test starts later.
int MiraSim::connectControl() const {
  const quill::UnixSocketPath address(state_ + "/control");
  if (!address.valid()) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, address.address(), address.size()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The connection is opened on first use and kept for later commands. Each failure after that
// closes it, so the next call connects afresh and cannot take a late answer for its own.
std::string MiraSim::control(const std::string& line) {
  if (pid_ <= 0) return "error not running";
  if (control_ < 0) control_ = connectControl();
  if (control_ < 0) return "error no control socket";
  const std::string text = line + "\n";
  // MSG_NOSIGNAL turns a vanished simulator into an error here instead of a SIGPIPE that would end
  // the test. A partly sent line counts as failed too.
  if (::send(control_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    ::close(control_);
    control_ = -1;
    return "error send";
  }
  std::string answer;
  // One deadline covers the whole answer, so a simulator that sends its bytes slowly cannot
  // stretch the wait.
  const auto end = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{control_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c;
    // Reads a byte at a time so that nothing after the line end is consumed.
    if (::read(control_, &c, 1) != 1) break;
    if (c == '\n') return answer;
    answer.push_back(c);
  }
  ::close(control_);
  control_ = -1;
  return "error no answer";
}

bool MiraSim::set(const std::string& key, const std::string& value) {
  return control("set " + key + "=" + value) == "ok";
}

bool MiraSim::reset() { return control("reset") == "ok"; }

std::vector<std::string> MiraSim::trace() const {
  std::vector<std::string> lines;
  // Without a trace file the list is empty, the same as for an empty trace.
  std::ifstream in(state_ + "/channel.trace");
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> MiraSim::traceLines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : trace())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Empties the file in place and, unlike opening it for writing, does not create one.
void MiraSim::clearTrace() const {
  if (::truncate((state_ + "/channel.trace").c_str(), 0) != 0) {
    // no trace yet: nothing to clear
  }
}

std::string MiraSim::log() const {
  std::ifstream in(state_ + "/mirasim.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quilltest
