// A stand-in for the step executors a command chains (start, register, reboot, verify,
// register-provider).
#pragma once

#include "commandexecutor.h"

namespace quilltest {

// A step executor that answers as told and counts its runs.
class AnsweringStep : public CCommandExecutor {
 public:
  explicit AnsweringStep(int answer) : CCommandExecutor(true, true, nullptr), answer_(answer) {}
  int execute() override {
    ++runs;
    return answer_;
  }
  bool isCommandAllowed() override { return true; }
  int runs = 0;

 private:
  int answer_;
};

// A step of a chain typed as the factory types it (its constructor's arguments), that
// answers as told and counts its runs instead of doing its work.
template <typename Base>
class AnsweringAs : public Base {
 public:
  using Base::Base;
  int execute() override {
    ++runs;
    return answer;
  }
  int answer = 0;
  int runs = 0;
};

}  // namespace quilltest
