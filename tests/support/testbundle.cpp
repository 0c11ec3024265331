// A Sheaf bundle for one test.
#include "testbundle.h"

#include <dirent.h>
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

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Files below dir, relative to base, every level.
void ListFiles(const std::string& base, const std::string& relative, std::vector<std::string>& out) {
  DIR* d = ::opendir((base + "/" + relative).c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = relative + "/" + name;
    struct stat st {};
    if (::lstat((base + "/" + child).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(base, child, out);
    else
      out.push_back(child);
  }
  ::closedir(d);
}

// The seven tool files the hash of hashes covers, in the order it hashes them.
std::vector<std::string> SevenToolFiles(bool newer) {
  const std::string p = newer ? "orrery_" : "tarnorrery_";
  return {"gatherlogs.sh",
          "x64/tarnoncfg",
          "x64/" + p + "bin_x64",
          "x64/" + p + "service_x64",
          "x64/" + p + "drop_table_x64",
          "x64/libtarnoncfg64.so",
          "x64/" + p + "migration_x64"};
}

}  // namespace

std::string TestBundle::productPackageName(const std::string& version) {
  return "quill-" + version + ".linux.x86_64.rpm";
}

TestBundle::TestBundle(const std::string& image, Naming naming, Root root)
    : image_(image),
      root_(image + (root == Root::kPackages ? "/packages" : "/tarn/swpackages")),
      naming_(naming) {
  const bool newer = naming == Naming::kNewer;
  const std::string x64 = root_ + "/x64";
  MakeDirs(x64);
  FakeOrrery::install(x64, FakeOrrery::programName(naming));
  const std::string p = newer ? "orrery_" : "tarnorrery_";
  for (const std::string& name : {std::string("tarnoncfg"), std::string("libtarnoncfg64.so"),
                                  p + "service_x64", p + "drop_table_x64", p + "migration_x64"})
    WriteWholeFile(x64 + "/" + name, "kit " + name + "\n");
  if (newer) {
    MakeDirs(x64 + "/rest");
    for (const char* name : {"mirarest", "mirarest_hchan.so", "mirarest.conf", "redfish.conf"})
      WriteWholeFile(x64 + "/rest/" + name, std::string("rest ") + name + "\n");
    MakeDirs(x64 + "/hchandriver/modules");
    WriteWholeFile(x64 + "/hchandriver/hchan.ko", "driver\n");
    WriteWholeFile(x64 + "/hchandriver/modules/hchan.conf", "options\n");
  }
  WriteWholeFile(root_ + "/gatherlogs.sh", ReadWholeFile(QUILL_FAKEHOST_DIR "/gatherlogs.sh"));
  ::chmod((root_ + "/gatherlogs.sh").c_str(), 0755);
  WriteWholeFile(root_ + "/" + (newer ? "orrery810_b1.txt" : "tarnorrery742_b3.txt"), "build\n");
  MakeDirs(root_ + "/assets/signature");
  WriteWholeFile(root_ + "/assets/ORRERYRegistryEN.json", "{\"Registry\":\"Orrery\"}\n");
  if (!newer) writeDatabase({});
  writeBundleDescription();
  sign();
}

std::string TestBundle::compsigName(const std::string& fileName) {
  return (EndsWith(fileName, ".rpm") ? fileName.substr(0, fileName.size() - 4) : fileName) + ".compsig";
}

std::string TestBundle::confName(const std::string& fileName) {
  return (EndsWith(fileName, ".rpm") ? fileName.substr(0, fileName.size() - 4) : fileName) + "_conf";
}

std::string TestBundle::addComponent(const Component& component) {
  std::string content = component.content;
  if (content.empty()) {
    FakeUpdateHost::RpmPackage package;
    package.name = component.fileName.substr(0, component.fileName.find('.'));
    package.keyId = signerKeyId_;
    package.payload = "payload of " + component.fileName + "\n";
    content = FakeUpdateHost::rpmPackage(package);
  }
  const std::string at = path(component.fileName);
  WriteWholeFile(at, content);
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
  std::remove(file.c_str());
  std::string sql =
      "CREATE TABLE CComponent (h_id_h_LONGLONG INTEGER PRIMARY KEY, component_file_name_h_STRING TEXT);\n"
      "CREATE TABLE CSWKey (h_id_h_LONGLONG INTEGER PRIMARY KEY, attachable_id_h_LONGLONG INTEGER, "
      "sw_key_expected_path_h_STRING TEXT);\n";
  int id = 1;
  for (const DatabaseRow& row : rows) {
    auto literal = [](const std::string& text) {
      std::string out = "'";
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

std::vector<std::string> TestBundle::kitFiles() const {
  if (naming_ == Naming::kOlder) return SevenToolFiles(false);
  std::vector<std::string> files;
  ListFiles(root_, "x64", files);
  std::sort(files.begin(), files.end());
  files.insert(files.begin(), "gatherlogs.sh");
  // The tool's extra files at the top level, when the bundle carries them.
  for (const char* name : {"masterdependency.xml", "platformdependency.xml", "tarnapi_cn.qm", "tarnapi_en.qm",
                           "tarnapi_ja.qm"}) {
    struct stat st {};
    if (::stat(path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(name);
  }
  return files;
}

void TestBundle::sign() const {
  const std::string signature = root_ + "/assets/signature/";
  std::string command = "cd " + ShellQuote(root_) + " && sha512sum";
  for (const std::string& name : kitFiles()) command += " " + ShellQuote(name);
  if (naming_ == Naming::kNewer) {
    // The aggregate list: one checksum line for every kit file, signed with the newer key.
    WriteWholeFile(signature + "orrery_aggr_linux64.hash", TestPki::Run(command));
    WriteCompsig(signature + "orrery_aggr_linux64.hash", signature + "orrery_aggr_linux64.compsig",
                 TestToolKey("NEWMIRA5"));
  } else {
    // The hash of the seven files' checksum lines, signed with the older key.
    WriteWholeFile(signature + "orrery_linux64.hash", TestPki::Run(command + " | sha512sum"));
    WriteCompsig(signature + "orrery_linux64.hash", signature + "orrery_linux64.compsig",
                 TestToolKey("MIRA5"));
  }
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
