// A staged update-manager tool kit for one test: the fake tool as x64/<program>, the
// files the completeness check looks for, the build-information file that tells the
// naming, and the fake log collector as a copy. Beside it, the kit's whole layout as a
// bundle carries it and the signed lists of each way the product proves a kit.
#pragma once

#include <string>
#include <vector>

#include "fakeorrery.h"

namespace quilltest {

struct ToolKitLayout {
  using Naming = FakeOrrery::Naming;
  // How a kit proves itself: the signed aggregate list of its files, the signed hash of its
  // seven tool files' checksum lines, or the list the test build carries for the kit's tool
  // version (a committed kit: tests/support/umtrust/kits).
  enum class Proof { kAggregateList, kHashOfHashes, kCarriedList };
  // The aggregate list in the newer naming, the hash of hashes in the older.
  static Proof defaultProof(Naming naming) {
    return naming == Naming::kNewer ? Proof::kAggregateList : Proof::kHashOfHashes;
  }

  // Lays the kit out in `stagingDirectory` (a real path, made when missing), leaving out
  // the file named `missing` when it is not empty. Answers the tool's path.
  static std::string lay(const std::string& stagingDirectory, Naming naming, const std::string& missing = "");
  // "orrery810_b1.txt" or "tarnorrery742_b3.txt"; a committed kit's carries its version.
  static std::string buildFile(Naming naming, Proof proof = Proof::kAggregateList);

  // The kit in its whole layout below a bundle root, relative to it: list A at the top level
  // and in x64/ (the build-information file and the log collector in both), in the newer
  // naming the REST tool and the channel driver, the extra files (list C) and the message
  // catalogue below assets/.
  static std::vector<std::string> wholeLayout(Naming naming, Proof proof = Proof::kAggregateList);
  // Where a file of the bundle root lies once staged: the catalogue moves to the top level.
  static std::string stagedPath(const std::string& bundlePath);
  // Lays the whole layout under `root`: a bundle root, or with `staged` a staging directory
  // (the catalogue at the top level). The program is the fake tool and the log collector the
  // fake one; every other file holds a text of its name, so that a top-level copy equals its
  // x64/ file. With Proof::kCarriedList the committed kit of the naming is copied instead.
  static void layWhole(const std::string& root, Naming naming, bool staged,
                       Proof proof = Proof::kAggregateList);
  // Signs the kit laid under `root` for the proof, into `signatureDirectory`: the aggregate
  // list names every kit file but those `unlisted` (paths below the bundle root), by those
  // paths; the hash of hashes covers the seven tool files. The carried list is the build's.
  static void sign(const std::string& root, bool staged, Naming naming, Proof proof,
                   const std::string& signatureDirectory, const std::vector<std::string>& unlisted = {});
  // The seven tool files the hash of hashes covers, in the order it hashes them.
  static std::vector<std::string> sevenToolFiles(Naming naming);
  // What the stage leaves out of the staging directory for a kit proven by the hash of
  // hashes, which covers the seven tool files and so their copies: the extra files, the
  // catalogue and x64's build-information file (paths in the staging directory).
  static std::vector<std::string> leftOutByTheHashOfHashes(Naming naming);
};

}  // namespace quilltest
