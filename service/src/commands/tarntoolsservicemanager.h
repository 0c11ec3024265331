// How the product's service is installed on the host, whether it runs, and how it is
// started, asked to stop and removed. The command chains that manage the service hold
// one through a shared pointer.
#pragma once

#include <QString>
#include <memory>

class CTarnToolsServiceManager {
 public:
  // Status codes of getServiceStatus.
  static constexpr int kRunning = 8;        // the start-up script and the pid file exist
  static constexpr int kStopped = 9;        // the start-up script exists, the pid file does not
  static constexpr int kNotInstalled = 10;  // no start-up script
  static constexpr int kStartPending = 12;  // stopped, and this object started the service
  static constexpr int kStopPending = 13;   // running, and this object asked it to stop

  virtual int getServiceStatus() = 0;
  // 0 started, 1 failed.
  virtual int startService() = 0;
  // 0 signalled, 1 failed or nothing to signal.
  virtual int stopService() = 0;
  // 0 always; the program path is not used.
  virtual int installService(const QString& programFilePath) = 0;
  // 0 removed or nothing to remove, 1 a file is left.
  virtual int removeService() = 0;
  virtual ~CTarnToolsServiceManager();
  virtual bool usesSystemd() = 0;
};

using CTarnToolsServiceManagerSharedPtr = std::shared_ptr<CTarnToolsServiceManager>;
