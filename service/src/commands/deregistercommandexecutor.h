// CDeregisterCommandExecutor: removes the product's provider registration from the
// controller and, for the installer, the product's lock files; other commands hold one,
// with both switches clear, as a step.
#pragma once

#include <QSharedPointer>

#include "commandexecutor.h"
#include "tarntoolsservicemanager.h"

class CRISAdapter;
class CStopCommandExecutor;

class CDeregisterCommandExecutor : public CCommandExecutor {
 public:
  // Throws std::runtime_error on a null service manager.
  CDeregisterCommandExecutor(bool runByService, bool silent, CTarnToolsServiceManagerSharedPtr serviceManager,
                             QSharedPointer<CStopCommandExecutor> stopStep, CRISAdapter* risAdapter,
                             CRISInterface* risInterface, bool removeProvider, bool deleteLockFiles);
  ~CDeregisterCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  const CTarnToolsServiceManagerSharedPtr& serviceManager() const { return m_serviceManager; }
  const QSharedPointer<CStopCommandExecutor>& stopStep() const { return m_stopStep; }
  bool removesProvider() const { return m_removeProvider; }
  bool deletesLockFiles() const { return m_deleteLockFiles; }

 private:
  void deleteLockFiles();

  CTarnToolsServiceManagerSharedPtr m_serviceManager;
  QSharedPointer<CStopCommandExecutor> m_stopStep;
  CRISAdapter* m_risadapter;  // borrowed
  bool m_removeProvider;
  bool m_deleteLockFiles;
};
