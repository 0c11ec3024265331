// The clear-staging command and step against the simulated controller: the deploy-state
// gate of the command and of its step forms, which directories are emptied (only one the
// product marked or may adopt, never through a link), a missing directory, and the move
// from the old maker-named location to the neutral one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <string>

#include "clearstagingdirectorycommandexecutor.h"
#include "queuedcommandcase.h"
#include "stagingdirectory.h"

namespace {

// Drives the clear-staging executor in-process against real files under a simulated host root. A
// test builds a directory tree, merges its path and a deploy state into the controller's resources
// with stagingAt(), and then calls run(), which returns the executor's result and captured stdout.
// The tree and the controller values must be in place before run(), and a successful run empties
// the tree, so rounds rebuild it. The checks then compare the result, the text, the log and what
// is left on disk.
constexpr char kStage[] = "/opt/quill/staging";
constexpr char kCleared[] = "Cleared Staging directory";
constexpr char kFailed[] = "Failed to clear staging directory";

class ClearStaging : public quilltest::QueuedCommandCase {
 protected:
  struct Outcome {
    // Neither of the results the tests expect, 0 for cleared and 1 for refused, so an Outcome that
    // was never filled in matches no case.
    int result = -1;
    std::string printed;
  };
  // Builds a new executor for each call, so nothing held in one carries over to the next round.
  // The two allow flags select the form: both false is the command, the first true is the step,
  // both true is the step in queued-update mode.
  Outcome run(bool runByService, bool allowWhileStaged, bool allowInAnyState) {
    CClearStagingDirectoryCommandExecutor executor(runByService, false, &freshCache(), allowWhileStaged,
                                                   allowInAnyState);
    Outcome o;
    // GoogleTest permits one stdout capture at a time, so nothing may return between this call and
    // GetCapturedStdout(). A capture left open would abort the next run().
    testing::internal::CaptureStdout();
    o.result = executor.execute();
    o.printed = testing::internal::GetCapturedStdout();
    return o;
  }
  // A staging directory the product made, holding a file and a subdirectory tree.
  void makeMarked(const std::string& path) const {
    // Starts from nothing, so that files left by an earlier round cannot pass for the result of
    // this one.
    quilltest::RemoveTree(hostRoot().path(path));
    QString error;
    // prepare() takes the path as the host names it, not the mapped one. A failed ASSERT leaves
    // this helper but not the calling test, which is also why the helper must return void.
    ASSERT_TRUE(CStagingDirectory::prepare(QString::fromStdString(path), error)) << error.toStdString();
    hostRoot().writeFile(path + "/component.zip", "zip");
    // Lies two levels down, so that clearing has to remove a nested tree and not just plain files.
    hostRoot().writeFile(path + "/unpacked/inner/file", "x");
  }
  // QFileInfo follows links, so a path below a linked directory is looked up in the link's target,
  // and a link whose target is gone counts as missing.
  bool exists(const std::string& path) const {
    return QFileInfo(QString::fromStdString(hostRoot().path(path))).exists();
  }
  // The default state Idle lets all forms through, so tests about directories are not stopped by
  // the state gate. The JSON is joined from plain text, so neither argument may hold a quote or a
  // backslash.
  void stagingAt(const std::string& path, const std::string& state = "Idle") {
    merge(kRootPath, parse(R"({"StagingDirectory":")" + path + R"("})"));
    merge(kSettingsPath, parse(R"({"RequestStatus":")" + state + R"("})"));
  }
};

TEST_F(ClearStaging, TheDeployStateDecidesForTheCommandAndForItsStepForms) {
  // The values index Case::allowed, so their order must match the columns there.
  enum Form { kCommand, kStep, kQueuedStep };
  struct Case {
    const char* state;
    bool allowed[3];  // command, step, step in queued-update mode
  };
  // For Staging the command and the plain step are refused and the queued step clears. The two
  // spellings of staged, and installedpendingreboot in small letters, require the state to be
  // matched without regard to case.
  const Case cases[] = {
      {"staged", {false, true, true}},
      {"Staged", {false, true, true}},
      {"Staging", {false, false, true}},
      {"Installing", {false, false, true}},
      {"installedpendingreboot", {false, false, true}},
      {"Idle", {true, true, true}},
      {"StageFailed", {true, true, true}},
      {"Activated", {true, true, true}},
  };
  for (const Case& c : cases) {
    for (int form : {kCommand, kStep, kQueuedStep}) {
      SCOPED_TRACE(std::string(c.state) + " form " + std::to_string(form));
      // Rebuilt for each form, because an allowed round has removed component.zip and a refusal
      // after it would then look like a clearing.
      makeMarked(kStage);
      stagingAt(kStage, c.state);
      const Outcome o = run(false, form != kCommand, form == kQueuedStep);
      const bool allowed = c.allowed[form];
      EXPECT_EQ(o.result, allowed ? 0 : 1);
      EXPECT_EQ(exists(std::string(kStage) + "/component.zip"), !allowed);
      // The state is quoted as the controller spells it, so "staged" and "Staged" give different
      // texts. The whole of stdout is compared, so a state refusal must not add the general
      // failure line.
      const std::string refusal = std::string("Current deploy status is ") + c.state +
                                  ". Staging directory cannot be cleared in this state\n";
      EXPECT_EQ(o.printed, allowed ? std::string(kCleared) + "\n" : refusal);
    }
  }
}

TEST_F(ClearStaging, OnlyTheProductsOwnDirectoryReachedWithoutALinkIsEmptied) {
  struct Case {
    const char* name;
    std::string staging;          // StagingDirectory as the controller holds it
    // Runs just before the executor, not when the table is built. The lambdas capture by
    // reference, so the path and helpers they use must be declared before the table.
    std::function<void()> setUp;  // builds the host's side
    int result;
    std::string printedStart;            // the first printed line begins so
    std::vector<std::string> untouched;  // files that must still be there
  };
  // The target of the links that must be refused. It lies outside the product's tree, so a file
  // lost here means that clearing followed a link.
  const std::string outside = "/srv/precious";
  // The same contents as makeMarked() but without the marker, which leaves the path and the owner
  // to decide on adoption.
  const auto unmarked = [&](const std::string& path) {
    quilltest::RemoveTree(hostRoot().path(path));
    hostRoot().writeFile(path + "/component.zip", "zip");
    hostRoot().writeFile(path + "/unpacked/inner/file", "x");
  };
  // QFile::link does not replace an existing name, and two cases link /opt/quill/parent, so the
  // name is removed first. For /opt/quill/linked the parent made here is /opt/quill.
  const auto link = [&](const std::string& target, const std::string& name) {
    quilltest::RemoveTree(hostRoot().path(name));
    quilltest::MakeDirs(hostRoot().path(name.substr(0, name.rfind('/'))));
    ASSERT_TRUE(QFile::link(QString::fromStdString(hostRoot().path(target)),
                            QString::fromStdString(hostRoot().path(name))));
  };
  // In the two adoption cases the marker listed as untouched did not exist before the run, so
  // finding it proves that the run wrote it.
  const Case cases[] = {
      {"marked directory",
       kStage,
       [&] { makeMarked(kStage); },
       0,
       kCleared,
       {std::string(kStage) + "/" + CStagingDirectory::kMarkerName}},
      {"unmarked directory in the product's tree is adopted",
       kStage,
       [&] { unmarked(kStage); },
       0,
       kCleared,
       {std::string(kStage) + "/" + CStagingDirectory::kMarkerName}},
      {"unmarked directory at the default location is adopted",
       "/tmp/stagingdirectory",
       [&] { unmarked("/tmp/stagingdirectory"); },
       0,
       kCleared,
       {std::string("/tmp/stagingdirectory/") + CStagingDirectory::kMarkerName}},
      {"unmarked directory elsewhere",
       "/srv/stage",
       [&] { unmarked("/srv/stage"); },
       1,
       "Staging directory /srv/stage was not created by quill",
       {"/srv/stage/component.zip"}},
      {"missing directory",
       "/opt/quill/nostage",
       [] {},
       1,
       "Clear staging: Staging directory /opt/quill/nostage does not exist",
       {}},
      {"directory that is a link to a marked one",
       "/opt/quill/linked",
       [&] {
         // The target carries a marker, so the refusal must come from the link and not from a
         // missing marker.
         makeMarked(outside);
         link(outside, "/opt/quill/linked");
       },
       1,
       "Staging directory /opt/quill/linked is not a directory or is a link",
       {outside + "/component.zip", outside + "/unpacked/inner/file"}},
      {"marked directory below a linked parent",
       "/opt/quill/parent/stage",
       [&] {
         // The last part of the path is a real, marked directory. Looking at that part alone would
         // accept it, so each parent matters too.
         makeMarked(outside + "/stage");
         link(outside, "/opt/quill/parent");
       },
       1,
       "Staging directory /opt/quill/parent/stage is not allowed: /opt/quill/parent is a link",
       {outside + "/stage/component.zip"}},
      {"unmarked directory in the product's tree below a linked parent",
       "/opt/quill/parent/stage",
       [&] {
         // By its name this path is in the product's tree and could be adopted, but the files are
         // really under /srv/precious.
         unmarked(outside + "/stage");
         link(outside, "/opt/quill/parent");
       },
       1,
       "Staging directory /opt/quill/parent/stage is not allowed: /opt/quill/parent is a link",
       {outside + "/stage/component.zip"}},
      // The host names its datastores by links beside the volumes they name.
      {"marked directory on a datastore named by its link",
       "/vmfs/volumes/datastore1/stage",
       [&] {
         // The link and its target are both directly below /vmfs/volumes, which sets this accepted
         // link apart from the refused one in the next case.
         makeMarked("/vmfs/volumes/5f3a-77b1/stage");
         link("/vmfs/volumes/5f3a-77b1", "/vmfs/volumes/datastore1");
       },
       0,
       kCleared,
       {"/vmfs/volumes/5f3a-77b1/stage/" + std::string(CStagingDirectory::kMarkerName)}},
      {"a link among the datastore names that leads elsewhere",
       "/vmfs/volumes/datastore2/stage",
       [&] {
         makeMarked(outside + "/stage");
         link(outside, "/vmfs/volumes/datastore2");
       },
       1,
       "Staging directory /vmfs/volumes/datastore2/stage is not allowed: /vmfs/volumes/datastore2 is a link",
       {outside + "/stage/component.zip"}},
      {"a file, not a directory",
       "/opt/quill/stagefile",
       [&] { hostRoot().writeFile("/opt/quill/stagefile", "x"); },
       1,
       "Staging directory /opt/quill/stagefile is not a directory",
       {"/opt/quill/stagefile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    stagingAt(c.staging);
    const std::string marker = c.staging + "/" + CStagingDirectory::kMarkerName;
    // Read after setUp and before the run, so that a difference later can only come from the run.
    const bool markedBefore = exists(marker);
    const Outcome o = run(false, false, false);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.printed.rfind(c.printedStart, 0), 0u) << o.printed;
    // Refusals print their reason first and the general failure line after it, on a line of its
    // own. The missing directory, whose text starts with "Clear staging:", is exempt from that
    // check.
    if (c.result != 0 && c.printedStart.rfind("Clear staging:", 0) != 0) {
      EXPECT_NE(o.printed.find(std::string("\n") + kFailed + "\n"), std::string::npos) << o.printed;
    }
    for (const std::string& f : c.untouched) EXPECT_TRUE(exists(f)) << f;
    if (c.result == 0) {
      // The directory itself stays, with nothing but its marker.
      EXPECT_TRUE(exists(c.staging));
      EXPECT_FALSE(exists(c.staging + "/component.zip"));
      EXPECT_FALSE(exists(c.staging + "/unpacked"));
    } else {
      EXPECT_EQ(exists(marker), markedBefore) << "nothing adopted";
    }
  }
}

// The location of the default pages, made by hand or by an earlier version without the
// marker, is the product's to empty; another owner's directory there is not.
TEST_F(ClearStaging, TheDefaultLocationWithoutAMarkerIsAdoptedWhenTheProductsUserOwnsIt) {
  // The path is read from the shipped page rather than written here, so the test follows a change
  // of the default.
  QFile page(QStringLiteral(QUILL_SOURCE_DIR "/data/QUILL.json"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const std::string staging = parse(page.readAll().toStdString())["StagingDirectory"].asString();
  ASSERT_FALSE(staging.empty());
  // The own-user round must come first: it logs the one takeover, and the count at the end of the
  // second round must still be 1.
  for (bool foreignOwner : {false, true}) {
    SCOPED_TRACE(foreignOwner ? "owned by another user" : "owned by the product's user");
    // The skip ends the whole test, but by then the round with the product's own user has been
    // checked.
    if (foreignOwner && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    quilltest::RemoveTree(hostRoot().path(staging));
    hostRoot().writeFile(staging + "/old.zip", "zip");
    if (foreignOwner) {
      // Changes the owner of the directory alone, not of old.zip in it, so the directory's owner
      // is what decides. The ids are plain numbers and need no account on the machine.
      ASSERT_EQ(::chown(hostRoot().path(staging).c_str(), 4321, 4321), 0);
    }
    stagingAt(staging);
    const Outcome o = run(false, false, false);
    EXPECT_EQ(o.result, foreignOwner ? 1 : 0);
    EXPECT_EQ(exists(staging + "/old.zip"), foreignOwner);
    EXPECT_EQ(exists(staging + "/" + CStagingDirectory::kMarkerName), !foreignOwner);
    // Taken over once, in the first round.
    EXPECT_EQ(log_->count(QString::fromStdString("Staging directory " + staging + " taken over")), 1);
  }
}

// With runByService set, stdout must stay empty and the same outcome text goes to the log instead.
TEST_F(ClearStaging, RunForTheServiceItPrintsNothingAndLogsTheOutcome) {
  makeMarked(kStage);
  stagingAt(kStage);
  const Outcome o = run(true, true, true);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.printed, "");
  EXPECT_TRUE(log_->contains("Clearing staging directory /opt/quill/staging"));
  EXPECT_TRUE(log_->contains(kCleared));
}

TEST_F(ClearStaging, TheOldMakerNamedLocationMovesToTheNeutralOne) {
  const std::string neutral = "/opt/quill/tmp/stagingdirectory";
  const std::string branded = "/opt/tarn/tarnquill/stagingdirectory";
  for (bool writeFails : {false, true}) {
    SCOPED_TRACE(writeFails ? "the controller refuses the new location" : "the controller takes it");
    rest_->clear();
    // Both locations hold the same files, so the one that ends up empty shows which path the
    // executor used.
    makeMarked(neutral);
    makeMarked(branded);
    // Written in capitals, it is still the old location.
    stagingAt("/OPT/TARN/TARNQUILL/STAGINGDIRECTORY");
    // A refused write must not stop the clearing: result, output and emptied directory are the
    // same in both rounds. They differ in the logged failure and in the path the controller keeps.
    if (writeFails) rest_->queueFault("PATCH", "*/tarnquill", 500, -1);
    const Outcome o = run(false, false, false);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.printed, std::string(kCleared) + "\n");
    // The neutral directory was emptied; the old one is left as it was.
    EXPECT_FALSE(exists(neutral + "/component.zip"));
    EXPECT_TRUE(exists(branded + "/component.zip"));
    EXPECT_TRUE(exists(branded + "/unpacked/inner/file"));
    EXPECT_TRUE(log_->contains("Updating branded staging directory to debranded one"));
    EXPECT_TRUE(log_->contains(QString::fromStdString("The new staging directory is: " + neutral)));
    rest_->clear();
    EXPECT_EQ(root("StagingDirectory"), writeFails ? "/OPT/TARN/TARNQUILL/STAGINGDIRECTORY" : neutral);
    EXPECT_EQ(log_->contains("Failed to update the new staging directory in RIS"), writeFails);
  }
}

}  // namespace
