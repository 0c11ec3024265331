// A stand-in for the step executors the update-manager commands chain (register, reboot,
// verify, register-provider).
#pragma once

#include "commandexecutor.h"

namespace quilltest {

// A step executor (register, reboot, verify, register-provider) that answers as told and
// counts its runs.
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

}  // namespace quilltest
