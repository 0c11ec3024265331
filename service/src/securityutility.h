// CSecurityUtility: the content verification and key import that the stage, deploy,
// queued-update and import-keys executors share; one per request, made by the factory.
// This build carries its stand-in: the operations come with the update-manager subsystem.
#pragma once

class CSecurityUtility {
 public:
  CSecurityUtility();
  virtual ~CSecurityUtility();
  CSecurityUtility(const CSecurityUtility&) = delete;
  CSecurityUtility& operator=(const CSecurityUtility&) = delete;
};
