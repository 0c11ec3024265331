// CHighSecurityOfflineDeployCommandExecutor: the deploy of an install set prepared on a
// USB floppy for a host without network: copies the named components from the boot
// bank's package directory into its staging directory and walks the set in order,
// logging each component with its parameters and waiting what the set asks for. It
// starts no process and writes nothing to the controller.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"

class CHighSecurityOfflineDeployCommandExecutor : public CCommandExecutor {
 public:
  struct InstallSetItem {
    QString filename;
    QString parameters;
    int waitSeconds = 0;
  };

  CHighSecurityOfflineDeployCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                            bool kestrelMode);
  ~CHighSecurityOfflineDeployCommandExecutor() override;

  // 0 when every item of the set was found and deployed, else 1.
  int execute() override;
  bool isCommandAllowed() override;

  // Fills items from the install set file; an unreadable file or one that is not JSON
  // gives no item. Entries that fail a test are skipped, the others keep their order.
  static void readInstallSet(const QString& path, QList<InstallSetItem>& items);
  void deployComponent(const QString& stagingDirectory, const QString& fileName, const QStringList& words);

  // What the executor was made with, for the callers that build it.
  bool isKestrelMode() const { return m_kestrelmode; }

 private:
  bool m_kestrelmode;
};
