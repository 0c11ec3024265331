// The queued-update pass against the simulated controller: the gate, an empty queue,
// owned waits and resets over two passes (the host's boot time moving on between
// them), items of others that the pass waits for, the schedule windows, the states
// that stop the walk, items an earlier run left in progress, and the final message
// id with its reboot decision. The writes are read back from the simulator.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>
#include <vector>

#include "applyupdateitem.h"
#include "miraqueuedupdateexecutor.h"
#include "queueditem.h"
#include "queuedupdatecase.h"
#include "stagingdirectory.h"
#include "stoprequest.h"

namespace {

using quilltest::Item;
using quilltest::kRootPath;
using quilltest::kSettingsPath;
using quilltest::kTaken;
using quilltest::QueuedUpdate;

const char kPast[] = "2020-01-01T00:00:00+00:00";
const char kFuture[] = "2099-01-01T00:00:00+00:00";

TEST_F(QueuedUpdate, AnEmptyQueueDoesNothing) {
  seedQueue({});
  EXPECT_EQ(pass(), 0);
  EXPECT_TRUE(settingsWrites().empty());
  for (const auto& r : rest_->requests()) EXPECT_NE(r.method, "PATCH") << r.path;
}

// A staging directory that is not there yet is made where the host's path is, with the
// product's marker, so that the next pass may empty it.
TEST_F(QueuedUpdate, AMissingStagingDirectoryIsMadeAndMarked) {
  quilltest::RemoveTree(staging_);
  Item wait;
  wait.extra = R"(,"WaitTimeSeconds":"1")";
  seedQueue({wait});
  EXPECT_EQ(pass(), 0);
  EXPECT_TRUE(QFileInfo(QString::fromStdString(staging_)).isDir());
  EXPECT_TRUE(CStagingDirectory::isMarked(QString::fromLatin1(quilltest::kStagingOnHost)));
  EXPECT_EQ(clear_->runs, 0);
  seedQueue({wait});
  pass();
  EXPECT_EQ(clear_->runs, 1);
}

TEST_F(QueuedUpdate, TheGateRefusesWithoutTouchingTheQueue) {
  struct Case {
    const char* name;
    const char* requestor;
    const char* requestStatus;
    const char* operationMode;
    bool offline;
  };
  const Case cases[] = {
      {"a console requestor before staging", "TarnHelm", "Idle", "Online", false},
      {"offline mode in an online environment", "OS Administrator", "Staged", "Offline", false},
      {"online mode in an offline environment, the mode's case matters", "OS Administrator", "Staged",
       "offline", true},
  };
  seedQueue({Item{}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setRequest(c.requestor, c.requestStatus);
    Json::Value settings = rest_->read(kSettingsPath);
    settings["OperationMode"] = c.operationMode;
    rest_->seed(kSettingsPath, settings.toStyledString());
    EXPECT_EQ(pass(false, c.offline), 14);
    EXPECT_TRUE(patches(0).empty());
    EXPECT_EQ(clear_->runs, 0);
  }
}

// The update manager's service runs: no deploy, and the controller is told why.
TEST_F(QueuedUpdate, TheUpdateManagersServiceRunningRefusesTheDeploy) {
  host_->answer("ps", "", "WID     CID     World Name\n4242    4242    orrery_service_x64\n");
  seedQueue({Item{}});
  EXPECT_EQ(pass(), 49);
  EXPECT_TRUE(patches(0).empty());
  EXPECT_EQ(clear_->runs, 0);
  const std::vector<std::string> writes = settingsLog();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_NE(writes[0].find("AdditionalMessageIDs="), std::string::npos);
  EXPECT_NE(writes[0].find("OrreryRunningInstanceFound"), std::string::npos);
}

// An owned wait is taken, served on the clock and completed; the requestor's own
// reboot choice is manual, so the pass ends completed without a reboot.
TEST_F(QueuedUpdate, OwnedWaitsAreServedAndCompleted) {
  struct Case {
    const char* seconds;
    qint64 sleptMs;
  };
  const Case cases[] = {{"120", 120000}, {"", 0}, {"abc", 0}, {"99999999999", 86400000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Item wait;
    wait.extra = std::string(",\"WaitTimeSeconds\":\"") + c.seconds + "\"";
    seedQueue({wait});
    const qint64 before = pollClock_->sleptInLongWaits();
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(pollClock_->sleptInLongWaits() - before, c.sleptMs);
    EXPECT_EQ(patches(0),
              (std::vector<std::string>{
                  kTaken, R"({"Result":{"MessageId":"Success"},"ResultLog":"!QUILL!","State":"Complete"})"}));
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
    EXPECT_EQ(settingsValue("InstallOrStageOccurredViaMode"), "DeployedInAutoMiraQueuedMode");
    EXPECT_EQ(reboot_->runs, 0);
  }
}

// A stop of the service that comes before the pass handled any item leaves all as the
// pass before left it: no item is touched, nothing rebooted, and the update's message
// (a reboot that is due, here) stands.
TEST_F(QueuedUpdate, APassStoppedBeforeItsFirstItemLeavesTheMessageAsItWas) {
  struct StopGuard {
    StopGuard() { CStopRequest::set(); }
    ~StopGuard() { CStopRequest::clear(); }
  };
  Item done;
  done.state = "Complete";
  done.extra = R"(,"Result":{"MessageId":"SystemResetRequired"},"Modified":"2026-12-16T14:00:00+00:00")";
  Item left;
  left.state = "InProgress";
  left.extra = R"(,"ResultLog":"!QUILL!")";
  struct Case {
    const char* name;
    std::vector<Item> queue;
  };
  const Case cases[] = {
      {"an owned item pending", {Item{}}},
      {"after completed items", {done, done, Item{}}},
      {"an owned item left in progress", {left}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value settings = rest_->read(kSettingsPath);
    settings["MessageID"] = "MiraQueuedUpdateRebootRequired";
    rest_->seed(kSettingsPath, settings.toStyledString());
    seedQueue(c.queue);
    {
      StopGuard stop;
      pass(true);
    }
    for (size_t i = 0; i < c.queue.size(); ++i) EXPECT_TRUE(patches(i).empty()) << i;
    EXPECT_TRUE(settingsLog().empty());
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateRebootRequired");
    EXPECT_EQ(reboot_->runs, 0);
  }
}

// A reset this agent owns takes two passes: the first asks for the reboot and stops
// (nothing after it runs before it), the one after the reboot completes it and goes on.
TEST_F(QueuedUpdate, AnOwnedResetCompletesAfterTheReboot) {
  Item reset;
  reset.command = "ResetServer";
  Item wait;
  seedQueue({reset, wait});
  EXPECT_EQ(pass(true), 0);
  EXPECT_EQ(reboot_->runs, 1);
  EXPECT_EQ(patches(0), (std::vector<std::string>{kTaken, kTaken}));
  EXPECT_TRUE(patches(1).empty());
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateRebootRequired");
  EXPECT_FALSE(rest_->read(kRootPath)["LastBootUptime"].asString().empty());

  // Before the reboot a new pass leaves the reset pending.
  Item resetTaken = reset;
  resetTaken.state = "InProgress";
  resetTaken.extra = R"(,"ResultLog":"!QUILL!")";
  seedQueue({resetTaken, wait});
  pass(true);
  EXPECT_TRUE(patches(1).empty());
  EXPECT_EQ(reboot_->runs, 1);
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateRebootRequired");

  // The host rebooted: its uptime starts again, its boot time is later.
  pollClock_->advance(600000);
  host_->setUptimeMicroseconds(60ull * 1000000);
  pass(true);
  EXPECT_EQ(patches(0).back(),
            R"({"Result":{"MessageId":"Success"},"ResultLog":"!QUILL!","State":"Complete"})");
  EXPECT_EQ(patches(1).size(), 2u);
}

TEST_F(QueuedUpdate, ResetRequests) {
  struct Case {
    const char* name;
    const char* requestor;
    const char* requestStatus;
    bool rebootAllowed;
    const char* earlier;  // the result of a Complete item before the reset, or ""
    int reboots;
    const char* messageId;
    const char* resetBody;  // the reset item's last body
  };
  const Case cases[] = {
      {"host requestor", "OS Administrator", "Staged", true, "", 1, "MiraQueuedUpdateRebootRequired", kTaken},
      {"reboot not allowed", "OS Administrator", "Staged", false, "", 0, "MiraQueuedUpdateRebootRequired",
       kTaken},
      {"console requestor ready", "TarnHelm", "InstalledPendingReboot", true, "", 1,
       "MiraQueuedUpdateRebootRequired", kTaken},
      {"after a failed component", "OS Administrator", "Staged", true, "UpdateFailed", 0,
       "MiraQueuedUpdateCompleted",
       R"({"Result":{"MessageId":"UpdateCancelled"},"ResultLog":"!QUILL!","State":"Canceled"})"},
      // The host booted after that completion, but not after this reset's request.
      {"after a success the host has booted since", "OS Administrator", "Staged", true, "Success", 1,
       "MiraQueuedUpdateRebootRequired", kTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setRequest(c.requestor, c.requestStatus);
    std::vector<Item> items;
    if (*c.earlier) {
      Item done;
      done.state = "Complete";
      done.command = "ApplyUpdate";
      done.extra = std::string(R"(,"Result":{"MessageId":")") + c.earlier +
                   R"("},"Modified":"2026-12-16T12:00:00+00:00")";
      items.push_back(done);
    }
    Item reset;
    reset.command = "ResetServer";
    items.push_back(reset);
    seedQueue(items);
    pass(c.rebootAllowed);
    EXPECT_EQ(reboot_->runs, c.reboots);
    EXPECT_EQ(settingsValue("MessageID"), c.messageId);
    EXPECT_EQ(patches(items.size() - 1).back(), c.resetBody);
  }
}

// An owned wait that an earlier run left in progress (stopped during it) is served
// only its rest, counted from the item's last change, and completed: only this agent
// can finish it.
TEST_F(QueuedUpdate, AnOwnedWaitLeftInProgressServesItsRest) {
  struct Case {
    const char* name;
    const char* modified;  // controller now is 14:05:07
    qint64 sleptMs;
  };
  const Case cases[] = {
      {"a minute into two", "2026-12-16T14:04:07+00:00", 60000},
      {"long over", "2026-12-16T13:00:00+00:00", 0},
      {"no time of change", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item wait;
    wait.state = "InProgress";
    wait.extra =
        std::string(R"(,"ResultLog":"!QUILL!","WaitTimeSeconds":"120","Modified":")") + c.modified + "\"";
    seedQueue({wait, Item{}});
    const qint64 before = pollClock_->sleptInLongWaits();
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(pollClock_->sleptInLongWaits() - before, c.sleptMs);
    EXPECT_EQ(patches(0),
              (std::vector<std::string>{
                  R"({"Result":{"MessageId":"Success"},"ResultLog":"!QUILL!","State":"Complete"})"}));
    EXPECT_EQ(patches(1).size(), 2u) << "the walk goes on";
  }
}

// The controller matches paths whatever their case: a queue seeded under one spelling
// is found while a resource of another spelling sits beside it.
TEST_F(QueuedUpdate, TheQueueIsFoundWhateverTheSpellingBesideIt) {
  rest_->seed("/redfish/v1/UpdateService", R"({"Id":"UpdateService"})");
  seedQueue({Item{}});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(patches(0).size(), 2u);
  EXPECT_EQ(rest_->read(itemPath(0))["State"].asString(), "Complete");
  HSharedPtr service;
  EXPECT_EQ(adapter_->readResource(QStringLiteral("/redfish/v1/updateservice"), service), 0);
  bool ok = false;
  EXPECT_EQ(service ? service->getString(QStringLiteral("Id"), ok) : QString(),
            QStringLiteral("UpdateService"));
}

// A console requestor whose request is still installing gets thirty seconds, then
// the reset is refused with its message id and nothing reboots.
TEST_F(QueuedUpdate, AConsoleResetNotReadyIsNotHonoured) {
  setRequest("TarnHelm", "Installing");
  Item reset;
  reset.command = "ResetServer";
  seedQueue({reset});
  const qint64 before = pollClock_->sleptInLongWaits();
  pass(true);
  EXPECT_EQ(reboot_->runs, 0);
  EXPECT_GE(pollClock_->sleptInLongWaits() - before, 30000);
  bool refused = false;
  for (const std::string& name : settingsWrites()) refused = refused || name == "MessageID";
  EXPECT_TRUE(refused);
  EXPECT_TRUE(log_->contains("could not honor the reset server request"));
}

// Items of others: the pass polls every 30 s until they finish, within an hour (five
// minutes once the item has gone); a UEFI-only item asks for the reboot instead.
TEST_F(QueuedUpdate, ItemsOfOthersAreWaitedFor) {
  Item bmc;
  bmc.command = "ApplyUpdate";
  bmc.updatableBy = {"Bmc"};
  bmc.filename = "bmc.bin";
  Item wait;
  seedQueue({bmc, wait});
  pollClock_->onPoll = [this](int poll) {
    if (poll == 24) {
      Json::Value item = rest_->read(itemPath(0));
      item["State"] = "Complete";
      item["Result"]["MessageId"] = "Success";
      rest_->seed(itemPath(0), item.toStyledString());
    }
  };
  EXPECT_EQ(pass(), 0);
  EXPECT_TRUE(patches(0).empty());
  EXPECT_EQ(patches(1).size(), 2u);
  EXPECT_TRUE(log_->contains("Waited for the Mira task queue for 10 minutes"));
  EXPECT_TRUE(log_->contains("Component [bmc.bin] deployment completed"));

  // Gone for good: about five minutes, then the pass stops there.
  pollClock_->onPoll = nullptr;
  seedQueue({bmc, wait});
  rest_->queueFault("GET", "*/updatetaskqueue/1", 404, -1);
  const qint64 before = pollClock_->monotonicMilliseconds();
  EXPECT_EQ(pass(), 1);
  const qint64 waited = pollClock_->monotonicMilliseconds() - before;
  EXPECT_GE(waited, 300000);
  EXPECT_LT(waited, 400000);
  EXPECT_TRUE(patches(1).empty());
  rest_->clear();

  // Only UEFI applies it: a reboot is due.
  Item uefi = bmc;
  uefi.updatableBy = {"Uefi"};
  seedQueue({uefi, wait});
  pass(true);
  EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateRebootRequired");
  EXPECT_EQ(reboot_->runs, 1);
  EXPECT_TRUE(patches(1).empty());
}

// Without the controller's time the host's own decides the windows.
TEST_F(QueuedUpdate, WindowsAndStatesThatStopTheWalk) {
  struct Case {
    const char* name;
    Item first;
    bool controllerTimeUnreadable;
    std::vector<std::string> firstPatches;
  };
  Item expired;
  expired.extra = std::string(",\"Expire\":\"") + kPast + "\"";
  Item notYet;
  notYet.extra = std::string(",\"StartAfter\":\"") + kFuture + "\"";
  Item exception;
  exception.state = "Exception";
  Item unknown;
  unknown.state = "Done";
  Item canceled;
  canceled.state = "Canceled";
  const std::string expiredBody = R"({"ResultLog":"!QUILL!","State":"Expired"})";
  const Case cases[] = {
      {"expired", expired, false, {expiredBody}},
      {"not started yet", notYet, false, {}},
      {"expired by the host's time", expired, true, {expiredBody}},
      {"not started by the host's time", notYet, true, {}},
      {"an item in exception", exception, false, {}},
      {"an unknown state", unknown, false, {}},
      {"canceled, which is no state of the queue", canceled, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    if (c.controllerTimeUnreadable) rest_->queueFault("GET", "*/Managers/1/DateTime", 500, -1);
    seedQueue({c.first, Item{}});
    pass();
    EXPECT_EQ(patches(0), c.firstPatches);
    EXPECT_TRUE(patches(1).empty());
    EXPECT_EQ(settingsValue("MessageID"), "MiraQueuedUpdateCompleted");
    if (c.controllerTimeUnreadable) {
      EXPECT_TRUE(log_->contains(QStringLiteral("the host's time is used")));
    }
  }
  rest_->clear();
}

// Where the walk stops short of a later owned wait, and where it goes on.
TEST_F(QueuedUpdate, StopsAndGoesOnAtTheRightItems) {
  struct Case {
    const char* name;
    Item first;
    const char* faultMethod;  // a controller fault on the first item, or ""
    int faultStatus;
    bool finishFirstOnPoll;  // the first item's owner completes it during the wait
    size_t firstPatches;
    size_t laterPatches;
    const char* message;  // MessageID after the pass
  };
  Item foreignReset;
  foreignReset.command = "ResetServer";
  foreignReset.updatableBy = {"Bmc"};
  Item uefiAndBmc;
  uefiAndBmc.command = "ApplyUpdate";
  uefiAndBmc.updatableBy = {"Uefi", "Bmc"};
  const Case cases[] = {
      // The adapter tries a request three times. An item not taken is still to do.
      {"the first PATCH fails", Item{}, "PATCH", 500, false, 3, 0, "MiraQueuedUpdateInProgress"},
      {"the item cannot be read", Item{}, "GET", 500, false, 0, 0, "MiraQueuedUpdateCompleted"},
      {"a reset that others carry out", foreignReset, "", 0, false, 0, 0, "MiraQueuedUpdateCompleted"},
      {"UEFI and the controller: waited for, not rebooted", uefiAndBmc, "", 0, true, 0, 2,
       "MiraQueuedUpdateCompleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    seedQueue({c.first, Item{}});
    if (*c.faultMethod) rest_->queueFault(c.faultMethod, "*/updatetaskqueue/1", c.faultStatus, -1);
    pollClock_->onPoll = [this, &c](int) {
      if (!c.finishFirstOnPoll) return;
      Json::Value item = rest_->read(itemPath(0));
      item["State"] = "Complete";
      item["Result"]["MessageId"] = "Success";
      rest_->seed(itemPath(0), item.toStyledString());
    };
    Json::Value root = rest_->read(kRootPath);
    root["LastBootUptime"] = "";
    rest_->seed(kRootPath, root.toStyledString());
    pass(true);
    pollClock_->onPoll = nullptr;
    EXPECT_EQ(patches(0).size(), c.firstPatches);
    EXPECT_EQ(patches(1).size(), c.laterPatches);
    EXPECT_EQ(reboot_->runs, 0);
    EXPECT_EQ(settingsValue("MessageID"), c.message);
    if (c.first.command == "ResetServer") {
      EXPECT_FALSE(rest_->read(kRootPath)["LastBootUptime"].asString().empty());
    }
  }
  rest_->clear();
}

// An item this agent took and did not finish is closed as failed; a self-update that
// restarted the product is finished with the result handed over, a failure as one.
TEST_F(QueuedUpdate, ItemsLeftInProgressAreFinished) {
  struct Case {
    const char* name;
    bool selfUpdate;
    const char* returnCode;
    const char* body;
    int result;
  };
  const Case cases[] = {
      {"interrupted", false, "", R"({"Result":{"MessageId":"UpdateFailed"},"State":"Exception"})", 93},
      {"self-update done", true, "0", R"({"Result":{"MessageId":"Success"},"State":"Complete"})", 0},
      {"self-update failed", true, "93", R"({"Result":{"MessageId":"UpdateFailed"},"State":"Exception"})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root = rest_->read(kRootPath);
    root["IsSelfUpdate"] = c.selfUpdate;
    root["TARNORRERYPID"] = 4242;
    rest_->seed(kRootPath, root.toStyledString());
    Item taken;
    taken.state = "InProgress";
    taken.command = "ApplyUpdate";
    taken.extra = R"(,"ResultLog":"  !quill! ")";
    seedQueue({taken});
    EXPECT_EQ(pass(false, false, QString::fromLatin1(c.returnCode)), c.result);
    ASSERT_EQ(patches(0).size(), 1u);
    Json::Value body;
    Json::Reader().parse(patches(0).front(), body);
    body.removeMember("ResultLog");
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    EXPECT_EQ(Json::writeString(w, body), c.body);
    if (c.selfUpdate) {
      EXPECT_FALSE(rest_->read(kRootPath)["IsSelfUpdate"].asBool());
      EXPECT_EQ(rest_->read(kRootPath)["TARNORRERYPID"].asInt(), 0);
    }
  }
}

// A queue already done: reboot only for the administrator who always reboots, and only
// when the host has not booted since the last completion.
TEST_F(QueuedUpdate, ACompletedQueueRebootsOnlyWhenAskedAndNotYetDone) {
  struct Case {
    const char* name;
    const char* action;
    const char* modified;  // controller time of the completion (controller now 14:05:07)
    const char* messageId;
    int reboots;
  };
  // The host booted an hour before now (13:05:07).
  const Case cases[] = {
      {"always, completed after the boot", "Always", "2026-12-16T13:30:00+00:00",
       "MiraQueuedUpdateRebootRequired", 1},
      {"always, booted since", "Always", "2026-12-16T12:00:00+00:00", "MiraQueuedUpdateCompleted", 0},
      {"never", "Never", "2026-12-16T13:30:00+00:00", "MiraQueuedUpdateCompleted", 0},
      {"the action's case matters", "always", "2026-12-16T13:30:00+00:00", "MiraQueuedUpdateCompleted", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value settings = rest_->read(kSettingsPath);
    settings["RebootOptions"]["Action"] = c.action;
    rest_->seed(kSettingsPath, settings.toStyledString());
    Item done;
    done.state = "Complete";
    done.command = "ApplyUpdate";
    done.extra = std::string(R"(,"Result":{"MessageId":"Success"},"Modified":")") + c.modified + "\"";
    seedQueue({done});
    pass(true);
    EXPECT_EQ(settingsValue("MessageID"), c.messageId);
    EXPECT_EQ(reboot_->runs, c.reboots);
  }
}

// A reset-required completion without a completion time: the boot time stored when the
// reset was asked for decides, so a reboot the host has made is not asked for again.
TEST_F(QueuedUpdate, WithoutACompletionTimeTheStoredBootTimeDecides) {
  struct Case {
    const char* name;
    const char* storedBoot;  // LastBootUptime; the host booted at 13:05:07
    const char* messageId;
    int reboots;
  };
  const Case cases[] = {
      {"booted since the request", "20261216120000", "MiraQueuedUpdateCompleted", 0},
      {"the same boot", "20261216130507", "MiraQueuedUpdateRebootRequired", 1},
      {"nothing stored", "", "MiraQueuedUpdateRebootRequired", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root = rest_->read(quilltest::kRootPath);
    root["LastBootUptime"] = c.storedBoot;
    rest_->seed(quilltest::kRootPath, root.toStyledString());
    Item done;
    done.state = "Complete";
    done.command = "ApplyUpdate";
    done.extra = R"(,"Result":{"MessageId":"SystemResetRequired"})";
    seedQueue({done});
    pass(true);
    EXPECT_EQ(settingsValue("MessageID"), c.messageId);
    EXPECT_EQ(reboot_->runs, c.reboots);
  }
}

// Completed items decide the pass's outcome: a failure makes it completed without a
// reboot, a reset-required result asks for the reboot unless the host booted since
// the latest completion, and the controller's time is read once however many there are.
TEST_F(QueuedUpdate, CompletedItemsDecideTheOutcome) {
  struct Case {
    const char* name;
    std::vector<const char*> ids;  // the Complete items' results, in queue order
    const char* modified;          // each item's completion (the host booted at 13:05:07)
    const char* messageId;
    int reboots;
  };
  const Case cases[] = {
      {"a failure",
       {"Success", "UpdateFailed", "SystemResetRequired"},
       "2026-12-16T13:30:00+00:00",
       "MiraQueuedUpdateCompleted",
       0},
      {"feedback and a device reset are no failures",
       {"SuccessFeedback", "DeviceResetRequired"},
       "2026-12-16T13:30:00+00:00",
       "MiraQueuedUpdateCompleted",
       0},
      {"a system reset after the boot",
       {"Success", "SystemResetRequired"},
       "2026-12-16T13:30:00+00:00",
       "MiraQueuedUpdateRebootRequired",
       1},
      {"a system reset the boot followed",
       {"SystemResetRequired", "Success"},
       "2026-12-16T12:00:00+00:00",
       "MiraQueuedUpdateCompleted",
       0},
      {"a reset required after a failure",
       {"UpdateDependencyFailure", "SystemResetRequired"},
       "2026-12-16T13:30:00+00:00",
       "MiraQueuedUpdateCompleted",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Item> items;
    for (const char* id : c.ids) {
      Item done;
      done.state = "Complete";
      done.command = "ApplyUpdate";
      done.extra = std::string(R"(,"Result":{"MessageId":")") + id + R"("},"Modified":")" + c.modified + "\"";
      items.push_back(done);
    }
    seedQueue(items);
    pass(true);
    EXPECT_EQ(settingsValue("MessageID"), c.messageId);
    EXPECT_EQ(reboot_->runs, c.reboots);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(patches(i).empty());
    int timeReads = 0;
    for (const auto& r : rest_->requests())
      if (r.method == "GET" && QueuedUpdate::SameResource(r.path, quilltest::kDateTime)) ++timeReads;
    EXPECT_EQ(timeReads, 1);
  }
}

// The item's time-out is only logged: its minutes, or an hour without them.
TEST_F(QueuedUpdate, TheTimeOutIsLogged) {
  struct Case {
    const char* extra;
    const char* line;
  };
  const Case cases[] = {
      {R"(,"ExecutionTimeoutMinutes":5)", "Component Execution Timeout is 300 seconds."},
      {R"(,"ExecutionTimeoutMinutes":0)", "Component Execution Timeout is 3600 seconds."},
      {"", "Component Execution Timeout is 3600 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = log_->count(QString::fromLatin1(c.line));
    Item wait;
    wait.extra = c.extra;
    seedQueue({wait});
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(log_->count(QString::fromLatin1(c.line)), before + 1);
  }
}

TEST(QueuedUpdateResultLog, KeepsTheLastBytesWholeCharacters) {
  const QString tail = QString(2047, QChar('a'));
  // "é" is two bytes: 2,048 bytes from the end would start inside it.
  EXPECT_EQ(CApplyUpdateItem::lastResultLog(QStringLiteral("xyz\u00e9") + tail), tail);
  EXPECT_EQ(CApplyUpdateItem::lastResultLog(QStringLiteral("short")), QStringLiteral("short"));
  const QString exact = QString(2046, QChar('b')) + QStringLiteral("\u00e9");
  EXPECT_EQ(CApplyUpdateItem::lastResultLog(QStringLiteral("head") + exact), exact);
}

TEST(QueuedUpdateResults, Classification) {
  struct Case {
    const char* id;
    bool failed;
  };
  const Case cases[] = {{"Success", false},
                        {"SuccessFeedback", false},
                        {"DeviceResetRequired", false},
                        {"SystemResetRequired", false},
                        {"AlreadyUpToDate", false},
                        {"UpdateFailed", true},
                        {"UpdateDependencyFailure", true},
                        {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CQueuedItem::isFailedMessageId(QString::fromLatin1(c.id)), c.failed);
  }
}

}  // namespace
