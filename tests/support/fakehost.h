// The fake ESXi host tools (tools/fakehost) for one test: puts them first on PATH,
// gives them a state directory under the test's host root, sets their answers and
// reads back how they were called.
#pragma once

#include <string>
#include <vector>

namespace quilltest {

class TestHostRoot;

class FakeHost {
 public:
  // One call of a fake tool: the tool's name, then its arguments.
  using Call = std::vector<std::string>;

  // State lives in <root>/fakehost; PATH and QUILL_FAKEHOST_STATE are restored on
  // destruction. Declare after the TestHostRoot it uses.
  explicit FakeHost(const TestHostRoot& root);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  const std::string& stateDir() const { return state_; }

  // Makes `tool` answer with this output, error text and exit code. For esxcli,
  // `subcommand` names the words before the first option ("system stats uptime get");
  // empty answers every call of the tool.
  void answer(const std::string& tool, const std::string& subcommand, const std::string& out, int rc = 0,
              const std::string& err = std::string()) const;
  // The answer of the n-th call (1 first) of that sub-command only; other calls keep
  // the tool's answer or default.
  void answerCall(const std::string& tool, const std::string& subcommand, int n, const std::string& out,
                  int rc = 0) const;
  // The text of a fake firmware program (tools/fakehost/firmware) to put into a component
  // under any name: it records its calls under that file name.
  static std::string firmwareProgram();
  // Forgets an answer, so the tool's default output returns.
  void clearAnswer(const std::string& tool, const std::string& subcommand) const;
  // Holds the calls of the sub-command (only the n-th with n above 0) before they answer,
  // until release: a slow or, never released, a hung tool.
  void hold(const std::string& tool, const std::string& subcommand, int n = 0) const;
  void release(const std::string& tool, const std::string& subcommand, int n = 0) const;
  // The pids of the calls that waited on a hold, oldest first.
  std::vector<int> heldPids() const;
  // The two forms of esxcli's error answers: the bracketed class as the first line, or
  // "Errors:" first with the class indented below it.
  enum class ErrorForm { kClassFirst, kBelowErrors };
  // esxcli refuses every install as after an update that was broken off, until the
  // fake reboot, answering in the form given.
  void setUnfinishedUpdate(ErrorForm form = ErrorForm::kClassFirst) const;

  // Shorthands for the facts the host tools report.
  void setVmwareVersionLine(const std::string& line) const;    // "vmware -v"
  void setUptimeMicroseconds(unsigned long long us) const;     // esxcli uptime
  void setDfAvailableBlocks(const std::string& blocks) const;  // "df -P" 4th column
  void setInstalledPackage(const std::string& version, const std::string& release) const;  // rpm -q
  // lspci -p without the management controller's device (a server older than Wave10).
  void setNoControllerDevice() const;

  // The host's CD-ROM drives as /proc/sys/dev/cdrom/info and the sysfs identity files
  // show them (vendor and model written as given, the kernel pads them with blanks).
  struct CdromDrive {
    std::string name;
    std::string vendor;
    std::string model;
  };
  void setCdromDrives(const std::vector<CdromDrive>& drives) const;

  // Every recorded call, oldest first; callsOf keeps only one tool's.
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& tool) const;
  // The mount table the fake mount keeps (one "DEV on DIR type ..." line each).
  std::vector<std::string> mounts() const;

 private:
  std::string answerBase(const std::string& tool, const std::string& subcommand) const;

  const TestHostRoot& root_;
  std::string state_;
  std::string oldPath_;
  std::string oldState_;
  bool hadState_ = false;
};

}  // namespace quilltest
