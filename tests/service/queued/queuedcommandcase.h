// The fixture of the clear-staging and reboot command tests: a registered product on the
// simulated controller, the fake host tools, and the product's root and Settings seeded
// per case before a fresh name-space cache reads them.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "fakehost.h"
#include "restadaptercase.h"
#include "risadapter.h"
#include "risinterface.h"

namespace quilltest {

class QueuedCommandCase : public RestAdapterCase {
 protected:
  static constexpr const char* kRootPath = "/redfish/v1/Systems/1/tarnquill";
  static constexpr const char* kSettingsPath = "/redfish/v1/Systems/1/tarnquill/settings";

  void SetUp() override {
    RestAdapterCase::SetUp();
    host_.reset(new FakeHost(hostRoot()));
    adapter_.reset(new CRISAdapter(makeProgramDirectory(), false, true));
  }
  void TearDown() override {
    cache_.reset();
    adapter_.reset();
    host_.reset();
    RestAdapterCase::TearDown();
  }

  // Merges the members into the controller's resource.
  void merge(const char* path, const Json::Value& members) const {
    Json::Value page = rest_->read(path);
    for (const std::string& name : members.getMemberNames()) page[name] = members[name];
    rest_->seed(path, Json::writeString(Json::StreamWriterBuilder(), page));
  }
  static Json::Value parse(const std::string& json) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(json.data(), json.data() + json.size(), &v, &errors);
    return v;
  }
  // A fresh cache over what the controller holds now, the request log cleared.
  CRISInterface& freshCache() {
    cache_.reset(new CRISInterface(adapter_.get(), false));
    rest_->clearRequests();
    return *cache_;
  }
  std::string settings(const char* property) const { return rest_->read(kSettingsPath)[property].asString(); }
  std::string root(const char* property) const { return rest_->read(kRootPath)[property].asString(); }

  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> cache_;
};

}  // namespace quilltest
