// CImportConfigCommandExecutor: imports a settings file.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;
class CSetCommandExecutor;

class CImportConfigCommandExecutor : public CStandInCommandExecutor {
 public:
  CImportConfigCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                               const QList<HSharedPtr>& parameters,
                               QSharedPointer<CSetCommandExecutor> setStep, bool importEverything,
                               bool kestrelMode);
  ~CImportConfigCommandExecutor() override;
};
