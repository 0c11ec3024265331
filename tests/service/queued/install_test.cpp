// The component installer over the fake host tools: nested zips down to the bundle,
// software bundles through esxcli with the retry, firmware bundles and executables,
// results, log texts, audit records, clean-up, the component logs, and how file names
// and execution parameters reach the programs.
#include "install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakehost.h"
#include "global.h"
#include "hungesxcli.h"
#include "logcapture.h"
#include "logger.h"
#include "mirastate.h"
#include "queuedcase.h"
#include "scaledclock.h"
#include "stoprequest.h"
#include "testhostroot.h"
#include "zipbuilder.h"

namespace {

using quilltest::FakeHost;
using quilltest::ZipEntry;
using Call = FakeHost::Call;

// Relative to the test's host root; root_.path() gives the real place. The component logs land one
// level up, in /opt/quill/tmp, so they never show up among the staging entries that the tests
// check to be empty.
const char kStaging[] = "/opt/quill/tmp/stagingdirectory";
// Opens a log text and also separates the runs in the shared component log. The leading newline is
// part of it, so a section found by the banner starts with that newline too.
const QString kBanner = QStringLiteral("\n=============== Quill Installation Log ===============\n");
// Closes the log text of a software bundle only. The log text of a firmware program is the banner
// and its section, without this rule.
const QString kRule =
    QStringLiteral("\n==================================================================\n");

// Message finished and no reboot: summary 0 and result id Success.
const char kFinished[] =
    "Installation Result\n   Message: Operation finished successfully.\n   Reboot Required: false\n"
    "   Components Installed: TARN-x_1.0\n   Components Removed:\n   Components Skipped:\n";
// Finished, but with a reboot asked for: the deploy still returns 0, while the summary is 1 and
// the id SystemResetRequired.
constexpr const char* kFinishedReboot = quilltest::kEsxcliFinishedReboot;
// Nothing was installed, yet this is no failure: the id is Success and the summary 2 tells it
// apart from a real install.
const char kNotChanged[] =
    "Installation Result\n   Message: Host is not changed.\n   Reboot Required: false\n";
// The failure that is worth a second run: answered once it is followed by a retry, answered twice
// it ends as UpdateDependencyFailure.
constexpr const char* kDependency = quilltest::kEsxcliDependency;
constexpr const char* kUntrusted = quilltest::kEsxcliUntrusted;
// A second run could not help before a reboot, so this answer ends the component after one run
// with 93 and UpdateFailed.
const char kRebootFirst[] =
    "[InstallationError]\n The host must be rebooted before any further software can be installed.\n";
// Errors in the form esxcli and localcli also use: "Errors:" first, the class below it.
const char kBrokenOffBelowErrors[] =
    "Errors:\n   [InstallationError]\n   Failed to setup upgrade using esx-update VIB: Failed to mount the "
    "esx-update tardisk. It is not safe to continue. Please reboot the host immediately to discard the "
    "unfinished update.\n   Please refer to the log file for more details.\n";
// The class stands on the second line here, so a parser that looks only at the first line would
// miss it and retry the install as an unknown output.
const char kUntrustedBelowErrors[] =
    "Errors:\n   [InstallationError]\n   Could not find a trusted signer: self signed certificate\n   Please "
    "refer to the log file for more details.\n";
// The message is wrapped in the middle of a sentence, and the class is again below the "Errors:"
// line. It must still count as a dependency failure, with its one retry.
const char kDependencyBelowErrors[] =
    "Errors:\n   [DependencyError]\n   VIB TARN_bootbank_x requires a higher acceptance level. Please change "
    "the host\n   acceptance level to continue.\n";
// It says "Reboot Required: true" although the host was not touched, so the dry-run message has to
// win over the reboot line: summary 2 and Success, not 1 and SystemResetRequired.
const char kDryRun[] =
    "Installation Result\n   Message: Dryrun only, host not changed. The following installers will be "
    "applied: [BootBankInstaller]\n   Reboot Required: true\n";

// What one deploy gave back: the returned code and the two output arguments. The code alone does
// not tell success, since a failure that was retried in vain returns 0 as well; resultId does.
struct Outcome {
  int result;
  QString logText;
  QString resultId;
};

// A component zip is put into the staging directory, deployed by a real CInstall against the fake
// tools, and then judged by the outcome, the recorded calls, the audit records, the captured log
// and what is left in staging. Table tests run all their cases on one fixture, so calls, answers
// and audit records carry over from case to case unless the loop clears them.
class Install : public ::testing::Test {
 protected:
  // The audit recorder and the log capture are started here and not as plain members, so TearDown
  // can end them in reverse order while the host root and the installer still exist.
  void SetUp() override {
    audit_.reset(new quilltest::AuditRecorder);
    log_.reset(new quilltest::LogCapture);
    quilltest::MakeDirs(root_.path(kStaging));
  }
  void TearDown() override {
    log_.reset();
    audit_.reset();
  }
  QString staging() const { return QString::fromStdString(root_.path(kStaging)); }
  // Writes the outer zip straight into staging. The installer unpacks it into a folder named after
  // it without ".zip", so component.zip needs the name "component" to be free there.
  void putComponent(const std::string& name, const std::vector<ZipEntry>& entries) const {
    quilltest::WriteZip(root_.path(kStaging) + "/" + name, entries);
  }
  // Runs the installer on a file in staging. The two texts are filled beforehand, so a test can
  // tell an output the installer left alone from one it set: a component refused before a bundle
  // is found comes back with "caller's log" and "caller's id" unchanged.
  Outcome deploy(const QString& fileName, const QStringList& parameters = QStringList()) {
    Outcome o{-1, QStringLiteral("caller's log"), QStringLiteral("caller's id")};
    o.result = installer_.deployComponentFile(staging(), fileName, parameters, o.logText, o.resultId);
    return o;
  }
  // The install runs of esxcli (component apply or vib install).
  std::vector<Call> installs() const {
    // Word 0 is the program, word 1 "software", words 2 and 3 the sub-command, hence the size
    // check before c[3] is read. Validation ("list") and helper removal ("remove") do not match,
    // but the helper install of a firmware bundle does.
    std::vector<Call> found;
    for (const Call& c : host_.callsOf("esxcli"))
      if (c.size() > 3 && (c[2] == "component" || c[2] == "vib") && (c[3] == "apply" || c[3] == "install"))
        found.push_back(c);
    return found;
  }
  // Searches the calls of all fake programs for a whole word, not a part of one: "list" does not
  // match a path that contains it. The break keeps a call that holds the word twice from being
  // counted twice.
  std::vector<Call> callsWith(const std::string& word) const {
    std::vector<Call> found;
    for (const Call& c : host_.calls())
      for (const std::string& w : c)
        if (w == word) {
          found.push_back(c);
          break;
        }
    return found;
  }
  // The staging directory holds nothing but what the test left there.
  QStringList stagingEntries() const {
    // Without NoDotAndDotDot the list would hold "." and ".." and could never be empty.
    return QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  // The mode is set once more by chmod because the umask does not apply there: 0666 really becomes
  // writable for others, which the refusal of such a file depends on.
  void allowNoSignatureCheck(int mode = 0600) const {
    root_.writeFile(CInstall::noSignatureCheckAllowFile().toStdString(), "", mode);
    ::chmod(root_.path(CInstall::noSignatureCheckAllowFile().toStdString()).c_str(),
            static_cast<mode_t>(mode));
  }
  // Forgets the calls, counts and answers of earlier cases.
  void freshHost() const {
    ::unlink((host_.stateDir() + "/calls.log").c_str());
    // The counts number the runs for answerCall. Left in place, the first run of a new case would
    // be taken for a later one and get the wrong answer.
    quilltest::RemoveTree(host_.stateDir() + "/counts");
    quilltest::RemoveTree(host_.stateDir() + "/answers");
    // The directory is made again, empty, since answers are files in it and a test may write one
    // there directly. Answers must therefore be set after freshHost, never before it.
    quilltest::MakeDirs(host_.stateDir() + "/answers");
  }

  // Must be declared before host_, which is built from it; members are destroyed in reverse order,
  // so the root also outlives the fake host.
  quilltest::TestHostRoot root_;
  FakeHost host_{root_};
  std::unique_ptr<quilltest::LogCapture> log_;
  // One installer serves all deploys of a test, so a time limit set for one component stays set
  // for the next, and nothing else of an earlier component may show in a later outcome.
  CInstall installer_;
  std::unique_ptr<quilltest::AuditRecorder> audit_;
};

// Each nested zip is unpacked into a folder named after it inside the folder of its parent, and
// esxcli gets the full path of the innermost one. The log text and the audit record name that
// bundle, not component.zip.
TEST_F(Install, NestedSoftwareBundles) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> component;
    std::string bundle;  // the bundle esxcli installs, below the staging directory
    // Grows by one with each level walked down: 1 for a bundle directly in the component, 3 for
    // one below a.zip and b.zip.
    int validations;     // esxcli component list runs
  };
  const std::string driver = "TARN-esx-driver_1.0.0-offline_bundle.zip";
  // In the last case component.zip holds a.zip, a.zip holds b.zip and b.zip the driver, which
  // gives component/a/b/. The metadata.zip next to b.zip must be passed over, or a.zip would hold
  // two candidates and be refused like the two-zip component of the next test.
  const Case cases[] = {
      {"bundle one level down", {{driver, quilltest::Depot()}}, "component/" + driver, 1},
      {"bundle two levels down",
       {{"wrapper.zip", quilltest::ZipBytes({{driver, quilltest::Depot()}})}},
       "component/wrapper/" + driver,
       2},
      {"bundle three levels down, the metadata of a level left out",
       {{"a.zip", quilltest::ZipBytes({{"b.zip", quilltest::ZipBytes({{driver, quilltest::Depot()}})},
                                       {"metadata.zip", "x"}})}},
       "component/a/b/" + driver,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::AuditRecorder::records().clear();
    freshHost();
    putComponent("component.zip", c.component);
    const Outcome o = deploy("component.zip");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.resultId, "Success");
    // An exact comparison: for a finished install the text holds nothing between the return code
    // and the closing rule.
    EXPECT_EQ(o.logText,
              kBanner + "\nComponent name : " + QString::fromStdString(driver) + "\nReturn Code : 0" + kRule);
    ASSERT_EQ(installs().size(), 1u);
    // The whole call is compared, so an additional option on the command line would fail the test
    // too.
    EXPECT_EQ(installs()[0], (Call{"esxcli", "software", "component", "apply", "-d",
                                   root_.path(kStaging) + "/" + c.bundle}));
    EXPECT_EQ(callsWith("list").size(), static_cast<size_t>(c.validations));
    ASSERT_EQ(quilltest::AuditRecorder::records().size(), 1u);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].message, o.logText);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].value, 0);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].name, QString::fromStdString(driver));
    EXPECT_TRUE(quilltest::AuditRecorder::records()[0].event);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].destinations, 3);
    EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(",").toStdString();
    EXPECT_TRUE(QFileInfo::exists(
        QString::fromStdString(root_.path("/opt/quill/tmp/TARN-esx-driver_1.0.0-offline_bundle.log"))));
  }
}

// No bundle was settled on in these cases, so there is no name to report: the result is 93, the
// caller's texts stay as they were and no audit record is written. The unpacked folders and the
// component itself are still removed.
TEST_F(Install, ComponentsWithoutAnInstallableBundle) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> component;
    const char* logged;
  };
  // In the first case c.zip sits as deep as the driver of the three-level case above, but holds
  // only d.txt. It is thus one more level to look into and not a bundle: component, a, b and c
  // make the 4 levels that the log names.
  const Case cases[] = {
      {"three levels that are no bundle",
       {{"a.zip", quilltest::ZipBytes(
                      {{"b.zip", quilltest::ZipBytes({{"c.zip", quilltest::ZipBytes({{"d.txt", "x"}})}})}})}},
       "Component component.zip at location"},
      {"no zip inside", {{"readme.txt", "x"}}, "No Firmware or Software component found"},
      {"two zips inside",
       {{"a.zip", quilltest::Depot()}, {"b.zip", quilltest::Depot()}},
       "No Firmware or Software component found"},
      {"an entry that climbs out", {{"../../evil.zip", quilltest::Depot()}}, "Failed to unzip the component"},
      {"an absolute entry", {{"/tmp/evil.zip", quilltest::Depot()}}, "Failed to unzip the component"},
      {"a symbolic link entry", {{"link.zip", "/etc/passwd", true}}, "Failed to unzip the component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::AuditRecorder::records().clear();
    putComponent("component.zip", c.component);
    const Outcome o = deploy("component.zip");
    EXPECT_EQ(o.result, 93);
    EXPECT_EQ(o.logText, "caller's log");
    EXPECT_EQ(o.resultId, "caller's id");
    EXPECT_TRUE(quilltest::AuditRecorder::records().empty());
    EXPECT_TRUE(log_->contains(c.logged));
    EXPECT_TRUE(installs().empty());
    EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(",").toStdString();
  }
  EXPECT_TRUE(log_->contains("has 4 number zip nesting levels, expected zip nesting level is 3"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/opt/quill/evil.zip"))));
}

// The folder that component.zip would be unpacked into already exists. Unpacking into it would mix
// foreign files with the component, so the deploy fails; the clean-up then removes component.zip,
// which was its own to remove, but not the folder it did not create.
TEST_F(Install, ALeftoverFolderIsNotTakenOrRemoved) {
  putComponent("component.zip", {{"x.zip", quilltest::Depot()}});
  quilltest::MakeDirs(root_.path(kStaging) + "/component");
  root_.writeFile(std::string(kStaging) + "/component/earlier.txt", "kept");
  const Outcome o = deploy("component.zip");
  EXPECT_EQ(o.result, 93);
  EXPECT_TRUE(log_->contains("Failed to create a sub directory component inside"));
  EXPECT_EQ(root_.readFile(std::string(kStaging) + "/component/earlier.txt"), "kept");
  EXPECT_EQ(stagingEntries(), QStringList({"component"}));
}

// The first answer of esxcli decides whether there is a second run, and never more than two are
// made. In this table 93 goes with the failures that are not retried; a failure that was retried
// returns 0, and only the result id and the summary show it.
TEST_F(Install, RetriesAndOutcomes) {
  struct Case {
    const char* name;
    // Entry i answers run i + 1. A run beyond the last entry would show in the number of installs.
    std::vector<std::string> answers;  // esxcli's output per install run
    int result;
    const char* resultId;
    // The number after "Return Code" and in the audit record: 0 finished, 1 reboot required, 2
    // host not changed or dry run, -1 failed.
    int summary;
    size_t runs;
  };
  const Case cases[] = {
      {"finished", {kFinished}, 0, "Success", 0, 1},
      {"reboot required", {kFinishedReboot}, 0, "SystemResetRequired", 1, 1},
      {"host not changed", {kNotChanged}, 0, "Success", 2, 1},
      {"dependency failure, then finished", {kDependency, kFinished}, 0, "Success", 0, 2},
      {"unknown output twice", {"Something odd\n", "Something odd\n"}, 0, "UpdateFailed", -1, 2},
      {"dependency failure twice", {kDependency, kDependency}, 0, "UpdateDependencyFailure", -1, 2},
      {"untrusted signer is not retried", {kUntrusted}, 93, "UpdateInvalidFile", -1, 1},
      {"a host that must reboot first is not retried", {kRebootFirst}, 93, "UpdateFailed", -1, 1},
      {"an install esxcli broke off is not retried",
       {quilltest::kEsxcliBrokenOff},
       93,
       "UpdateFailed",
       -1,
       1},
      {"a dry run", {kDryRun}, 0, "Success", 2, 1},
      {"below Errors:, a dependency failure twice",
       {kDependencyBelowErrors, kDependencyBelowErrors},
       0,
       "UpdateDependencyFailure",
       -1,
       2},
      {"below Errors:, an untrusted signer is not retried",
       {kUntrustedBelowErrors},
       93,
       "UpdateInvalidFile",
       -1,
       1},
      {"below Errors:, an install esxcli broke off is not retried",
       {kBrokenOffBelowErrors},
       93,
       "UpdateFailed",
       -1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::AuditRecorder::records().clear();
    freshHost();
    for (size_t i = 0; i < c.answers.size(); ++i)
      host_.answerCall("esxcli", "software component apply", static_cast<int>(i) + 1, c.answers[i]);
    putComponent("component.zip", {{"bundle.zip", quilltest::Depot()}});
    const Outcome o = deploy("component.zip");
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.resultId, c.resultId);
    EXPECT_EQ(installs().size(), c.runs);
    EXPECT_TRUE(o.logText.contains(QStringLiteral("Return Code : %1").arg(c.summary)))
        << o.logText.toStdString();
    // One record per component, not per run: after a retry only the final summary is recorded.
    ASSERT_EQ(quilltest::AuditRecorder::records().size(), 1u);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].value, c.summary);
    EXPECT_TRUE(log_->contains(
        QStringLiteral("Component bundle.zip had been attempted to install %1 time(s)").arg(c.runs)));
    EXPECT_TRUE(stagingEntries().isEmpty());
  }
  // Checked after the loop because the captured log gathers the lines of all the cases.
  EXPECT_TRUE(log_->contains("the host must be rebooted first"));
}

// The task's log text says why an install failed, that the host must reboot first, or
// that it was a dry run, and never grows past what the result log keeps.
TEST_F(Install, TheLogTextSaysWhy) {
  // Well above the 2048 bytes that the log text may have, so esxcli's message has to be shortened
  // to fit.
  const std::string longError = "[InstallationError]\n " + std::string(3000, 'x') + "\n";
  struct Case {
    const char* name;
    std::string answer;
    QStringList parameters;
    std::vector<QString> lines;  // each held by the log text, in this order
    bool cut;                    // esxcli's message cut to fit
  };
  const Case cases[] = {
      {"finished", kFinished, {}, {"Return Code : 0"}, false},
      {"broken off",
       quilltest::kEsxcliBrokenOff,
       {},
       {"Return Code : -1",
        "\nesxcli : [InstallationError] An earlier update of the host was interrupted. It is not safe to "
        "continue. Please reboot the host immediately to discard the unfinished update. Please refer to the "
        "log file for more details.",
        "\nThe host must be rebooted before any more components can be installed"},
       false},
      {"broken off, below Errors:",
       kBrokenOffBelowErrors,
       {},
       {"Return Code : -1",
        "\nesxcli : [InstallationError] Failed to setup upgrade using esx-update VIB: Failed to mount the "
        "esx-update tardisk. It is not safe to continue. Please reboot the host immediately to discard the "
        "unfinished update. Please refer to the log file for more details.",
        "\nThe host must be rebooted before any more components can be installed"},
       false},
      {"a dependency failure",
       kDependency,
       {},
       {"Return Code : -1",
        "\nesxcli : [DependencyError] VIB TARN_bootbank_x requires a higher acceptance level. Please change "
        "the host acceptance level to continue. Please refer to the log file for more details."},
       false},
      {"a dry run",
       kDryRun,
       {"--dry-run"},
       {"Return Code : 2", "\nDry run : esxcli installed nothing and the host was not changed"},
       false},
      {"a long error", longError, {}, {"Return Code : -1", "\nesxcli : [InstallationError] xxx"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    // Given without a run number, so it answers the retry too: the dependency failure stays one on
    // the second run and the text ends with -1.
    host_.answer("esxcli", "software component apply", c.answer);
    putComponent("component.zip", {{"bundle.zip", quilltest::Depot()}});
    const Outcome o = deploy("component.zip", c.parameters);
    EXPECT_TRUE(o.logText.startsWith(kBanner + "\nComponent name : bundle.zip\n")) << o.logText.toStdString();
    // The long message must be cut inside, not the finished text at its end, or the closing rule
    // would be lost.
    EXPECT_TRUE(o.logText.endsWith(kRule)) << o.logText.toStdString();
    int at = 0;
    for (const QString& line : c.lines) {
      // The search goes on from the previous match, which makes the order count: "Return Code"
      // first, then esxcli's message, then the reboot note.
      at = o.logText.indexOf(line, at);
      EXPECT_GE(at, 0) << line.toStdString() << " in " << o.logText.toStdString();
    }
    // The size is tested first because the finished case has no second line to look at. The dry
    // run has one, but its "esxcli installed nothing" is not the "esxcli : " prefix, so no esxcli
    // message may appear there.
    EXPECT_EQ(o.logText.contains("esxcli : "), c.lines.size() > 1 && c.lines[1].contains("esxcli : "));
    // Measured in UTF-8 bytes, not in characters, as the two differ for text outside ASCII.
    EXPECT_LE(o.logText.toUtf8().size(), 2048);
    EXPECT_EQ(o.logText.contains("x...\n"), c.cut);
  }
}

// An item's execution time-out bounds its whole install on the process clock: a program
// still running then is stopped with what it started, the component fails without a
// retry and the log text says so; the next component has a time of its own.
TEST_F(Install, ARunPastItsTimeOutIsStopped) {
  CScaledClock fast(30);  // a minute in two seconds: ample for the steps before the held one
  CGlobal::setClock(&fast);
  struct Case {
    const char* name;
    std::string heldTool;
    std::string heldCall;  // the sub-command, for esxcli
    std::vector<ZipEntry> component;
    // Install runs seen by the host: 1 when the install itself is held, 0 when the validation
    // before it is held, and 0 for a firmware executable, which needs no esxcli install.
    size_t installs;
  };
  const Case cases[] = {
      {"an esxcli install", "esxcli", "software component apply", {{"bundle.zip", quilltest::Depot()}}, 1},
      {"the bundle's validation",
       "esxcli",
       "software sources component list",
       {{"bundle.zip", quilltest::Depot()}},
       0},
      {"a firmware program",
       "NIC_FW_3.0.vmexe64",
       "",
       {{"NIC_FW_3.0.vmexe64", FakeHost::firmwareProgram()}},
       0},
  };
  // In milliseconds on the process clock: 60000 is the "1 minute(s)" of the message, and passes in
  // two real seconds at 30 times the speed.
  installer_.setTimeLimit(60000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    ::unlink((host_.stateDir() + "/held").c_str());
    host_.hold(c.heldTool, c.heldCall);
    putComponent("component.zip", c.component);
    const Outcome o = deploy("component.zip");
    EXPECT_EQ(o.result, 93);
    EXPECT_EQ(o.resultId, "UpdateFailed");
    EXPECT_TRUE(o.logText.contains(
        "The installation did not end within the item's execution time-out of 1 minute(s); it was stopped"))
        << o.logText.toStdString();
    EXPECT_EQ(installs().size(), c.installs) << "not retried";
    // One held process means one run: a retry would have been held as well and added a second pid.
    ASSERT_EQ(host_.heldPids().size(), 1u);
    // Signal 0 is not delivered, it only asks whether the process exists. A zombie still exists,
    // so this also shows that the program was waited for and not just killed.
    EXPECT_NE(::kill(host_.heldPids()[0], 0), 0) << "the held program was stopped";
    EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(",").toStdString();

    host_.release(c.heldTool, c.heldCall);
    // Ten minutes, or 20 real seconds at this speed. Had the time used by the held component been
    // carried over, or the outcome of its time-out been kept, the next one could not end in
    // Success.
    installer_.setTimeLimit(600000);
    putComponent("next.zip", {{"bundle.zip", quilltest::Depot()}});
    const Outcome next = deploy("next.zip");
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.resultId, "Success");
    installer_.setTimeLimit(60000);
  }
  // The line breaks are taken out first, so the phrase is found even where the log breaks the line
  // inside it.
  EXPECT_TRUE(log_->text().remove('\n').contains("did not end within the item's execution time-out"));
  // The clock is a local of this test, so the global pointer to it must not outlive the test body.
  CGlobal::setClock(nullptr);
}

// A stop of the service lets the component's esxcli calls run to their own end, long past
// the 30 s a stop once gave them, and the install's answer is its result. A stop asked
// for again, or the item's time-out reached while the service stops, cuts the install:
// its outcome is not known (never esxcli's answer, never a result to report), nothing of
// it is retried or left in the staging directory. A cut helper removal leaves the
// firmware program's outcome as it was.
TEST_F(Install, AStopLetsTheInstallFinishAndOnlyACutOneHasNoOutcome) {
  struct Case {
    const char* name;
    const char* hungCall;  // the words of the esxcli call that hangs
    quilltest::HungEsxcli::Hang hang;
    // The hung call always sends one request itself. With 0 before it, that is the first stop and
    // the install may finish; with 1 it is the second, which cuts the install.
    int stopsBefore;   // stop requests before the install; the hung call asks for one more
    qint64 timeLimit;  // the item's execution time-out, 0 for none
    const char* component;
    // Whether the install's own outcome was lost. It is false for the helper removal, because the
    // firmware program had already ended when that call was killed.
    bool cut;
    int result;
    const char* resultId;
    const char* note;  // in the log text
    // The script stands in front of the fake esxcli on PATH, so a call killed in it is never
    // recorded. The call that only waits a second goes on to the fake one and counts, and so does
    // the helper install that ran before the hung removal.
    size_t installs;   // that reached the host (a hung one does not)
  };
  using Hang = quilltest::HungEsxcli::Hang;
  // The first case waits one real second, which is 300 s on the clock below, ten times the 30 s of
  // old; the install must still end with its own answer. In the time-out case the 60000 ms pass in
  // 0.2 real seconds, long before the script's sleep would end.
  const Case cases[] = {
      {"the install, stopped once", "apply", Hang::kForASecond, 0, 0, "bundle.zip", false, 0,
       "SystemResetRequired", "Return Code : 1", 1},
      {"the install, the stop asked for again", "apply", Hang::kUntilKilled, 1, 0, "bundle.zip", true, 93,
       "UpdateFailed", "cut by the stop of the service (the stop was asked for again)", 0},
      {"the install, at its time-out during the stop", "apply", Hang::kUntilKilled, 0, 60000, "bundle.zip",
       true, 93, "UpdateFailed",
       "cut by the stop of the service at the item's execution time-out of 1 minute(s)", 0},
      {"the bundle's validation, the stop asked for again", "list", Hang::kUntilKilled, 1, 0, "bundle.zip",
       true, 93, "UpdateFailed", "cut by the stop of the service (the stop was asked for again)", 0},
      {"a firmware bundle's helper removal, the stop asked for again", "remove", Hang::kUntilKilled, 1, 0,
       "TARN_BIOS_2.1_VMw.zip", false, 0, "Success", "firmware image flashed", 1},
  };
  CScaledClock fast(300);
  CGlobal::setClock(&fast);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    host_.answer("esxcli", "software component apply", kFinishedReboot);
    host_.answer("Execute_Component", "", "flashing\n", 0);
    ::unlink(root_.path("/hungesxcli/pids").c_str());
    // Lives for one case only: its destructor puts back PATH and the SIGUSR1 action and clears the
    // stop request, so the stops of one case do not count for the next. It has to exist before the
    // deploy, as the default action of SIGUSR1 would end the test process.
    quilltest::HungEsxcli esxcli(root_, c.hungCall, c.hang);
    for (int i = 0; i < c.stopsBefore; ++i) CStopRequest::set();
    installer_.setTimeLimit(c.timeLimit);
    const QString cutLine = QStringLiteral("was cut by the stop of the service; its outcome is not known");
    // The log keeps the lines of earlier cases, so the count before the deploy is taken and only
    // the difference is checked.
    const int cutLines = log_->count(cutLine);
    putComponent("component.zip", {{c.component, quilltest::Depot()}});
    const Outcome o = deploy("component.zip");
    EXPECT_EQ(installer_.cutByStop(), c.cut);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.resultId, c.resultId);
    EXPECT_TRUE(o.logText.contains(c.note)) << o.logText.toStdString();
    EXPECT_EQ(o.logText.contains("not known"), c.cut) << o.logText.toStdString();
    EXPECT_EQ(installs().size(), c.installs);
    // The script appends its pid for each hung call and the file is removed before each case, so
    // one entry stands for one attempt.
    ASSERT_EQ(esxcli.pids().size(), 1u) << "not retried";
    // The pid is that of the script's shell, and exec keeps it, so it also stands for the sleep or
    // the esxcli that took the shell's place.
    EXPECT_NE(::kill(esxcli.pids()[0], 0), 0) << "nothing of it is left running";
    EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(",").toStdString();
    EXPECT_EQ(log_->count(cutLine), cutLines + (c.cut ? 1 : 0));
  }
  installer_.setTimeLimit(0);
  CGlobal::setClock(nullptr);
}

// extractBundle changes both arguments to the inner bundle and the folder it was unpacked into,
// and leaves that folder in staging. The deploy that follows must take it as the installer's own,
// unlike the leftover folder further up that makes a deploy fail, and must remove it at the end.
TEST_F(Install, ABundleLookedIntoFirstIsStillInstalled) {
  putComponent("quill.zip", {{"quill-bundle.zip", quilltest::Depot()}});
  QString name = "quill.zip";
  QString location = staging();
  ASSERT_TRUE(installer_.extractBundle(name, location));
  EXPECT_EQ(name, "quill-bundle.zip");
  EXPECT_EQ(location, staging() + "/quill");
  const Outcome o = deploy("quill.zip");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.resultId, "Success");
  EXPECT_EQ(installs().size(), 1u);
  EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(",").toStdString();
}

// The installer object is shared by both deploys. The second one ends before esxcli is started, so
// a message of esxcli in its log text could only be the one kept from the first.
TEST_F(Install, AnEarlierAnswerDoesNotSpeakForTheNextComponent) {
  host_.answerCall("esxcli", "software component apply", 1, kRebootFirst);
  putComponent("first.zip", {{"bundle.zip", quilltest::Depot()}});
  EXPECT_TRUE(deploy("first.zip").logText.contains("esxcli : "));
  // The same installer, a component whose parameter is refused before esxcli runs.
  putComponent("second.zip", {{"bundle.zip", quilltest::Depot()}});
  const Outcome o = deploy("second.zip", {"--force"});
  EXPECT_EQ(o.result, 93);
  EXPECT_EQ(o.resultId, "UpdateBadParameter");
  EXPECT_FALSE(o.logText.contains("esxcli : ")) << o.logText.toStdString();
  EXPECT_EQ(installs().size(), 1u);
}

// From ESXi 7 on a bundle is applied as a component, before that as a vib. When the version cannot
// be read, the older command is used and the install still goes ahead.
TEST_F(Install, TheHostsVersionPicksTheCommand) {
  struct Case {
    const char* name;
    std::string versionLine;  // empty: vmware -v fails
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"ESXi 7", "VMware ESXi 7.0.3 build-20036589", {"software", "component", "apply"}},
      {"ESXi 8", "VMware ESXi 8.0.1 build-21495797", {"software", "component", "apply"}},
      {"ESXi 6.7", "VMware ESXi 6.7.0 build-8169922", {"software", "vib", "install"}},
      {"no version", "", {"software", "vib", "install"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    if (c.versionLine.empty())
      host_.answer("vmware", "", "", 1, "vmware: not found\n");
    else
      host_.setVmwareVersionLine(c.versionLine);
    // The answer is registered under the very command that is expected, so it does not reach a run
    // that used the other one.
    host_.answer("esxcli", c.words[0] + " " + c.words[1] + " " + c.words[2], kFinished);
    putComponent("component.zip", {{"bundle.zip", quilltest::Depot()}});
    EXPECT_EQ(deploy("component.zip").result, 0);
    const auto runs = installs();
    ASSERT_EQ(runs.size(), 1u);
    // Leaves out the program name and compares the three words after it; installs() returns only
    // calls of at least four words, so the range is valid.
    EXPECT_EQ(std::vector<std::string>(runs[0].begin() + 1, runs[0].begin() + 4), c.words);
  }
}

// A firmware bundle is installed with esxcli like any other, but only to bring the helper program
// onto the host. The program is then run in its own directory, its exit code becomes the result,
// and the helper is removed again whatever that code was.
TEST_F(Install, FirmwareBundles) {
  struct Case {
    const char* name;
    int exitCode;
    const char* resultId;
    // Only the exit codes 0 and 1 carry over. Code 3, already up to date, has an id of its own but
    // is still -1 here, just like the failure with code 4.
    int summary;
  };
  const Case cases[] = {
      {"flashed", 0, "Success", 0},
      {"reset required", 1, "SystemResetRequired", 1},
      {"up to date", 3, "AlreadyUpToDate", -1},
      {"failed", 4, "UpdateFailed", -1},
  };
  // The bundle name without "_VMw.zip" is used twice: TARN_BIOS_2.1 is the directory the program
  // runs in and the end of the component name given to the removal.
  const std::string name = "TARN_BIOS_2.1_VMw.zip";
  const std::string firmwareDir = root_.path("/opt/Tessel_Component/TARN_BIOS_2.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::AuditRecorder::records().clear();
    freshHost();
    // Left by another run in the shared log. The exact comparison of the log text below fails if
    // any of it is taken over.
    root_.writeFile("/var/vdz/Component.log", "an earlier run's section\n");
    host_.answer("Execute_Component", "", "flashing\n", c.exitCode);
    putComponent("firmware.zip", {{name, quilltest::Depot()}});
    const Outcome o = deploy("firmware.zip");
    EXPECT_EQ(o.result, c.exitCode);
    EXPECT_EQ(o.resultId, c.resultId);
    const auto program = host_.callsOf("Execute_Component");
    ASSERT_EQ(program.size(), 1u);
    // "-s" and "-f" are what the program gets when the item has no parameters; given parameters
    // take their place instead of being added.
    EXPECT_EQ(program[0], (Call{"Execute_Component", "-s", "-f"}));
    EXPECT_EQ(quilltest::ReadWholeFile(host_.stateDir() + "/Execute_Component.cwd"), firmwareDir + "\n");
    EXPECT_EQ(o.logText, kBanner + "Execute_Component: firmware image flashed\n");
    ASSERT_EQ(quilltest::AuditRecorder::records().size(), 1u);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].value, c.summary);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].name, QString::fromStdString(name));
    const auto removals = callsWith("remove");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0],
              (Call{"esxcli", "software", "component", "remove", "-n", "Tessel-Component-TARN_BIOS_2.1"}));
    // The parent directory must be gone as well, not just the one of this firmware.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/opt/Tessel_Component"))));
    EXPECT_TRUE(stagingEntries().isEmpty());
    // The console log holds the helper's install, the program's output and the removal.
    const std::string console = root_.readFile("/opt/quill/tmp/TARN_BIOS_2.1_VMw.log");
    EXPECT_NE(console.find("Installation Result"), std::string::npos);
    EXPECT_NE(console.find("flashing"), std::string::npos);
    EXPECT_NE(console.find("Removal Result"), std::string::npos);
  }
}

// The answer to the helper install is not the result of the deploy. If it is unknown or says that
// nothing changed, the program may still be on the host, so it is run and its exit code decides.
// An untrusted signer or a pending reboot stops the deploy before the program with 93.
TEST_F(Install, FirmwareBundleHelperOutcomes) {
  struct Case {
    const char* name;
    std::string helperOutput;
    bool programRuns;
    int result;
  };
  const Case cases[] = {
      {"host not changed still runs the program", kNotChanged, true, 0},
      {"a failed helper install still runs the program", "Something odd\n", true, 0},
      {"an untrusted helper does not", kUntrusted, false, 93},
      {"nor does a host that must reboot first", quilltest::kEsxcliBrokenOff, false, 93},
      {"nor an untrusted helper below Errors:", kUntrustedBelowErrors, false, 93},
      {"nor a host that must reboot first, below Errors:", kBrokenOffBelowErrors, false, 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    host_.answer("esxcli", "software component apply", c.helperOutput);
    putComponent("firmware.zip", {{"NIC_VMw.zip", quilltest::Depot()}});
    const Outcome o = deploy("firmware.zip");
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(host_.callsOf("Execute_Component").size(), c.programRuns ? 1u : 0u);
    EXPECT_EQ(callsWith("remove").size(), 1u) << "the helper is removed all the same";
  }
}

// The result is 128 plus the signal number, as a shell reports it: 134 for SIGABRT. The bare 6
// would be read as the program's exit code for a dependency failure, and the firmware would be
// flashed a second time.
TEST_F(Install, AProgramEndedByASignalIsAFailure) {
  host_.answer("Execute_Component", "", "", 0);
  quilltest::WriteWholeFile(host_.stateDir() + "/answers/Execute_Component.signal", "ABRT\n");
  putComponent("firmware.zip", {{"NIC_VMw.zip", quilltest::Depot()}});
  const Outcome o = deploy("firmware.zip");
  EXPECT_EQ(o.result, 128 + 6);
  EXPECT_EQ(o.resultId, "UpdateFailed");
  EXPECT_EQ(host_.callsOf("Execute_Component").size(), 1u) << "not retried as a dependency failure";
}

// The same two words go to different programs depending on the version. From ESXi 7 on
// "--no-sig-check" is meant for the helper's esxcli call, where it needs the allow file, and the
// program gets only "-f"; on 6.7 the program gets both and esxcli neither. The empty parameter is
// dropped in all cases.
TEST_F(Install, FirmwareParametersAndTheSignatureCheck) {
  struct Case {
    const char* name;
    std::string versionLine;
    bool allowFile;
    int allowMode;
    std::vector<std::string> helperWords;  // after "esxcli", before "-d"
    Call program;
  };
  const Case cases[] = {
      {"ESXi 7 without the allow file",
       "VMware ESXi 7.0.3 build-1",
       false,
       0600,
       {"software", "component", "apply"},
       {"Execute_Component", "-f"}},
      {"ESXi 7 allowed by the administrator",
       "VMware ESXi 7.0.3 build-1",
       true,
       0600,
       {"software", "component", "apply", "--no-sig-check"},
       {"Execute_Component", "-f"}},
      {"ESXi 7 with an allow file others can write",
       "VMware ESXi 7.0.3 build-1",
       true,
       0666,
       {"software", "component", "apply"},
       {"Execute_Component", "-f"}},
      {"ESXi 6.7 gives both words to the program",
       "VMware ESXi 6.7.0 build-1",
       true,
       0600,
       {"software", "vib", "install"},
       {"Execute_Component", "--no-sig-check", "-f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    ::unlink(root_.path(CInstall::noSignatureCheckAllowFile().toStdString()).c_str());
    // The file of the case before was unlinked just above, so the case without it does not inherit
    // the permission.
    if (c.allowFile) allowNoSignatureCheck(c.allowMode);
    host_.setVmwareVersionLine(c.versionLine);
    putComponent("firmware.zip", {{"NIC_VMw.zip", quilltest::Depot()}});
    EXPECT_EQ(deploy("firmware.zip", {"--no-sig-check", "", "-f"}).result, 0);
    const auto runs = installs();
    ASSERT_EQ(runs.size(), 1u);
    // Cuts off "esxcli" in front and "-d" with the bundle path at the end, which leaves the
    // sub-command and any option put between them.
    std::vector<std::string> words(runs[0].begin() + 1, runs[0].end() - 2);
    EXPECT_EQ(words, c.helperWords);
    const auto program = host_.callsOf("Execute_Component");
    ASSERT_EQ(program.size(), 1u);
    EXPECT_EQ(program[0], c.program);
  }
}

// Only a plain file of root's, that no one else may write, allows the signature check to
// be skipped: a link to such a file, or something else in its place, does not.
TEST_F(Install, TheAllowFileCountsOnlyAsAPlainFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // given the allow file's place on this host
    bool allowed;
  };
  const std::string elsewhere = root_.path("/opt/quill/tmp/elsewhere");
  // The link's target, the directory and the pipe all have modes closed to others, so only the
  // kind of the file can be the reason for the refusal. The pipe has no writer: a check that
  // opened it for reading in the plain way would block here.
  const Case cases[] = {
      {"a plain file", [this](const std::string&) { allowNoSignatureCheck(0600); }, true},
      {"a link to a plain file",
       [&](const std::string& place) {
         quilltest::WriteWholeFile(elsewhere, "");
         ::chmod(elsewhere.c_str(), 0600);
         ASSERT_EQ(::symlink(elsewhere.c_str(), place.c_str()), 0);
       },
       false},
      {"a directory", [](const std::string& place) { quilltest::MakeDirs(place, 0700); }, false},
      {"a named pipe", [](const std::string& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, false},
  };
  const std::string place = root_.path(CInstall::noSignatureCheckAllowFile().toStdString());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    // The case before may have left a file, a link, a directory or a pipe at this place; symlink
    // and mkfifo fail if anything is still there.
    quilltest::RemoveTree(place);
    quilltest::MakeDirs(place.substr(0, place.rfind('/')));
    c.make(place);
    host_.setVmwareVersionLine("VMware ESXi 7.0.3 build-1");
    putComponent("component.zip", {{"bundle.zip", quilltest::Depot()}});
    // A refused skip of the signature check is no error: the option is dropped and the install
    // runs with the check.
    EXPECT_EQ(deploy("component.zip", {"--no-sig-check"}).result, 0);
    const auto runs = installs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(std::count(runs[0].begin(), runs[0].end(), "--no-sig-check"), c.allowed ? 1 : 0);
  }
}

// The archive holds both builds of the program and a text file whose name begins like one of them.
// The version picks the build, vmexe64 for ESXi 7 and vmexe for 6.7, and the other entries must
// neither be run nor make the choice ambiguous.
TEST_F(Install, FirmwareExecutables) {
  struct Case {
    const char* name;
    std::string versionLine;
    std::string program;
    QStringList parameters;
    Call call;
  };
  const Case cases[] = {
      {"vmexe64 on ESXi 7",
       "VMware ESXi 7.0.3 build-1",
       "BIOS_2.1.vmexe64",
       {},
       {"BIOS_2.1.vmexe64", "-s", "-f"}},
      {"vmexe on ESXi 6.7",
       "VMware ESXi 6.7.0 build-1",
       "BIOS_2.1.vmexe",
       {"-q", "--mode=full"},
       {"BIOS_2.1.vmexe", "-q", "--mode=full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::AuditRecorder::records().clear();
    freshHost();
    host_.setVmwareVersionLine(c.versionLine);
    // The file already has a section when the program starts, so the exact comparisons below hold
    // only if the last section alone is read.
    root_.writeFile("/var/vdz/Component.log", "old\n" + kBanner.toStdString() + "older section\n");
    putComponent("bios.zip",
                 {{c.program, FakeHost::firmwareProgram()},
                  {"BIOS_2.1.vmexe64.txt", "notes"},
                  {c.program == "BIOS_2.1.vmexe" ? "BIOS_2.1.vmexe64" : "BIOS_2.1.vmexe", "other"}});
    const Outcome o = deploy("bios.zip", c.parameters);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.resultId, "Success");
    EXPECT_TRUE(callsWith("list").empty()) << "a firmware executable is not validated";
    const auto runs = host_.callsOf(c.program);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], c.call);
    EXPECT_EQ(quilltest::ReadWholeFile(host_.stateDir() + "/" + c.program + ".cwd"),
              root_.path(kStaging) + "/bios\n");
    const QString section = kBanner + QString::fromStdString(c.program) + ": firmware image flashed\n";
    EXPECT_EQ(o.logText, section);
    // The run's console log is replaced by its section of the shared log.
    std::string consoleName = c.program;
    // The dots of an executable's name become underscores in its console log: BIOS_2.1.vmexe64
    // writes BIOS_2_1_vmexe64.log. The log of a bundle keeps its dots and loses only ".zip".
    for (char& ch : consoleName)
      if (ch == '.') ch = '_';
    EXPECT_EQ(root_.readFile("/opt/quill/tmp/" + consoleName + ".log"), section.toStdString());
    ASSERT_EQ(quilltest::AuditRecorder::records().size(), 1u);
    EXPECT_TRUE(stagingEntries().isEmpty());
  }
}

// Only the codes 6 and 7 lead to a second run, and there is at most one. The result is the exit
// code of the last run, so 6 followed by 0 is a plain success and 7 twice stays 7.
TEST_F(Install, FirmwareExitCodesAndRetries) {
  struct Case {
    const char* name;
    std::vector<int> exits;
    int result;
    const char* resultId;
    size_t runs;
  };
  const Case cases[] = {
      {"reset required", {1}, 1, "SystemResetRequired", 1},
      {"up to date", {3}, 3, "AlreadyUpToDate", 1},
      {"failed", {4}, 4, "UpdateFailed", 1},
      {"cancelled", {5}, 5, "UpdateCancelled", 1},
      {"dependency failure, then flashed", {6, 0}, 0, "Success", 2},
      {"failure twice", {7, 7}, 7, "UpdateFailed", 2},
      {"the failure code", {93}, 93, "UpdateFailed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    for (size_t i = 0; i < c.exits.size(); ++i)
      host_.answerCall("fw.vmexe64", "", static_cast<int>(i) + 1, "", c.exits[i]);
    putComponent("fw.zip", {{"fw.vmexe64", FakeHost::firmwareProgram()}});
    const Outcome o = deploy("fw.zip");
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.resultId, c.resultId);
    EXPECT_EQ(host_.callsOf("fw.vmexe64").size(), c.runs);
  }
}

TEST_F(Install, OutsideValuesReachTheProgramsAsTheyAre) {
  // Blanks, quotes, $(...), backticks and ";" are file-name characters: each name
  // arrives whole, as one argument, and nothing of it runs.
  const std::string odd = "drv 'a' \"b\" $(touch pwned) `touch pwned2`; touch pwned3.zip";
  putComponent(odd, {{"in ner;$(id).zip", quilltest::Depot()}});
  const Outcome o = deploy(QString::fromStdString(odd));
  EXPECT_EQ(o.result, 0);
  ASSERT_EQ(installs().size(), 1u);
  // Takes off the four characters of ".zip", as the installer does for the folder name; the rest
  // of the odd name must be found in the path unchanged.
  std::string folder = odd.substr(0, odd.size() - 4);
  EXPECT_EQ(installs()[0].back(), root_.path(kStaging) + "/" + folder + "/in ner;$(id).zip");
  EXPECT_EQ(callsWith("list")[0].back(), root_.path(kStaging) + "/" + folder + "/in ner;$(id).zip");
  // The files that the three touch commands in the name would create if a shell read it, looked
  // for in the test's working directory and in staging.
  for (const char* f : {"pwned", "pwned2", "pwned3.zip"}) {
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(f)));
    EXPECT_FALSE(QFileInfo::exists(staging() + "/" + f));
  }
  EXPECT_TRUE(stagingEntries().isEmpty());
}

TEST_F(Install, UnsafeFileNamesAreRefusedBeforeAnyPath) {
  // Files a crafted name would reach: the installer must leave them alone.
  root_.writeFile("/opt/quill/tmp/victim.zip", "keep");
  // "../victim.zip" taken as a path would be unpacked into this folder and the folder then cleaned
  // up, so a file in it shows whether that happened.
  root_.writeFile("/opt/quill/tmp/victim/file", "keep");
  // Path separators of both kinds, a leading dash that a program would read as an option, control
  // characters, the empty name and the parent directory. All end with 93 and the caller's id
  // unchanged.
  const QString names[] = {"../victim.zip", "a/b.zip",  "-x.zip", "a\\b.zip",
                           "a\nb.zip",      "a\tb.zip", "",       ".."};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const Outcome o = deploy(name);
    EXPECT_EQ(o.result, 93);
    EXPECT_EQ(o.resultId, "caller's id");
  }
  EXPECT_EQ(root_.readFile("/opt/quill/tmp/victim.zip"), "keep");
  EXPECT_EQ(root_.readFile("/opt/quill/tmp/victim/file"), "keep");
  EXPECT_TRUE(host_.calls().empty()) << "no program ran";
}

// Two rules apply, by the kind of component. For esxcli the option itself must be an allowed one,
// so "--force" or another depot is refused. For a firmware program the form counts: blanks, "$(",
// a slash and two dots in a row are refused, so "a..b" fails where "1.2.3" passes. A refused
// parameter means that nothing is run, not that it is left out.
TEST_F(Install, ExecutionParametersPassAnAllowList) {
  struct Case {
    const char* name;
    const char* component;  // inner file
    QStringList parameters;
    int result;
    const char* resultId;
    bool runs;
  };
  const Case cases[] = {
      {"esxcli: another depot", "bundle.zip", {"-d", "/tmp/other.zip"}, 93, "UpdateBadParameter", false},
      {"esxcli: --depot=", "bundle.zip", {"--depot=/tmp/other.zip"}, 93, "UpdateBadParameter", false},
      {"esxcli: force", "bundle.zip", {"--force"}, 93, "UpdateBadParameter", false},
      {"esxcli: allowed option", "bundle.zip", {"--no-live-install"}, 0, "Success", true},
      {"esxcli: no-sig-check without the allow file is dropped",
       "bundle.zip",
       {"--no-sig-check"},
       0,
       "Success",
       true},
      {"firmware: a command substitution", "fw.vmexe64", {"$(id)"}, 93, "UpdateBadParameter", false},
      {"firmware: a blank inside", "fw.vmexe64", {"-s x"}, 93, "UpdateBadParameter", false},
      {"firmware: a path", "fw.vmexe64", {"--image=/etc/passwd"}, 93, "UpdateBadParameter", false},
      {"firmware: a climb to the parent", "fw.vmexe64", {"--image=.."}, 93, "UpdateBadParameter", false},
      {"firmware: dots inside a value", "fw.vmexe64", {"--image=a..b"}, 93, "UpdateBadParameter", false},
      {"firmware: a version with dots", "fw.vmexe64", {"--version=1.2.3"}, 0, "Success", true},
      {"firmware: options and values", "fw.vmexe64", {"-s", "--level=2", "force"}, 0, "Success", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshHost();
    // Decides both what is packed into the component and where its runs are looked for: a firmware
    // program is called by its own name, a bundle through esxcli.
    const bool firmware = std::string(c.component) == "fw.vmexe64";
    putComponent("component.zip",
                 {{c.component, firmware ? FakeHost::firmwareProgram() : quilltest::Depot()}});
    const Outcome o = deploy("component.zip", c.parameters);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.resultId, c.resultId);
    if (firmware) {
      EXPECT_EQ(host_.callsOf("fw.vmexe64").size(), c.runs ? 1u : 0u);
    } else {
      const auto runs = installs();
      ASSERT_EQ(runs.size(), c.runs ? 1u : 0u);
      if (c.runs) {
        // No allow file is made in this test, so the option may not reach esxcli in any case,
        // including the one that asks for it.
        for (const std::string& w : runs[0]) EXPECT_NE(w, "--no-sig-check");
      }
    }
    EXPECT_TRUE(stagingEntries().isEmpty());
  }
}

// Reading returns the text from the last banner to the end. A file without a banner is returned
// whole with a banner put in front, and a missing file gives an error line without one.
TEST_F(Install, SharedComponentLogSections) {
  struct Case {
    const char* name;
    std::string content;  // nullptr-like: "-" for no file
    QString section;
  };
  const std::string banner = kBanner.toStdString();
  // Of the control characters, tab, line feed, carriage return, backspace and vertical tab stay;
  // form feed, escape, delete and \x01 go. Only the escape byte itself is removed, so its "[1m"
  // remains as text. The literal is split after \x0c and \x7f because the letters that follow are
  // hex digits and would become part of the escape.
  const Case cases[] = {
      {"no file", "-", "\nError: Update log is not generated by component.\n"},
      {"no banner", "whole text\n", kBanner + "whole text\n"},
      {"the last section only", "first" + banner + "second run\n" + banner + "third run\n",
       kBanner + "third run\n"},
      {"a banner with nothing after it", "earlier" + banner + "run" + banner, kBanner},
      {"control characters",
       banner + "a\tb\x0c"
                "c\x1b[1md\x7f"
                "e\r\n\x08\x0b\x01z\n",
       kBanner + "a\tbc[1mde\r\n\x08\x0bz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(root_.path("/var/vdz/Component.log").c_str());
    if (c.content != "-") root_.writeFile("/var/vdz/Component.log", c.content);
    EXPECT_EQ(CInstall::readComponentLog(), c.section);
  }
  ::unlink(root_.path("/var/vdz/Component.log").c_str());
  // The directory goes too, so the first prepareComponentLog has to create it before it can write
  // the banner.
  quilltest::RemoveTree(root_.path("/var/vdz"));
  EXPECT_EQ(CInstall::prepareComponentLog("x"), 0);
  EXPECT_EQ(root_.readFile("/var/vdz/Component.log"), banner);
  EXPECT_EQ(CInstall::prepareComponentLog("x"), 0);
  EXPECT_EQ(root_.readFile("/var/vdz/Component.log"), banner + banner) << "appended, never truncated";
}

TEST_F(Install, ComponentLogFiles) {
  struct Case {
    QString component;
    const char* file;  // under /opt/quill/tmp/localhost; nullptr: refused
  };
  // All trailing ".zip" endings are dropped, not just one: abc.zip.zip becomes abc.log. A name
  // with a path separator is refused with 1 and no file is written.
  const Case cases[] = {
      {"abc.zip.zip", "abc.log"}, {"driver.zip", "driver.log"}, {"noext", "noext.log"},
      {"../escape.zip", nullptr}, {"a/b.zip", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component.toStdString());
    const int result = CInstall::writeComponentLog(c.component, "the log\n");
    if (!c.file) {
      EXPECT_EQ(result, 1);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(root_.readFile(std::string("/opt/quill/tmp/localhost/") + c.file), "the log\n");
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/opt/quill/tmp/escape.log"))));
  // A second log for the same component replaces the first, as "abc.zip" and "abc.zip.zip" share
  // one file. The shared log above is appended to instead.
  EXPECT_EQ(CInstall::writeComponentLog("abc.zip", "newer"), 0);
  EXPECT_EQ(root_.readFile("/opt/quill/tmp/localhost/abc.log"), "newer");
}

}  // namespace
