// The security utility's interface: its out-of-line destructor anchors the class.
#include "securityutility.h"

CSecurityUtility::~CSecurityUtility() = default;
