// CHelmTaskSettingsNS: the console's task settings (tarnserversettings/tasksettings).
#pragma once

#include "namespacerecord.h"

class CHelmTaskSettingsNS : public CNameSpaceRecord<CHelmTaskSettingsNS> {
 public:
  CHelmTaskSettingsNS();
  explicit CHelmTaskSettingsNS(const CHIntent& source) : CNameSpaceRecord(source) {}

  // Every task's baseline type, program name, order and state; logs each fault.
  bool validateTaskSettings() const;
};
