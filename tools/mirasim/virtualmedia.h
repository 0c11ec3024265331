// The simulated controller's virtual-media members: an insert (a PATCH with an "Image"
// URL) or an eject ("Image": null) also moves the member's "Inserted" state, as the
// controller does.
#pragma once

#include <string>

#include "redfishstore.h"

namespace mirasim {

// Whether the path names a member of a manager's virtual-media collection.
bool IsVirtualMediaMember(const std::string& path);

// The PATCH of a virtual-media member: merged as any PATCH, then "Image" kept (null after
// an eject) and "Inserted" set from it. Answers the HTTP status and the new document.
int PatchVirtualMedia(RedfishStore& store, const std::string& path, const std::string& body,
                      std::string* out);

}  // namespace mirasim
