// CClearStagingDirectoryCommandExecutor: empties the staging directory into which
// components are downloaded, as the clearstaging command and as a step of the deploy
// and queued-update executors; it also moves an old maker-named location to the neutral one.
#pragma once

#include <QString>

#include "commandexecutor.h"

class CRISInterface;

class CClearStagingDirectoryCommandExecutor : public CCommandExecutor {
 public:
  // allowWhileStaged: the executor serves as a step, so "Staged" does not stop it;
  // allowInAnyState: the controller's queued-update mode, where no deploy state does.
  CClearStagingDirectoryCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                        bool allowWhileStaged, bool allowInAnyState);
  ~CClearStagingDirectoryCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  // What the executor was made with, for the callers that build it.
  bool allowsWhileStaged() const { return m_allowWhileStaged; }
  bool allowsInAnyState() const { return m_allowInAnyState; }

 private:
  // The staging directory to empty, the old maker-named one replaced by the neutral one.
  QString currentStagingDirectory();

  bool m_allowWhileStaged;
  bool m_allowInAnyState;
};
