// CSecurityUtility: the host's checks that prove content before the product uses it and
// bring signing keys into the host's key rings. Executors hold it through a shared
// pointer; CSecurityUtilityLinux is its implementation.
#pragma once

class CSecurityUtility {
 public:
  CSecurityUtility() = default;
  virtual ~CSecurityUtility();
  CSecurityUtility(const CSecurityUtility&) = delete;
  CSecurityUtility& operator=(const CSecurityUtility&) = delete;
};
