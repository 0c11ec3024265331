// CTaskSettingsNS: the product's tasksettings name space on the controller.
#pragma once

#include "namespacerecord.h"

class CTaskSettingsNS : public CNameSpaceRecord<CTaskSettingsNS> {
 public:
  CTaskSettingsNS();
  explicit CTaskSettingsNS(const CHIntent& source) : CNameSpaceRecord(source) {}

  // The product's task list is the console's copy: nothing in it is checked.
  bool validate() const { return true; }
};
