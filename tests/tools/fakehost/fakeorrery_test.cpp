// The fake update-manager tool reads the encrypted hand-over as the format says, records
// how it was run, writes the reports its scenario asks for and ends as told.
#include "fakeorrery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "fakeupdatehost.h"
#include "mirastate.h"
#include "testhostroot.h"

// The tests start fake tools as real child processes, mostly through spawn(), and then compare
// what the parent saw, what orrery.runs() recorded and which files lie under the temporary host
// root. The parent's side of the hand-over is built here: encrypt() makes the input file's text,
// and the key goes down the child's standard input. Scenario keys have to be set before a run
// starts and stay in force for later runs, so tests that loop over scenarios clear them at the top
// of each round. Checks look at the newest record, runs().back(), and therefore belong between one
// run and the next.
extern char** environ;

namespace {

using quilltest::FakeOrrery;

// Sixteen key bytes as 32 lower-case hex digits. The same text goes to openssl and, with a line
// feed, to the tool, which makes the 33 bytes that stdinLength is compared with.
const char kKey[] = "00112233445566778899aabbccddeeff";

// The hand-over as the format gives it, made with the openssl tool: a leading block of
// the pad count, the text, the padding; AES-128-CBC under a zero IV; lower-case hex.
std::string encrypt(const std::string& text, const std::string& key = kKey) {
  // The outer modulo turns a full 16 into 0, so text that already fills its blocks gets no
  // padding: 5 bytes give 11, 16 give 0, 17 give 15.
  const size_t pad = (16 - text.size() % 16) % 16;
  // Every byte of the leading block and of the padding holds the count itself. The total is a
  // multiple of 16, which openssl insists on under -nopad: the five bytes "A=1\nB" become 16 + 5 +
  // 11 = 32 bytes, or 64 hex digits.
  const std::string framed =
      std::string(16, static_cast<char>(pad)) + text + std::string(pad, static_cast<char>(pad));
  // The text travels over standard input, so its bytes need no shell quoting. With -v od prints
  // repeated lines in full instead of folding them into an asterisk, and tr joins the digits into
  // one line without an end.
  return quilltest::RunShellWithInput(
      "openssl enc -aes-128-cbc -nopad -K " + key +
          " -iv 00000000000000000000000000000000 | od -An -v -tx1 | tr -d ' \\n'",
      framed);
}

// The defaults describe a run that never started: spawn() returns them untouched when a pipe or
// the start fails. After a real run either exitCode or signal is filled in, so a killed tool shows
// -1 and its signal number, a failed start -1 and 0.
struct Outcome {
  int exitCode = -1;  // -1 when killed
  int signal = 0;
  std::string out;
  // Wall time from just before the start until the child has been reaped.
  long ms = 0;
};

// Runs a program in `cwd` with `input` on its standard input, left open when asked (as a
// parent that never closes it); `kill` ends a program that runs longer than `limitMs`.
Outcome spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input, bool keepInputOpen = false, int limitMs = 20000) {
  // Index 0 is the reading end and 1 the writing end: the parent writes to in[1] and reads from
  // out[0], the child has the other two.
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return Outcome();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep the writing end of its own input, or it would never see the end of
  // that input after the parent closes its copy.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The change of directory happens in the child alone, so the test process stays where it is. It
  // comes before the program is loaded, so a relative program path would be looked up from `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which therefore must not change before the
  // start. posix_spawn wants writable char pointers and a null pointer at the end.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // The child inherits the test's own environment, which is how a variable set with setenv()
  // reaches the tool. Failure comes back as the return value.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // Next the parent gives up the child's pipe ends. With out[1] still open here, the reading loop
  // would never meet the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  Outcome o;
  if (rc != 0) return o;
  // The negation uses the result, because GCC still warns about an ignored write() under a plain
  // void cast. Writing it all before reading works since the input is one short key line, far
  // below what a pipe holds.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  // For a key without a line feed, or no key at all, this close is what tells the tool that
  // nothing more will come.
  if (!keepInputOpen) ::close(in[1]);
  char buf[4096];
  // The loop ends when the output is closed, normally by the tool's end, or when the time is up.
  while (true) {
    pollfd p{out[0], POLLIN, 0};
    const long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // After the kill the rest of the output is left unread; waitpid() below then reports SIGKILL,
    // which the test of a hanging tool expects.
    if (elapsed > limitMs) {
      ::kill(pid, SIGKILL);
      break;
    }
    // A timeout and an interrupted wait both go back to the time check. The 50 ms step keeps a
    // silent tool from holding the loop, so the limit is overrun by about one step at most.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // A hang-up wakes poll() even though only POLLIN was asked for, and the read then gives 0 once
    // the buffered output is used up.
    if (n <= 0) break;
    o.out.append(buf, static_cast<size_t>(n));
  }
  // Reaping comes before the time is taken, so `ms` also covers what the tool does after its last
  // output.
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Held until the child is gone, so that the child met no end of input during its whole life.
  if (keepInputOpen) ::close(in[1]);
  ::close(out[0]);
  if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

// Each test gets a new fixture and with it a fresh host root, an empty record and no scenario. The
// members depend on each other in the order of their declaration: the host needs the root and the
// fake tool needs the host, and they are taken down in reverse.
class FakeOrreryTest : public ::testing::Test {
 protected:
  // The staging directory as the product names it (a fixed host path) and where it lies.
  const std::string staging = "/tmp/stagingdirectory";
  // Two forms of the same place are in use: command lines carry this real path, while the texts
  // handed over, such as REPORTDIR, carry the host path in `staging`.
  std::string stagingPath() const { return root.path(staging); }
  // The working directory of the tool runs. spawn() changes into it, so the tool has to be
  // installed before a run.
  std::string x64() const { return stagingPath() + "/x64"; }

  // One tool run as the product starts it: the input encrypted into `inputName` of the
  // staging directory, the key and a line feed on standard input.
  Outcome runTool(const std::string& tool, const std::vector<std::string>& options, const std::string& text,
                  const std::string& inputName = "stageinputfile.txt") const {
    const std::string input = stagingPath() + "/" + inputName;
    quilltest::WriteWholeFile(input, encrypt(text));
    std::vector<std::string> args = options;
    // The option and its path follow the caller's options, and the recorded arguments are compared
    // in that order.
    args.push_back("-inputfileenc");
    args.push_back(input);
    return spawn(tool, args, x64(), std::string(kKey) + "\n");
  }

  quilltest::TestHostRoot root;
  quilltest::FakeHost host{root};
  FakeOrrery orrery{host};
};

TEST_F(FakeOrreryTest, AnswersTheVersionQuery) {
  struct Case {
    const char* name;
    FakeOrrery::Naming naming;
    const char* scenario;  // the "version" key, or nullptr
    const char* exitKey;   // the "version.exit" key, or nullptr
    std::string out;
    int exitCode;
  };
  const Case cases[] = {
      {"newer default", FakeOrrery::Naming::kNewer, nullptr, nullptr, "Orrery 8.1.0.12\n", 0},
      {"older default", FakeOrrery::Naming::kOlder, nullptr, nullptr, "TarnOrrery 7.4.0.12\n", 0},
      {"chosen version", FakeOrrery::Naming::kNewer, "Orrery 7.3", nullptr, "Orrery 7.3\n", 0},
      {"without a dot", FakeOrrery::Naming::kNewer, "Orrery 8", nullptr, "Orrery 8\n", 0},
      {"failing version run", FakeOrrery::Naming::kNewer, "garbage", "9", "garbage\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the "garbage" text or the exit code of an earlier case would leak into the
    // cases that expect defaults.
    orrery.clearScenario();
    if (c.scenario) orrery.set("version", c.scenario);
    if (c.exitKey) orrery.set("version.exit", c.exitKey);
    const std::string tool = FakeOrrery::installTool(stagingPath(), c.naming);
    // The standard input stays open: the version query must not wait for it.
    const Outcome o = spawn(tool, {"-v"}, x64(), "", true);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.exitCode, c.exitCode);
    // The run is logged twice, with its details in the tool's own record and as a plain call in
    // the host's call log, under the program name that fits the naming.
    const FakeOrrery::Run run = orrery.runs().back();
    EXPECT_EQ(run.mode, "version");
    EXPECT_EQ(run.args, std::vector<std::string>{"-v"});
    EXPECT_EQ(run.cwd, x64());
    // A length of -1 means that standard input was left alone; an input that was read and found
    // empty gives 0, as in the case without a key below.
    EXPECT_EQ(run.stdinLength, -1) << "not read";
    EXPECT_EQ(host.callsOf(FakeOrrery::programName(c.naming)).back(),
              (quilltest::FakeHost::Call{FakeOrrery::programName(c.naming), "-v"}));
  }
}

TEST_F(FakeOrreryTest, ReadsTheHandOverAndRecordsTheRun) {
  struct Case {
    const char* name;
    std::string text;
    std::string recorded;
  };
  // The escape stops after e4 because "s" is no hex digit. The byte alone is not valid UTF-8, and
  // the value holds "=" and ";", so the text only survives when it is handled byte by byte and
  // split at the first "=".
  const std::string password = "p\xe4ss=w;rd";  // Latin-1, as the hand-over carries it
  // The first four lengths, 0, 5, 16 and 17 bytes, lie around the block size and need 0, 11, 0 and
  // 15 bytes of padding. In the remaining cases only the password's value differs between the text
  // and its record.
  const Case cases[] = {
      {"empty text: a leading block of zeros only", "", ""},
      {"five bytes", "A=1\nB", "A=1\nB"},
      {"a whole block: no padding", "SOURCEPATH=/abcd", "SOURCEPATH=/abcd"},
      {"seventeen bytes", "SOURCEPATH=/abcde", "SOURCEPATH=/abcde"},
      {"credentials: the password masked, the user kept",
       "SILENT=YES\nSOURCEPATH=/b\n\n[TARGETS]\nMIRA_USERNAME=admin\nMIRA_PASSWORD=" + password + "\n[END]",
       "SILENT=YES\nSOURCEPATH=/b\n\n[TARGETS]\nMIRA_USERNAME=admin\nMIRA_PASSWORD=" +
           FakeOrrery::maskedPassword(password) + "\n[END]"},
      {"an injected line stays a line of its own", "MIRA_PASSWORD=a\nDOWNGRADE=YES",
       "MIRA_PASSWORD=" + FakeOrrery::maskedPassword("a") + "\nDOWNGRADE=YES"},
  };
  const std::string tool = FakeOrrery::installTool(stagingPath(), FakeOrrery::Naming::kNewer);
  ::setenv("ORRERY_ROOT", "/bundle root", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runTool(tool, {"-tpmbypass", "-overridedb"}, c.text);
    EXPECT_EQ(o.exitCode, 0);
    const FakeOrrery::Run run = orrery.runs().back();
    EXPECT_EQ(run.inputError, "");
    EXPECT_EQ(run.input, c.recorded);
    EXPECT_EQ(run.mode, "stage");
    EXPECT_EQ(run.args, (std::vector<std::string>{"-tpmbypass", "-overridedb", "-inputfileenc",
                                                  stagingPath() + "/stageinputfile.txt"}));
    EXPECT_EQ(run.cwd, x64());
    // The whole map is compared, so any further variable in the record would fail here; the blank
    // in the value shows that it is kept in one piece.
    EXPECT_EQ(run.env, (std::map<std::string, std::string>{{"ORRERY_ROOT", "/bundle root"}}));
    EXPECT_EQ(run.stdinLength, 33);
    EXPECT_GT(run.pid, 0);
  }
  ::unsetenv("ORRERY_ROOT");
  // A second file name and no options, after the variable is gone: the tool takes the path from
  // its argument rather than from a fixed name.
  EXPECT_TRUE(runTool(tool, {}, "SILENT=YES", "deployinputfile.txt").exitCode == 0);
  EXPECT_TRUE(orrery.runs().back().env.empty()) << "no root variable, none recorded";
  // The password reaches grep as a pattern on standard input and so appears in no command line,
  // and -F takes it literally. grep ends with 1 when nothing matches, hence the "|| true"; empty
  // output means that no file of the state directory holds the password.
  EXPECT_EQ(
      quilltest::RunShellWithInput("grep -r -F -l -f /dev/stdin " + host.stateDir() + " || true", password),
      "")
      << "the password is nowhere in the clear";
}

TEST_F(FakeOrreryTest, RefusesAHandOverNotInTheFormat) {
  struct Case {
    const char* name;
    std::string fileText;  // the input file as written
    std::string key;       // standard input
    bool withOption = true;
  };
  // The 24 bytes of text need 8 of padding, which with the leading block makes 48 bytes or 96 hex
  // digits.
  const std::string good = encrypt("SILENT=YES\nSOURCEPATH=/b");
  std::string upper = good;
  // Only the digits a to f change, so the file still stands for the same bytes and differs in
  // nothing but its case.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Each case spoils one thing: the key, the form of the file or the option. The first 48 digits
  // of the good text are 24 bytes, one block and a half. The library-padded text decrypts properly
  // but starts with "SILENT=YES" where the block of pad counts belongs.
  const Case cases[] = {
      {"another key", good, "ffeeddccbbaa99887766554433221100\n"},
      {"a key too short", good, "0011\n"},
      {"an upper-case key", good, "00112233445566778899AABBCCDDEEFF\n"},
      {"no key at all", good, ""},
      {"upper-case hex file", upper, std::string(kKey) + "\n"},
      {"a line end after the hex", good + "\n", std::string(kKey) + "\n"},
      {"half a block", good.substr(0, 48), std::string(kKey) + "\n"},
      {"a plain text file", "SILENT=YES\n", std::string(kKey) + "\n"},
      {"a library-padded cipher text",
       quilltest::RunShellWithInput(
           std::string("openssl enc -aes-128-cbc -K ") + kKey +
               " -iv 00000000000000000000000000000000 | od -An -v -tx1 | tr -d ' \\n'",
           "SILENT=YES"),
       std::string(kKey) + "\n"},
      {"no -inputfileenc", good, std::string(kKey) + "\n", false},
  };
  const std::string tool = FakeOrrery::installTool(stagingPath(), FakeOrrery::Naming::kNewer);
  const std::string input = stagingPath() + "/deployinputfile.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::WriteWholeFile(input, c.fileText);
    std::vector<std::string> args;
    if (c.withOption) args = {"-inputfileenc", input};
    const Outcome o = spawn(tool, args, x64(), c.key);
    EXPECT_EQ(o.exitCode, 254) << "BadParameter";
    const FakeOrrery::Run run = orrery.runs().back();
    EXPECT_NE(run.inputError, "");
    // A refused input leaves no text in the record, only the reason in inputError. The mode stays
    // unknown and no report is written.
    EXPECT_EQ(run.input, "");
    EXPECT_EQ(run.mode, "unknown");
    // The key is read and counted even when the run is refused: 5 for "0011\n", 0 for no key, and
    // 33 without the option.
    EXPECT_EQ(run.stdinLength, static_cast<long>(c.key.size()));
    EXPECT_TRUE(run.wrote.empty());
  }
  // The scenario can replace the usual 254. An input file that does not exist takes the same way
  // out as one in a wrong format.
  orrery.set("bad_input_exit", "2");
  quilltest::WriteWholeFile(input, good);
  EXPECT_EQ(spawn(tool, {"-inputfileenc", stagingPath() + "/missing.txt"}, x64(), std::string(kKey) + "\n")
                .exitCode,
            2);
  // The key's line end ends the reading even while the parent keeps the channel open.
  const Outcome open = spawn(tool, {"-inputfileenc", input}, x64(), std::string(kKey) + "\n", true, 5000);
  // A tool that waited for the end of the input would be killed after 5 seconds and show -1 here.
  EXPECT_EQ(open.exitCode, 0);
  EXPECT_EQ(orrery.runs().back().input, "SILENT=YES\nSOURCEPATH=/b");
}

TEST_F(FakeOrreryTest, WritesTheReportsItsScenarioAsksFor) {
  struct Case {
    const char* name;
    FakeOrrery::Naming naming;
    std::vector<std::string> options;
    std::string text;
    std::vector<std::pair<std::string, std::string>> scenario;
    // The content is a part to be found, not the whole file. The order counts, because the paths
    // are compared with the tool's own list of written files.
    std::vector<std::pair<std::string, std::string>> files;  // fixed host path, content
  };
  // The text names the host path; the tool has to place the report under the test's root, where
  // readFile() looks for it.
  const std::string reportDir = "REPORTDIR=" + staging;
  const std::string empty = "<needs_install/>";  // a line the built-in empty report holds
  const std::string mine = "<combinedreport><mine/></combinedreport>\n";
  // The mode follows from what a case hands over: -overridedb makes a stage run, DRYRUN=YES
  // without it a verify run, and SILENT=YES a deploy run. The naming decides the prefix of the
  // report files and the log directory.
  const Case cases[] = {
      {"stage: one empty combined report in REPORTDIR",
       FakeOrrery::Naming::kNewer,
       {"-overridedb"},
       "DRYRUN=YES\n" + reportDir,
       {},
       {{staging + "/ORRERY_Combined_Report_localhost.xml", empty}}},
      {"verify of the older tool: its own report name",
       FakeOrrery::Naming::kOlder,
       {},
       "DRYRUN=YES\n" + reportDir,
       {},
       {{staging + "/TARNORRERY_Combined_Report_localhost.xml", empty}}},
      {"two reports",
       FakeOrrery::Naming::kNewer,
       {"-overridedb"},
       reportDir,
       {{"combined_count", "2"}},
       {{staging + "/ORRERY_Combined_Report_localhost.xml", empty},
        {staging + "/ORRERY_Combined_Report_localhost_2.xml", empty}}},
      {"the KESTREL place, the test's own content",
       FakeOrrery::Naming::kNewer,
       {"-overridedb"},
       reportDir,
       {{"combined_dir", "kestrel"}, {"combined", "mine.xml"}},
       {{"/tmp/TARNORRERY/localhost/ORRERY_Combined_Report_localhost.xml", mine}}},
      {"malformed",
       FakeOrrery::Naming::kNewer,
       {"-overridedb"},
       reportDir,
       {{"combined", "malformed"}},
       {{staging + "/ORRERY_Combined_Report_localhost.xml", "<report><unclosed>"}}},
      {"no report", FakeOrrery::Naming::kNewer, {"-overridedb"}, reportDir, {{"stage.combined", "none"}}, {}},
      {"deploy: install details with the exit code",
       FakeOrrery::Naming::kNewer,
       {"-ignore_warnings"},
       "SILENT=YES",
       {{"exit", "1"}},
       {{"/var/log/orrery/localhost/ORRERY_InstallDetails.xml", "<NodeReturnCode>1</NodeReturnCode>"}}},
      {"deploy of the older tool, a chosen node code",
       FakeOrrery::Naming::kOlder,
       {},
       "SILENT=YES",
       {{"node_return_code", "7"}},
       {{"/var/tarn/log/localhost/TARNORRERY_InstallDetails.xml",
         "<IsInstallerSuccess>false</IsInstallerSuccess>"}}},
      {"deploy without install details",
       FakeOrrery::Naming::kNewer,
       {},
       "SILENT=YES",
       {{"install_details", "none"}},
       {}},
      {"debug log",
       FakeOrrery::Naming::kNewer,
       {},
       "DEBUGLOGDIR=/opt/quill/tmp",
       {{"debuglog", "yes"}, {"install_details", "none"}},
       {{"/opt/quill/tmp/orrery/orrery_debug.log", "orrery deploy run"}}},
  };
  // Stored once under a name that the scenario key "combined" then refers to; clearing the
  // scenario in each round leaves the file in place.
  orrery.putFile("mine.xml", mine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A report left by an earlier case could satisfy the search for content below. The tool lies
    // in the staging directory too, so it is installed again after this step.
    quilltest::RemoveTree(stagingPath());
    for (const char* d : {"/tmp/TARNORRERY", "/var/log", "/var/tarn", "/opt/quill/tmp/orrery"})
      quilltest::RemoveTree(root.path(d));
    orrery.clearScenario();
    for (const auto& kv : c.scenario) orrery.set(kv.first, kv.second);
    const std::string tool = FakeOrrery::installTool(stagingPath(), c.naming);
    runTool(tool, c.options, c.text);
    std::vector<std::string> expected;
    for (const auto& f : c.files) {
      expected.push_back(root.path(f.first));
      EXPECT_NE(root.readFile(f.first).find(f.second), std::string::npos) << f.first;
    }
    // Comparing the complete list also catches reports that nobody asked for; for the cases
    // without files it must be empty.
    EXPECT_EQ(orrery.runs().back().wrote, expected);
  }
}

TEST_F(FakeOrreryTest, KeysByModeAndRunNumber) {
  orrery.set("exit", "7");
  orrery.set("stage.exit", "1");
  orrery.set("stage@2.exit", "3");
  // The value holds a backslash and an "n", which the tool turns into a line feed; it adds no line
  // end of its own.
  orrery.set("verify.stdout", "two\\nlines");
  const std::string tool = FakeOrrery::installTool(stagingPath(), FakeOrrery::Naming::kNewer);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string text;
    int exitCode;
    std::string out;
  };
  // The order of the cases matters, since the tool counts its runs and the scenario stays the same
  // throughout.
  const Case cases[] = {
      {"first stage", {"-overridedb"}, "", 1, ""},   {"second stage", {"-overridedb"}, "", 3, ""},
      {"third stage", {"-overridedb"}, "", 1, ""},   {"deploy: the plain key", {}, "SILENT=YES", 7, ""},
      {"verify", {}, "DRYRUN=YES", 7, "two\nlines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runTool(tool, c.options, c.text);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.out, c.out);
  }
}

TEST_F(FakeOrreryTest, EndsAsTold) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scenario;
    int exitCode;
    int signal;
    long atLeastMs;
    bool reportWritten;
    int limitMs = 20000;  // then the parent kills it
  };
  // The hanging tool gets a limit of 300 ms, and spawn() kills it only once more than that has
  // passed, so `atLeastMs` can be 300 as well. It hangs before its report, whereas the tools that
  // end by a signal have written theirs.
  const Case cases[] = {
      {"exit code", {{"exit", "252"}}, 252, 0, 0, true},
      {"killed by a signal after the reports", {{"signal", "KILL"}}, -1, SIGKILL, 0, true},
      {"a signal by number", {{"signal", "15"}}, -1, SIGTERM, 0, true},
      {"a slow tool", {{"sleep_ms", "150"}}, 0, 0, 150, true},
      {"a hanging tool is killed by its parent", {{"hang", "yes"}}, -1, SIGKILL, 300, false, 300},
  };
  const std::string tool = FakeOrrery::installTool(stagingPath(), FakeOrrery::Naming::kNewer);
  const std::string input = stagingPath() + "/stageinputfile.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orrery.clearScenario();
    // The staging directory stays in use across the cases, so the report of the one before is
    // taken away by itself.
    quilltest::RemoveTree(stagingPath() + "/ORRERY_Combined_Report_localhost.xml");
    for (const auto& kv : c.scenario) orrery.set(kv.first, kv.second);
    // The steps of runTool() are spelled out here because it offers no way to pass a time limit.
    quilltest::WriteWholeFile(input, encrypt("REPORTDIR=" + staging));
    const Outcome o = spawn(tool, {"-overridedb", "-inputfileenc", input}, x64(), std::string(kKey) + "\n",
                            false, c.limitMs);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.signal, c.signal);
    EXPECT_GE(o.ms, c.atLeastMs);
    EXPECT_EQ(orrery.runs().back().wrote.size(), c.reportWritten ? 1u : 0u);
  }
}

TEST_F(FakeOrreryTest, RewritesTheExecutionDetailsOverTime) {
  const std::string tool = FakeOrrery::installTool(stagingPath(), FakeOrrery::Naming::kNewer);
  orrery.putFile("a.xml",
                 "<d><noderesults><node><status_code>A.Started</status_code></node></noderesults></d>");
  orrery.putFile("b.xml",
                 "<d><noderesults><node><status_code>A.Going</status_code></node></noderesults></d>");
  // Four steps for one file: the first content, a malformed one, the file removed, and the last
  // content.
  orrery.set("exec", "a.xml, malformed, none, b.xml");
  orrery.set("exec_interval_ms", "150");
  // The fake takes each next step only once the watcher said it saw the one before, so
  // that no step goes by unseen however the two are scheduled.
  orrery.set("exec_gate", "yes");
  const std::string path = root.path("/var/log/orrery/ORRERY_Execution_Details_run1.xml");
  // What a watcher sees: each content in turn ("" while the file is away), with its time.
  std::vector<std::string> seen;
  // Nanoseconds since the epoch, one for each entry of `seen`, with 0 where the file was away.
  std::vector<long long> mtimes;
  std::atomic<bool> done{false};
  // Until the join only this thread touches the two lists, so they need no lock; `done` is the one
  // value that both threads use at the same time.
  std::thread watcher([&] {
    for (bool last = false; !last && seen.size() < 4;) {
      last = done;  // one more look once the tool has ended
      struct stat st, after;
      const bool there = ::stat(path.c_str(), &st) == 0;
      const std::string text = there ? quilltest::ReadWholeFile(path) : std::string();
      // A content counts with its time only when the file did not change during the read.
      const bool still = there ? ::stat(path.c_str(), &after) == 0 &&
                                     after.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                                     after.st_mtim.tv_nsec == st.st_mtim.tv_nsec && after.st_ino == st.st_ino
                               : ::stat(path.c_str(), &after) != 0;
      // A missing file counts only after something has been seen, so the time before the first
      // step is no entry. A content equal to the last one is the same step looked at again.
      if (still && (there || !seen.empty()) && (seen.empty() || seen.back() != text)) {
        seen.push_back(text);
        mtimes.push_back(there ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0);
        // The number in the name is the count of contents seen so far: exec_seen.1 after the
        // first, which lets the tool go on to its second step.
        orrery.putFile("exec_seen." + std::to_string(seen.size()), "");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(runTool(tool, {}, "SILENT=YES").exitCode, 0);
  done = true;
  // The join comes before the ASSERT below, which may leave the test at once; destroying a thread
  // that was not joined would end the whole program.
  watcher.join();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[0].find("A.Started"), std::string::npos);
  EXPECT_NE(seen[1].find("<unclosed>"), std::string::npos);
  EXPECT_EQ(seen[2], "") << "removed";
  EXPECT_NE(seen[3].find("A.Going"), std::string::npos);
  // Entry 2 is the removed file with time 0, so the last comparison goes from entry 1 to entry 3.
  EXPECT_LT(mtimes[0], mtimes[1]);
  EXPECT_LT(mtimes[1], mtimes[3]);
  // The interval between two steps is kept (less a tick of the file system's clock).
  EXPECT_GE(mtimes[1] - mtimes[0], 100000000LL);
  // The execution details come first in the list, ahead of the install details that a deploy run
  // also writes.
  EXPECT_EQ(orrery.runs().back().wrote.front(), path);
  // A name of the test's choosing, and steps without a pause still get later times.
  orrery.set("exec_name", "ORRERY_Execution_Details_x.xml");
  orrery.set("exec_interval_ms", "0");
  // The watcher has ended, so this run goes without waiting for it.
  orrery.set("exec_gate", "no");
  runTool(tool, {}, "SILENT=YES");
  EXPECT_NE(root.readFile("/var/log/orrery/ORRERY_Execution_Details_x.xml").find("A.Going"),
            std::string::npos);
}

TEST_F(FakeOrreryTest, LongLivedProcesses) {
  struct Case {
    const char* name;
    std::string program;
  };
  const Case cases[] = {
      {"the service's name: lingers by itself", "orrery_service_x64"},
      {"the tool's name, told to linger", "orrery_bin_x64"},
      {"the older tool's name", "tarnorrery_bin_x64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = FakeOrrery::install(x64(), c.program);
    auto process = orrery.startLingering(program);
    // readlink() adds no terminating zero; the cleared buffer and the size less one leave one in
    // place.
    char exe[4096] = {0};
    // The link names the file that the kernel really runs. For a script it would be the
    // interpreter and not the tool.
    ASSERT_GT(::readlink(("/proc/" + std::to_string(process->pid()) + "/exe").c_str(), exe, sizeof exe - 1),
              0);
    EXPECT_EQ(std::string(exe), program) << "its own image, under the tool's name";
    // ps pads its columns, so tr squeezes the blanks until the pid and the name stand one blank
    // apart.
    const std::string listed = std::to_string(process->pid()) + " " + c.program;
    std::string ps = quilltest::RunShellWithInput("ps | tr -s ' '", "");
    EXPECT_NE(ps.find(listed), std::string::npos) << ps;
    EXPECT_EQ(orrery.runs().back().mode, "linger");
    EXPECT_FALSE(process->waitEnded(100)) << "stays";
    process->end();
    // Signal 0 only asks whether the process exists. A dead child that has not been reaped still
    // counts as existing, so the failure shows both.
    EXPECT_NE(::kill(process->pid(), 0), 0) << "gone and reaped";
    ps = quilltest::RunShellWithInput("ps | tr -s ' '", "");
    EXPECT_EQ(ps.find(listed), std::string::npos) << ps;
  }
  // Told to end through the state directory, or after its time.
  const std::string service = FakeOrrery::install(x64(), "orrery_service_x64");
  auto byFile = orrery.startLingering(service);
  // The file's name carries the pid, so just this one process is told to end.
  quilltest::WriteWholeFile(host.stateDir() + "/orrery/end." + std::to_string(byFile->pid()), "");
  EXPECT_TRUE(byFile->waitEnded(5000));
  orrery.set("linger_ms", "50");
  auto timed = orrery.startLingering(service);
  EXPECT_TRUE(timed->waitEnded(5000));
}

TEST_F(FakeOrreryTest, AKilledRunIsNoLongerListed) {
  const std::string tool = FakeOrrery::installTool(stagingPath(), FakeOrrery::Naming::kNewer);
  orrery.set("hang", "yes");
  // runTool() returns only when the tool has ended, so the hanging run needs a thread of its own.
  std::thread run([&] { runTool(tool, {"-overridedb"}, "SILENT=YES"); });
  // The record is written field by field: wait for its pid, not only its first file.
  long pid = 0;
  // Waits 15 seconds at most, less than the 20 seconds after which spawn() would kill the tool by
  // itself.
  for (int i = 0; i < 1500 && pid == 0; ++i) {
    const std::vector<FakeOrrery::Run> runs = orrery.runs();
    if (!runs.empty()) pid = runs.back().pid;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(quilltest::RunShellWithInput("ps | tr -s ' '", "").find(std::to_string(pid) + " orrery_bin_x64"),
            std::string::npos)
      << "a running tool shows";
  // A pid of 0 would send the signal to the whole process group, the test included.
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  // The other thread reaps the tool within spawn(), so after the join it cannot linger in the list
  // as a dead entry.
  run.join();
  EXPECT_EQ(quilltest::RunShellWithInput("ps", "").find("orrery_bin_x64"), std::string::npos);
}

}  // namespace
