// CExportConfigCommandExecutor: writes the product's settings file, the one portable form
// of what the product keeps in its root and Settings name spaces, for the exportconfig
// command and for the settings backups; optionally also the exported system inventory.
#pragma once

#include <QList>
#include <QString>

#include "commandexecutor.h"
#include "hintent.h"

class CExportConfigCommandExecutor : public CCommandExecutor {
 public:
  CExportConfigCommandExecutor(bool runByService, bool silent, bool backupMode, CRISInterface* risInterface,
                               const QList<HSharedPtr>& parameters, bool includeDeployState);
  ~CExportConfigCommandExecutor() override;

  // 0 when the file was written, 1 when writing failed.
  int execute() override;
  bool isCommandAllowed() override { return true; }

  // The file's name of the settings-backup form and of the inventory export.
  static const char kInventoryFileName[];

  // What the exporter was made with, for the callers that build it.
  bool isBackupExport() const { return m_backupMode; }
  bool withSelfUpdateState() const { return m_includeDeployState; }
  const QList<HSharedPtr>& parameters() const { return m_parameters; }

 private:
  QString defaultFileName() const;
  // Makes the missing directory that is to hold the file; false when it cannot be made.
  static bool makeDirectoryFor(const QString& fileName);
  QString forceOptionsText();
  QString optionalComponentsText();
  void appendRebootOptions(QString& fileText, QString& summary);
  int exportSystemInventory();

  bool m_backupMode;
  bool m_includeDeployState;
  QList<HSharedPtr> m_parameters;
};
