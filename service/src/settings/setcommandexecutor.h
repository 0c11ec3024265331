// CSetCommandExecutor: applies set options to working copies of the product's root and
// Settings name spaces, each option through its deploy-state gate, writes each changed
// record once, turns a changed baseline into a pending request and refreshes the
// settings backup. The import commands run it to apply a settings file.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "commandexecutor.h"
#include "hintent.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"

class CSetCommandExecutor : public CCommandExecutor {
 public:
  // The register and deregister steps are held for the factory's chain; the settings
  // backup is the exporter that runs after every successful write.
  CSetCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                      const QList<HSharedPtr>& parameters,
                      const QSharedPointer<CCommandExecutor>& registerStep,
                      const QSharedPointer<CCommandExecutor>& deregisterStep,
                      const QSharedPointer<CCommandExecutor>& settingsBackup, const QString& programPath,
                      bool forImport);
  ~CSetCommandExecutor() override;

  // 0, 14 (an option refused by its gate), 15 (a value refused) or a failed write's code.
  int execute() override;
  void setParameterList(const QList<HSharedPtr>& parameters) override;

  // The gate of one option; prints its own refusal where there is one.
  bool isParameterChangeAllowed(int optionId, const QString& value);
  bool canChangeMode(const QString& requestedMode);
  // True when Mode was stored in the root copy.
  bool setMode(const QString& value, CTarnToolsNS& root, QString& rootBuffer);

  // What the executor was made with, for the callers that build it.
  const QSharedPointer<CCommandExecutor>& registerStep() const { return m_registerStep; }
  const QSharedPointer<CCommandExecutor>& deregisterStep() const { return m_deregisterStep; }
  const QSharedPointer<CCommandExecutor>& settingsBackup() const { return m_settingsBackup; }
  bool isForImport() const { return m_import; }

 private:
  bool isValidParameterValue(int optionId, const QString& value);
  void applyOption(int optionId, const QString& value);
  bool setStagingDirectory(const QString& previous, const QString& value);
  bool checkNewStagingDirectory(const QString& previous, const QString& value);
  bool setForceOptions(const QString& value);
  bool setOptionalComponents(const QString& value);
  bool setRebootOptions(const QString& action, const QString& message, int delay);
  bool setBaselineUri(const QString& value, bool automatic);
  bool setEnableMiraQueuedUpdates(const QString& value);
  bool setSettingsFlag(int optionId, const QString& value);
  bool setRange(int optionId, const QString& value);
  void removePreviousStagingDirectory();
  bool putBackSettings(const CTarnToolsSettingsNS& asRead);
  QString requestStatus();
  QString operationRequestor();

  QList<HSharedPtr> m_parameters;
  QSharedPointer<CCommandExecutor> m_registerStep;
  QSharedPointer<CCommandExecutor> m_deregisterStep;
  QSharedPointer<CCommandExecutor> m_settingsBackup;
  QString m_programPath;
  bool m_import;
  bool m_selfUpdate = false;

  // Working state of one execute.
  CTarnToolsNS m_root;
  CTarnToolsSettingsNS m_settings;
  bool m_rootChanged = false;
  bool m_settingsChanged = false;
  bool m_modeGiven = false;
  bool m_stagingMoved = false;
  bool m_requestPending = false;
  QString m_previousStagingDirectory;
  QString m_settingsBuffer;
  QString m_rootBuffer;
};
