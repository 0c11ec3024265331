// The adapter's tool runs through the fake tool on a faster clock: what the tool is
// given (arguments, working directory, root variable, key, decrypted input), how its
// exit codes, signals and hangs end a run, the combined report after stage and verify,
// the progress the watcher pushes to the controller, what the log keeps of the tool's
// output, and a stage, install and verify end to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "scaledtestclock.h"
#include "tarntoolssysteminventoryns.h"
#include "umcase.h"

namespace {

using quilltest::FakeOrrery;
using quilltest::WriteWholeFile;

// Length of the wait, in clock milliseconds, that a stage, an install or a verify makes before it
// joins the watcher. At a clock 1000 times faster it costs about 30 ms of real time. The hang test
// subtracts it, so that the measured time is the tool's own.
constexpr int kPauseMs = 30000;

class Runs : public quilltest::UpdateManagerCase {
 protected:
  // The base comes first because the steps after it build on what it prepares: the host root under
  // which the directories are made and the clock that gets replaced.
  void SetUp() override {
    UpdateManagerCase::SetUp();
    // Replaces the fixture's fake clock: a run needs a watcher thread and a child whose
    // waits pass, 1000 times faster than real time.
    useClock(1000);
    // The tool's execution reports are looked for here. The directory made next is the product's
    // temporary directory, which the debug log prefers over the staging directory.
    quilltest::MakeDirs(hostRoot().path("/var/log/orrery"));
    quilltest::MakeDirs(hostRoot().path("/opt/quill/tmp"));
  }
  // Reverse of SetUp: the fast clock goes before the base dismantles what lay beneath it. Left to
  // the member's destructor, it would outlive the base's TearDown.
  void TearDown() override {
    fast_.reset();
    UpdateManagerCase::TearDown();
  }
  // Puts a clock of the given speed in place, also in the middle of a test. The first reset
  // matters: a single reset with the new clock would construct it while the old one still lived,
  // and the old one's destructor would then run after the new constructor. Here the two never
  // overlap.
  void useClock(double scale) {
    fast_.reset();
    fast_.reset(new quilltest::ScaledTestClock(scale));
  }
  std::string inputFile(const char* name) const { return staging_ + "/" + name; }
  // The message ids the watcher pushed, with their arguments, oldest first.
  std::vector<std::string> pushes() const {
    // Rebuilds the history from the requests the fake controller recorded, so it counts from the
    // last clearRequests(). Tests compare the whole list, which makes a repeated or an extra push
    // fail as surely as a missing one.
    std::vector<std::string> out;
    for (const auto& r : rest_->requests()) {
      if (r.method != "PATCH" || !r.body.isMember("AdditionalMessageIDs")) continue;
      // Only the first entry of the list is read. For an empty list the const lookup yields a null
      // value and an empty id, so a write that merely clears the messages is skipped.
      const Json::Value& first = r.body["AdditionalMessageIDs"][0];
      const std::string id = first["MessageID"].asString();
      if (id.empty()) continue;
      std::string args;
      // Arguments are joined with a comma, giving for example "ORRERY.1.X [a.rpm,1.0]". One
      // argument "a.rpm,1.0" and the two arguments "a.rpm" and "1.0" therefore read the same here.
      for (const Json::Value& a : first["MessageArgs"]) args += (args.empty() ? "" : ",") + a.asString();
      out.push_back(args.empty() ? id : id + " [" + args + "]");
    }
    return out;
  }
  // An execution report with one node and one baseline, each with its own status code. The
  // arguments element is left out when args is empty, rather than written empty.
  static std::string Details(const std::string& node, const std::string& args, const std::string& baseline) {
    std::string x =
        "<details><noderesults><node><name>localhost</name><status_code>" + node + "</status_code>";
    if (!args.empty()) x += "<status_args>" + args + "</status_args>";
    return x + "</node></noderesults><baselineresults><baseline><status_code>" + baseline +
           "</status_code></baseline></baselineresults></details>";
  }
  // A combined report that lists one component per file name, each with version 2 over an
  // installed version 1 and no reboot. The file name also serves as the component's name, so two
  // files give two entries in the intent list.
  std::string needsReport(const std::vector<std::string>& files) const {
    std::string x = "<report><updatetobeappliedreport><system><needs_install>";
    for (const std::string& f : files)
      x += "<component><filename>" + f + "</filename><name>" + f +
           "</name><version>2</version>"
           "<installedversion>1</installedversion><reboot_required>No</reboot_required></component>";
    return x + "</needs_install></system></updatetobeappliedreport></report>";
  }

  std::unique_ptr<quilltest::ScaledTestClock> fast_;
};

// Runs the four modes one after the other on a single adapter and compares what the fake recorded
// for each. The version query is a run of its own, so it takes index 0 and shifts the stage to
// index 1.
TEST_F(Runs, WhatTheToolIsGivenPerRun) {
  layKit(Naming::kNewer);
  const std::string x64 = staging_ + "/x64";
  auto a = makeAdapter(Naming::kNewer);
  ASSERT_EQ(a->getToolVersion(), 0);  // the fake's default 8.1
  // Taken before the stage, to be compared further down with the text the tool decrypted. The
  // comparison covers the whole way through encryption, file and key.
  const std::string expectedInput = a->prepareInputFileContents("Stage").toStdString();
  HIntentList needs;
  bool own = false;
  QString ownFile;
  EXPECT_EQ(a->stage(&needs, &own, &ownFile, 600000), 2);
  EXPECT_EQ(a->install(), 2);
  EXPECT_EQ(a->verify(&needs), 0);

  const std::vector<FakeOrrery::Run> runs = orrery_->runs();
  // Has to stop the test on a mismatch: the loop below indexes expected by the run's number, and a
  // fifth run would read past its four entries.
  ASSERT_EQ(runs.size(), 4u);
  struct Expected {
    const char* mode;
    std::vector<std::string> args;
    bool rootVariable;
  };
  const Expected expected[] = {
      {"version", {"-v"}, false},
      {"stage", {"-overridedb", "-inputfileenc", inputFile("stageinputfile.txt")}, true},
      {"deploy", {"-inputfileenc", inputFile("deployinputfile.txt")}, false},
      {"verify", {"-inputfileenc", inputFile("verifyinputfile.txt")}, false},
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(expected[i].mode);
    EXPECT_EQ(runs[i].mode, expected[i].mode);
    EXPECT_EQ(runs[i].args, expected[i].args);
    EXPECT_EQ(runs[i].cwd, x64);
    // The root variable belongs to the stage alone. The older kit's variable must not appear in
    // any of these runs, as each kit has a name of its own.
    EXPECT_EQ(runs[i].env.count("ORRERY_ROOT"), expected[i].rootVariable ? 1u : 0u);
    EXPECT_EQ(runs[i].env.count("TARNORRERY_ROOT"), 0u);
    // The version query takes no input file, so there is neither a key on its standard input nor a
    // text to decrypt.
    if (i == 0) continue;
    EXPECT_EQ(runs[i].stdinLength, 33);  // 32 hex digits and the line feed
    EXPECT_TRUE(runs[i].inputError.empty()) << runs[i].inputError;
  }
  // The root is the staging directory itself, while the working directory checked above is its x64
  // subdirectory.
  EXPECT_EQ(runs[1].env.at("ORRERY_ROOT"), staging_);
  EXPECT_EQ(runs[1].input, expectedInput);
  EXPECT_NE(runs[2].input.find("SILENT=YES\nSOURCEPATH="), std::string::npos);
  EXPECT_EQ(runs[2].input.find("DRYRUN=YES"), std::string::npos);
  // The plain text never reaches the disk.
  for (const char* f : {"stageinputfile.txt", "deployinputfile.txt", "verifyinputfile.txt"})
    EXPECT_EQ(quilltest::ReadWholeFile(inputFile(f)).find("SILENT"), std::string::npos) << f;
  // Every run paused before it joined the watcher.
  EXPECT_EQ(fast_->countOf(kPauseMs), 3);
}

// The log goes to the product's temporary directory while that exists and to the staging directory
// otherwise. Both sides are checked: the directory the adapter names and the line the tool reads,
// down to the file that the tool then writes.
TEST_F(Runs, DebugLogsGoWhereTheLogCollectorLooks) {
  layKit(Naming::kNewer);
  orrery_->set("debuglog", "yes");
  const std::string temp = hostRoot().path("/opt/quill/tmp");
  struct Case {
    bool productTemp;
    std::string directory;
  };
  // Last: removing the product's temporary directory removes the log with it.
  for (const Case& c : {Case{true, temp}, Case{false, staging_}}) {
    SCOPED_TRACE(c.directory);
    // Without the directory the adapter falls back to staging. The order of the two cases matters,
    // since nothing creates the directory again.
    if (!c.productTemp) quilltest::RemoveTree(temp);
    EXPECT_EQ(CTarnOrreryAdapter::debugLogDirectory(staging()).toStdString(), c.directory);
    HIntentList needs;
    EXPECT_EQ(makeAdapter(Naming::kNewer)->stage(&needs, nullptr, nullptr, 600000), 2);
    EXPECT_NE(orrery_->runs().back().input.find("DEBUGLOGDIR=" + c.directory + "\n"), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(c.directory + "/orrery/orrery_debug.log")));
  }
}

// The older kit gets its root in TARNORRERY_ROOT and an input without the debug log directory or
// the prerequisite switch. A single recorded run also shows that the stage does not query the
// version by itself.
TEST_F(Runs, OlderKitTakesItsOwnNames) {
  layKit(Naming::kOlder);
  orrery_->set("combined", "empty");
  auto a = makeAdapter(Naming::kOlder);
  HIntentList needs;
  EXPECT_EQ(a->stage(&needs, nullptr, nullptr, 600000), 2);
  const std::vector<FakeOrrery::Run> runs = orrery_->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].env.count("TARNORRERY_ROOT"), 1u);
  EXPECT_EQ(runs[0].input.find("DEBUGLOGDIR"), std::string::npos);
  EXPECT_EQ(runs[0].input.find("SKIP_PREREQS"), std::string::npos);
}

TEST_F(Runs, CredentialsReachTheToolOnly) {
  // The fake controller and the adapter get the same account, so that requests made with these
  // credentials match.
  rest_->addKnob("redfish.user=quilladmin:S3cret-Pass");
  adapter_->setMiraCredentials("quilladmin", "S3cret-Pass");
  layKit(Naming::kNewer);
  // The password appears twice, once behind its key and once bare in running text. The plain lines
  // around them show that the rest of the output is still logged.
  orrery_->set("deploy.stdout", "line one\\nMIRA_PASSWORD=S3cret-Pass\\nechoed S3cret-Pass here\\nline four");
  auto a = makeAdapter(Naming::kNewer);
  ASSERT_EQ(a->getToolVersion(), 0);
  EXPECT_EQ(a->install(), 2);
  const std::vector<FakeOrrery::Run> runs = orrery_->runs();
  ASSERT_EQ(runs.size(), 2u);
  // Index 1 is the deploy, after the version query. The password travels inside the encrypted
  // input in the tool's masked form, not as plain text.
  EXPECT_NE(
      runs[1].input.find("\n\n[TARGETS]\nHOST=localhost\nUSECURRENTCREDENTIAL=YES\nMIRA_USERNAME=quilladmin\n"
                         "MIRA_PASSWORD=" +
                         FakeOrrery::maskedPassword("S3cret-Pass") + "\n[END]"),
      std::string::npos)
      << runs[1].input;
  const QString log = log_->text();
  EXPECT_TRUE(log.contains("line one"));
  EXPECT_TRUE(log.contains("line four"));
  EXPECT_FALSE(log.contains("S3cret-Pass"));
  EXPECT_FALSE(log.contains("MIRA_PASSWORD"));
  // The key handed to the tool is 32 hex digits, so a run of that length in the log would mean
  // that the key had been written there.
  EXPECT_FALSE(QRegularExpression("[0-9a-f]{32}").match(log).hasMatch());
}

// Of 9000 characters the log keeps the first 4096 and marks the cut with three dots. Looking for
// 4097 in a row as well proves that the limit is exact and not merely a minimum.
TEST_F(Runs, LongOutputIsLoggedCapped) {
  layKit(Naming::kOlder);
  orrery_->set("stdout", std::string(9000, 'x'));
  auto a = makeAdapter(Naming::kOlder);
  EXPECT_EQ(a->install(), 2);
  // The log wraps long lines: look at it unwrapped.
  QString log = log_->text();
  // Joins the wrapped pieces again. A line feed within the run of x would make the first check
  // fail and let the second pass for the wrong reason.
  log.remove('\n');
  EXPECT_TRUE(log.contains(QString(4096, 'x') + "..."));
  EXPECT_FALSE(log.contains(QString(4097, 'x')));
}

// The exit codes 0, 1, 3, 255, 254 and 253 map to the results 2 to 7 in that order. The other
// codes tried here, 252 and 2, end as 1, the general failure, and so does a tool ended by a
// signal.
TEST_F(Runs, ExitCodesAndSignals) {
  struct Case {
    const char* exit;
    const char* signal;
    int result;
  };
  const Case cases[] =
      {
          {"0", nullptr, 2},   {"1", nullptr, 3},   {"3", nullptr, 4},
          {"255", nullptr, 5}, {"254", nullptr, 6}, {"253", nullptr, 7},
          {"252", nullptr, 1}, {"2", nullptr, 1},   {"0", "KILL", 1},  // 128 + 9: no tool result of its own
      };
  layKit(Naming::kOlder);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exit) + (c.signal ? std::string(" signal ") + c.signal : ""));
    // Drops the previous case's settings, so that a signal or an exit code cannot carry over into
    // the next case.
    orrery_->clearScenario();
    orrery_->set("exit", c.exit);
    if (c.signal) orrery_->set("signal", c.signal);
    EXPECT_EQ(makeAdapter(Naming::kOlder)->install(), c.result);
  }
  EXPECT_TRUE(log_->contains("was ended by signal 9"));
}

// After a stage or verify the exit code alone does not decide: the run also needs exactly one
// readable combined report. With exit code 3 and a malformed report the result is 5, although that
// code by itself maps to 4.
TEST_F(Runs, CombinedReportAfterStageAndVerify) {
  layKit(Naming::kNewer);
  // Laid once, before the loop. The cases that name it rely on clearScenario() resetting the
  // settings but keeping such files.
  orrery_->putFile("needs.xml", needsReport({"a.rpm", "b.rpm"}));
  struct Case {
    const char* name;
    const char* combined;
    const char* count;
    const char* exit;
    int stage;
    int verify;
  };
  const Case cases[] = {
      {"nothing to install", "empty", "1", "0", 2, 0},
      {"components still listed", "needs.xml", "1", "1", 3, 73},
      {"no report", "none", "1", "0", 5, 5},
      {"two reports", "empty", "2", "0", 5, 5},
      {"malformed", "malformed", "1", "3", 5, 5},
      {"a failed run reads no report", "needs.xml", "1", "255", 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orrery_->clearScenario();
    orrery_->set("combined", c.combined);
    orrery_->set("combined_count", c.count);
    orrery_->set("exit", c.exit);
    // Each stage must start without reports. One left by the previous case would count as a second
    // report and turn the expected result into 5, as in the case with two reports.
    for (const QString& n : QDir(staging()).entryList({"*Combined_Report*"}))
      QFile::remove(staging() + "/" + n);
    HIntentList needs;
    EXPECT_EQ(makeAdapter(Naming::kNewer)->stage(&needs, nullptr, nullptr, 600000), c.stage);
    // Verify removes what the stage left before it runs.
    HIntentList left;
    EXPECT_EQ(makeAdapter(Naming::kNewer)->verify(&left), c.verify);
    // Result 73 means that components are still listed, here a.rpm and b.rpm. With the other
    // results the list stays empty, even where a report with components lies there but the run
    // failed.
    EXPECT_EQ(left.size(), c.verify == 73 ? 2 : 0);
  }
}

// The leftovers cover both name families, an extension in upper case and a directory with a file
// in it, so clearing must match by name and remove recursively. A file with another name has to
// survive.
TEST_F(Runs, VerifyClearsEarlierCombinedReportsFirst) {
  layKit(Naming::kNewer);
  // A stale report that still lists work would otherwise be read as this run's.
  WriteWholeFile(staging_ + "/ORRERY_Combined_Report_old.xml", needsReport({"stale.rpm"}));
  WriteWholeFile(staging_ + "/TARNORRERY_Combined_Report_x.CSV", "csv");
  quilltest::MakeDirs(staging_ + "/ORRERY_Combined_Report_dir");
  WriteWholeFile(staging_ + "/ORRERY_Combined_Report_dir/inner.xml", "x");
  WriteWholeFile(staging_ + "/kept.xml", "x");
  HIntentList left;
  // Result 0 rather than 73 shows that stale.rpm was not read.
  EXPECT_EQ(makeAdapter(Naming::kNewer)->verify(&left), 0);
  EXPECT_EQ(QDir(staging()).entryList({"*Combined_Report*"}).join(' ').toStdString(),
            "ORRERY_Combined_Report_localhost.xml");  // the fake's own, of this run
  EXPECT_TRUE(QFile::exists(staging() + "/kept.xml"));
}

TEST_F(Runs, ValueThatWouldAddLinesStopsTheRunBeforeTheTool) {
  layKit(Naming::kNewer);
  // The second argument carries a line feed followed by a complete setting. Written as it is, it
  // would become a line of its own in the input file and switch on an option nobody asked for.
  CTarnOrreryAdapter a(staging(), staging() + "\nSKIP_PREREQS=YES", &freshCache(), adapter_.get(), false,
                       true);
  // The run ends with the general failure 1, and the empty list of runs proves that the tool was
  // not even started. The three outputs may be null.
  EXPECT_EQ(a.stage(nullptr, nullptr, nullptr, 600000), 1);
  EXPECT_TRUE(orrery_->runs().empty());
}

TEST_F(Runs, ToolThatDoesNotStart) {
  layKit(Naming::kNewer, "orrery_bin_x64");
  HIntentList needs;
  EXPECT_EQ(makeAdapter(Naming::kNewer)->stage(&needs, nullptr, nullptr, 600000), 1);
  EXPECT_EQ(makeAdapter(Naming::kNewer)->verify(&needs), 1);
  // The watcher was still stopped and joined after each.
  EXPECT_EQ(log_->count("Stopped File Watcher"), 2);
}

// Calls the encryption and the run directly, without the watcher, for texts of 0, 5, 16 and 24
// characters. Each must come back unchanged, without padding or a lost line feed, and the empty
// text counts as a valid input.
TEST_F(Runs, HandOverFramingReadByTheTool) {
  layKit(Naming::kOlder);
  auto a = makeAdapter(Naming::kOlder);
  const QString file = staging() + "/deployinputfile.txt";
  int n = 0;
  for (const char* text : {"", "ABCDE", "0123456789ABCDEF", "SILENT=YES\nSOURCEPATH=/s"}) {
    SCOPED_TRACE(std::string("length ") + std::to_string(std::string(text).size()));
    // Filled by encryptInputFile() and passed on to the run, so file and key of one round belong
    // together.
    QString key;
    ASSERT_EQ(a->encryptInputFile(QString::fromLatin1(text), file, key), 0);
    EXPECT_EQ(a->runTARNORRERY({"-inputfileenc", file}, 600000, key, QString()), 2);
    const std::vector<FakeOrrery::Run> runs = orrery_->runs();
    ASSERT_EQ(runs.size(), size_t(++n));
    EXPECT_TRUE(runs.back().inputError.empty()) << runs.back().inputError;
    EXPECT_EQ(runs.back().input, text);
  }
}

// The limits are measured on the fast clock. At 10000 times real speed 1800000 ms pass in 180 ms
// and 21600000 ms in 2160 ms.
TEST_F(Runs, HangingToolEndsAtItsTimeOut) {
  // Ten thousand times faster: the six-hour limit passes in about two seconds.
  useClock(10000);
  layKit(Naming::kNewer);
  orrery_->set("hang", "yes");
  struct Case {
    const char* name;
    bool kestrel;
    int limitMs;
  };
  const Case cases[] = {
      {"stage: the caller's budget", false, 1800000},
      {"verify: one hour", false, 3600000},
      {"install in KESTREL mode: one hour", true, 3600000},
      {"install: six hours", false, 21600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = makeAdapter(Naming::kNewer, c.kestrel);
    const qint64 start = CGlobal::monotonicMilliseconds();
    HIntentList needs;
    int result = -1;
    // The case's name selects the method: the prefix stage or verify, and install for the rest.
    // Renaming a case can therefore change what it runs.
    if (std::string(c.name).rfind("stage", 0) == 0)
      result = a->stage(&needs, nullptr, nullptr, c.limitMs);
    else if (std::string(c.name).rfind("verify", 0) == 0)
      result = a->verify(&needs);
    else
      result = a->install();
    // The pause lies outside the tool's limit and is taken off. For the stage the accepted range
    // is then 1800000 to below 13000000, for the six-hour install 21600000 to below 24600000.
    const qint64 took = CGlobal::monotonicMilliseconds() - start - kPauseMs;
    EXPECT_EQ(result, 1);
    EXPECT_GE(took, c.limitMs);
    // The child is looked at every 100 ms of real time, a million clock milliseconds here,
    // and always gets a second of real time (ten million clock milliseconds) first.
    EXPECT_LT(took, std::max<qint64>(c.limitMs, 10000000) + 3000000) << took;
    EXPECT_TRUE(log_->contains(QStringLiteral("Timeout occurred = %1").arg(c.limitMs)));
  }
  // Every hanging tool was killed and reaped.
  for (const FakeOrrery::Run& run : orrery_->runs()) EXPECT_NE(::kill(pid_t(run.pid), 0), 0) << run.pid;
}

// Five steps give three pushes. While the baseline is under way, a completed component is reported
// as progress with its arguments; once the baseline's own status changes, that status is pushed
// instead.
TEST_F(Runs, WatcherPushesTheToolsProgress) {
  layKit(Naming::kNewer);
  orrery_->putFile("s1.xml", Details("ORRERY.1.DeploymentStarted", "", "ORRERY.1.BaselineStarted"));
  orrery_->putFile("s2.xml",
                   Details("ORRERY.1.DeploymentCompleted", "a.rpm,1.0", "ORRERY.1.BaselineStarted"));
  // The same content as the step before. It must not lead to a second push.
  orrery_->putFile("s3.xml",
                   Details("ORRERY.1.DeploymentCompleted", "a.rpm,1.0", "ORRERY.1.BaselineStarted"));
  orrery_->putFile("s4.xml", Details("ORRERY.1.DeploymentCompleted", "a.rpm,1.0", "ORRERY.1.BaselineDone"));
  // An unreadable step in between is logged and skipped.
  orrery_->set("exec", "s1.xml,malformed,s2.xml,s3.xml,s4.xml");
  orrery_->set("exec_interval_ms", "300");
  auto a = makeAdapter(Naming::kNewer);
  // Forgets the requests made while the adapter was set up, so that pushes() sees those of the
  // install alone.
  rest_->clearRequests();
  EXPECT_EQ(a->install(), 2);
  const std::vector<std::string> expected = {
      "ORRERY.1.DeploymentStarted",
      "ORRERY.1.ComponentDeploymentInProgress [a.rpm,1.0]",
      "ORRERY.1.BaselineDone",
  };
  EXPECT_EQ(pushes(), expected);
  EXPECT_TRUE(log_->contains("Stopped File Watcher"));
  EXPECT_TRUE(log_->contains("Error in reading the file"));
}

TEST_F(Runs, ReportOfAnEarlierRunIsNeverWatched) {
  layKit(Naming::kNewer);
  // The earlier run's report stays the newest: the watcher waits for one of this run.
  const std::string old = hostRoot().path("/var/log/orrery/ORRERY_Execution_Details_old.xml");
  WriteWholeFile(old, Details("ORRERY.0.Old", "", "ORRERY.0.OldBaseline"));
  // An hour ahead keeps the old report newer than those the tool writes during the run, which
  // carry the current time.
  const time_t later = ::time(nullptr) + 3600;
  struct utimbuf times {
    later, later
  };
  ::utime(old.c_str(), &times);
  orrery_->putFile("s1.xml", Details("ORRERY.1.DeploymentStarted", "", "B"));
  orrery_->set("exec", "s1.xml,s1.xml");
  orrery_->set("exec_interval_ms", "200");
  auto a = makeAdapter(Naming::kNewer);
  rest_->clearRequests();
  EXPECT_EQ(a->install(), 2);
  EXPECT_TRUE(pushes().empty());
  // The adapter notes the names present before the run. That list is how it tells an old report
  // from a new one, whatever their times say.
  EXPECT_EQ(a->preRunExecutionDetails().join(' ').toStdString(), "ORRERY_Execution_Details_old.xml");
}

TEST_F(Runs, StageInstallAndVerifyEndToEnd) {
  layKit(Naming::kNewer);
  orrery_->putFile("needs.xml", needsReport({"a.rpm"}));
  // The prefix limits a setting to one mode. The component is thus listed for the stage only, and
  // the verify at the end finds an empty list without the scenario being changed.
  orrery_->set("stage.combined", "needs.xml");
  orrery_->set("deploy.exec", "s1.xml");
  orrery_->putFile("s1.xml", Details("ORRERY.1.DeploymentStarted", "", "B"));
  WriteWholeFile(staging_ + "/a.rpm", "component");

  // The stage's dry run and its inventory, written to the controller.
  auto staged = makeAdapter(Naming::kNewer);
  ASSERT_EQ(staged->getToolVersion(), 0);
  HIntentList needs;
  // The report lists a component, yet the stage succeeds with 2: pending work is what a dry run is
  // expected to find. The same report after a verify would give 73.
  ASSERT_EQ(staged->stage(&needs, nullptr, nullptr, 600000), 2);
  CTarnToolsSystemInventoryNS inventory;
  ASSERT_EQ(staged->getInventoryResults(inventory), 0);
  ASSERT_EQ(cache_->putSystemInventory(inventory), 0);
  // Read back from the fake controller rather than from the cache, so that the check covers what
  // was really written.
  const Json::Value stored = rest_->read("/redfish/v1/Systems/1/tarnquill/systeminventory");
  EXPECT_EQ(stored["ComponentCount"].asInt(), 1);
  EXPECT_EQ(stored["ComponentInventory"][0]["ComponentFileName"].asString(), "a.rpm");
  EXPECT_EQ(staged->compareComponents(inventory, {}), 0);

  // The deploy with its progress, then the verify that finds nothing left.
  auto deploy = makeAdapter(Naming::kNewer);
  ASSERT_EQ(deploy->getToolVersion(), 0);
  EXPECT_EQ(deploy->install(), 2);
  // The baseline status "B" is not pushed. The stage before it adds nothing to the list either,
  // although the requests were not cleared in between.
  EXPECT_EQ(pushes(), std::vector<std::string>{"ORRERY.1.DeploymentStarted"});
  auto verifying = makeAdapter(Naming::kNewer);
  ASSERT_EQ(verifying->getToolVersion(), 0);
  HIntentList left;
  EXPECT_EQ(verifying->verify(&left), 0);
  EXPECT_TRUE(left.isEmpty());
}

}  // namespace
