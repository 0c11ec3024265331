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
  if (proof == Proof::kHashOfHashes) {
    // What the hash of hashes leaves out of the staging directory: it covers the seven tool
    // files (and their top-level copies) only.
    for (const std::string& name : {std::string("x64/") + ToolKitLayout::buildFile(naming),
                                    std::string("ORRERYRegistryEN.json"), std::string("tarnapi_cn.qm"),
                                    std::string("tarnapi_en.qm"), std::string("tarnapi_ja.qm"),
                                    std::string("masterdependency.xml"), std::string("platformdependency.xml")})
      std::remove((stagingDirectory + "/" + name).c_str());
  }
  ToolKitLayout::sign(stagingDirectory, true, naming, proof, stagingDirectory);
  return stagingDirectory + "/x64/" + FakeOrrery::programName(naming);
}

}  // namespace quilltest
