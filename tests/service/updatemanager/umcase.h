// The fixture of the update-manager adapter tests: a registered product on the simulated
// controller with its default pages, the fake host tools and the fake tool, the staging
// directory "/tmp/stagingdirectory" in the case's host root, and adapters made on demand.
#pragma once

#include <unistd.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "answeringstep.h"
#include "cryptohost.h"
#include "fakeorrery.h"
#include "fakeupdatehost.h"
#include "global.h"
#include "queuedcommandcase.h"
#include "tarnorreryadapter.h"
#include "toolkitlayout.h"

namespace quilltest {

class UpdateManagerCase : public QueuedCommandCase {
 protected:
  using Naming = FakeOrrery::Naming;
  static constexpr const char* kStaging = "/tmp/stagingdirectory";

  void SetUp() override {
    QueuedCommandCase::SetUp();
    // The hand-over is encrypted with the host's libcrypto, as the program loads it.
    ProvideCryptoHost(hostRoot());
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
    update_.reset(new FakeUpdateHost(*host_));
    orrery_.reset(new FakeOrrery(*host_));
    staging_ = hostRoot().path(kStaging);
    MakeDirs(staging_);
    merge(kRootPath, parse(std::string(R"({"StagingDirectory":")") + kStaging + "\"}"));
  }
  void TearDown() override {
    orrery_.reset();
    update_.reset();
    QueuedCommandCase::TearDown();
  }

  QString staging() const { return QString::fromStdString(staging_); }
  // An adapter over the staging directory as the deploy and verify commands build it.
  std::unique_ptr<CTarnOrreryAdapter> makeAdapter(Naming naming, bool kestrel = false) {
    return std::unique_ptr<CTarnOrreryAdapter>(new CTarnOrreryAdapter(
        staging(), staging(), &freshCache(), adapter_.get(), kestrel, naming == Naming::kNewer));
  }
  // The settings page's additional messages as "ID arg1,arg2", empty entries left out.
  std::vector<std::string> additionalIds() const {
    std::vector<std::string> out;
    const Json::Value page = rest_->read(kSettingsPath);
    for (const Json::Value& m : page["AdditionalMessageIDs"]) {
      if (m["MessageID"].asString().empty()) continue;
      std::string args;
      for (const Json::Value& a : m["MessageArgs"]) args += (args.empty() ? " " : ",") + a.asString();
      out.push_back(m["MessageID"].asString() + args);
    }
    return out;
  }
  // The deploy states written since the last fresh cache, in order.
  std::vector<std::string> statesWritten() const {
    std::vector<std::string> out;
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" && r.body.isMember("RequestStatus"))
        out.push_back(r.body["RequestStatus"].asString());
    return out;
  }
  // The process listing shows this test's own process under its own name: an id the host
  // gave to another program.
  long ownProcessListed() const {
    const long pid = ::getpid();
    const std::string name = ReadWholeFile("/proc/self/comm");
    WriteWholeFile(host_->stateDir() + "/procs/" + std::to_string(pid), name.substr(0, name.find('\n')));
    return pid;
  }
  std::string layKit(Naming naming, const std::string& missing = "") const {
    return ToolKitLayout::lay(staging_, naming, missing);
  }

  std::unique_ptr<FakeUpdateHost> update_;
  std::unique_ptr<FakeOrrery> orrery_;
  std::string staging_;
};

}  // namespace quilltest
