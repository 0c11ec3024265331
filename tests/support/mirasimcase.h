// The simulator fixture of the controller-library tests: a fresh host root, mirasim
// started behind its device sockets with its state directory inside the root, the
// HCHAN module initialised and one SMIF connection open; all undone afterwards.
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

class MiraSimCase : public ::testing::Test {
 protected:
  MiraSimCase() : state_(root_.root() + "/mirasim") {}

  // Extra "key=value" settings for the simulator of this fixture.
  virtual std::vector<std::string> simulatorSettings() const { return {}; }

  void SetUp() override {
    startSimulator();
    HchanInitialize(nullptr);
    initialized_ = true;
    ASSERT_EQ(connection_.Open(0), 0);
  }

  void TearDown() override {
    connection_.Close();
    if (initialized_) HchanTerminate();
    initialized_ = false;
    stopSimulator();
  }

  void startSimulator() {
    MakeDirs(state_.dir());
    ::unlink((state_.dir() + "/ready").c_str());
    std::vector<std::string> args = {QUILL_MIRASIM_PATH, "root=" + root_.root(), "state=" + state_.dir()};
    for (const auto& s : simulatorSettings()) args.push_back(s);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    struct stat st;
    for (int i = 0; i < 500 && ::stat((state_.dir() + "/ready").c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::stat((state_.dir() + "/ready").c_str(), &st), 0) << "mirasim did not start";
  }

  void stopSimulator() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  SMIF::CONNECTION* connection() { return &connection_; }
  const MiraState& state() const { return state_; }
  const TestHostRoot& hostRoot() const { return root_; }

 private:
  TestHostRoot root_;
  MiraState state_;
  SMIF::CONNECTION connection_;
  pid_t pid_ = -1;
  bool initialized_ = false;
};

}  // namespace quilltest
