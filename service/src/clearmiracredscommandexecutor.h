// CClearMIRACredsCommandExecutor: clears the stored controller credentials.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CClearMIRACredsCommandExecutor : public CStandInCommandExecutor {
 public:
  CClearMIRACredsCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                 CRISAdapter* risAdapter);
  ~CClearMIRACredsCommandExecutor() override;
};
