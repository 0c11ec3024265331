// The fake update-manager tool's fixture.
#include "fakeorrery.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "fakehost.h"
#include "fakeupdatehost.h"
#include "mirastate.h"
#include "testhostroot.h"

// Handed to posix_spawn, so the child inherits the PATH and QUILL_FAKEHOST_STATE that FakeHost has
// set in this process.
extern char** environ;

namespace quilltest {

namespace {

// Answers false and leaves the text untouched when the file does not exist, so callers can treat
// each part of a record as optional.
bool readText(const std::string& path, std::string& text) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  text = ReadWholeFile(path);
  return true;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A number the fake is still writing reads as 0, never as an exception.
long number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// The record's lists: each item ended by a NUL byte (arguments may hold line feeds).
std::vector<std::string> items(const std::string& text, char end) {
  // Text after the last end mark is dropped: "a\nb\nc" split at line feeds gives a and b. An item
  // that is still being written is thus left out, not returned cut short.
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (auto at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

// Sleeps in real time, whatever clock a test has installed, because it waits for a real process.
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

FakeOrrery::FakeOrrery(const FakeHost& host) : dir_(host.stateDir() + "/orrery") { MakeDirs(dir_); }

std::string FakeOrrery::programName(Naming naming) {
  return naming == Naming::kNewer ? "orrery_bin_x64" : "tarnorrery_bin_x64";
}

std::string FakeOrrery::install(const std::string& directory, const std::string& name) {
  MakeDirs(directory);
  const std::string target = directory + "/" + name;
  std::string image;
  // Read before the old copy is unlinked, so a failure here leaves an earlier install in place.
  if (!readText(QUILL_FAKEORRERY_PATH, image)) throw std::runtime_error("cannot read " QUILL_FAKEORRERY_PATH);
  // A fresh file: a running copy of an earlier install keeps its own image.
  ::unlink(target.c_str());
  WriteWholeFile(target, image);
  ::chmod(target.c_str(), 0755);
  return target;
}

std::string FakeOrrery::installTool(const std::string& stagingDirectory, Naming naming) {
  return install(stagingDirectory + "/x64", programName(naming));
}

std::string FakeOrrery::installForCarriedKit(const std::string& stateDirectory, Naming naming) {
  return install(stateDirectory + "/orrery/bin", programName(naming));
}

void FakeOrrery::set(const std::string& key, const std::string& value) const {
  std::string text;
  // Without a scenario file the text stays empty and this key becomes the first line.
  readText(dir_ + "/scenario", text);
  std::string kept;
  for (const std::string& line : items(text, '\n')) {
    const auto eq = line.find('=');
    std::string k = eq == std::string::npos ? line : line.substr(0, eq);
    // Lines are written as "key = value", so the part before "=" still ends in a blank that would
    // spoil the comparison.
    k.erase(k.find_last_not_of(' ') + 1);
    if (k != key) kept += line + "\n";
  }
  // The new line goes to the end, whatever place the old one had. The value must fit on one line,
  // as the file is read back line by line.
  WriteWholeFile(dir_ + "/scenario", kept + key + " = " + value + "\n");
}

void FakeOrrery::clearScenario() const { ::unlink((dir_ + "/scenario").c_str()); }

// The name comes back without its directory, ready to be the value of a set() call.
std::string FakeOrrery::putFile(const std::string& name, const std::string& content) const {
  WriteWholeFile(dir_ + "/" + name, content);
  return name;
}

std::vector<FakeOrrery::Run> FakeOrrery::runs() const {
  std::vector<Run> result;
  // Runs are numbered from 1 without gaps; the first number that has no mode file ends the list.
  for (int n = 1;; ++n) {
    const std::string d = dir_ + "/runs/" + std::to_string(n);
    std::string text;
    if (!readText(d + "/mode", text)) break;
    Run run;
    run.number = n;
    run.mode = firstLine(text);
    if (readText(d + "/args", text)) run.args = items(text, '\0');
    if (readText(d + "/cwd", text)) run.cwd = firstLine(text);
    if (readText(d + "/env", text))
      for (const std::string& v : items(text, '\0')) {
        // Cut at the first "=", so a value may itself contain the sign: "A=b=c" gives A the value
        // "b=c".
        const auto eq = v.find('=');
        if (eq != std::string::npos) run.env[v.substr(0, eq)] = v.substr(eq + 1);
      }
    // Without this file the length stays -1, which sets "not read" apart from an empty input of
    // length 0.
    if (readText(d + "/stdin_length", text)) run.stdinLength = number(text);
    readText(d + "/input", run.input);
    if (readText(d + "/input_error", text)) run.inputError = firstLine(text);
    if (readText(d + "/wrote", text)) run.wrote = items(text, '\n');
    if (readText(d + "/pid", text)) run.pid = number(text);
    result.push_back(run);
  }
  return result;
}

// The password goes in without a line feed, which would change the digest. sha256sum prints the 64
// hex digits first and a file name after them, hence the cut.
std::string FakeOrrery::maskedPassword(const std::string& password) {
  // The host's own sha256sum, not the fake's code.
  return "sha256:" + RunShellWithInput("sha256sum", password).substr(0, 64);
}

FakeOrrery::Process::Process(const std::string& program, const std::vector<std::string>& args,
                             const std::string& stateDir) {
  // Owns the strings that argv points into. It must be filled completely before the pointers are
  // taken, since growing the vector could move them.
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // Its standard input is /dev/null: the long-lived form reads none.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. No reaper thread runs yet, so throwing here
  // leaves nothing to join.
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  // Reaped as soon as it ends: a zombie would still pass a signal-0 test.
  reaper_ = std::thread([this] {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Set after waitpid has returned, because from then on the pid may belong to another process;
    // the kill calls check this flag first.
    ended_ = true;
  });
  const std::string entry = stateDir + "/procs/" + std::to_string(pid_);
  // Waits up to 1000 times 10 ms, about ten seconds, for the process's entry in procs, and gives
  // up early if it ends.
  for (int i = 0; i < 1000 && !ended_; ++i) {
    struct stat st;
    if (::stat(entry.c_str(), &st) == 0) return;
    sleepMs(10);
  }
  ::kill(pid_, SIGKILL);
  // The join has to precede the throw: the destructor does not run for a half-built object, and
  // destroying a joinable std::thread terminates the program.
  reaper_.join();
  throw std::runtime_error(program + " did not start as a long-lived fake");
}

// Kills without asking, so a test that fails midway leaves no process behind. After end() the
// thread is already joined and both steps are skipped.
FakeOrrery::Process::~Process() {
  if (!ended_) ::kill(pid_, SIGKILL);
  if (reaper_.joinable()) reaper_.join();
}

void FakeOrrery::Process::end() {
  if (!ended_) ::kill(pid_, SIGTERM);
  if (reaper_.joinable()) reaper_.join();
}

// Looks every 10 ms and returns as soon as the flag is set; with 0 it just tells the present
// state.
bool FakeOrrery::Process::waitEnded(int ms) const {
  for (int waited = 0; !ended_ && waited < ms; waited += 10) sleepMs(10);
  return ended_;
}

std::unique_ptr<FakeOrrery::Process> FakeOrrery::startLingering(const std::string& program) const {
  std::vector<std::string> args;
  if (program.find("_service_") == std::string::npos) args.push_back("--linger");
  // dir_ is <state>/orrery, while the procs entries lie in the directory above it, so the last
  // component is cut off.
  return std::unique_ptr<Process>(new Process(program, args, dir_.substr(0, dir_.rfind('/'))));
}

}  // namespace quilltest
