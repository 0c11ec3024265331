// The product's tasksettings record.
#include "tasksettingsns.h"

CTaskSettingsNS::CTaskSettingsNS() : CNameSpaceRecord("CTaskSettingsNS") {}
