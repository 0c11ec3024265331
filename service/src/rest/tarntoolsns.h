// CTarnToolsNS: the product's root name space on the controller (TARNQUILL).
#pragma once

#include "namespacerecord.h"

class CTarnToolsNS : public CNameSpaceRecord<CTarnToolsNS> {
 public:
  CTarnToolsNS();
  explicit CTarnToolsNS(const CHIntent& source) : CNameSpaceRecord(source) {}

  // The root's polling interval, staging directory, mode and requestor; logs each fault.
  bool validate() const;
};
