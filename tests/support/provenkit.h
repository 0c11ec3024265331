// A staged update-manager tool kit that the product's kit proof accepts: the kit in its
// whole layout as the stage leaves it (with the hash of hashes, without the files that
// list does not cover), with the signed lists of its proof and the test build's keys.
#pragma once

#include <string>

#include "toolkitlayout.h"

namespace quilltest {

struct ProvenKit {
  using Naming = ToolKitLayout::Naming;
  using Proof = ToolKitLayout::Proof;

  // Lays and signs the kit in `stagingDirectory` (a real path): by default the newer naming
  // by the signed aggregate list of every kit file, the older by the signed hash of its tool
  // files' checksum lines. Answers the tool's path.
  static std::string lay(const std::string& stagingDirectory, Naming naming);
  static std::string lay(const std::string& stagingDirectory, Naming naming, Proof proof);
};

}  // namespace quilltest
