// Shared pieces of the queued-update tests: the audit records the installer writes, as
// the logger hands them on, and component archives built in memory.
#pragma once

#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

#include "logger.h"
#include "mirastate.h"
#include "zipbuilder.h"

namespace quilltest {

struct AuditRecord {
  QString message;
  int value;
  QString name;
  bool event;
  int destinations;
};

// Makes the logger's audit log a recorder while it lives; the records of the process so far.
class AuditRecorder {
 public:
  AuditRecorder() : previous_(CLogger::auditLogFactory()) {
    records().clear();
    CLogger::setAuditLogFactory(&make);
  }
  ~AuditRecorder() { CLogger::setAuditLogFactory(previous_); }
  AuditRecorder(const AuditRecorder&) = delete;
  AuditRecorder& operator=(const AuditRecorder&) = delete;

  static std::vector<AuditRecord>& records() {
    static std::vector<AuditRecord> all;
    return all;
  }

 private:
  class Log : public CAuditLogInterface {
   public:
    bool isReady() const override { return true; }
    bool writeRecord(const QString& message, int value, const QString& name, bool isEvent, int destinations,
                     int) override {
      records().push_back({message, value, name, isEvent, destinations});
      return true;
    }
    bool writeBuffered(const QString&, int) override { return true; }
  };
  static CAuditLogInterface* make() { return new Log; }
  AuditLogFactory previous_;
};

// The bytes of a zip of these entries.
inline std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  char path[] = "/tmp/quill-zipXXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  ::close(fd);
  ::unlink(path);
  WriteZip(path, entries);
  std::string bytes = ReadWholeFile(path);
  ::unlink(path);
  return bytes;
}

// An offline bundle that esxcli takes as a depot.
inline std::string Depot() {
  return ZipBytes({{"index.xml", "<vendorList/>"},
                   {"vendor-index.xml", "<vendor/>"},
                   {"metadata.zip", ZipBytes({{"vmware.xml", "<metadata/>"}})}});
}

// esxcli's answers to an install, as the tests choose them.
constexpr char kEsxcliFinishedReboot[] =
    "Installation Result\n   Message: The update completed successfully, but the system needs to be rebooted "
    "for the changes to be effective.\n   Reboot Required: true\n";
constexpr char kEsxcliDependency[] =
    "[DependencyError]\n VIB TARN_bootbank_x requires a higher acceptance level. Please change the host\n "
    "acceptance level to continue.\n Please refer to the log file for more details.\n";
// An install esxcli broke off: nothing more installs until the host reboots.
constexpr char kEsxcliBrokenOff[] =
    "[InstallationError]\n An earlier update of the host was interrupted. It is not safe to continue. "
    "Please reboot the host immediately to discard the unfinished update.\n Please refer to the log file "
    "for more details.\n";
constexpr char kEsxcliUntrusted[] =
    "[InstallationError]\n Could not find a trusted signer: self signed certificate\n Please refer to the "
    "log file for more details.\n";

}  // namespace quilltest
