// What the logger needs of the audit log: the audit log itself lives with the
// application, above this library, and is made through a factory it registers.
#pragma once

#include <QString>

class CAuditLogInterface {
 public:
  virtual ~CAuditLogInterface() = default;
  // True once the Blackbox feeder is registered.
  virtual bool isReady() const = 0;
  // One audit record to syslog and the Blackbox log; true only when the Blackbox took it.
  virtual bool writeRecord(const QString& message, int value, const QString& name, bool isEvent,
                           int destinations, int reserved) = 0;
  // One batch of the logger's Blackbox text; true when it was accepted.
  virtual bool writeBuffered(const QString& text, int type) = 0;
};

// Makes the process's audit log; null when none can be made.
using AuditLogFactory = CAuditLogInterface* (*)();
