// A fresh host root per test case: a private temporary directory that QUILL_HOST_ROOT
// points at while the object lives, with the product's fixed directories made inside.
#pragma once

#include <string>

namespace quilltest {

class TestHostRoot {
 public:
  // Creates the root and the usual directories (opt/quill/tmp, opt/quill/vital,
  // var/run, tmp, usr/local/quill, vmfs/devices/char/vmkdriver, vmfs/devices/char/mem)
  // and exports QUILL_HOST_ROOT.
  TestHostRoot();
  // Restores the previous QUILL_HOST_ROOT and removes the tree.
  ~TestHostRoot();
  TestHostRoot(const TestHostRoot&) = delete;
  TestHostRoot& operator=(const TestHostRoot&) = delete;

  const std::string& root() const { return root_; }
  // The real location of a fixed host path under this root.
  std::string path(const std::string& fixedPath) const;
  // Writes a file (parents created) at a fixed host path under this root.
  void writeFile(const std::string& fixedPath, const std::string& content, int mode = 0644) const;
  // Reads a file at a fixed host path under this root; empty when missing.
  std::string readFile(const std::string& fixedPath) const;
  // Keeps the tree after the test (for a failing case worth looking at).
  void keep() { keep_ = true; }

 private:
  std::string root_;
  std::string previous_;
  bool hadPrevious_ = false;
  bool keep_ = false;
};

// mkdir -p
void MakeDirs(const std::string& path, int mode = 0755);
// rm -rf
void RemoveTree(const std::string& path);

}  // namespace quilltest
