// The GoogleTest fixture of every suite that runs against the controller simulator: each
// case gets a fresh host root and its own simulator, started in SetUp with the suite's
// simulatorOptions() (or in the case's body with startSimulator, when the case picks the
// controller), and stopped in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "simulatorsession.h"

namespace quilltest {

class SimulatorFixture : public ::testing::Test {
 protected:
  // The suite's simulator; SetUp starts it unless startInSetUp() says no.
  virtual SimulatorOptions simulatorOptions() const { return SimulatorOptions(); }
  virtual bool startInSetUp() const { return true; }

  void SetUp() override;
  void TearDown() override;

  // Starts a simulator with these options in the case's host root (one still running
  // is stopped first); a failed start fails the case.
  void startSimulator(SimulatorOptions options);
  void stopSimulator();
  bool simulatorRunning() const { return session_ != nullptr && session_->started(); }

  MiraSim& sim() { return session_->sim(); }
  const MiraState& state() const { return session_->state(); }
  SMIF::CONNECTION* connection() { return session_->connection(); }
  const TestHostRoot& hostRoot() const { return root_; }

  TestHostRoot root_;

 private:
  std::unique_ptr<SimulatorSession> session_;
};

}  // namespace quilltest
