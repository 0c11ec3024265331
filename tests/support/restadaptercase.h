// The fixture of the adapter's REST tests: a registered product on a generation-4
// controller with firmware that passes the gate, the process logger, the fake clock
// and the simulator's REST test control; adapters made on demand. For test binaries
// that link the service library.
#pragma once

#include <QDir>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "logcapture.h"
#include "mirarest.h"
#include "mirasimcase.h"
#include "risadapter.h"

namespace quilltest {

class RestAdapterCase : public MiraSimCase {
 protected:
  std::vector<std::string> simulatorSettings() const override {
    return {"generation=4", "firmware=2.30", "stores.start=registered"};
  }
  void SetUp() override {
    MiraSimCase::SetUp();
    log_.reset(new LogCapture);
    clock_.reset(new FakeClock);
    rest_.reset(new MiraRest(state()));
    // A controller error of an earlier case must not be read as this one's.
    lastMiraErrorMessageId.clear();
  }
  void TearDown() override {
    rest_.reset();
    clock_.reset();
    log_.reset();
    MiraSimCase::TearDown();
  }
  std::unique_ptr<CRISAdapter> adapter() const {
    return std::unique_ptr<CRISAdapter>(new CRISAdapter(QDir::currentPath(), false, true));
  }

  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<MiraRest> rest_;
};

}  // namespace quilltest
