// A staged update-manager tool kit for one test: the fake tool as x64/<program>, the
// files the completeness check looks for, the build-information file that tells the
// naming, and the fake log collector as a copy.
#pragma once

#include <string>

#include "fakeorrery.h"

namespace quilltest {

struct ToolKitLayout {
  using Naming = FakeOrrery::Naming;

  // Lays the kit out in `stagingDirectory` (a real path, made when missing), leaving out
  // the file named `missing` when it is not empty. Answers the tool's path.
  static std::string lay(const std::string& stagingDirectory, Naming naming, const std::string& missing = "");
  // "orrery810_b1.txt" or "tarnorrery742_b3.txt".
  static std::string buildFile(Naming naming);
};

}  // namespace quilltest
