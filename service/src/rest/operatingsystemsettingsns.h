// COperatingSystemSettingsNS: the console's server settings (TarnServerSettings).
#pragma once

#include "namespacerecord.h"

// Declares a record type whose two constructors are what the base's clone() and create() call.
class COperatingSystemSettingsNS : public CNameSpaceRecord<COperatingSystemSettingsNS> {
 public:
  COperatingSystemSettingsNS();
  explicit COperatingSystemSettingsNS(const CHIntent& source) : CNameSpaceRecord(source) {}
};
