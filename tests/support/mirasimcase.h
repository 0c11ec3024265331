// The simulator fixture of the controller-library tests and benchmarks: a fresh host
// root, mirasim started behind its device sockets with its state directory inside the
// root, the HCHAN module initialised and one SMIF connection open; all undone after.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "channel/hchansec.h"
#include "mirasim.h"
#include "mirastate.h"
#include "smif/connection.h"
#include "testhostroot.h"

namespace quilltest {

class MiraSimHarness {
 public:
  // settings: extra "key=value" settings for the simulator.
  explicit MiraSimHarness(std::vector<std::string> settings = {}, bool openConnection = true)
      : sim_(root_.root(), Options(std::move(settings))), state_(sim_.stateDir()) {
    started_ = sim_.start();
    if (!started_) return;
    // What an earlier case's controller taught channel security stays out of this one.
    HchanSec_ResetProcessStateForTesting();
    HchanInitialize(nullptr);
    initialized_ = true;
    if (openConnection) opened_ = connection_.Open(0) == 0;
  }
  ~MiraSimHarness() {
    connection_.Close();
    if (initialized_) HchanTerminate();
    sim_.stop();
  }
  MiraSimHarness(const MiraSimHarness&) = delete;
  MiraSimHarness& operator=(const MiraSimHarness&) = delete;

  bool ready() const { return started_ && opened_; }
  bool started() const { return started_; }
  SMIF::CONNECTION* connection() { return &connection_; }
  const MiraState& state() const { return state_; }
  const TestHostRoot& hostRoot() const { return root_; }
  MiraSim& sim() { return sim_; }

 private:
  static MiraSim::Options Options(std::vector<std::string> settings) {
    MiraSim::Options o;
    o.settings = std::move(settings);
    return o;
  }

  TestHostRoot root_;
  MiraSim sim_;
  MiraState state_;
  SMIF::CONNECTION connection_;
  bool started_ = false;
  bool initialized_ = false;
  bool opened_ = false;
};

class MiraSimCase : public ::testing::Test {
 protected:
  // Extra "key=value" settings for the simulator of this fixture.
  virtual std::vector<std::string> simulatorSettings() const { return {}; }

  void SetUp() override {
    sim_.reset(new MiraSimHarness(simulatorSettings()));
    ASSERT_TRUE(sim_->started()) << "mirasim did not start";
    ASSERT_NE(sim_->connection()->channel, nullptr) << "no channel to mirasim";
  }
  void TearDown() override { sim_.reset(); }

  SMIF::CONNECTION* connection() { return sim_->connection(); }
  const MiraState& state() const { return sim_->state(); }
  const TestHostRoot& hostRoot() const { return sim_->hostRoot(); }
  MiraSim& sim() { return sim_->sim(); }

 private:
  std::unique_ptr<MiraSimHarness> sim_;
};

}  // namespace quilltest
