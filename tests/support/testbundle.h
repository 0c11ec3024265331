// A Sheaf bundle for one test, as a baseline image shows it: the update-manager tool kit
// (the fake tool) signed with the test build's tool-kit key, its assets, the bundle
// description, components with their signature companions and configuration
// directories, the product's own package, and in the older naming the bundle database
// with its self-discovery rows. Tests tamper with it on request.
#pragma once

#include <string>
#include <vector>

#include "fakeorrery.h"
#include "toolkitlayout.h"

namespace quilltest {

class TestBundle {
 public:
  using Naming = FakeOrrery::Naming;
  using Proof = ToolKitLayout::Proof;
  // Where the bundle root lies below the image: "packages" or "tarn/swpackages".
  enum class Root { kPackages, kTarnSwpackages };

  // The product's own package in three versions against the running 2.5.6.
  static constexpr const char* kNewerProductVersion = "2.5.7-1";
  static constexpr const char* kSameProductVersion = "2.5.6-1";
  static constexpr const char* kOlderProductVersion = "2.5.5-1";
  // "quill-<version>.linux.x86_64.rpm"
  static std::string productPackageName(const std::string& version);

  // Lays out a signed bundle under `image` (a real path, made when missing): the tool kit in
  // its whole layout (ToolKitLayout::wholeLayout) with the lists of its proof (by default
  // the aggregate list in the newer naming, the hash of hashes in the older), a bundle
  // description, and in the older naming an empty bundle database. No components yet. A
  // kit proven by the carried list is the committed kit of its naming, whose program runs
  // the fake tool that FakeOrrery::installForCarriedKit installs.
  TestBundle(const std::string& image, Naming naming, Root root = Root::kPackages);
  TestBundle(const std::string& image, Naming naming, Proof proof, Root root = Root::kPackages);

  const std::string& image() const { return image_; }
  // The bundle root: image + "/packages" (or "/tarn/swpackages").
  const std::string& root() const { return root_; }
  Naming naming() const { return naming_; }
  Proof proof() const { return proof_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // ---- components ----
  struct Component {
    std::string fileName;  // "*.rpm" or "*.scexe"
    std::string content;   // empty: a fake rpm package signed by `signerKeyId`
    bool compsig = true;   // "<name without .rpm>.compsig" beside it (rpm only)
    bool conf = false;     // "<name without .rpm>_conf/<file>" (for ".scexe" the full name)
  };
  // The 16-digit key id that signs the fake rpm packages made without content (empty:
  // unsigned). Tests that prove components set a maker key's id.
  void setSignerKeyId(const std::string& keyId) { signerKeyId_ = keyId; }
  // Adds the component and answers its path.
  std::string addComponent(const Component& component);
  std::string addComponent(const std::string& fileName) {
    return addComponent(Component{fileName, "", true, false});
  }
  // The product's own package of a version, signed like the other rpm packages.
  std::string addProductPackage(const std::string& version);
  // The companion and configuration directory names the stage copies with a component.
  static std::string compsigName(const std::string& fileName);
  static std::string confName(const std::string& fileName);

  // ---- the bundle database (older naming) ----
  struct DatabaseRow {
    std::string fileName;
    std::string swKeyPath;  // ":sd:" for a self-discovery package, "x:firmware:NIC" ...
  };
  // A software-key path the self-discovery query selects, and one it does not.
  static constexpr const char* kDiscoveryKey = "HKLM:sd:DiscoveryKey";
  static constexpr const char* kOtherKey = "HKLM:software:Other";
  // Writes db/BaselineDB.pdb with the two tables and these rows (replacing it).
  void writeDatabase(const std::vector<DatabaseRow>& rows) const;
  void removeDatabase() const;

  // ---- the bundle description ----
  // "bp000123.xml" with <version value=... revision=...>.
  void writeBundleDescription(const std::string& version = "5.2.0", const std::string& revision = "7") const;
  void removeBundleDescription() const;

  // ---- the tool kit ----
  // Re-signs the kit's lists over the kit as it stands (after kit changes meant to pass).
  void sign() const;
  // Re-signs the aggregate list without the lines of these kit files (relative to the root).
  void unlist(const std::vector<std::string>& relative);
  // Changes a kit file after signing (relative to the root, e.g. "x64/rest/mirarest").
  void tamper(const std::string& relative) const;
  // Adds a file to the kit, signed (sign() is called) or not.
  void addKitFile(const std::string& relative, const std::string& content, bool signedToo) const;
  // Removes a file or directory of the bundle (relative to the root).
  void remove(const std::string& relative) const;

 private:
  std::string image_;
  std::string root_;
  Naming naming_;
  Proof proof_;
  std::vector<std::string> unlisted_;
  std::string signerKeyId_;
};

}  // namespace quilltest
