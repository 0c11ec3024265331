// The fake ESXi host tools' fixture.
#include "fakehost.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testhostroot.h"

namespace quilltest {

namespace {

// Replaces the whole file. A path that cannot be opened throws, so a test stops at its setup and
// not later at a puzzling tool answer.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << text;
}

// A file that cannot be opened gives an empty list, so calls(), mounts() and heldPids() report
// nothing until there is a file to read.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Undoes the tools' escapes of backslash, tab and line feed.
std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The escaped character is consumed together with its backslash, so two backslashes and an "n"
    // give one backslash and an "n", not a line feed. A backslash at the very end has no partner
    // and is kept.
    if (field[i] == '\\' && i + 1 < field.size()) {
      const char c = field[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The answer key the tools compute: sub-command words joined with ".".
std::string keyOf(const std::string& subcommand) {
  // "system stats uptime get" becomes "system.stats.uptime.get". Extra blanks between words make
  // no difference, and blank text gives an empty key.
  std::string key;
  std::istringstream words(subcommand);
  std::string w;
  while (words >> w) key += (key.empty() ? "" : ".") + w;
  return key;
}

}  // namespace

FakeHost::FakeHost(const TestHostRoot& root) : root_(root), state_(root.root() + "/fakehost") {
  // Must come before the first answer or hold: writeText creates files but no directories.
  MakeDirs(state_ + "/answers");
  // Copied into oldPath_ before setenv, which may invalidate the pointer getenv returned.
  const char* path = std::getenv("PATH");
  oldPath_ = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", (std::string(QUILL_FAKEHOST_DIR) + ":" + oldPath_).c_str(), 1);
  if (const char* s = std::getenv("QUILL_FAKEHOST_STATE")) {
    hadState_ = true;
    oldState_ = s;
  }
  ::setenv("QUILL_FAKEHOST_STATE", state_.c_str(), 1);
}

FakeHost::~FakeHost() {
  ::setenv("PATH", oldPath_.c_str(), 1);
  // hadState_ tells a variable that was unset from one that was set but empty; the saved text
  // alone is empty in both cases.
  if (hadState_)
    ::setenv("QUILL_FAKEHOST_STATE", oldState_.c_str(), 1);
  else
    ::unsetenv("QUILL_FAKEHOST_STATE");
}

// For esxcli and "system stats uptime get" this is <state>/answers/esxcli.system.stats.uptime.get;
// with an empty sub-command it is <state>/answers/esxcli. Callers append the extension, and "@n"
// before it for a single call.
std::string FakeHost::answerBase(const std::string& tool, const std::string& subcommand) const {
  const std::string key = keyOf(subcommand);
  return state_ + "/answers/" + tool + (key.empty() ? "" : "." + key);
}

// Writes all three files every time, so a later answer without error text also replaces the error
// text of an earlier one.
void FakeHost::answer(const std::string& tool, const std::string& subcommand, const std::string& out, int rc,
                      const std::string& err) const {
  const std::string base = answerBase(tool, subcommand);
  writeText(base + ".out", out);
  writeText(base + ".err", err);
  writeText(base + ".rc", std::to_string(rc) + "\n");
}

void FakeHost::answerCall(const std::string& tool, const std::string& subcommand, int n,
                          const std::string& out, int rc) const {
  const std::string base = answerBase(tool, subcommand) + "@" + std::to_string(n);
  writeText(base + ".out", out);
  writeText(base + ".rc", std::to_string(rc) + "\n");
}

// The script passes its own file name on in FAKE_FIRMWARE_NAME, because after exec the shared
// program would see its own path as $0. exec also keeps the pid, and "$@" keeps arguments with
// blanks whole.
std::string FakeHost::firmwareProgram() {
  return "#!/bin/sh\nFAKE_FIRMWARE_NAME=$(basename \"$0\") exec \"" + std::string(QUILL_FAKEHOST_DIR) +
         "/firmware\" \"$@\"\n";
}

// Removes what answer() wrote. Files of answerCall() and hold() have other names and stay. A
// missing file is ignored, so clearing twice does no harm.
void FakeHost::clearAnswer(const std::string& tool, const std::string& subcommand) const {
  const std::string base = answerBase(tool, subcommand);
  for (const char* ext : {".out", ".err", ".rc"}) ::unlink((base + ext).c_str());
}

void FakeHost::hold(const std::string& tool, const std::string& subcommand, int n) const {
  writeText(answerBase(tool, subcommand) + (n > 0 ? "@" + std::to_string(n) : "") + ".hold", "");
}

void FakeHost::release(const std::string& tool, const std::string& subcommand, int n) const {
  ::unlink((answerBase(tool, subcommand) + (n > 0 ? "@" + std::to_string(n) : "") + ".hold").c_str());
}

std::vector<int> FakeHost::heldPids() const {
  std::vector<int> pids;
  for (const std::string& line : readLines(state_ + "/held")) pids.push_back(std::atoi(line.c_str()));
  return pids;
}

// The file's presence asks for the refusal and its content picks the form, so an empty file is
// meaningful too.
void FakeHost::setUnfinishedUpdate(ErrorForm form) const {
  writeText(state_ + "/unfinished_update", form == ErrorForm::kBelowErrors ? "errors\n" : "");
}

void FakeHost::setVmwareVersionLine(const std::string& line) const { answer("vmware", "", line + "\n"); }

void FakeHost::setUptimeMicroseconds(unsigned long long us) const {
  answer("esxcli", "system stats uptime get", std::to_string(us) + "\n");
}

// The figure is passed as text and lands in the fourth column unchecked, so a test can also give a
// value that is no number.
void FakeHost::setDfAvailableBlocks(const std::string& blocks) const {
  answer("df", "",
         "Filesystem         1024-blocks      Used Available Capacity Mounted on\n"
         "/vmfs/volumes/ds1   99999999999 524288000 " +
             blocks + "      50% /\n");
}

void FakeHost::setInstalledPackage(const std::string& version, const std::string& release) const {
  answer("rpm", "", version + "\n" + release + "\n");
}

void FakeHost::setNoControllerDevice() const {
  answer("lspci", "",
         "Segment:Bus:Dev.Func Vend:Dvid Subv:Subd ISA/irq/Vec P M Module       Name\n"
         "-------------------- --------- --------- ------------- - - ------------ ----------\n"
         "0000:00:00.0         8086:2020 1028:0000               V\n");
}

void FakeHost::setCdromDrives(const std::vector<CdromDrive>& drives) const {
  // The kernel lists the drives newest first, separated by tabs.
  std::string names;
  // Each name brings its own leading tab: sr0 and sr1 give "\tsr1\tsr0". With no drives the "drive
  // name" row stays, without names.
  for (auto it = drives.rbegin(); it != drives.rend(); ++it) names += "\t" + it->name;
  root_.writeFile("/proc/sys/dev/cdrom/info",
                  "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
                  "drive name:\t" +
                      names +
                      "\n"
                      "drive speed:\t\t24\n"
                      "Can close tray:\t\t1\n\n");
  for (const CdromDrive& d : drives) {
    root_.writeFile("/sys/block/" + d.name + "/device/vendor", d.vendor + "\n");
    root_.writeFile("/sys/block/" + d.name + "/device/model", d.model + "\n");
  }
}

std::vector<FakeHost::Call> FakeHost::calls() const {
  std::vector<Call> result;
  for (const std::string& line : readLines(state_ + "/calls.log")) {
    Call call;
    std::string::size_type start = 0;
    while (true) {
      const auto tab = line.find('\t', start);
      // Fields are split first and unescaped afterwards, so a tab inside an argument does not cut
      // it in two. Two tabs in a row yield an empty field, which keeps empty arguments visible to
      // the test.
      call.push_back(
          unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    result.push_back(call);
  }
  return result;
}

std::vector<FakeHost::Call> FakeHost::callsOf(const std::string& tool) const {
  std::vector<Call> result;
  // calls() reads the log afresh and returns its own list, so its entries can be moved out.
  for (Call& c : calls())
    if (!c.empty() && c[0] == tool) result.push_back(std::move(c));
  return result;
}

std::vector<std::string> FakeHost::mounts() const { return readLines(state_ + "/mounts"); }

}  // namespace quilltest
