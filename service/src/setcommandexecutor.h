// CSetCommandExecutor: the set command and the set step of the settings imports.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CDeregisterCommandExecutor;
class CExportConfigCommandExecutor;
class CRISInterface;
class CRegisterCommandExecutor;

class CSetCommandExecutor : public CStandInCommandExecutor {
 public:
  CSetCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                      const QList<HSharedPtr>& parameters,
                      QSharedPointer<CRegisterCommandExecutor> registerStep,
                      QSharedPointer<CDeregisterCommandExecutor> deregisterStep,
                      QSharedPointer<CExportConfigCommandExecutor> settingsBackupExporter,
                      const QString& programPath, bool forImport);
  ~CSetCommandExecutor() override;
  // Replaces the settings to apply; the import commands hand them over this way.
  void setParameterList(const QList<HSharedPtr>& parameters) override;
  // The set command asks no gate of its own: the base's answer stays.
  bool isCommandAllowed() override;
};
