// The console's server settings record.
#include "operatingsystemsettingsns.h"

COperatingSystemSettingsNS::COperatingSystemSettingsNS() : CNameSpaceRecord("COperatingSystemSettingsNS") {}
