// CHelpCommandExecutor: answers HELP and "?" with the help text installed beside the
// program.
#pragma once

#include "commandexecutor.h"

class CHelpCommandExecutor : public CCommandExecutor {
 public:
  CHelpCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface);
  ~CHelpCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;
};
