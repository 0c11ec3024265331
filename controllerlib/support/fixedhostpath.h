// A fixed path of the host ("/opt/quill/vital/quill.pdb", "/var/run/quilld.pid", ...):
// it hands out only its place under the host root, so no caller can open the bare path
// and miss the test root.
#pragma once

#include <string>

#include "support/hostroot.h"

namespace quill {

class FixedHostPath {
 public:
  constexpr explicit FixedHostPath(const char* fixedPath) : fixed_(fixedPath) {}

  // Where the file is on this host: under QUILL_HOST_ROOT when that is set.
  std::string path() const { return HostPath(fixed_); }
  // The path as the host names it, for messages and the tests' host root; never opened.
  constexpr const char* fixed() const { return fixed_; }

 private:
  const char* fixed_;
};

}  // namespace quill
