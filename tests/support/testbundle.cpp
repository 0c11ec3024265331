// A Sheaf bundle for one test.
#include "testbundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "compsig.h"
#include "fakeupdatehost.h"
#include "mirastate.h"
#include "testhostroot.h"
#include "testpki.h"

namespace quilltest {

namespace {

// Builds a signed bundle tree on disk and lets a test alter it. The constructor lays the tool kit,
// adds an empty database in the older naming, writes the description and signs last, once the tree
// is complete. Later edits work below root_; of these only unlist() and, on request, addKitFile()
// sign again, and after the others the lists stay as they were until sign() runs. A package takes
// the signer key id held when it is built, so that has to be set first.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string TestBundle::productPackageName(const std::string& version) {
  return "quill-" + version + ".linux.x86_64.rpm";
}

TestBundle::TestBundle(const std::string& image, Naming naming, Root root)
    : TestBundle(image, naming, ToolKitLayout::defaultProof(naming), root) {}

TestBundle::TestBundle(const std::string& image, Naming naming, Proof proof, Root root)
    : image_(image),
      root_(image + (root == Root::kPackages ? "/packages" : "/tarn/swpackages")),
      naming_(naming),
      proof_(proof) {
  ToolKitLayout::layWhole(root_, naming, false, proof);
  if (naming == Naming::kOlder) writeDatabase({});
  writeBundleDescription();
  sign();
}

std::string TestBundle::compsigName(const std::string& fileName) {
  // Only ".rpm" is cut off: "nic-1.2.rpm" gives "nic-1.2.compsig", while "fw.scexe" gives
  // "fw.scexe.compsig".
  return (EndsWith(fileName, ".rpm") ? fileName.substr(0, fileName.size() - 4) : fileName) + ".compsig";
}

std::string TestBundle::confName(const std::string& fileName) {
  return (EndsWith(fileName, ".rpm") ? fileName.substr(0, fileName.size() - 4) : fileName) + "_conf";
}

std::string TestBundle::addComponent(const Component& component) {
  std::string content = component.content;
  // The made-up package's name stops at the first dot, so "nic-1.2.rpm" is named "nic-1"; a file
  // name without a dot is taken whole.
  if (content.empty()) {
    FakeUpdateHost::RpmPackage package;
    package.name = component.fileName.substr(0, component.fileName.find('.'));
    package.keyId = signerKeyId_;
    package.payload = "payload of " + component.fileName + "\n";
    content = FakeUpdateHost::rpmPackage(package);
  }
  const std::string at = path(component.fileName);
  WriteWholeFile(at, content);
  // The flag defaults to true, so the ending is tested too: a ".scexe" component gets no
  // companion.
  if (component.compsig && EndsWith(component.fileName, ".rpm"))
    WriteWholeFile(path(compsigName(component.fileName)), "signature of " + component.fileName + "\n");
  if (component.conf) {
    MakeDirs(path(confName(component.fileName)) + "/settings");
    WriteWholeFile(path(confName(component.fileName)) + "/settings/component.cfg", "config\n");
  }
  return at;
}

std::string TestBundle::addProductPackage(const std::string& version) {
  const std::string name = productPackageName(version);
  // Splits at the first dash: "2.5.7-1" gives version "2.5.7" and release "1". Without a dash npos
  // + 1 wraps to 0, and both fields get the whole text.
  FakeUpdateHost::RpmPackage package;
  package.name = "quill";
  package.version = version.substr(0, version.find('-'));
  package.release = version.substr(version.find('-') + 1);
  package.keyId = signerKeyId_;
  WriteWholeFile(path(name), FakeUpdateHost::rpmPackage(package));
  return path(name);
}

void TestBundle::writeDatabase(const std::vector<DatabaseRow>& rows) const {
  MakeDirs(root_ + "/db");
  const std::string file = root_ + "/db/BaselineDB.pdb";
  // CREATE TABLE fails on a table that exists, so an earlier database file has to go first.
  std::remove(file.c_str());
  std::string sql =
      "CREATE TABLE CComponent (h_id_h_LONGLONG INTEGER PRIMARY KEY, component_file_name_h_STRING TEXT);\n"
      "CREATE TABLE CSWKey (h_id_h_LONGLONG INTEGER PRIMARY KEY, attachable_id_h_LONGLONG INTEGER, "
      "sw_key_expected_path_h_STRING TEXT);\n";
  // Ties the two tables together: the first row becomes CComponent 1 and its CSWKey row carries
  // attachable id 1, while SQLite assigns the CSWKey row's own key.
  int id = 1;
  for (const DatabaseRow& row : rows) {
    auto literal = [](const std::string& text) {
      std::string out = "'";
      // A quote inside an SQL literal is doubled: a'b becomes 'a''b'.
      for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    };
    sql += "INSERT INTO CComponent VALUES (" + std::to_string(id) + ", " + literal(row.fileName) + ");\n";
    sql += "INSERT INTO CSWKey (attachable_id_h_LONGLONG, sw_key_expected_path_h_STRING) VALUES (" +
           std::to_string(id) + ", " + literal(row.swKeyPath) + ");\n";
    ++id;
  }
  RunShellWithInput("sqlite3 " + ShellQuote(file), sql);
}

void TestBundle::removeDatabase() const { RemoveTree(root_ + "/db"); }

void TestBundle::writeBundleDescription(const std::string& version, const std::string& revision) const {
  WriteWholeFile(root_ + "/bp000123.xml", "<?xml version=\"1.0\"?>\n<sheaf><version value=\"" + version +
                                              "\" revision=\"" + revision + "\"/></sheaf>\n");
}

void TestBundle::removeBundleDescription() const { std::remove((root_ + "/bp000123.xml").c_str()); }

void TestBundle::sign() const {
  ToolKitLayout::sign(root_, false, naming_, proof_, root_ + "/assets/signature", unlisted_);
}

void TestBundle::unlist(const std::vector<std::string>& relative) {
  // Names pile up over calls, so each later signing is still given the earlier ones.
  unlisted_.insert(unlisted_.end(), relative.begin(), relative.end());
  sign();
}

void TestBundle::tamper(const std::string& relative) const {
  WriteWholeFile(path(relative), ReadWholeFile(path(relative)) + "tampered\n");
}

void TestBundle::addKitFile(const std::string& relative, const std::string& content, bool signedToo) const {
  const std::string at = path(relative);
  MakeDirs(at.substr(0, at.rfind('/')));
  WriteWholeFile(at, content);
  if (signedToo) sign();
}

void TestBundle::remove(const std::string& relative) const { RemoveTree(path(relative)); }

}  // namespace quilltest
