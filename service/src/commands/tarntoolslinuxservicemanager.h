// The service manager of this host: the service's state from its start-up script and
// pid file, its detached start, its stop by signal and the removal of its start-up
// scripts. It works only with files, child processes and signals.
#pragma once

#include <QString>

#include "tarntoolsservicemanager.h"

class CRISInterface;

class CTarnToolsLinuxServiceManager : public CTarnToolsServiceManager {
 public:
  // The interface is not owned.
  explicit CTarnToolsLinuxServiceManager(CRISInterface* interface);

  int getServiceStatus() override;
  int startService() override;
  int stopService() override;
  int installService(const QString& programFilePath) override;
  int removeService() override;
  ~CTarnToolsLinuxServiceManager() override;
  bool usesSystemd() override;

 protected:
  // Whether a host of that name and version starts its services through systemd.
  static bool isSystemdHost(const QString& osName, const QString& version);

 private:
  int removeInitScripts();
  int removeSystemdUnit();

  CRISInterface* m_interface;
  // A start or stop request shows as pending only to the object that made it.
  bool m_startRequested = false;
  bool m_stopRequested = false;
};
