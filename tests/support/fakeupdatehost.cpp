// The update-manager road's fake host tool knobs.
#include "fakeupdatehost.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fakehost.h"
#include "mirastate.h"

namespace quilltest {

namespace {

// Keeps names and contents with blanks or line feeds inside one field of the archive list. The
// bytes are taken as unsigned, so 0xE9 gives "e9" instead of a negative index.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// popen gives a pipe in one direction, used here for the output, so the input goes through a
// temporary file. rc is -1 when the shell could not be started or did not exit normally. Error
// output is not captured.
ShellOutcome RunShell(const std::string& command, const std::string& input) {
  char path[] = "/tmp/quill-fakeupdatehost-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  WriteWholeFile(path, input);
  ShellOutcome outcome{-1, {}};
  // The parentheses make the redirection apply to the whole command, even one made of several
  // parts.
  if (FILE* p = ::popen(("(" + command + ") < " + path).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) outcome.out.append(buf, n);
    const int status = ::pclose(p);
    outcome.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::unlink(path);
  return outcome;
}

// For helpers whose failure would make the test meaningless: any exit code but 0, including the -1
// of RunShell, throws.
std::string RunShellWithInput(const std::string& command, const std::string& input) {
  const ShellOutcome outcome = RunShell(command, input);
  if (outcome.rc != 0) throw std::runtime_error(command + " failed");
  return outcome.out;
}

namespace {

// Creates the file when missing and keeps earlier lines, so repeated calls add up.
void appendLine(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << "\n";
}

}  // namespace

FakeUpdateHost::FakeUpdateHost(const FakeHost& host) : state_(host.stateDir()) {}

// Goes back to the PATH that useBusyboxTar() found, which still has FakeHost's directory in it.
// This object therefore has to be destroyed before the FakeHost, which restores the PATH from
// before the test.
FakeUpdateHost::~FakeUpdateHost() {
  if (pathChanged_) ::setenv("PATH", oldPath_.c_str(), 1);
}

void FakeUpdateHost::setGatherlogsArchiveName(const std::string& name) const {
  WriteWholeFile(state_ + "/gatherlogs.name", name + "\n");
}

std::vector<std::string> FakeUpdateHost::gatherlogsDirectories() const {
  std::vector<std::string> dirs;
  std::ifstream in(state_ + "/gatherlogs.cwd");
  std::string line;
  while (std::getline(in, line)) dirs.push_back(line);
  return dirs;
}

std::string FakeUpdateHost::rpmPackage(const RpmPackage& p) {
  const std::string rest =
      "FAKE-RPM\nName: " + p.name + "\nVersion: " + p.version + "\nRelease: " + p.release +
      "\nArch: x86_64\nKey: " + (p.keyId.empty() ? std::string("none") : p.keyId) + "\n" + p.payload;
  // The digest covers every line but its own (the second), as the fake rpm checks it.
  std::string digest = RunShellWithInput("sha256sum", rest).substr(0, 64);
  // Changes the first digit to one that surely differs: "0" becomes "1", anything else "0". The
  // digest keeps its length and form but no longer matches.
  if (p.corrupt) digest.replace(0, 1, digest[0] == '0' ? "1" : "0");
  // The first line "FAKE-RPM" ends at index 8, so the digest line goes in at 9 and becomes the
  // second line.
  const auto firstEnd = rest.find('\n') + 1;
  return rest.substr(0, firstEnd) + "Digest: " + digest + "\n" + rest.substr(firstEnd);
}

// The id is put in lower case: "CA4DAC9C" is listed as gpg-pubkey-ca4dac9c-61a2b3c4. Each call
// adds a key to the ring.
void FakeUpdateHost::addRingKey(const std::string& shortId) const {
  std::string id = shortId;
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  appendLine(state_ + "/rpmkeys", "gpg-pubkey-" + id + "-61a2b3c4");
}

std::string FakeUpdateHost::longIdOf(TestKey key) {
  return key == TestKey::kArmoured ? "191B63B82935CEA4" : "1A667207CA4DAC9C";
}

std::string FakeUpdateHost::publicKeyFile(TestKey key) {
  return ReadWholeFile(std::string(QUILL_SOURCE_DIR) + "/tests/support/umtrust/keys/" + shortIdOf(key) +
                       ".pub");
}

void FakeUpdateHost::useBusyboxTar() {
  // The old PATH is saved on the first call only. A second call builds on that saved value, so the
  // busybox directory is not put in twice and the destructor still restores the right one.
  if (!pathChanged_) {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "/usr/bin:/bin";
    pathChanged_ = true;
  }
  ::setenv("PATH", (std::string(QUILL_FAKEHOST_DIR) + "/busybox:" + oldPath_).c_str(), 1);
}

void FakeUpdateHost::makeTarGz(const std::string& archive, const std::vector<TarMember>& members) {
  // Python's tarfile stores names as given; GNU tar would strip "/" and "..".
  std::string spec;
  for (const TarMember& m : members) {
    static const char kKinds[] = {'f', 'd', 's', 'h'};  // in the order of TarMember::Kind
    const char kind = kKinds[static_cast<int>(m.kind)];
    // One line per member: a file "a" holding "hi" becomes "f 61  6869". The empty link target
    // leaves two blanks in a row, which the script's split(' ') keeps as an empty field.
    spec += std::string(1, kind) + " " + hex(m.name) + " " + hex(m.linkTarget) + " " + hex(m.content) + "\n";
  }
  const std::string script =
      "import io, sys, tarfile\n"
      "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.GNU_FORMAT) as t:\n"
      "    for line in sys.stdin:\n"
      "        kind, name, link, data = (line.split(' ') + ['', '', ''])[:4]\n"
      "        data = bytes.fromhex(data.strip())\n"
      "        i = tarfile.TarInfo(bytes.fromhex(name).decode())\n"
      "        i.mtime = 1600000000\n"
      "        i.type = {'f': tarfile.REGTYPE, 'd': tarfile.DIRTYPE, 's': tarfile.SYMTYPE,\n"
      "                  'h': tarfile.LNKTYPE}[kind]\n"
      "        i.mode = {'d': 0o755, 's': 0o777}.get(kind, 0o644)\n"
      "        i.linkname = bytes.fromhex(link).decode()\n"
      "        i.size = len(data) if kind == 'f' else 0\n"
      "        t.addfile(i, io.BytesIO(data) if kind == 'f' else None)\n";
  // The script contains single quotes itself and so must pass through ShellQuote. The absolute
  // interpreter path is independent of the changed PATH, and a failing script throws.
  RunShellWithInput("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(archive), spec);
}

void FakeUpdateHost::setMountBundle(const std::string& directory) const {
  WriteWholeFile(state_ + "/mount.bundle", directory + "\n");
}

// Appends, so several paths can each have their own figure, whereas setMountBundle() replaces its
// single entry.
void FakeUpdateHost::setFreeSpace(const std::string& path, const std::string& blocks) const {
  appendLine(state_ + "/df.space", path + " " + blocks);
}

}  // namespace quilltest
