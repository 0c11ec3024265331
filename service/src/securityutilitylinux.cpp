// The stand-in of the host's security utility.
#include "securityutilitylinux.h"

CSecurityUtilityLinux::CSecurityUtilityLinux() = default;

CSecurityUtilityLinux::~CSecurityUtilityLinux() = default;
