// CImportConfigFromSHEAFCommandExecutor: imports the settings a Sheaf bundle carries.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;
class CSetCommandExecutor;

class CImportConfigFromSHEAFCommandExecutor : public CStandInCommandExecutor {
 public:
  CImportConfigFromSHEAFCommandExecutor(bool runByService, bool silent, CRISAdapter* risAdapter,
                                        CRISInterface* risInterface, const QList<HSharedPtr>& parameters,
                                        QSharedPointer<CSetCommandExecutor> setStep);
  ~CImportConfigFromSHEAFCommandExecutor() override;
};
