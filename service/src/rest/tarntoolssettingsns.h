// CTarnToolsSettingsNS: the product's Settings name space on the controller.
#pragma once

#include "namespacerecord.h"

class CTarnToolsSettingsNS : public CNameSpaceRecord<CTarnToolsSettingsNS> {
 public:
  CTarnToolsSettingsNS();
  explicit CTarnToolsSettingsNS(const CHIntent& source) : CNameSpaceRecord(source) {}

  // Baselines, request status, operation mode, reboot options and the reboot flag.
  bool validate() const;
};
