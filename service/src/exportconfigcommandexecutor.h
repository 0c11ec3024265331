// CExportConfigCommandExecutor: writes the product's settings to a file.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;

class CExportConfigCommandExecutor : public CStandInCommandExecutor {
 public:
  CExportConfigCommandExecutor(bool runByService, bool silent, bool backupExport, CRISInterface* risInterface,
                               const QList<HSharedPtr>& parameters, bool withSelfUpdateState);
  ~CExportConfigCommandExecutor() override;
};
