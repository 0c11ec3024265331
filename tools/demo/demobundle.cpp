// The demo's update bundle: a signed Sheaf bundle of the test build (its tool kit signed
// with the carried test key, two components signed by a test maker key), the maker keys in
// the fake rpm key ring, and the install-details report the fake tool's deploy writes.
// Usage: demobundle <image directory> <fake host state directory>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "constants/packagetoolconstants.h"
#include "installdetails.h"
#include "mirastate.h"
#include "testbundle.h"
#include "testhostroot.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demobundle <image directory> <fake host state directory>\n");
    return 2;
  }
  const std::string state = argv[2];
  const std::vector<std::string> components = {"nicfirmware.rpm", "raidfirmware.rpm"};
  try {
    quilltest::TestBundle bundle(argv[1], quilltest::TestBundle::Naming::kNewer);
    bundle.setSignerKeyId(MakerKeys().at(0).longId.toStdString());
    bundle.addComponent(quilltest::TestBundle::Component{components[0], "", true, true});
    bundle.addComponent(components[1]);
    // The host already trusts the maker keys, as after the product's key import.
    std::string ring;
    for (const MakerKey& key : MakerKeys())
      ring += "gpg-pubkey-" + key.shortId().toStdString() + "-" + key.created.toStdString() + "\n";
    quilltest::WriteWholeFile(state + "/rpmkeys", ring);
    quilltest::MakeDirs(state + "/orrery");
    std::vector<quilltest::Result> results;
    for (const std::string& file : components) results.push_back({file, "1.0.0", "1.2.0"});
    quilltest::WriteWholeFile(
        state + "/orrery/details.xml",
        quilltest::InstallDetails("1", results, true, static_cast<int>(results.size())));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demobundle: %s\n", e.what());
    return 1;
  }
  for (const std::string& file : components) std::printf("%s\n", file.c_str());
  return 0;
}
