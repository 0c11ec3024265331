// The product's SystemInventory record; on a Wave10 server it names its own resource,
// so every inventory written from a fresh record carries both ids.
#include "tarntoolssysteminventoryns.h"

#include "global.h"

CTarnToolsSystemInventoryNS::CTarnToolsSystemInventoryNS() : CNameSpaceRecord("CTarnToolsSystemInventoryNS") {
  if (!CGlobal::isWave10Server()) return;
  setString(QStringLiteral("@odata.id"), QStringLiteral("/redfish/v1/Systems/1/tarnquill/systeminventory/"));
  setString(QStringLiteral("@odata.context"), QStringLiteral("/redfish/v1/$metadata#quill.quill/"));
}
