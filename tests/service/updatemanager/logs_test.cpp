// What the tool leaves on the host beyond one run: the error code of its newest
// execution-details report, the removal of old reports, and the log collector's archive,
// renamed, moved and kept, and refused where its name is not a plain file of the work
// directory.
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "global.h"
#include "umcase.h"

namespace {

using quilltest::WriteWholeFile;

// Calls the log functions of CTarnOrreryAdapter on real files laid in a per-test host root, and
// judges them by the returned code or path, the files left on disk and the log text. The fixture
// makes the report directory and a program directory and points the process-wide application
// directory at the latter for the length of a test. Helpers write reports of a chosen age, run the
// log collection and list the archives kept. Tests that run the collection first put a collector
// script in the staging directory, the program directory or both.
class Logs : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    details_ = hostRoot().path("/var/log/orrery");
    quilltest::MakeDirs(details_);
    // Copied before setPath below changes the shared object in place; a copy taken later would
    // already hold the test's path.
    savedProgram_ = CGlobal::applicationDirectory();
    program_ = hostRoot().path("/opt/quill/bin");
    quilltest::MakeDirs(program_);
    CGlobal::applicationDirectory().setPath(QString::fromStdString(program_));
  }
  void TearDown() override {
    // The directory is shared by the whole process, so without this later tests would go on with a
    // path under this test's root.
    CGlobal::applicationDirectory() = savedProgram_;
    UpdateManagerCase::TearDown();
  }
  // An execution-details report, its modification time `age` seconds in the past.
  void writeDetails(const std::string& name, const std::string& body, int age = 0) const {
    const std::string path = details_ + "/" + name;
    WriteWholeFile(path, "<details>" + body + "</details>");
    setAge(path, age);
  }
  // Sets access and modification time alike, in whole seconds, so ages have to differ by at least
  // one second to put files in a definite order.
  static void setAge(const std::string& path, int age) {
    const time_t when = ::time(nullptr) - age;
    struct utimbuf times {
      when, when
    };
    ::utime(path.c_str(), &times);
  }
  // A null code leaves the whole error element out, which is how a node that recorded no error is
  // written.
  static std::string Node(const char* name, const char* code) {
    std::string n = std::string("<node><name>") + name + "</name>";
    if (code) n += std::string("<error><code>") + code + "</code></error>";
    return n + "</node>";
  }
  struct Gathered {
    bool ok = false;
    QString archive;
  };
  // The work directory handed over is the staging directory, even in cases where the collector of
  // the program directory is the one that runs. The adapter fills the archive path through a
  // reference.
  Gathered gather(const char* prefix, bool useGiven, bool move, bool debugLogs = false) const {
    Gathered g;
    g.ok = CTarnOrreryAdapter::gatherlogs(prefix, useGiven, move, staging(), g.archive, false, debugLogs);
    return g;
  }
  // A logs directory that does not exist gives an empty list, so a test can expect nothing kept
  // without creating it first.
  std::vector<std::string> kept() const {
    std::vector<std::string> out;
    for (const QString& n :
         QDir(QString::fromStdString(hostRoot().path("/opt/quill/tmp/logs"))).entryList(QDir::Files))
      out.push_back(n.toStdString());
    return out;
  }
  void copyCollector(const std::string& directory) const {
    WriteWholeFile(directory + "/gatherlogs.sh",
                   quilltest::ReadWholeFile(QUILL_FAKEHOST_DIR "/gatherlogs.sh"));
    ::chmod((directory + "/gatherlogs.sh").c_str(), 0755);
  }

  std::string details_;
  std::string program_;
  QDir savedProgram_;
};

TEST_F(Logs, ExecutionErrorOfTheNewestReport) {
  struct Case {
    const char* name;
    std::string body;
    const char* code;
  };
  // The local node is matched without regard to case: host2 comes first with X1, yet LOCALHOST's
  // L1 is expected. Among several local nodes the first with a code counts, so L1 wins over L2,
  // but a first node without an error lets L2 through.
  const Case cases[] = {
      {"start-up error",
       "<startuperror>true</startuperror><errorreport><errorcode>E17</errorcode></errorreport>", "E17"},
      {"start-up error without its report", "<startuperror>true</startuperror>", ""},
      {"the local node among others",
       "<noderesults>" + Node("host2", "X1") + Node("LOCALHOST", "L1") + "</noderesults>", "L1"},
      {"two local nodes: the first that recorded one",
       "<noderesults>" + Node("localhost", "L1") + Node("localhost", "L2") + "</noderesults>", "L1"},
      {"the first local node without an error",
       "<noderesults>" + Node("localhost", nullptr) + Node("localhost", "L2") + "</noderesults>", "L2"},
      {"a single node", "<noderesults>" + Node("localhost", "S1") + "</noderesults>", "S1"},
      {"no node results", "<other/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(details_);
    quilltest::MakeDirs(details_);
    // The older report carries a code of its own, so picking the wrong file shows up as OLD. The
    // rows that expect an empty code also prove that a newest report without one does not fall
    // back to this report.
    writeDetails("ORRERY_Execution_Details_old.xml",
                 "<noderesults>" + Node("localhost", "OLD") + "</noderesults>", 60);
    writeDetails("ORRERY_Execution_Details_new.xml", c.body);
    EXPECT_EQ(CTarnOrreryAdapter::readExecutionError().toStdString(), c.code);
  }
  // The reports of earlier runs can be left out.
  EXPECT_EQ(CTarnOrreryAdapter::readExecutionError({"ORRERY_Execution_Details_new.xml"}).toStdString(),
            "OLD");
  EXPECT_EQ(CTarnOrreryAdapter::readExecutionError(
                {"ORRERY_Execution_Details_new.xml", "ORRERY_Execution_Details_old.xml"})
                .toStdString(),
            "");
  // Written last and not aged, so this is the report read. One that cannot be parsed gives an
  // empty code and a log line, not the code of an older report.
  WriteWholeFile(details_ + "/ORRERY_Execution_Details_bad.xml", "not xml");
  EXPECT_EQ(CTarnOrreryAdapter::readExecutionError().toStdString(), "");
  EXPECT_TRUE(log_->contains("is not xml formatted file."));
}

TEST_F(Logs, OldExecutionReportsRemoved) {
  writeDetails("ORRERY_Execution_Details_1.xml", "");
  writeDetails("ORRERY_Execution_Details_2.xml", "");
  writeDetails("other.xml", "");
  EXPECT_EQ(CTarnOrreryAdapter::removeExecutionDetailsFiles(), 0);
  EXPECT_EQ(QDir(QString::fromStdString(details_)).entryList(QDir::Files).join(' ').toStdString(),
            "other.xml");
  // With no matching report left the call still answers 0: nothing to remove is not a failure.
  EXPECT_EQ(CTarnOrreryAdapter::removeExecutionDetailsFiles(), 0);
}

TEST_F(Logs, ArchiveRenamedMovedAndKept) {
  layKit(Naming::kNewer);
  // Six kept archives already, the oldest first to go.
  const std::string logs = hostRoot().path("/opt/quill/tmp/logs");
  quilltest::MakeDirs(logs);
  for (int i = 1; i <= 6; ++i) {
    const std::string name = logs + "/Stage_" + std::to_string(i) + "_ORRERY_QUILL_Logs_h.tar.gz";
    WriteWholeFile(name, "old");
    // Stage_1 becomes 999 seconds old and Stage_6 994, so Stage_1 is the oldest.
    setAge(name, 1000 - i);
  }
  const Gathered g = gather("Deploy", true, true);
  ASSERT_TRUE(g.ok);
  // The path returned is the renamed one in the work directory, even though the file has already
  // been moved on from there.
  EXPECT_EQ(g.archive.toStdString(), staging_ + "/Deploy_ORRERY_QUILL_Logs_localhost.tar.gz");
  EXPECT_FALSE(QFile::exists(g.archive));  // moved away
  const std::vector<std::string> names = kept();
  // Six archives and the one moved in make seven; the count is back at six because Stage_1, the
  // oldest, was dropped.
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Deploy_ORRERY_QUILL_Logs_localhost.tar.gz"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Stage_1_ORRERY_QUILL_Logs_h.tar.gz"), 0);

  struct Case {
    const char* name;
    const char* archive;
    const char* prefix;
    bool move;
    bool stays;  // the renamed archive is still in the work directory
  };
  // Asking for a move is not enough: the zip and the older name are renamed but stay where they
  // are. An empty prefix still gets its underscore, so the last row ends as
  // _ORRERY_QUILL_Logs_localhost.tar.gz.
  const Case cases[] = {
      {"a zip is renamed, not moved", "ORRERY_QUILL_Logs_localhost.zip", "Verify", true, true},
      {"an older tool's archive is renamed, not moved", "TARNORRERY_Logs_localhost.tar.gz", "Stage", true,
       true},
      {"empty prefix, not moved", "ORRERY_QUILL_Logs_localhost.tar.gz", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    update_->setGatherlogsArchiveName(c.archive);
    const Gathered r = gather(c.prefix, true, c.move);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.archive.toStdString(), staging_ + "/" + c.prefix + "_" + c.archive);
    EXPECT_EQ(QFile::exists(r.archive), c.stays);
    // None of these archives reaches the kept ones, so the count stays as the first part left it.
    EXPECT_EQ(kept().size(), 6u);
  }
}

TEST_F(Logs, CollectorChoiceAndDebugLogDirectory) {
  // Has to run before copyCollector below: the refusal is only seen while neither the staging nor
  // the program directory holds a collector.
  EXPECT_FALSE(gather("Stage", true, false).ok);
  EXPECT_TRUE(log_->contains("Unable to collect logs ; gatherlogs file doesn't exist"));
  // The cases below remove the product's temporary directory, the log's home, too.
  copyCollector(program_);
  struct Case {
    const char* name;
    bool staged;
    bool useGiven;
    bool productTemp;
    std::string workDirectory;
    std::string debugLogs;
  };
  const std::string temp = hostRoot().path("/opt/quill/tmp");
  // The archive lands beside the collector that ran. The debug logs go under the product's
  // temporary directory while that exists, otherwise under staging, even when the program's
  // collector runs, as in the last row.
  const Case cases[] = {
      {"the staged collector", true, true, true, staging_, temp + "/orrery"},
      {"the program's when not asked for the staged one", true, false, true, program_, temp + "/orrery"},
      {"the program's when none is staged", false, true, false, program_, staging_ + "/orrery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Staging is rebuilt for each row, while the program's collector stays throughout. In the
    // second row both are present, so only useGiven decides.
    quilltest::RemoveTree(staging_);
    quilltest::MakeDirs(staging_);
    if (c.staged) copyCollector(staging_);
    quilltest::RemoveTree(temp);
    if (c.productTemp) quilltest::MakeDirs(temp);
    const Gathered g = gather("Stage", c.useGiven, false, true);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.archive.toStdString(), c.workDirectory + "/Stage_ORRERY_QUILL_Logs_localhost.tar.gz");
    EXPECT_EQ(update_->gatherlogsDirectories().back(), c.workDirectory);
    // Calls pile up over the rows, so the last one belongs to this row.
    const quilltest::FakeHost::Call call = host_->callsOf("gatherlogs.sh").back();
    EXPECT_EQ(call, (quilltest::FakeHost::Call{"gatherlogs.sh", "--debuglogdir", c.debugLogs}));
  }
}

TEST_F(Logs, ArchiveNameMustBeAPlainFileOfTheWorkDirectory) {
  layKit(Naming::kNewer);
  const std::string outside = hostRoot().path("/var/tmp/elsewhere");
  quilltest::MakeDirs(outside);
  // The link's target exists, so its refusal cannot be put down to a dangling link.
  WriteWholeFile(outside + "/target", "");
  ASSERT_EQ(::symlink((outside + "/target").c_str(), (staging_ + "/ORRERY_QUILL_Logs_link.tar.gz").c_str()),
            0);
  // The names climb out of the directory, sit in a subdirectory, carry shell text, or are well
  // formed but belong to a symbolic link.
  for (const char* name :
       {"../x.tar.gz", "a b/ORRERY_QUILL_Logs_x.tar.gz", "ORRERY_QUILL_Logs_x.tar.gz; rm -rf x",
        "../../ORRERY_QUILL_Logs_up.tar.gz", "ORRERY_QUILL_Logs_link.tar.gz"}) {
    SCOPED_TRACE(name);
    update_->setGatherlogsArchiveName(name);
    const Gathered g = gather("Stage", true, true);
    EXPECT_FALSE(g.ok);
    EXPECT_TRUE(g.archive.isEmpty());
    EXPECT_TRUE(kept().empty());
  }
  // The link is still in place under its own name, so the refusal came before any rename or move.
  EXPECT_TRUE(QFileInfo(QString::fromStdString(staging_ + "/ORRERY_QUILL_Logs_link.tar.gz")).isSymLink());
  EXPECT_TRUE(log_->contains("Error while locating logs file"));
}

}  // namespace
