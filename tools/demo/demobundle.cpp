// The demo's update bundle: a signed Sheaf bundle of the test build (its tool kit in the
// whole layout, proven by the lists of the form asked for; two components signed by a test
// maker key), the maker keys in the fake rpm key ring, and the install-details report the
// fake tool's deploy writes.
// Usage: demobundle <image directory> <fake host state directory> [<naming> <proof>]
//   naming: newer | older (default newer); proof: aggregate | hashofhashes | carried
//   (default: the aggregate list for the newer naming, the hash of hashes for the older)
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "constants/packagetoolconstants.h"
#include "installdetails.h"
#include "mirastate.h"
#include "testbundle.h"
#include "testhostroot.h"

namespace {

using Naming = quilltest::TestBundle::Naming;
using Proof = quilltest::TestBundle::Proof;

bool ReadForm(int argc, char** argv, Naming& naming, Proof& proof) {
  naming = Naming::kNewer;
  if (argc > 3) {
    if (std::strcmp(argv[3], "older") == 0)
      naming = Naming::kOlder;
    else if (std::strcmp(argv[3], "newer") != 0)
      return false;
  }
  proof = quilltest::ToolKitLayout::defaultProof(naming);
  if (argc > 4) {
    const struct {
      const char* name;
      Proof proof;
    } proofs[] = {{"aggregate", Proof::kAggregateList},
                  {"hashofhashes", Proof::kHashOfHashes},
                  {"carried", Proof::kCarriedList}};
    bool known = false;
    for (const auto& p : proofs)
      if (std::strcmp(argv[4], p.name) == 0) {
        proof = p.proof;
        known = true;
      }
    if (!known) return false;
  }
  return argc <= 5;
}

}  // namespace

int main(int argc, char** argv) {
  Naming naming;
  Proof proof;
  if (argc < 3 || !ReadForm(argc, argv, naming, proof)) {
    std::fprintf(stderr,
                 "usage: demobundle <image directory> <fake host state directory> [newer|older "
                 "[aggregate|hashofhashes|carried]]\n");
    return 2;
  }
  const std::string state = argv[2];
  const std::vector<std::string> components = {"nicfirmware.rpm", "raidfirmware.rpm"};
  try {
    quilltest::TestBundle bundle(argv[1], naming, proof);
    bundle.setSignerKeyId(MakerKeys().at(0).longId.toStdString());
    bundle.addComponent(quilltest::TestBundle::Component{components[0], "", true, true});
    bundle.addComponent(components[1]);
    // A committed kit's program runs the fake tool from the fake host's state.
    if (proof == Proof::kCarriedList) quilltest::FakeOrrery::installForCarriedKit(state, naming);
    // The host already trusts the maker keys, as after the product's key import.
    std::string ring;
    for (const MakerKey& key : MakerKeys())
      ring += "gpg-pubkey-" + key.shortId().toStdString() + "-" + key.created.toStdString() + "\n";
    quilltest::WriteWholeFile(state + "/rpmkeys", ring);
    quilltest::MakeDirs(state + "/orrery");
    std::vector<quilltest::Result> results;
    for (const std::string& file : components) results.push_back({file, "1.0.0", "1.2.0"});
    // every component installed: nothing omitted, no dependency failed
    quilltest::SetAside nothing;
    nothing.omittedComponents = false;
    nothing.failedDependencies = false;
    quilltest::WriteWholeFile(
        state + "/orrery/details.xml",
        quilltest::InstallDetails("1", results, true, static_cast<int>(results.size()), true, nothing));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demobundle: %s\n", e.what());
    return 1;
  }
  for (const std::string& file : components) std::printf("%s\n", file.c_str());
  return 0;
}
