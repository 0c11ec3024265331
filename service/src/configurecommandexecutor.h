// CConfigureCommandExecutor: runs the configuration tasks.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CConfigureCommandExecutor : public CStandInCommandExecutor {
 public:
  CConfigureCommandExecutor(bool runByService, bool silent, const QList<HSharedPtr>& parameters,
                            CRISInterface* risInterface, CRISAdapter* risAdapter, bool kestrelMode,
                            bool serverSettingsRequested);
  ~CConfigureCommandExecutor() override;
};
