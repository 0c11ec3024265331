// Stand-in for the maker's update-manager tool (Orrery): tests install this program as
// x64/orrery_bin_x64 or x64/tarnorrery_bin_x64 of a staging directory. It answers "-v",
// reads its encrypted input file with the key given on standard input, records how it was
// run, writes the reports its scenario asks for and ends as told. Copied under a service
// name (orrery_service_x64, ...) or started with "--linger" it is a long-lived process
// instead, that stays until told to end.
//
// Everything lives in the fake host state directory of the other fake tools ($STATE:
// $QUILL_FAKEHOST_STATE, else $QUILL_HOST_ROOT/fakehost, else ${TMPDIR:-/tmp}/quill-fakehost).
// Fixed host paths (/var/log/orrery, ...), the -inputfileenc path and the paths the input
// file names are taken under $QUILL_HOST_ROOT when it is set, unless they already lie there.
//
// The hand-over is read strictly: the key line must be 32 lower-case hexadecimal digits,
// the file nothing but lower-case hexadecimal of whole AES-128-CBC blocks (zero IV) of
// the framed text (a leading block of the pad count p, the text, p bytes of p); anything
// else is a bad input.
//
// Scenario: $STATE/orrery/scenario, one "key = value" a line ("#" starts a comment line;
// values are trimmed; in text values \n, \t and \\ stand for a line feed, a tab and a
// backslash). A key may carry a mode, "version.", "stage.", "deploy." or "verify.", and a
// mode may carry a run number, "stage@2." (the second stage run, 1 first); the most
// specific form wins: "stage@2.exit", then "stage.exit", then "exit".
// The mode of a call: "version" for "-v"; "stage" when "-overridedb" is given; "verify"
// when the input holds DRYRUN=YES; else "deploy" ("unknown" when the input is unreadable).
//   version           the "-v" answer (default "Orrery 8.1.0.12", with the older program
//                     name "TarnOrrery 7.4.0.12")
//   exit              exit code (default 0); every mode, "-v" too, also takes stdout,
//                     stderr, sleep_ms, hang and signal
//   stdout, stderr    text printed before the end (default none)
//   sleep_ms          real milliseconds to sleep before the reports (default 0)
//   hang              "yes": after the record and the execution-details steps, wait until
//                     killed
//   signal            a signal (number or name: KILL, TERM, SEGV, ...) the fake ends itself
//                     with after the reports, instead of exiting
//   bad_input_exit    exit code when the key or the input file cannot be read (default 254)
//   combined          the combined report: none | empty (valid, nothing to install) |
//                     malformed | FILE (copied). Default: empty for stage and verify, none
//                     otherwise. Written as ORRERY_Combined_Report_localhost.xml
//                     (TARNORRERY_... with the older program name)
//   combined_count    how many copies: the second is ..._localhost_2.xml, ... (default 1)
//   combined_dir      report (REPORTDIR of the input, default) | kestrel
//                     (/tmp/TARNORRERY/localhost) | a path
//   install_details   none | default | malformed | FILE. Default: "default" for deploy,
//                     none otherwise. Written to /var/log/orrery/localhost/
//                     ORRERY_InstallDetails.xml (older: /var/tarn/log/localhost/
//                     TARNORRERY_InstallDetails.xml). "default" holds the summary elements
//                     with NodeReturnCode = node_return_code (default: the exit code)
//   exec              execution-details steps, comma-separated, each malformed | FILE |
//                     none: the file /var/log/orrery/<exec_name> is written with the
//                     first, then rewritten with each next one (a later modification time
//                     each); "none" removes it until a later step writes it again
//   exec_interval_ms  real milliseconds between two steps (default 0)
//   exec_gate         "yes": each next step also waits until $STATE/orrery/exec_seen.<n>
//                     exists (n: the number of the step before it, 1 first), so that a
//                     watcher that writes it sees every step, however it is scheduled
//   exec_name         default ORRERY_Execution_Details_run<N>.xml (N: the run's number)
//   debuglog          "yes": writes <DEBUGLOGDIR>/orrery/orrery_debug.log
// FILE names are taken relative to $STATE/orrery unless absolute.
//
// Record of each call: a line in $STATE/calls.log as the other fakes write it (the
// program's file name, then its arguments), and the directory $STATE/orrery/runs/<N>/ (N
// counts every call, 1 first) holding:
//   mode, pid, cwd       as above
//   args                 the arguments, each ended by a NUL byte
//   env                  ORRERY_ROOT=... and TARNORRERY_ROOT=..., those set only, each
//                        ended by a NUL byte
//   stdin_length         bytes read from standard input (the first line and what came
//                        with it; not read for "-v" and the long-lived form)
//   input                the decrypted input, MIRA_PASSWORD's value replaced by
//                        "sha256:" and the SHA-256 of the value in lower-case hex
//   input_error          why the key or the input could not be read (only then)
//   wrote                the paths of the reports written, one a line
// While it runs the process is listed in $STATE/procs/<pid> (its program name), which the
// fake ps shows.
//
// Long-lived form (program name holding "_service_", or the argument "--linger"): records
// the call (mode "linger"), then stays until it gets SIGTERM, SIGINT or SIGHUP, or the file
// $STATE/orrery/end or $STATE/orrery/end.<pid> exists, or "linger_ms" of its scenario
// passed.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::string;

// ---- files and paths ----

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string stateDir() {
  if (!env("QUILL_FAKEHOST_STATE").empty()) return env("QUILL_FAKEHOST_STATE");
  if (!env("QUILL_HOST_ROOT").empty()) return env("QUILL_HOST_ROOT") + "/fakehost";
  const std::string tmp = env("TMPDIR");
  return (tmp.empty() ? std::string("/tmp") : tmp) + "/quill-fakehost";
}

std::string hostRoot() {
  std::string r = env("QUILL_HOST_ROOT");
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r == "/" ? std::string() : r;
}

// A host path as this test host sees it: under the root, unless it already lies there.
std::string hostPath(const std::string& path) {
  const std::string root = hostRoot();
  if (root.empty() || path.empty() || path[0] != '/') return path;
  if (path == root || path.compare(0, root.size() + 1, root + "/") == 0) return path;
  return root + path;
}

void makeDirs(const std::string& path) {
  std::string cur;
  std::stringstream parts(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    cur += part;
    ::mkdir(cur.c_str(), 0755);
    cur += "/";
  }
}

std::string dirName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readFile(const std::string& path, Bytes& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  content = all.str();
  return true;
}

void writeFile(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void appendFile(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << content;
}

// Replaces the file at once, so that a reader never sees half of it.
void replaceFile(const std::string& path, const Bytes& content) {
  makeDirs(dirName(path));
  const std::string temp = dirName(path) + "/." + baseName(path) + ".tmp";
  writeFile(temp, content);
  ::rename(temp.c_str(), path.c_str());
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Backslash, tab and line feed written as \\, \t and \n, as fakehost.sh does.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

void sleepMs(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- the process list entry, removed again on every orderly end ----

char g_procEntry[4096];

void unlistProcess() {
  if (g_procEntry[0] != '\0') ::unlink(g_procEntry);
}

void listProcess(const std::string& state, const std::string& name) {
  makeDirs(state + "/procs");
  const std::string entry = state + "/procs/" + std::to_string(::getpid());
  writeFile(entry, name + "\n");
  std::snprintf(g_procEntry, sizeof g_procEntry, "%s", entry.c_str());
}

volatile std::sig_atomic_t g_endSignal = 0;

void onEndSignal(int sig) { g_endSignal = sig; }

// Signals that end a hanging run: unlist, then die of the signal as an unhandled one would.
void onDeathSignal(int sig) {
  unlistProcess();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// ---- scenario ----

class Scenario {
 public:
  Scenario(const std::string& dir, const std::string& mode, int modeRun) : dir_(dir) {
    Bytes text;
    if (readFile(dir + "/scenario", text)) {
      std::istringstream lines(text);
      std::string line;
      while (std::getline(lines, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        values_[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
      }
    }
    prefixes_ = {mode + "@" + std::to_string(modeRun) + ".", mode + ".", ""};
  }

  bool has(const std::string& key) const { return find(key) != nullptr; }

  std::string text(const std::string& key, const std::string& fallback = std::string()) const {
    const std::string* v = find(key);
    return v ? unescape(*v) : fallback;
  }

  long number(const std::string& key, long fallback) const {
    const std::string* v = find(key);
    if (!v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    return (end && *end == '\0' && !v->empty()) ? n : fallback;
  }

  bool yes(const std::string& key) const { return text(key) == "yes"; }

  // A FILE value: relative to the scenario directory unless absolute.
  std::string filePath(const std::string& name) const { return name[0] == '/' ? name : dir_ + "/" + name; }

 private:
  const std::string* find(const std::string& key) const {
    for (const std::string& p : prefixes_) {
      const auto it = values_.find(p + key);
      if (it != values_.end()) return &it->second;
    }
    return nullptr;
  }

  std::string dir_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> prefixes_;
};

int signalNumber(const std::string& name) {
  static const std::map<std::string, int> names = {{"KILL", SIGKILL}, {"TERM", SIGTERM}, {"INT", SIGINT},
                                                   {"HUP", SIGHUP},   {"SEGV", SIGSEGV}, {"ABRT", SIGABRT},
                                                   {"BUS", SIGBUS},   {"QUIT", SIGQUIT}};
  std::string n = name;
  if (n.compare(0, 3, "SIG") == 0) n = n.substr(3);
  const auto it = names.find(n);
  if (it != names.end()) return it->second;
  return std::atoi(name.c_str());
}

// ---- the encrypted input ----

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // only lower-case digits are the hand-over's form
}

bool hexDecode(const std::string& hex, Bytes& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

std::string hexEncode(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// AES-128-CBC with a zero IV over whole blocks, without the library's padding.
bool decryptBlocks(const Bytes& key, const Bytes& cipher, Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  const unsigned char iv[16] = {0};
  plain.assign(cipher.size() + 16, '\0');
  int n = 0;
  int tail = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(&plain[0]), &n,
                              reinterpret_cast<const unsigned char*>(cipher.data()),
                              static_cast<int>(cipher.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&plain[0]) + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(ok ? static_cast<size_t>(n + tail) : 0);
  return ok;
}

// The framed plaintext: a leading block of 16 bytes holding the pad count p (0 to 15),
// the data, then p bytes holding p. Answers the reason when the input is not that.
std::string readInput(const std::string& keyLine, const std::string& path, Bytes& text) {
  if (keyLine.size() != 32) return "the key on standard input is not 32 hexadecimal digits";
  Bytes key;
  if (!hexDecode(keyLine, key)) return "the key on standard input is not lower-case hexadecimal";
  if (path.empty()) return "no -inputfileenc argument";
  Bytes hex;
  if (!readFile(path, hex)) return "cannot read the input file " + path;
  Bytes cipher;
  if (hex.empty() || hex.size() % 32 != 0 || !hexDecode(hex, cipher))
    return "the input file is not lower-case hexadecimal text of whole cipher blocks";
  Bytes plain;
  if (!decryptBlocks(key, cipher, plain)) return "the input file does not decrypt";
  const unsigned char p = static_cast<unsigned char>(plain[0]);
  if (p > 15 || plain.size() < 16u + p) return "the leading block holds no pad count";
  for (size_t i = 0; i < 16; ++i)
    if (static_cast<unsigned char>(plain[i]) != p) return "the leading block holds no pad count";
  for (size_t i = plain.size() - p; i < plain.size(); ++i)
    if (static_cast<unsigned char>(plain[i]) != p) return "the padding does not match the pad count";
  text = plain.substr(16, plain.size() - 16 - p);
  return std::string();
}

std::string sha256Hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hexEncode(digest, sizeof digest);
}

// The input as recorded: the password never in the clear.
std::string maskPassword(const std::string& text) {
  static const std::string kPassword = "MIRA_PASSWORD=";
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.compare(0, kPassword.size(), kPassword) == 0)
      line = kPassword + "sha256:" + sha256Hex(line.substr(kPassword.size()));
    out += line;
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string inputValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return std::string();
}

bool hasLine(const std::string& text, const std::string& wanted) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line == wanted) return true;
  return false;
}

// The key line and what came with it. The product sends the key and a line feed; the
// channel may stay open, so reading stops at the line end (or after a while without one).
std::string readStandardInput(std::string& firstLine) {
  std::string all;
  char buf[4096];
  bool lineDone = false;
  while (true) {
    pollfd pfd{0, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, lineDone ? 0 : 10000);
    if (ready <= 0) break;
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
    lineDone = all.find('\n') != std::string::npos;
  }
  const auto nl = all.find('\n');
  firstLine = all.substr(0, nl);
  return all;
}

// ---- reports ----

const char kMalformed[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report><unclosed>\n";

const char kEmptyCombinedReport[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<combinedreport>\n"
    "  <updatetobeappliedreport>\n"
    "    <system>\n"
    "      <needs_install/>\n"
    "      <has_failed_dependencies>false</has_failed_dependencies>\n"
    "      <has_omitted_components>false</has_omitted_components>\n"
    "    </system>\n"
    "  </updatetobeappliedreport>\n"
    "</combinedreport>\n";

std::string defaultInstallDetails(long nodeReturnCode) {
  const bool success = nodeReturnCode == 0 || nodeReturnCode == 1 || nodeReturnCode == 3;
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<installdetails>\n") +
         "  <IsInstallerSuccess>" + (success ? "true" : "false") + "</IsInstallerSuccess>\n" +
         "  <HasOmittedComponents>false</HasOmittedComponents>\n" +
         "  <HasFailedDependencies>false</HasFailedDependencies>\n" + "  <NodeReturnCode>" +
         std::to_string(nodeReturnCode) + "</NodeReturnCode>\n" +
         "  <ComponentCount>0</ComponentCount>\n</installdetails>\n";
}

struct Run {
  std::string state;
  std::string program;  // the file name the fake runs under
  bool older = false;   // the older program name (tarnorrery_*)
  std::string mode;
  int number = 0;  // of all calls
  std::string input;
  std::string recordDir;
};

// The content a report key names; false for "none".
bool reportContent(const Scenario& sc, const std::string& value, const std::string& builtIn, Bytes& content) {
  if (value.empty() || value == "none") return false;
  if (value == "malformed") {
    content = kMalformed;
    return true;
  }
  if (!builtIn.empty() && (value == "empty" || value == "default")) {
    content = builtIn;
    return true;
  }
  if (!readFile(sc.filePath(value), content)) content = std::string();
  return true;
}

void wrote(const Run& run, const std::string& path) { appendFile(run.recordDir + "/wrote", path + "\n"); }

// A modification time later than `last` by at least 2 ms: each step is a change a
// watcher sees, even one that reads the time in milliseconds.
void stampAfter(const std::string& path, const timespec& last) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  const long long now = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  const long long wanted = last.tv_sec * 1000000000LL + last.tv_nsec + 2000000;
  if (now >= wanted) return;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = wanted / 1000000000LL;
  times[1].tv_nsec = wanted % 1000000000LL;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void writeExecutionDetails(const Run& run, const Scenario& sc) {
  const std::string steps = sc.text("exec");
  if (steps.empty()) return;
  const std::string path =
      hostPath("/var/log/orrery/") +
      sc.text("exec_name", "ORRERY_Execution_Details_run" + std::to_string(run.number) + ".xml");
  std::stringstream list(steps);
  std::string step;
  timespec last{0, 0};
  bool recorded = false;
  for (int n = 0; std::getline(list, step, ','); ++n) {
    if (n > 0) sleepMs(sc.number("exec_interval_ms", 0));
    const std::string seen = run.state + "/orrery/exec_seen." + std::to_string(n);
    while (n > 0 && sc.yes("exec_gate") && !exists(seen)) sleepMs(5);
    Bytes content;
    if (!reportContent(sc, trim(step), std::string(), content)) {
      ::unlink(path.c_str());
      continue;
    }
    replaceFile(path, content);
    if (last.tv_sec != 0) stampAfter(path, last);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) last = st.st_mtim;
    if (!recorded) wrote(run, path);
    recorded = true;
  }
}

void writeCombinedReports(const Run& run, const Scenario& sc) {
  const bool dryRun = run.mode == "stage" || run.mode == "verify";
  Bytes content;
  if (!reportContent(sc, sc.text("combined", dryRun ? "empty" : "none"), kEmptyCombinedReport, content))
    return;
  const std::string where = sc.text("combined_dir", "report");
  std::string dir;
  if (where == "report")
    dir = inputValue(run.input, "REPORTDIR");
  else if (where == "kestrel")
    dir = "/tmp/TARNORRERY/localhost";
  else
    dir = where;
  if (dir.empty()) return;
  dir = hostPath(dir);
  const std::string stem = std::string(run.older ? "TARNORRERY" : "ORRERY") + "_Combined_Report_localhost";
  const long count = sc.number("combined_count", 1);
  for (long i = 1; i <= count; ++i) {
    const std::string path = dir + "/" + stem + (i == 1 ? "" : "_" + std::to_string(i)) + ".xml";
    replaceFile(path, content);
    wrote(run, path);
  }
}

void writeInstallDetails(const Run& run, const Scenario& sc, int exitCode) {
  Bytes content;
  const std::string builtIn = defaultInstallDetails(sc.number("node_return_code", exitCode));
  if (!reportContent(sc, sc.text("install_details", run.mode == "deploy" ? "default" : "none"), builtIn,
                     content))
    return;
  const std::string path = run.older ? hostPath("/var/tarn/log/localhost/TARNORRERY_InstallDetails.xml")
                                     : hostPath("/var/log/orrery/localhost/ORRERY_InstallDetails.xml");
  replaceFile(path, content);
  wrote(run, path);
}

void writeDebugLog(const Run& run, const Scenario& sc) {
  const std::string dir = inputValue(run.input, "DEBUGLOGDIR");
  if (!sc.yes("debuglog") || dir.empty()) return;
  const std::string path = hostPath(dir) + "/orrery/orrery_debug.log";
  makeDirs(dirName(path));
  appendFile(path, "orrery " + run.mode + " run " + std::to_string(run.number) + "\n");
  wrote(run, path);
}

// ---- the record ----

// A fresh record directory: the number counts every call of the fake.
int newRecord(const std::string& runsDir) {
  makeDirs(runsDir);
  for (int n = 1;; ++n)
    if (::mkdir((runsDir + "/" + std::to_string(n)).c_str(), 0755) == 0) return n;
}

int modeRunNumber(const std::string& runsDir, const std::string& mode, int upTo) {
  int count = 0;
  for (int n = 1; n <= upTo; ++n) {
    Bytes m;
    if (readFile(runsDir + "/" + std::to_string(n) + "/mode", m) && trim(m) == mode) ++count;
  }
  return count;
}

void recordCall(Run& run, int argc, char** argv) {
  std::string line = run.program;
  std::string args;
  for (int i = 1; i < argc; ++i) {
    line += "\t" + escape(argv[i]);
    args += std::string(argv[i]) + '\0';
  }
  appendFile(run.state + "/calls.log", line + "\n");
  const std::string runs = run.state + "/orrery/runs";
  run.number = newRecord(runs);
  run.recordDir = runs + "/" + std::to_string(run.number);
  writeFile(run.recordDir + "/mode", run.mode + "\n");
  writeFile(run.recordDir + "/args", args);
  writeFile(run.recordDir + "/pid", std::to_string(::getpid()) + "\n");
  char cwd[4096];
  writeFile(run.recordDir + "/cwd", std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + "\n");
  std::string vars;
  for (const char* name : {"ORRERY_ROOT", "TARNORRERY_ROOT"})
    if (const char* v = std::getenv(name)) vars += std::string(name) + "=" + v + '\0';
  writeFile(run.recordDir + "/env", vars);
}

// ---- the three forms ----

int linger(Run& run, const Scenario& sc) {
  std::signal(SIGTERM, onEndSignal);
  std::signal(SIGINT, onEndSignal);
  std::signal(SIGHUP, onEndSignal);
  const long limit = sc.number("linger_ms", -1);
  const auto start = std::chrono::steady_clock::now();
  const std::string endAll = run.state + "/orrery/end";
  const std::string endMine = endAll + "." + std::to_string(::getpid());
  while (g_endSignal == 0 && !exists(endAll) && !exists(endMine)) {
    if (limit >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limit)) break;
    sleepMs(20);
  }
  unlistProcess();
  return 0;
}

// Sleeps or hangs as asked; a hanging fake waits for the signal that kills it.
void waitAsAsked(const Scenario& sc) {
  sleepMs(sc.number("sleep_ms", 0));
  if (!sc.yes("hang")) return;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, onDeathSignal);
  while (true) ::pause();
}

int finish(const Scenario& sc, int exitCode) {
  std::fputs(sc.text("stdout").c_str(), stdout);
  std::fputs(sc.text("stderr").c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  unlistProcess();
  if (sc.has("signal")) {
    const int sig = signalNumber(sc.text("signal"));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return exitCode & 0xff;
}

std::string argumentAfter(int argc, char** argv, const std::string& option) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == option) return argv[i + 1];
  return std::string();
}

bool hasArgument(int argc, char** argv, const std::string& option) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == option) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  run.state = stateDir();
  run.program = baseName(argv[0]);
  run.older = run.program.compare(0, 10, "tarnorrery") == 0;
  makeDirs(run.state + "/orrery");
  listProcess(run.state, run.program);
  const std::string runsDir = run.state + "/orrery/runs";

  const bool lingering =
      run.program.find("_service_") != std::string::npos || hasArgument(argc, argv, "--linger");
  const bool versionQuery = hasArgument(argc, argv, "-v") && !hasArgument(argc, argv, "-inputfileenc");
  std::string stdinAll;
  std::string inputError;
  if (lingering) {
    run.mode = "linger";
  } else if (versionQuery) {
    run.mode = "version";
  } else {
    std::string keyLine;
    stdinAll = readStandardInput(keyLine);
    inputError = readInput(keyLine, hostPath(argumentAfter(argc, argv, "-inputfileenc")), run.input);
    if (hasArgument(argc, argv, "-overridedb"))
      run.mode = "stage";
    else if (!inputError.empty())
      run.mode = "unknown";
    else
      run.mode = hasLine(run.input, "DRYRUN=YES") ? "verify" : "deploy";
  }

  recordCall(run, argc, argv);
  const Scenario sc(run.state + "/orrery", run.mode, modeRunNumber(runsDir, run.mode, run.number));
  if (lingering) return linger(run, sc);
  if (versionQuery) {
    waitAsAsked(sc);
    std::printf("%s\n", sc.text("version", run.older ? "TarnOrrery 7.4.0.12" : "Orrery 8.1.0.12").c_str());
    return finish(sc, static_cast<int>(sc.number("exit", 0)));
  }

  writeFile(run.recordDir + "/stdin_length", std::to_string(stdinAll.size()) + "\n");
  if (!inputError.empty()) {
    writeFile(run.recordDir + "/input_error", inputError + "\n");
    std::fprintf(stderr, "Orrery: %s\n", inputError.c_str());
    unlistProcess();
    return static_cast<int>(sc.number("bad_input_exit", 254)) & 0xff;
  }
  writeFile(run.recordDir + "/input", maskPassword(run.input));

  const int exitCode = static_cast<int>(sc.number("exit", 0));
  writeExecutionDetails(run, sc);
  waitAsAsked(sc);
  writeCombinedReports(run, sc);
  writeInstallDetails(run, sc, exitCode);
  writeDebugLog(run, sc);
  return finish(sc, exitCode);
}
