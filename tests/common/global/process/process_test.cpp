// Child processes and shell commands: time-outs, captured and merged output, exit
// codes and signals, quoting, and the process checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "global.h"
#include "logcapture.h"
#include "logger.h"
#include "processlisting.h"
#include "testhostroot.h"

namespace {

// Gives the whole log as text, or a null string when the file cannot be opened, so a missing log
// shows up as a failed count in the test that asked. The path is the global one that
// initGlobalLogger sets in SetUp.
QString readLog() {
  QFile f(g_logFilePath);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

// Gives each test a private host root and its own global logger. root_ is a member, so it exists
// before SetUp opens the log and is destroyed after TearDown has released the logger; the log file
// therefore has its directory for as long as it is in use.
class ProcessTest : public testing::Test {
 protected:
  void SetUp() override { CGlobal::initGlobalLogger(QStringLiteral("quill")); }
  void TearDown() override { CGlobal::releaseGlobalLogger(); }
  QString path(const char* fixed) { return QString::fromStdString(root_.path(fixed)); }

  quilltest::TestHostRoot root_;
};

const QString kSh = QStringLiteral("sh");
// Passes the text as the single argument after -c, so the child shell does the parsing. Callers
// must quote inside the text themselves whatever the shell should not split or expand.
QStringList script(const QString& text) { return QStringList() << QStringLiteral("-c") << text; }

// Runs each script through runProcess with the results preset to recognisable old values. That
// separates "set to empty" from "left untouched": a finished run replaces all three values, while
// the timed-out row must still hold old, old and 77.
TEST_F(ProcessTest, RunProcessFinishesOrTimesOut) {
  struct Case {
    const char* name;
    QString script;
    int timeoutMs;
    // True when the child ended within the limit, whatever its exit code: the rows with codes 3,
    // 137 and 139 all expect true.
    bool ok;
    QByteArray out;
    QByteArray err;
    // For a child ended by a signal this is 128 plus the signal number: 128 + 9 = 137 for SIGKILL
    // and 128 + 11 = 139 for SIGSEGV. 77 is the preset value, expected where the run timed out.
    qint32 exitCode;
  };
  const QByteArray old = "old";
  const Case cases[] = {
      {"finishes in time, output trimmed", QStringLiteral("sleep 1; printf '  a  word\\n\\n'"), 5000, true,
       "a  word", "", 0},
      {"exit code and error text", QStringLiteral("echo out; echo ' err ' >&2; exit 3"), 5000, true, "out",
       "err", 3},
      {"no limit", QStringLiteral("echo x"), -1, true, "x", "", 0},
      {"past its time-out", QStringLiteral("sleep 20"), 300, false, old, old, 77},
      // A child ended by a signal finished, with the failing code a shell gives it.
      {"killed by SIGKILL", QStringLiteral("echo partial; kill -KILL $$"), 5000, true, "partial", "", 137},
      {"ended by SIGSEGV", QStringLiteral("echo ' seg ' >&2; kill -SEGV $$"), 5000, true, "", "seg", 139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray out = old;
    QByteArray err = old;
    qint32 exitCode = 77;
    const qint64 start = CGlobal::monotonicMilliseconds();
    EXPECT_EQ(c.ok, CGlobal::runProcess(QString(), kSh, script(c.script), out, err, exitCode, c.timeoutMs));
    EXPECT_EQ(c.out, out);
    EXPECT_EQ(c.err, err);
    EXPECT_EQ(c.exitCode, exitCode);
    // Ten seconds is half of the 20-second sleep, so a runner that noticed the 300 ms limit but
    // still waited for its child to finish would fail here.
    EXPECT_LT(CGlobal::monotonicMilliseconds() - start, 10000);
  }
  const QString log = readLog();
  // The log covers the whole table, so a count of one ties each message to a single row; the
  // ordinary exit with code 3 must not be reported as a signal.
  EXPECT_EQ(1, log.count(QStringLiteral(":: Timeout occurred = 300\n")));
  EXPECT_EQ(1, log.count(QStringLiteral("The program sh was ended by signal 9")));
  EXPECT_EQ(1, log.count(QStringLiteral("The program sh was ended by signal 11")));
}

// The runners without an exit code cannot pass a failing code on: a child ended by a
// signal is a failed run there, its output left alone, while a time-out logs no signal.
TEST_F(ProcessTest, RunnersWithoutExitCodeFailOnSignal) {
  QByteArray out = "old";
  QByteArray err = "old";
  // The child prints x before it dies. That out still reads "old" afterwards shows the captured
  // text is dropped as a whole and not stored in part.
  EXPECT_FALSE(CGlobal::runProcessForOutput(QString(), kSh, script(QStringLiteral("echo x; kill -KILL $$")),
                                            out, 5000));
  EXPECT_FALSE(CGlobal::runProcessForOutputAndError(
      QString(), kSh, script(QStringLiteral("echo x; kill -SEGV $$")), out, err, 5000));
  EXPECT_EQ("old", out);
  EXPECT_EQ("old", err);
  EXPECT_FALSE(CGlobal::runProcessForOutput(QString(), kSh, script(QStringLiteral("sleep 20")), out, 300));
  const QString log = readLog();
  EXPECT_EQ(1, log.count(QStringLiteral("The program sh was ended by signal 9")));
  EXPECT_EQ(1, log.count(QStringLiteral("The program sh was ended by signal 11")));
  // Three runs but two signal messages: the timed-out child is killed as well, and that kill by
  // the runner must not be reported as a signal.
  EXPECT_EQ(2, log.count(QStringLiteral("was ended by signal")));
}

// The shell writes its own id and then uses exec, so sleep takes over the same process id. Without
// exec, sleep could be a separate child, and the recorded id would say nothing about it. The 500
// ms limit leaves the shell time to write the file first.
TEST_F(ProcessTest, TimedOutChildIsKilled) {
  const QString pidFile = path("/tmp/child.pid");
  QByteArray out;
  EXPECT_FALSE(CGlobal::runProcessForOutput(
      QString(), kSh, script(QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile)), out, 500));
  QFile f(pidFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const pid_t pid = f.readAll().trimmed().toInt();
  // toInt gives 0 for text that is not a number, and kill with id 0 addresses the caller's own
  // process group, so the check below would then be about the wrong processes.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and just tests whether the id exists. A dead child that nobody has
  // waited for still exists as a zombie, so -1 needs both the kill and the wait.
  EXPECT_EQ(-1, ::kill(pid, 0));  // gone and reaped
}

TEST_F(ProcessTest, WorkingDirectoryAndMissingProgram) {
  QByteArray out = "old";
  EXPECT_TRUE(CGlobal::runProcessForOutput(path("/usr/local/quill"), QStringLiteral("pwd"), QStringList(),
                                           out, 5000));
  // pwd ends its line with a line break; the plain comparison works because the runner trims what
  // it captured. The directory is not created here, so the test depends on TestHostRoot providing
  // it.
  EXPECT_EQ(path("/usr/local/quill").toUtf8(), out);
  out = "old";
  // A program that cannot be started is a failed run, and the caller's old output stays as it was.
  EXPECT_FALSE(
      CGlobal::runProcessForOutput(QString(), QStringLiteral("/no/such/program"), QStringList(), out, 5000));
  EXPECT_EQ("old", out);
}

TEST_F(ProcessTest, MergedModeCollectsStandardErrorInTheOutput) {
  QByteArray out;
  QByteArray err = "old";
  EXPECT_TRUE(CGlobal::runProcessForOutputAndError(
      QString(), kSh, script(QStringLiteral("echo only-error >&2")), out, err, 5000));
  EXPECT_EQ("only-error", out);
  // The error buffer is emptied on success, not left at "old", because the error text has gone
  // into out.
  EXPECT_EQ("", err);
}

// The root reaches the child through one of two environment variables, chosen by newNaming. The
// form ${NAME-unset} prints "unset" for a variable that does not exist but not for an empty one,
// so the first row proves that no variable is passed at all. This needs a test environment in
// which neither is already set.
TEST_F(ProcessTest, OrreryRootVariableAndInputLine) {
  struct Case {
    const char* name;
    QString root;
    bool newNaming;
    QByteArray expected;
  };
  const Case cases[] = {
      {"no root", QString(), true, "line one|unset|unset"},
      {"new naming", QStringLiteral("/r oot"), true, "line one|/r oot|unset"},
      {"old naming", QStringLiteral("/r"), false, "line one|unset|/r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray out;
    QByteArray err;
    qint32 exitCode = -1;
    EXPECT_TRUE(CGlobal::runOrrery(
        QString(), kSh,
        script(QStringLiteral(
            "read line; echo \"$line|${ORRERY_ROOT-unset}|${TARNORRERY_ROOT-unset}\"; exit 4")),
        "line one", out, err, exitCode, 5000, c.root, c.newNaming));
    EXPECT_EQ(c.expected, out);
    // A non-zero exit code is handed to the caller and does not make the run fail; runOrrery still
    // returned true above.
    EXPECT_EQ(4, exitCode);
  }
  QByteArray out = "old";
  QByteArray err;
  qint32 exitCode = -1;
  // A time-out is what fails: out and exitCode keep the values they had before the call.
  EXPECT_FALSE(CGlobal::runOrrery(QString(), kSh, script(QStringLiteral("sleep 20")), "x", out, err, exitCode,
                                  300, QString(), true));
  EXPECT_EQ("old", out);
  EXPECT_EQ(-1, exitCode);
  EXPECT_EQ(1, readLog().count(QStringLiteral(":: Timeout occurred = 300\n")));
}

// Success here takes both exit code 0 and some output, so "true" fails although it returns 0.
// Unlike a timed-out runProcess, a failed command still replaces out with the trimmed text printed
// so far, such as "half" or "cut".
TEST_F(ProcessTest, ShellCommandNeedsSuccessAndOutput) {
  struct Case {
    const char* name;
    QString command;
    bool ok;
    QByteArray out;
    // Null for the row that succeeds, which skips the log check. The others quote the command
    // itself, so a row cannot be satisfied by a message an earlier row left in the same log.
    const char* logged;
  };
  const Case cases[] = {
      {"output and exit 0", QStringLiteral("echo ' free ' | tr -d x"), true, "free", nullptr},
      {"nothing printed", QStringLiteral("true"), false, "", "The command true failed with return code (0)"},
      {"failed with output", QStringLiteral("echo half; exit 2"), false, "half",
       "The command echo half; exit 2 failed with return code (2)"},
      {"shell killed by a signal", QStringLiteral("echo cut; kill -KILL $$"), false, "cut",
       "The command echo cut; kill -KILL $$ failed with return code (137)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray out = "old";
    EXPECT_EQ(c.ok, CGlobal::runShellCommand(c.command, out));
    EXPECT_EQ(c.out, out);
    if (c.logged) {
      EXPECT_TRUE(readLog().contains(QString::fromLatin1(c.logged)));
    }
  }
  EXPECT_FALSE(readLog().contains(QStringLiteral("exec command")));  // DEBUG is never written
}

// Checks how a raw wait status becomes a return code. "exit 3" gives the raw value 3 * 256 = 768,
// which decodes to 3. A shell killed by signal 9 gives plain 9, whereas runShellCommand reports
// the same death as 137.
TEST_F(ProcessTest, SystemCommandDecodesItsStatus) {
  struct Case {
    const char* name;
    QString command;
    int expected;
  };
  const Case cases[] = {
      {"success", QStringLiteral("true"), 0},
      {"exit status", QStringLiteral("exit 3"), 3},
      {"shell killed by a signal", QStringLiteral("kill -9 $$"), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, CGlobal::runSystemCommand(c.command, true));
  }
  EXPECT_TRUE(readLog().contains(QStringLiteral("System command completed with return code (768)")));
  EXPECT_TRUE(readLog().contains(QStringLiteral("The operation return code is : (3)")));
  // A status that is neither an exit nor a death by signal becomes 1, so it cannot pass for
  // success.
  EXPECT_EQ(1, CGlobal::decodeSystemStatus(0x7f));  // stopped
  EXPECT_EQ(1, CGlobal::decodeSystemStatus(-1));    // system() failed
  // The exit status sits in the second byte: 0xff00 shifted right by 8 is 255, the highest an exit
  // status can be.
  EXPECT_EQ(255, CGlobal::decodeSystemStatus(0xff00));
}

// Converting the command line to Latin-1 would turn the two characters outside it into question
// marks, and touch would create the decoy name instead. Checking both names tells that loss apart
// from a command that created nothing.
TEST_F(ProcessTest, CommandLinesKeepCharactersOutsideLatin1) {
  const QString target = path("/tmp") + QString::fromUtf8("/b\xe2\x82\xac\xe6\x97\xa5 x.txt");
  const QString decoy = path("/tmp") + QStringLiteral("/b?? x.txt");
  EXPECT_EQ(0, CGlobal::runSystemCommand(QStringLiteral("touch ") + CGlobal::shellQuote(target), false));
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(decoy));
}

// Sends each value through shellQuote and a real shell, then compares bytes. The brackets keep
// line breaks and blanks of a value away from the trimming in runShellCommand, and give the null
// string some output too.
TEST_F(ProcessTest, ShellQuoteKeepsOutsideValuesInert) {
  const QString values[] = {
      QStringLiteral("plain"),       QStringLiteral("two words"),
      QStringLiteral("it's"),        QStringLiteral("$(touch pwned)`touch pwned`;touch pwned"),
      QStringLiteral("a\"b\\c\n*?"), QString()};
  for (const QString& v : values) {
    SCOPED_TRACE(v.toStdString());
    QByteArray out;
    // The two-argument form of arg fills both places in one pass, so a percent sign and digit
    // inside a quoted value would not be taken for a place marker.
    CGlobal::runShellCommand(QStringLiteral("cd %1 && printf '[%s]' %2")
                                 .arg(CGlobal::shellQuote(path("/tmp")), CGlobal::shellQuote(v)),
                             out);
    EXPECT_EQ(QByteArray("[") + v.toUtf8() + "]", out);
  }
  // The command changes to this directory first, so a touch that escaped the quoting would leave
  // its file here.
  EXPECT_FALSE(QFileInfo::exists(path("/tmp/pwned")));
}

// The file name holds an apostrophe and a space, so the redirection works only if the name is
// quoted. The command is changed by the call: "echo hello" comes back with " > " and the quoted
// file name added, which is why each pass starts from a fresh string.
TEST_F(ProcessTest, CommandIntoFile) {
  const QString file = path("/opt/quill/tmp") + QStringLiteral("/it's out.txt");
  struct Case {
    const char* name;
    bool remove;
    bool keptAfter;
  };
  const Case cases[] = {{"removed after reading", true, false}, {"kept", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString command = QStringLiteral("echo hello");
    QByteArray bytes;
    EXPECT_TRUE(CGlobal::runCommandIntoFile(command, bytes, file, QStringList(), c.remove));
    // The line break stays: bytes read back from the file are not trimmed, unlike the output of
    // runShellCommand.
    EXPECT_EQ("hello\n", bytes);
    EXPECT_EQ(QStringLiteral("echo hello > ") + CGlobal::shellQuote(file), command);
    EXPECT_EQ(c.keptAfter, QFileInfo::exists(file));
  }
  QString command = QStringLiteral("echo hello");
  QByteArray bytes = "old";
  // The directory does not exist, so the shell cannot create the file and there is nothing to
  // read; bytes must keep its old content.
  EXPECT_FALSE(CGlobal::runCommandIntoFile(command, bytes, path("/no/dir/out.txt"), QStringList(), true));
  EXPECT_EQ("old", bytes);
  EXPECT_TRUE(
      quilltest::LogHolds(readLog(), QStringLiteral("Could not open the file : ") + path("/no/dir/out.txt")));
}

// The child writes its id under a temporary name and then renames it, so once detached.pid exists
// it is complete. Writing it directly would let the loop below find the file while it is still
// empty. The relative names also show that the working directory was applied.
TEST_F(ProcessTest, DetachedProcessReportsItsId) {
  const QString pidFile = path("/tmp/detached.pid");
  qint64 pid = 0;
  ASSERT_TRUE(CGlobal::startDetachedProcess(
      path("/tmp"), kSh,
      script(QStringLiteral("echo $$ > detached.pid.part && mv detached.pid.part detached.pid")), pid));
  EXPECT_GT(pid, 0);
  // Waits for at most 100 * 50 ms = 5 seconds, since a detached child gives no other sign that it
  // has finished.
  for (int i = 0; i < 100 && !QFileInfo::exists(pidFile); ++i) CGlobal::sleepMilliseconds(50);
  QFile f(pidFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(pid, f.readAll().trimmed().toLongLong());
  qint64 none = 5;
  EXPECT_FALSE(
      CGlobal::startDetachedProcess(QString(), QStringLiteral("/no/such/program"), QStringList(), none));
}

// Adds prepared answers for host commands. The base class, and with it root_, is built first and
// destroyed last, so the reference host_ is given stays valid throughout.
class ProcessCheckTest : public ProcessTest {
 protected:
  quilltest::FakeHost host_{root_};
};

// A name matches when the listed name ends with it: tarnorrery_service_x64 counts as
// orrery_service_x64, while hostdx does not count as hostd. Arguments after the name and trailing
// blanks do not matter, and a dot in the name stands for a dot.
TEST_F(ProcessCheckTest, ProcessNamesInTheList) {
  struct Case {
    const char* name;
    const char* list;
    const char* process;
    bool running;
  };
  const Case cases[] = {
      {"exact name", "1 1 init\n2100 2100 orrery_service_x64\n", "orrery_service_x64", true},
      {"longer name ending with it", "2100 2100 tarnorrery_service_x64  \n", "orrery_service_x64", true},
      {"followed by arguments", "2100 2100 hostd -d\n", "hostd", true},
      {"name is a prefix only", "2100 2100 hostdx\n", "hostd", false},
      {"pattern characters are literal", "2100 2100 abc\n", "a.c", false},
      {"empty list", "", "hostd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.answer("ps", "", c.list);
    EXPECT_EQ(c.running, CGlobal::isProcessRunning(QString::fromLatin1(c.process)));
  }
  // The service check accepts the older name and the x86 build as well.
  host_.answer("ps", "", "1 1 init\n5 5 tarnorrery_service_x86\n");
  EXPECT_TRUE(CGlobal::isOrreryServiceRunning());
  host_.answer("ps", "", "1 1 init\n");
  EXPECT_FALSE(CGlobal::isOrreryServiceRunning());
}

TEST_F(ProcessCheckTest, ChecksRunAtOnceWithoutSharedFiles) {
  host_.answer("ps", "", "1 1 init\n2100 2100 orrery_service_x64\n");
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves, and each thread writes just its own. It
  // holds int because vector<bool> packs neighbouring elements into shared bytes, which would make
  // these writes a data race. The -1 exposes a thread that stored nothing.
  std::vector<int> answers(6, -1);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back(
        [&answers, i] { answers[i] = CGlobal::isProcessRunning(QStringLiteral("orrery_service_x64")); });
  for (std::thread& t : threads) t.join();
  for (int a : answers) EXPECT_EQ(1, a);
  EXPECT_EQ(QStringList(), QDir(path("/tmp")).entryList(QDir::Files));
  // The log is the one file expected here; a listing written to a temporary file and left behind
  // would show up.
  EXPECT_EQ(QStringList() << QFileInfo(g_logFilePath).fileName(),
            QDir(path("/opt/quill/tmp")).entryList(QDir::Files));
}

// What ESXi's "ps -c" shows of the product's processes: the service, the commands, and
// which of them stage or deploy; the one asking and the service never count as another.
TEST_F(ProcessCheckTest, TheProductsProcessesByTheirCommandLines) {
  // The test's own process id, put into some rows so that a listed process looks like the one
  // asking.
  const std::string own = std::to_string(::getpid());
  struct Case {
    const char* name;
    std::string list;
    int rc;
    qint32 services;
    // Includes the process asking, so its own -deploy row counts 1 here while anotherUpdates stays
    // false.
    qint32 commands;
    // Judged by the second column, the process, not by the first, the world. "77 <own id>" is
    // therefore a world of the process asking and does not count as another, while "13 12" with
    // -deployreboot does.
    bool anotherUpdates;  // checkRunningInstances
  };
  const std::string header = "WID     CID     World Name                      Command\n";
  const Case cases[] = {
      {"service and a status command",
       header + "10 10 quill /opt/quill/bin/quill /svc\n11 11 quill /opt/quill/bin/quill -status\n", 0, 1, 1,
       false},
      {"a deploy", header + "12 12 quill /opt/quill/bin/quill -deploy\n", 0, 0, 1, true},
      {"a stage in other letters with a slash", header + "12 12 quill /opt/quill/bin/quill /STAGE\n", 0, 0, 1,
       true},
      {"a deploy-finish of the installer",
       header + "12 12 quill /opt/quill/bin/quill -installer -deployfinish quillreturncode=1\n", 0, 0, 1,
       true},
      {"a deploy-reboot, one of its worlds",
       header + "13 12 quill-worker /opt/quill/bin/quill -deployreboot\n", 0, 0, 1, true},
      {"the service with no argument", header + "10 10 quill /opt/quill/bin/quill\n", 0, 1, 0, false},
      {"the process asking", header + own + " " + own + " quill /opt/quill/bin/quill -deploy\n", 0, 0, 1,
       false},
      {"a world of the process asking", header + "77 " + own + " quill /opt/quill/bin/quill -stage\n", 0, 0,
       1, false},
      {"another program named in the arguments", header + "14 14 sh sh -c quill -deploy\n", 0, 0, 0, false},
      {"a program whose name ends like the product's", header + "15 15 xquill /bin/xquill -deploy\n", 0, 0, 0,
       false},
      {"nothing listed", header, 0, 0, 0, false},
      // Without a listing nobody can be shown to be idle.
      {"ps fails", "", 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.answer("ps", "", c.list, c.rc);
    // Preset to -1 so that the row where ps fails proves both counts are set to 0 even though the
    // call returns false.
    qint32 service = -1;
    qint32 onDemand = -1;
    EXPECT_EQ(CGlobal::countRunningInstances(service, onDemand), c.rc == 0);
    EXPECT_EQ(service, c.services);
    EXPECT_EQ(onDemand, c.commands);
    EXPECT_EQ(CGlobal::checkRunningInstances(), c.anotherUpdates);
  }
  const std::vector<quilltest::FakeHost::Call> calls = host_.callsOf("ps");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ((quilltest::FakeHost::Call{"ps", "-c"}), calls.back());
}

// A recorded process id against the update manager's names: only a listing that shows the
// id under another name tells that the id belongs to another program now.
TEST_F(ProcessCheckTest, ARecordedIdAgainstTheToolsNames) {
  using Identity = CProcessListing::Identity;
  struct Case {
    const char* name;
    const char* list;
    qint64 id;
    // kUnknown is kept apart from kOther: an id missing from the list proves nothing about who
    // owns it, and id 0 stays unknown even where the list has a line for it.
    Identity identity;
  };
  const Case cases[] = {
      {"the tool", "WID CID World Name\n300 300 orrery_bin_x64\n", 300, Identity::kNamed},
      {"the older tool", "300 300 tarnorrery_bin_x64 ./tarnorrery_bin_x64 -s\n", 300, Identity::kNamed},
      {"the service, its name cut short", "300 300 tarnorrery_serv\n", 300, Identity::kNamed},
      {"a world of the tool", "301 300 orrery_bin_x64\n", 300, Identity::kNamed},
      {"another program", "300 300 hostd\n", 300, Identity::kOther},
      {"another program naming the tool in its arguments", "300 300 sh sh -c orrery_bin_x64\n", 300,
       Identity::kOther},
      {"not listed", "1 0 init\n", 300, Identity::kUnknown},
      {"no id", "0 0 orrery_bin_x64\n", 0, Identity::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CProcessListing(QByteArray(c.list)).orreryToolIdentity(c.id), c.identity);
  }
  // The text names the tool but the exit code is 1, so the listing must be thrown away as a whole
  // and not searched.
  host_.answer("ps", "", "300 300 orrery_bin_x64\n", 1);
  // The default constructor takes the listing from ps, so the answer has to be set before this
  // line.
  const CProcessListing failed;
  EXPECT_FALSE(failed.taken());
  EXPECT_EQ(failed.orreryToolIdentity(300), Identity::kUnknown);
  EXPECT_EQ(failed.orreryProcess(), nullptr);
  host_.answer("ps", "", "1 0 init\n300 300 orrery_bin_x64\n");
  const CProcessListing taken;
  ASSERT_NE(taken.orreryProcess(), nullptr);
  EXPECT_EQ(taken.orreryProcess()->id, 300);
  // orrery_bin_x64 is the tool and not its service, so finding a process must not imply that the
  // service is up.
  EXPECT_FALSE(taken.showsOrreryService());
}

}  // namespace
