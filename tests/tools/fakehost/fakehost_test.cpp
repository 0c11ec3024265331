// The fake ESXi host tools answer in the real tools' formats, take the test's answers
// and record how they were called.
#include "fakehost.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mirastate.h"
#include "testhostroot.h"
#include "zipbuilder.h"

namespace {

// Checks the fake host commands from outside: sh() runs a command line and returns its exit code
// and output as a Result, which the tests compare with the expected format. The fixture gives each
// of its tests a fresh root and a FakeHost on it, through which a test presets answers, holds
// calls and reads back what was recorded. The commands run as processes of their own, found
// through the PATH that FakeHost sets while it lives, and they share files below stateDir() with
// the test.
struct Result {
  int rc;
  std::string out;
};

// Runs a command line through /bin/sh, as the product's system() calls do.
Result sh(const std::string& command) {
  // The -1 stays for a command that could not be started and returns for a shell ended by a
  // signal; real exit codes are 0 to 255, so the two cannot be confused.
  Result r{-1, {}};
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The output is read to its end before this call, since closing the pipe earlier could end a
  // command that is still writing.
  const int status = ::pclose(p);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class FakeHostTest : public ::testing::Test {
 protected:
  // The order of the members matters: host is built from root, and as members are destroyed in
  // reverse, host goes while the tree still exists.
  quilltest::TestHostRoot root;
  quilltest::FakeHost host{root};
};

TEST_F(FakeHostTest, DefaultsInTheRealFormats) {
  struct Case {
    const char* command;
    int rc;
    const char* out;  // a line the output holds
  };
  // No answer is preset here, so the built-in ones show. The expected text may stand anywhere in
  // the output; an empty one matches at once, which leaves the exit code as the whole check for
  // the bogus subcommand. The rpm format reaches the tool as a backslash and an n, yet a real line
  // break is expected between version and release.
  const Case cases[] = {
      {"vmware -v", 0, "VMware ESXi 7.0.3 build-20036589"},
      {"esxcli system stats uptime get", 0, "3600000000"},
      {"esxcli system maintenanceMode get", 0, "Disabled"},
      {"esxcli software vib get -n mira", 0, "   Name: mira"},
      {"esxcli software component apply -d /x.zip", 0, "   Message: Operation finished successfully."},
      {"esxcli software vib install -d /x.zip", 0, "   Reboot Required: false"},
      {"esxcli software component remove -n TARN-x", 0, "   Components Removed: TARN-x"},
      {"esxcli software sources component list -d /x.zip", 1, "[MetadataDownloadError]"},
      {"esxcli software sources vib get -d /x.zip", 0, "   Name: component"},
      {"esxcli bogus", 1, ""},
      {"lspci -p", 0, "1f3a:0a10"},
      {"rpm -q --qf '%{VERSION}\\n%{RELEASE}\\n' quill", 0, "2.5.6\n9.esxi"},
      {"ps", 0, "hostd"},
      {"df -P /tmp | sed -n 2p | awk '{print $4}'", 0, "524288000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = sh(c.command);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

TEST_F(FakeHostTest, RecordsEveryCallWithItsArguments) {
  sh("esxcli software vib get -n mira > /dev/null 2>&1");
  sh("vmware -v > /dev/null");
  sh("df -P '/a dir' > /dev/null");
  // The C++ escapes are resolved first, so the single quotes carry a real line break, one
  // backslash and a tab. Each has to come back within a single argument, which a record split at
  // blanks or lines would not give.
  sh("rpm -q --qf '%{VERSION}\n%{RELEASE}\n' 'back\\slash\ttab' > /dev/null");
  const auto calls = host.calls();
  // An assertion that stops the test, because the indexes below need four entries.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (quilltest::FakeHost::Call{"esxcli", "software", "vib", "get", "-n", "mira"}));
  EXPECT_EQ(calls[1], (quilltest::FakeHost::Call{"vmware", "-v"}));
  EXPECT_EQ(calls[2], (quilltest::FakeHost::Call{"df", "-P", "/a dir"}));
  EXPECT_EQ(calls[3],
            (quilltest::FakeHost::Call{"rpm", "-q", "--qf", "%{VERSION}\n%{RELEASE}\n", "back\\slash\ttab"}));
  EXPECT_EQ(host.callsOf("vmware").size(), 1u);
}

TEST_F(FakeHostTest, AnswersOverrideDefaults) {
  host.setVmwareVersionLine("VMware ESXi 6.7.0 build-8169922");
  host.setUptimeMicroseconds(999999);
  // Standard output, exit code and standard error are given in this order. The case below discards
  // standard error and therefore expects an empty output with exit code 1.
  host.answer("esxcli", "software vib get", "", 1, "[NoMatchError]\n");
  host.setDfAvailableBlocks("4294967296");
  host.setInstalledPackage("2.5.6", "10.esxi");
  host.setNoControllerDevice();
  struct Case {
    const char* command;
    int rc;
    const char* out;
  };
  // A pipeline reports the status of its last command: the lspci case expects 1 because grep finds
  // no such device.
  const Case cases[] = {
      {"vmware -v", 0, "VMware ESXi 6.7.0 build-8169922\n"},
      {"esxcli system stats uptime get", 0, "999999\n"},
      {"esxcli software vib get -n mira 2>/dev/null", 1, ""},
      {"df -P /x | sed -n 2p | awk '{print $4}'", 0, "4294967296\n"},
      {"rpm -q --qf x quill", 0, "2.5.6\n10.esxi\n"},
      {"lspci -p | grep 1f3a:0a10", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = sh(c.command);
    EXPECT_EQ(r.rc, c.rc);
    // The whole output is compared, unlike in the test of the defaults, so nothing of a default
    // answer may be left beside the preset one.
    EXPECT_EQ(r.out, c.out);
  }
  host.clearAnswer("esxcli", "software vib get");
  EXPECT_EQ(sh("esxcli software vib get -n mira > /dev/null").rc, 0);
}

TEST_F(FakeHostTest, ComponentListTellsDepotsFromOtherZips) {
  const std::string depot = root.path("/tmp/depot.zip");
  const std::string other = root.path("/tmp/other.zip");
  quilltest::MakeDirs(root.path("/tmp"));
  // The archives differ in their entry: the one with index.xml is expected to pass for a depot,
  // the other to get the download error.
  quilltest::WriteZip(depot, {{"index.xml", "<vendorList/>"}});
  quilltest::WriteZip(other, {{"readme.txt", "x"}});
  const Result d = sh("esxcli software sources component list -d " + depot);
  EXPECT_EQ(d.rc, 0);
  EXPECT_NE(d.out.find("TARN-component"), std::string::npos);
  const Result o = sh("esxcli software sources component list -d " + other);
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.out.find("[MetadataDownloadError]"), std::string::npos);
}

TEST_F(FakeHostTest, AnswersForOneCallOfASubcommand) {
  // Calls are counted from 1 for the subcommand, so the first and third keep the default answer
  // and the second gets this one.
  host.answerCall("esxcli", "software component apply", 2, "[DependencyError]\n", 1);
  EXPECT_EQ(sh("esxcli software component apply -d /x.zip").out.find("Installation Result"), 0u);
  const Result second = sh("esxcli software component apply -d /x.zip");
  EXPECT_EQ(second.rc, 1);
  EXPECT_EQ(second.out, "[DependencyError]\n");
  EXPECT_EQ(sh("esxcli software component apply -d /x.zip").out.find("Installation Result"), 0u);
  // A standing answer and one for a single call can be combined: the second call gets its own
  // text, and the third falls back to the standing answer and not to the default.
  host.answer("vmware", "", "VMware ESXi 6.7.0 build-1\n");
  host.answerCall("vmware", "", 2, "VMware ESXi 8.0.0 build-2\n");
  EXPECT_EQ(sh("vmware -v").out, "VMware ESXi 6.7.0 build-1\n");
  EXPECT_EQ(sh("vmware -v").out, "VMware ESXi 8.0.0 build-2\n");
  EXPECT_EQ(sh("vmware -v").out, "VMware ESXi 6.7.0 build-1\n");
}

TEST_F(FakeHostTest, FirmwareHelperAndPrograms) {
  // Installing a firmware bundle unpacks its program where the helper puts it.
  EXPECT_EQ(sh("esxcli software component apply -d '/s/TARN_BIOS 1_VMw.zip' > /dev/null").rc, 0);
  host.answer("Execute_Component", "", "flashed\n", 3);
  // This text is what the program is to write to /var/vdz/Component.log below the host root, as
  // the check further down shows; output and exit code come from the answer above.
  quilltest::WriteWholeFile(host.stateDir() + "/answers/Execute_Component.log", "BIOS section\n");
  // The directory is named after the bundle without its ending: TARN_BIOS 1_VMw.zip gives
  // TARN_BIOS 1. The blank in it, and the one in the argument, show that neither gets split.
  const Result r =
      sh("cd '" + root.path("/opt/Tessel_Component/TARN_BIOS 1") + "' && ./Execute_Component -s 'a b'");
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(r.out, "flashed\n");
  EXPECT_EQ(host.callsOf("Execute_Component").back(),
            (quilltest::FakeHost::Call{"Execute_Component", "-s", "a b"}));
  // The program notes the directory it was started in, so a test can tell that a caller changed
  // into the component's directory first.
  EXPECT_EQ(quilltest::ReadWholeFile(host.stateDir() + "/Execute_Component.cwd"),
            root.path("/opt/Tessel_Component/TARN_BIOS 1") + "\n");
  EXPECT_EQ(root.readFile("/var/vdz/Component.log"), "BIOS section\n");
  // A firmware executable of a test's component, under its own name.
  root.writeFile("/s/fw.vmexe64", quilltest::FakeHost::firmwareProgram(), 0755);
  EXPECT_EQ(sh(root.path("/s/fw.vmexe64") + " -f").rc, 0);
  // Calls are recorded under the name the file was started by, and the signal file below is named
  // after it as well.
  EXPECT_EQ(host.callsOf("fw.vmexe64").back(), (quilltest::FakeHost::Call{"fw.vmexe64", "-f"}));
  quilltest::WriteWholeFile(host.stateDir() + "/answers/fw.vmexe64.signal", "KILL\n");
  // SIGKILL is signal 9, so 137 is expected; sh() would give -1 had the signal ended the shell
  // itself.
  EXPECT_EQ(sh(root.path("/s/fw.vmexe64") + " 2>/dev/null").rc, 128 + 9) << "the shell reports the signal";
}

// The host's uptime moves with time, at the scale of the product's test clock
// (QUILL_CLOCK_SCALE): an hour at the first question, more at each later one. A reboot
// starts it again at one second once the reboot's delay has passed on that clock.
TEST_F(FakeHostTest, TheUptimeMovesWithTimeAndARebootStartsItAgain) {
  // The value is 24 hours in microseconds.
  host.setUptimeMicroseconds(86400000000ULL);
  EXPECT_EQ(sh("esxcli system stats uptime get").out, "86400000000\n");
  // Ten seconds of the real clock have not passed before the next question.
  EXPECT_EQ(sh("esxcli system shutdown reboot -d 10 -r 'Rebooting this server'").rc, 0);
  // A preset uptime drops to one second, 1000000 microseconds, with the reboot command itself and
  // does not wait for the ten seconds of delay.
  EXPECT_EQ(sh("esxcli system stats uptime get").out, "1000000\n");

  const auto uptime = [&](const char* command) {
    // At this scale a real millisecond counts as a second, so two questions in a row differ
    // without a sleep. The variable is set for this one command, and stoull throws when the output
    // does not begin with a number.
    return std::stoull(sh(std::string("QUILL_CLOCK_SCALE=1000 esxcli ") + command).out);
  };
  ::unlink((host.stateDir() + "/uptime").c_str());
  // Removing the file ends the preset, so the moving clock answers from here on. The bounds are
  // one hour and 100 seconds more, and those 100 seconds are a tenth of a real second at scale
  // 1000.
  const unsigned long long first = uptime("system stats uptime get");
  EXPECT_GE(first, 3600000000ULL);
  EXPECT_LT(first, 3700000000ULL);
  EXPECT_GT(uptime("system stats uptime get"), first);
  // With no delay the restart has happened by the next question, which must lie between one second
  // and the first reading.
  EXPECT_EQ(sh("QUILL_CLOCK_SCALE=1000 esxcli system shutdown reboot -d 0 -r x").rc, 0);
  const unsigned long long rebooted = uptime("system stats uptime get");
  EXPECT_GE(rebooted, 1000000ULL);
  EXPECT_LT(rebooted, first);
  EXPECT_GT(uptime("system stats uptime get"), rebooted);
}

TEST_F(FakeHostTest, DryRunsAndAnUnfinishedUpdateAnswerInTheirRealShapes) {
  using Form = quilltest::FakeHost::ErrorForm;
  struct Case {
    const char* name;
    const char* command;
    bool unfinished;
    // The form decides where the error class stands: at the start of the message, or indented
    // below a line "Errors:".
    Form form;
    int rc;
    const char* out;  // a line the output holds
  };
  // The dry runs are tried in both spellings, --dry-run and --dryrun. A dry run of a vib install
  // reports that a reboot is required, where the real install among the defaults says false.
  const Case cases[] = {
      {"a dry run of an apply", "esxcli software component apply --dry-run -d /x.zip", false,
       Form::kClassFirst, 0, "   Message: Dryrun only, host not changed."},
      {"a dry run of a vib install", "esxcli software vib install --dryrun -d /x.zip", false,
       Form::kClassFirst, 0, "   Reboot Required: true"},
      {"an unfinished update", "esxcli software component apply -d /x.zip", true, Form::kClassFirst, 1,
       "[InstallationError]\n An earlier update of the host was interrupted. It is not safe to continue. "
       "Please reboot the host immediately to discard the unfinished update."},
      {"an unfinished update, a dry run too", "esxcli software vib install --dry-run -d /x.zip", true,
       Form::kClassFirst, 1, "[InstallationError]"},
      {"an unfinished update, below Errors:", "esxcli software component apply -d /x.zip", true,
       Form::kBelowErrors, 1,
       "Errors:\n   [InstallationError]\n   An earlier update of the host was interrupted. It is not safe to "
       "continue."},
  };
  // Each round ends with a reboot and a successful apply, so an unfinished update cannot reach the
  // next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unfinished) host.setUnfinishedUpdate(c.form);
    const Result r = sh(c.command);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    // The reboot discards the unfinished update.
    EXPECT_EQ(sh("esxcli system shutdown reboot -d 10 > /dev/null").rc, 0);
    EXPECT_NE(sh("esxcli software component apply -d /x.zip").out.find("Operation finished successfully"),
              std::string::npos);
  }
  // Nothing is unpacked for a firmware bundle's dry run.
  EXPECT_EQ(sh("esxcli software component apply --dry-run -d /s/TARN_BIOS_VMw.zip > /dev/null").rc, 0);
  // A result other than 0 means that the program is not there.
  EXPECT_NE(::access(root.path("/opt/Tessel_Component/TARN_BIOS/Execute_Component").c_str(), F_OK), 0);
}

TEST_F(FakeHostTest, AHeldCallAnswersOnlyOnceReleased) {
  host.hold("esxcli", "software component apply", 2);
  const std::string out = root.path("/tmp/second.out");
  quilltest::MakeDirs(root.path("/tmp"));
  EXPECT_EQ(sh("esxcli software component apply -d /x.zip > /dev/null").rc, 0) << "the first is not held";
  // The subshell runs in the background with its output away from the pipe of sh(); otherwise sh()
  // would read on until the held call ended, and the release below would not be reached. The line
  // "done" marks the end of the command.
  EXPECT_EQ(sh("(esxcli software component apply -d /x.zip > " + out + "; echo done >> " + out +
               ") > /dev/null 2>&1 &")
                .rc,
            0);
  // Waits up to two seconds, 200 times 10 milliseconds, for the held process to report itself.
  for (int i = 0; i < 200 && host.heldPids().empty(); ++i) ::usleep(10000);
  ASSERT_EQ(host.heldPids().size(), 1u);
  ::usleep(200000);
  // The redirection creates the file before the command runs, so it is empty during the hold. The
  // pause before this gives a call that ignored the hold time to answer.
  EXPECT_EQ(quilltest::ReadWholeFile(out), "") << "still waiting";
  host.release("esxcli", "software component apply", 2);
  // Waiting for "done" and not for the first output keeps a half-written answer from being
  // compared.
  for (int i = 0; i < 200 && quilltest::ReadWholeFile(out).find("done") == std::string::npos; ++i)
    ::usleep(10000);
  EXPECT_EQ(quilltest::ReadWholeFile(out).find("Installation Result"), 0u);
  // The held call counts once, not again on its release.
  EXPECT_EQ(host.callsOf("esxcli").size(), 2u);
}

TEST_F(FakeHostTest, MountAndUnmountKeepATable) {
  const std::string point = root.path("/media/tarnquillvmediaiso");
  // Exit code 32 is what mount uses for a failed mount. The host root starts without /media, so
  // the mount point is missing until the next step makes it.
  EXPECT_EQ(sh("mount /dev/sr0 " + point + " > /dev/null 2>&1").rc, 32) << "no mount point yet";
  quilltest::MakeDirs(point);
  EXPECT_EQ(sh("mount /dev/sr0 " + point + " > /dev/null 2>&1").rc, 0);
  ASSERT_EQ(host.mounts().size(), 1u);
  // The table keeps its entries in the form in which mount lists them.
  EXPECT_EQ(host.mounts()[0], "/dev/sr0 on " + point + " type iso9660 (ro)");
  EXPECT_NE(sh("mount").out.find(point), std::string::npos);
  EXPECT_EQ(sh("umount " + point + " > /dev/null 2>&1").rc, 0);
  EXPECT_TRUE(host.mounts().empty());
  EXPECT_EQ(sh("umount " + point + " > /dev/null 2>&1").rc, 32) << "not mounted";
}

// Does without the fixture, because both objects must end inside the test for the environment to
// be compared afterwards.
TEST(FakeHost, RestoresPathAndState) {
  // Copied into a string, since the pointer from getenv may not outlast a change of the variable.
  const std::string before = std::getenv("PATH");
  {
    quilltest::TestHostRoot root;
    quilltest::FakeHost host(root);
    // Position 0 means that the directory of the fakes is searched first, ahead of real tools with
    // the same names.
    EXPECT_EQ(std::string(std::getenv("PATH")).find(QUILL_FAKEHOST_DIR), 0u);
    EXPECT_EQ(std::string(std::getenv("QUILL_FAKEHOST_STATE")), root.root() + "/fakehost");
  }
  EXPECT_EQ(std::getenv("PATH"), before);
  // This expects the variable to have been unset before the test as well.
  EXPECT_EQ(std::getenv("QUILL_FAKEHOST_STATE"), nullptr);
}

}  // namespace
