// CClearMIRACredsCommandExecutor: the clearmiracreds command, which removes the stored
// controller user name and password.
#pragma once

#include "commandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CClearMIRACredsCommandExecutor : public CCommandExecutor {
 public:
  CClearMIRACredsCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                 CRISAdapter* adapter);
  ~CClearMIRACredsCommandExecutor() override;

  // 0 when the stored credentials were removed, else 1.
  int execute() override;
  bool isCommandAllowed() override;

 private:
  CRISAdapter* m_adapter;  // borrowed
};
