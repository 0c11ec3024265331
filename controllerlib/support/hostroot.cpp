// Resolves fixed host paths under QUILL_HOST_ROOT.
#include "support/hostroot.h"

#include <cstdlib>

namespace quill {

std::string HostRoot() {
  // Read on every call: tests change the root between cases in one process.
  const char* root = std::getenv("QUILL_HOST_ROOT");
  if (root == nullptr) return std::string();
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r == "/") return std::string();
  return r;
}

std::string HostPath(const std::string& fixedPath) {
  if (fixedPath.empty() || fixedPath[0] != '/') return fixedPath;
  const std::string root = HostRoot();
  if (root.empty()) return fixedPath;
  return root + fixedPath;
}

}  // namespace quill
