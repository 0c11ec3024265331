// A staged tool kit that the kit proof accepts.
#include "provenkit.h"

#include <cstdio>

#include "fakeorrery.h"

namespace quilltest {

std::string ProvenKit::lay(const std::string& stagingDirectory, Naming naming) {
  return lay(stagingDirectory, naming, ToolKitLayout::defaultProof(naming));
}

std::string ProvenKit::lay(const std::string& stagingDirectory, Naming naming, Proof proof) {
  ToolKitLayout::layWhole(stagingDirectory, naming, true, proof);
  // as the stage leaves it: without what the hash of hashes does not cover
  if (proof == Proof::kHashOfHashes)
    for (const std::string& name : ToolKitLayout::leftOutByTheHashOfHashes(naming))
      std::remove((stagingDirectory + "/" + name).c_str());
  ToolKitLayout::sign(stagingDirectory, true, naming, proof, stagingDirectory);
  return stagingDirectory + "/x64/" + FakeOrrery::programName(naming);
}

}  // namespace quilltest
