// The queued-update pass killed (SIGKILL) at each boundary of an item, then run again
// as a restarted service: no item stays in progress for good, none is installed twice,
// none is reported complete without its install, and the outcome reaches the
// controller: the true one once the pass had kept it. The killed pass runs in a forked child; a wrapper in
// front of the fake esxcli kills it just before or just after the host call named.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "queuedcase.h"
#include "queuedupdatecase.h"

namespace {

using quilltest::CountingStep;
using quilltest::FakeHost;
using quilltest::Item;
using quilltest::QueuedUpdate;
using quilltest::ZipBytes;

using Lines = std::vector<std::string>;

constexpr const char* kFinishedReboot = quilltest::kEsxcliFinishedReboot;

class QueuedKill : public QueuedUpdate {
 protected:
  void SetUp() override {
    QueuedUpdate::SetUp();
    audit_.reset(new quilltest::AuditRecorder);
    const std::string dir = hostRoot().path("/killer");
    quilltest::MakeDirs(dir);
    killer_ = dir + "/esxcli";
    quilltest::WriteWholeFile(
        killer_, std::string("#!/bin/sh\n") +
                     "case \"$*\" in *\"$QUILL_KILL_ON\"*)\n"
                     "  if [ \"$QUILL_KILL_WHEN\" = before ]; then kill -9 $PPID; exit 1; fi ;;\n"
                     "esac\n"
                     "\"" +
                     std::string(QUILL_FAKEHOST_DIR) +
                     "/esxcli\" \"$@\"\nrc=$?\n"
                     "case \"$*\" in *\"$QUILL_KILL_ON\"*)\n"
                     "  if [ \"$QUILL_KILL_WHEN\" = after ]; then kill -9 $PPID; fi\n"
                     // The result's write fails; the pass is killed in its retry's wait.
                     "  if [ \"$QUILL_KILL_WHEN\" = write ]; then\n"
                     "    echo 'redfish.fault=PATCH */updatetaskqueue/* 500 -1' >> \"$QUILL_KILL_KNOBS\"\n"
                     "  fi ;;\n"
                     "esac\nexit $rc\n");
    ::chmod(killer_.c_str(), 0755);
    // The clear-staging step empties the staging directory, as the real one does a
    // marked one: what a killed install left there goes before the next pass.
    const std::string staging = staging_;
    prepareSteps_ = [staging](CountingStep& clear) {
      clear.onRun = [staging] {
        quilltest::RemoveTree(staging);
        quilltest::MakeDirs(staging);
      };
    };
  }
  void TearDown() override {
    audit_.reset();
    QueuedUpdate::TearDown();
  }

  // One pass in a child process that the wrapper (or the clear-staging step, for a kill
  // before any item) kills; true when the child died by SIGKILL. The pass after it runs
  // on a fresh adapter, as a restarted service would.
  bool killedPass(const PassOptions& o, const std::string& killOn, const std::string& when) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      // The parent's objects stay untouched; the child leaves without tearing down.
      (void)adapter_.release();
      (void)interface_.release();
      (void)executor_.release();
      adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
      // The database as a new process opens it, not the parent's connections.
      quilltest::OpenProductDatabase();
      ::setenv("PATH", (hostRoot().path("/killer") + ":" + std::getenv("PATH")).c_str(), 1);
      ::setenv("QUILL_KILL_ON", killOn.c_str(), 1);
      ::setenv("QUILL_KILL_WHEN", when.c_str(), 1);
      ::setenv("QUILL_KILL_KNOBS", (state().dir() + "/knobs.conf").c_str(), 1);
      if (when == "clear")
        prepareSteps_ = [](CountingStep& clear) { clear.onRun = [] { ::raise(SIGKILL); }; };
      if (when == "write") pollClock_->onLongSleep = [] { ::raise(SIGKILL); };
      pass(o);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    executor_.reset();
    interface_.reset();
    adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
    quilltest::OpenProductDatabase();
    // The controller takes writes again.
    rest_->clear();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::string stateOf(size_t i) const { return rest_->read(itemPath(i))["State"].asString(); }

  std::unique_ptr<quilltest::AuditRecorder> audit_;
  std::string killer_;
};

TEST_F(QueuedKill, AComponentKilledAtEachBoundary) {
  struct Case {
    const char* name;
    std::string killOn;  // the host call, or "" with "clear": before the first item
    const char* when;
    Lines afterKill;  // the item's state at the controller after the killed pass
    Lines restart;    // the restarted pass's PATCHes to the item
    size_t installs;  // over both passes
    const char* finalState;
  };
  const Case cases[] = {
      {"before the item is taken",
       "",
       "clear",
       {"Pending"},
       {"InProgress", "Complete Success"},
       1,
       "Complete"},
      {"during the install",
       "software component apply",
       "before",
       {"InProgress"},
       {"Exception UpdateFailed"},
       0,
       "Exception"},
      {"between the install's end and the outcome kept",
       "software component apply",
       "after",
       {"InProgress"},
       {"Exception UpdateFailed"},
       1,
       "Exception"},
      {"while the result is written",
       "software component apply",
       "write",
       {"InProgress"},
       {"Complete Success"},
       1,
       "Complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((host_->stateDir() + "/calls.log").c_str());
    seedQueue(
        {component(1, "driver.zip", ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()}}))});
    PassOptions o;
    o.byService = true;
    EXPECT_TRUE(killedPass(o, c.killOn, c.when));
    EXPECT_EQ(Lines{stateOf(0)}, c.afterKill);
    pass(o);
    EXPECT_EQ(results(0), c.restart);
    EXPECT_EQ(stateOf(0), c.finalState);
    EXPECT_EQ(installs(), c.installs) << "never installed twice";
    // A later pass has nothing left to do with it.
    pass(o);
    EXPECT_TRUE(results(0).empty());
    EXPECT_EQ(installs(), c.installs);
  }
}

// Killed just before the reboot: the reset stays owed, the restarted pass reboots, and
// the pass after the reboot completes the reset.
TEST_F(QueuedKill, AResetKilledBeforeTheReboot) {
  Json::Value settings = rest_->read(quilltest::kSettingsPath);
  settings["RebootOptions"]["Action"] = "IfNeeded";
  rest_->seed(quilltest::kSettingsPath, settings.toStyledString());
  host_->answer("esxcli", "software component apply", kFinishedReboot);
  Item reset;
  reset.command = "ResetServer";
  seedQueue({component(1, "bios.zip", ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()}})),
             reset});
  PassOptions o;
  o.rebootAllowed = true;
  o.realReboot = true;
  EXPECT_TRUE(killedPass(o, "system shutdown reboot", "before"));
  EXPECT_EQ(stateOf(0), "Complete");
  EXPECT_EQ(stateOf(1), "InProgress");
  EXPECT_EQ(reboots(), 0u);

  pass(o);
  EXPECT_EQ(results(1), Lines{""}) << "still owed: nothing to write";
  EXPECT_EQ(reboots(), 1u);
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateRebootRequired");

  Json::Value done = rest_->read(itemPath(0));
  done["Modified"] = "2026-12-16T14:05:07+00:00";
  rest_->seed(itemPath(0), done.toStyledString());
  pollClock_->advance(600000);
  rest_->seed(quilltest::kDateTime, R"({"DateTime":"2026-12-16T14:15:07+00:00"})");
  pass(o);
  EXPECT_EQ(results(1), Lines{"Complete Success"});
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
  EXPECT_EQ(installs(), 1u);
  EXPECT_EQ(reboots(), 1u);
}

}  // namespace
