// A staged update-manager tool kit that the product's kit proof accepts: the kit of
// ToolKitLayout, completed with every file the proof names, and signed with the test
// build's carried key of its naming.
#pragma once

#include <string>

#include "toolkitlayout.h"

namespace quilltest {

struct ProvenKit {
  using Naming = ToolKitLayout::Naming;

  // Lays and signs the kit in `stagingDirectory` (a real path): the newer naming by a
  // signed list of every kit file, the older by the signed hash of its tool files' checksum
  // lines. Answers the tool's path.
  static std::string lay(const std::string& stagingDirectory, Naming naming);
};

}  // namespace quilltest
