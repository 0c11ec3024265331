// The one place where fixed host paths meet the optional test root: every fixed path
// the product opens (/opt/quill, /var/run, /tmp, /usr/local/quill, /vmfs/devices, ...)
// goes through HostPath, so tests can run each case under a root of its own.
#pragma once

#include <string>

namespace quill {

// The root taken from QUILL_HOST_ROOT, without a trailing slash; empty when unset.
std::string HostRoot();

// The real location of a fixed host path: the path itself when no root is set, else
// the path under the root. Relative paths are returned unchanged.
std::string HostPath(const std::string& fixedPath);

}  // namespace quill
