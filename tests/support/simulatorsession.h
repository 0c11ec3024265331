// One simulator for one test, the way every test and benchmark starts it: mirasim behind
// the device sockets of a host root (the session's own fresh one, or one the caller
// holds), its state directory inside that root, and as the options ask the HCHAN module
// initialised and a SMIF connection open over it; all undone in reverse order.
#pragma once

#include <memory>
#include <string>

#include "mirasim.h"
#include "mirastate.h"
#include "simulatoroptions.h"
#include "smif/connection.h"
#include "testhostroot.h"

namespace quilltest {

class SimulatorSession {
 public:
  // In a fresh host root of the session's own.
  explicit SimulatorSession(SimulatorOptions options = SimulatorOptions());
  // In the caller's host root, which must outlive the session.
  SimulatorSession(const TestHostRoot& root, SimulatorOptions options);
  ~SimulatorSession();
  SimulatorSession(const SimulatorSession&) = delete;
  SimulatorSession& operator=(const SimulatorSession&) = delete;

  // Starts the simulator, then the host side the options ask for; false when any of
  // it failed (what failed: started(), connection()->status).
  bool start();
  // Undoes start(): connection closed, HCHAN terminated, simulator stopped.
  void stop();

  bool started() const { return sim_.running(); }
  // Started, and the connection open when one was asked for.
  bool ready() const { return started() && (!options_.openConnection || opened_); }

  MiraSim& sim() { return sim_; }
  const MiraState& state() const { return state_; }
  const TestHostRoot& hostRoot() const { return *root_; }
  SMIF::CONNECTION* connection() { return &connection_; }
  const SimulatorOptions& options() const { return options_; }

 private:
  std::unique_ptr<TestHostRoot> ownRoot_;
  const TestHostRoot* root_;
  SimulatorOptions options_;
  MiraSim sim_;
  MiraState state_;
  SMIF::CONNECTION connection_;
  bool initialized_ = false;
  bool opened_ = false;
};

}  // namespace quilltest
