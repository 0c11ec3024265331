// The one way tests start the controller simulator and the host side over it.
#include "simulatorsession.h"

#include "channel/hchansec.h"

namespace quilltest {

SimulatorSession::SimulatorSession(SimulatorOptions options)
    : ownRoot_(std::make_unique<TestHostRoot>()),
      root_(ownRoot_.get()),
      options_(std::move(options)),
      sim_(root_->root(), options_),
      state_(sim_.stateDir()) {}

SimulatorSession::SimulatorSession(const TestHostRoot& root, SimulatorOptions options)
    : root_(&root), options_(std::move(options)), sim_(root_->root(), options_), state_(sim_.stateDir()) {}

SimulatorSession::~SimulatorSession() { stop(); }

bool SimulatorSession::start() {
  if (!sim_.start()) return false;
  // What an earlier case's controller taught channel security stays out of this one.
  HchanSec_ResetProcessStateForTesting();
  if (options_.initializeChannel || options_.openConnection) {
    HchanInitialize(nullptr);
    initialized_ = true;
  }
  if (options_.openConnection) opened_ = connection_.Open(0) == 0;
  return ready();
}

void SimulatorSession::stop() {
  if (opened_) connection_.Close();
  opened_ = false;
  if (initialized_) HchanTerminate();
  initialized_ = false;
  sim_.stop();
}

}  // namespace quilltest
