// Starting and stopping the simulator around each case.
#include "simulatorfixture.h"

namespace quilltest {

// Keeps at most one session per case: startSimulator() drops the old one before it makes the next,
// and destroying a session closes its host side before the simulator stops.
void SimulatorFixture::SetUp() {
  if (startInSetUp()) startSimulator(simulatorOptions());
}

void SimulatorFixture::TearDown() { stopSimulator(); }

void SimulatorFixture::startSimulator(SimulatorOptions options) {
  stopSimulator();
  // Read now, because the next statement moves the options away.
  const bool wantsConnection = options.openConnection;
  session_ = std::make_unique<SimulatorSession>(root_, std::move(options));
  const bool ready = session_->start();
  ASSERT_TRUE(session_->started()) << "mirasim did not start";
  if (wantsConnection) {
    ASSERT_TRUE(ready && connection()->channel != nullptr) << "no channel to mirasim";
  }
}

void SimulatorFixture::stopSimulator() { session_.reset(); }

}  // namespace quilltest
