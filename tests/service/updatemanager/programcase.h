// The host root of a test that runs the quill program itself: a registered product on
// the simulated controller beside a console that has not taken the host over, the fake
// host tools and a fake tool. Each test lays its own pages and files on top.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakehost.h"
#include "fakeorrery.h"
#include "installedprogram.h"
#include "mirarest.h"
#include "simulatorsession.h"
#include "testhostroot.h"

namespace quilltest {

class ProgramCase : public ::testing::Test {
 protected:
  static constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";
  static constexpr char kSettingsPath[] = "/redfish/v1/Systems/1/tarnquill/settings";
  static constexpr char kInventoryPath[] = "/redfish/v1/Systems/1/tarnquill/systeminventory";
  static constexpr char kConsolePath[] =
      "/redfish/v1/Systems/1/tarnserversettings/firmwaredriverbaselinesettings";
  static constexpr char kQueuePath[] = "/redfish/v1/updateService/updatetaskqueue";
  static constexpr char kStaging[] = "/tmp/stagingdirectory";

  void SetUp() override {
    SimulatorOptions options;
    options.generation = 4;
    options.settings = {"firmware=2.30", "stores.start=registered"};
    session_.reset(new SimulatorSession(root_, options));
    ASSERT_TRUE(session_->start());
    rest_.reset(new MiraRest(session_->state()));
    rest_->seed(kConsolePath, kUntakenConsolePage);
  }
  void TearDown() override {
    rest_.reset();
    session_.reset();
  }

  // A KESTREL stage request ("Pending", offline, staging into kStaging) that the update
  // mode lets through: queued updates are on, but the queue cannot be read, so the mode
  // stays undetermined and the on-demand road stays open.
  void seedPendingStage() const {
    MergeResource(*rest_, kSettingsPath,
                  R"({"OperationMode":"Offline","RequestStatus":"Pending","SaveLogs":false,)"
                  R"("EnableMiraQueuedUpdates":true,"StageRetryCount":0,"StageRetryDelay":0,)"
                  R"("UriBaseline":"https://admin:s3cret@images.example/sheaf/bundle.iso"})");
    rest_->seed(kQueuePath, R"({"Members@odata.count":1,"Members":[{"State":"Pending"}]})");
    rest_->queueFault("GET", "*/updatetaskqueue/?$expand=.", 500, -1);
    MergeResource(*rest_, kRootPath,
                  std::string(R"({"StagingDirectory":")") + kStaging +
                      R"(","IsSelfUpdate":false,"SelfUpdateStatus":"","QUILLCompName":""})");
    MakeDirs(root_.path(kStaging));
    MakeDirs(root_.path("/var/log/orrery"));
  }

  std::string read(const char* path, const char* property) const {
    return rest_->read(path)[property].asString();
  }

  TestHostRoot root_;
  FakeHost host_{root_};
  FakeOrrery orrery_{host_};
  std::unique_ptr<SimulatorSession> session_;
  std::unique_ptr<MiraRest> rest_;
};

}  // namespace quilltest
