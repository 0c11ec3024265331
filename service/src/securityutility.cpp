// The stand-in of the security utility's base.
#include "securityutility.h"

CSecurityUtility::CSecurityUtility() = default;

CSecurityUtility::~CSecurityUtility() = default;
