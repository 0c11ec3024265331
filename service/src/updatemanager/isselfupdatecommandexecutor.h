// CIsSelfUpdateCommandExecutor: tells whether the product is updating itself.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;

class CIsSelfUpdateCommandExecutor : public CStandInCommandExecutor {
 public:
  CIsSelfUpdateCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface);
  ~CIsSelfUpdateCommandExecutor() override;
};
