// The simulator fixture of the controller-library tests and benchmarks: a fresh host
// root, mirasim started behind its device sockets with its state directory inside the
// root, the HCHAN module initialised and one SMIF connection open; all undone after.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "channel/hchan.h"
#include "mirastate.h"
#include "smif/connection.h"
#include "testhostroot.h"

namespace quilltest {

class MiraSimHarness {
 public:
  // settings: extra "key=value" settings for the simulator.
  explicit MiraSimHarness(std::vector<std::string> settings = {}, bool openConnection = true)
      : state_(root_.root() + "/mirasim") {
    started_ = start(settings);
    if (!started_) return;
    HchanInitialize(nullptr);
    initialized_ = true;
    if (openConnection) opened_ = connection_.Open(0) == 0;
  }
  ~MiraSimHarness() {
    connection_.Close();
    if (initialized_) HchanTerminate();
    stop();
  }
  MiraSimHarness(const MiraSimHarness&) = delete;
  MiraSimHarness& operator=(const MiraSimHarness&) = delete;

  bool ready() const { return started_ && (opened_ || !connection_.channel); }
  bool started() const { return started_; }
  SMIF::CONNECTION* connection() { return &connection_; }
  const MiraState& state() const { return state_; }
  const TestHostRoot& hostRoot() const { return root_; }

 private:
  bool start(const std::vector<std::string>& settings) {
    MakeDirs(state_.dir());
    const std::string ready = state_.dir() + "/ready";
    ::unlink(ready.c_str());
    std::vector<std::string> args = {QUILL_MIRASIM_PATH, "root=" + root_.root(), "state=" + state_.dir()};
    args.insert(args.end(), settings.begin(), settings.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    struct stat st;
    for (int i = 0; i < 500; ++i) {
      if (::stat(ready.c_str(), &st) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  TestHostRoot root_;
  MiraState state_;
  SMIF::CONNECTION connection_;
  pid_t pid_ = -1;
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

 private:
  std::unique_ptr<MiraSimHarness> sim_;
};

}  // namespace quilltest
