// CTarnToolsSystemInventoryNS: the product's SystemInventory name space on the controller.
#pragma once

#include "namespacerecord.h"

class CTarnToolsSystemInventoryNS : public CNameSpaceRecord<CTarnToolsSystemInventoryNS> {
 public:
  CTarnToolsSystemInventoryNS();
  explicit CTarnToolsSystemInventoryNS(const CHIntent& source) : CNameSpaceRecord(source) {}
};
