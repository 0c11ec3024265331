// CSecurityUtilityLinux: the security utility of this host.
// This build carries its stand-in, which the factory hands to the executors that take one.
#pragma once

#include "securityutility.h"

class CSecurityUtilityLinux : public CSecurityUtility {
 public:
  CSecurityUtilityLinux();
  ~CSecurityUtilityLinux() override;
};
