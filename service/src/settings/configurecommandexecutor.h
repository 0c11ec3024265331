// CConfigureCommandExecutor: the configure command of the offline mode. "stage" brings the
// signature material from the signature floppy into the signature folder; "options" with
// BIOS and/or LOCALSTORAGE runs the console's pending configuration tasks of those types:
// each task's actuator package is fetched from the controller's BLOB store in pieces,
// joined, proven against the product's pinned signing keys, run with python, and its
// state and result name written back into the task settings.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"
#include "hintent.h"

class CRISAdapter;
class CRISInterface;

class CConfigureCommandExecutor : public CCommandExecutor {
 public:
  CConfigureCommandExecutor(bool runByService, bool silent, const QList<HSharedPtr>& parameters,
                            CRISInterface* risInterface, CRISAdapter* adapter, bool offlineMode,
                            bool useConsoleTaskSettings);
  ~CConfigureCommandExecutor() override;

  int execute() override;
  // Offline mode only; sets the option flags from the parameters.
  bool isCommandAllowed() override;

  // The signature floppy.
  QString findFloppyUri();
  int mountFloppy();
  QString stageFloppy();
  int dismountFloppy();
  bool copySignatureFiles(const QString& floppyFolder);

  // The configuration tasks. configureTask and runConfiguration answer 0 or 1.
  int configureTask(int index);
  int runConfiguration(const HSharedPtr& properties, int index);
  // The local copy of one BLOB piece, empty when it could not be read.
  QString copyBlobToFile(const QString& key, const QString& folder);
  // True on FAILURE: joins the pieces, in the order of their numbers, into the type's package.
  bool aggregateChunks(const QString& type, const QString& folder, const QStringList& chunkPaths);
  // True on FAILURE: the package at packagePath proven by the signature packageName + ".sig".
  bool verifySignature(const QString& packagePath, const QString& packageName);
  static QString resultNameForExitCode(int exitCode, const QString& type);
  // stateCode 0 "Activated", 1 "Running", other "Failed"; writes the whole task list.
  void updateTaskResult(int index, const QString& resultName, int stateCode);

  // What the executor was made with, for the callers that build it.
  bool isOfflineMode() const { return m_offlineMode; }
  bool usesConsoleTaskSettings() const { return m_useConsoleTaskSettings; }

 private:
  int stageSignatureFiles();
  int runTaskPass();
  QString taskSettingsNameSpace() const;

  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_adapter;         // borrowed
  bool m_offlineMode;
  bool m_useConsoleTaskSettings;
  bool m_configureBios = false;
  bool m_configureLocalStorage = false;
  bool m_stageSignatureFiles = false;
  QList<HSharedPtr> m_parameters;
  HIntentList m_taskSettings;
};
