// CIsSelfUpdateCommandExecutor: tells the administrator whether the staged update carries
// the product's own newer package, by printing "yes" or "no".
#pragma once

#include "commandexecutor.h"

class CRISInterface;

class CIsSelfUpdateCommandExecutor : public CCommandExecutor {
 public:
  CIsSelfUpdateCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface);
  ~CIsSelfUpdateCommandExecutor() override;

  // Always 1: the answer travels only as the printed word.
  int execute() override;
  bool isCommandAllowed() override;

  CRISInterface* risInterface() const { return m_risInterface; }

 private:
  CRISInterface* m_risInterface;  // borrowed
};
