// The service manager's interface: it holds nothing to release.
#include "tarntoolsservicemanager.h"

CTarnToolsServiceManager::~CTarnToolsServiceManager() = default;
