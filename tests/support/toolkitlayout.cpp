// A staged update-manager tool kit for one test, and the kit's whole layout and lists.
#include "toolkitlayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "compsig.h"
#include "fakeupdatehost.h"
#include "mirastate.h"
#include "testhostroot.h"
#include "testpki.h"

namespace quilltest {

namespace {

// Builds tool kits on disk in two namings and writes the signed lists that prove them. lay() makes
// the small staged form with one file left out on request, while layWhole() makes the full layout
// and sign() hashes what it finds there, so a change made after signing is not reflected in the
// list. Both of the latter take their paths from wholeLayout(), relative to the bundle root, and
// StagedPath() translates the one that differs in a staging directory. For a carried list the
// files come from a committed kit and sign() writes no list.
const char kCatalogue[] = "assets/ORRERYRegistryEN.json";

// The directory names match the versions in the carried-list names of buildFile(): 835 with
// orrery835_b12.txt, 760 with tarnorrery760_b2.txt.
std::string CommittedKit(ToolKitLayout::Naming naming) {
  return std::string(QUILL_SOURCE_DIR) + "/tests/support/umtrust/kits/" +
         (naming == ToolKitLayout::Naming::kNewer ? "835" : "760");
}

// Where a file of the bundle root lies in the staging directory.
std::string StagedPath(const std::string& bundlePath, bool staged) {
  return staged && bundlePath == kCatalogue ? std::string("ORRERYRegistryEN.json") : bundlePath;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name comes back whole.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string ToolKitLayout::buildFile(Naming naming, Proof proof) {
  if (proof == Proof::kCarriedList)
    return naming == Naming::kNewer ? "orrery835_b12.txt" : "tarnorrery760_b2.txt";
  return naming == Naming::kNewer ? "orrery810_b1.txt" : "tarnorrery742_b3.txt";
}

std::string ToolKitLayout::lay(const std::string& stagingDirectory, Naming naming,
                               const std::string& missing) {
  const bool newer = naming == Naming::kNewer;
  const std::string x64 = stagingDirectory + "/x64";
  MakeDirs(x64 + "/rest");
  const std::string tool = FakeOrrery::installTool(stagingDirectory, naming);
  // The kit's other files: top level and x64, the REST tool in x64/rest.
  const std::vector<std::string> top = {"tarnoncfg", "libtarnoncfg64.so",
                                        newer ? "orrery_service_x64" : "tarnorrery_service_x64"};
  // The missing file is compared by bare name: "mirarest" leaves out x64/rest/mirarest, whereas
  // "x64/tarnoncfg" would match nothing.
  for (const std::string& name : top)
    if (name != missing) WriteWholeFile(x64 + "/" + name, "kit\n");
  if (newer)
    for (const char* name : {"mirarest", "mirarest_hchan.so", "redfish.conf"})
      if (name != missing) WriteWholeFile(x64 + "/rest/" + name, "rest\n");
  WriteWholeFile(stagingDirectory + "/" + buildFile(naming), "build\n");
  if (missing != "gatherlogs.sh") {
    WriteWholeFile(stagingDirectory + "/gatherlogs.sh", ReadWholeFile(QUILL_FAKEHOST_DIR "/gatherlogs.sh"));
    ::chmod((stagingDirectory + "/gatherlogs.sh").c_str(), 0755);
  }
  // The tool was installed above whatever is missing, because its path is the answer; when it is
  // the missing file it is removed again here.
  if (missing == FakeOrrery::programName(naming)) ::unlink(tool.c_str());
  return tool;
}

std::vector<std::string> ToolKitLayout::sevenToolFiles(Naming naming) {
  const std::string p = naming == Naming::kNewer ? "orrery_" : "tarnorrery_";
  // The order is part of the signed value: sha512sum prints its lines in argument order and the
  // outer hash runs over those lines.
  return {"gatherlogs.sh",
          "x64/tarnoncfg",
          "x64/" + p + "bin_x64",
          "x64/" + p + "service_x64",
          "x64/" + p + "drop_table_x64",
          "x64/libtarnoncfg64.so",
          "x64/" + p + "migration_x64"};
}

std::vector<std::string> ToolKitLayout::leftOutByTheHashOfHashes(Naming naming) {
  return {"tarnapi_cn.qm",           "tarnapi_en.qm",          "tarnapi_ja.qm",
          "masterdependency.xml",    "platformdependency.xml", "ORRERYRegistryEN.json",
          "x64/" + buildFile(naming)};
}

std::string ToolKitLayout::stagedPath(const std::string& bundlePath) { return StagedPath(bundlePath, true); }

std::vector<std::string> ToolKitLayout::wholeLayout(Naming naming, Proof proof) {
  const bool newer = naming == Naming::kNewer;
  const std::string p = newer ? "orrery_" : "tarnorrery_";
  const std::vector<std::string> listA = {
      "gatherlogs.sh",      "tarnoncfg",         p + "bin_x64",     "libtarnoncfg64.so",
      p + "drop_table_x64", p + "migration_x64", p + "service_x64", buildFile(naming, proof)};
  // The eight names of list A go in twice, which makes 16. The newer naming adds four REST files
  // and two driver files, and both namings add five extra files and the catalogue: 28 paths in the
  // newer, 22 in the older.
  std::vector<std::string> files;
  for (const std::string& name : listA) files.push_back(name);
  for (const std::string& name : listA) files.push_back("x64/" + name);
  if (newer) {
    for (const char* name : {"mirarest", "mirarest_hchan.so", "mirarest.conf", "redfish.conf"})
      files.push_back(std::string("x64/rest/") + name);
    files.push_back("x64/hchandriver/hchan.ko");
    files.push_back("x64/hchandriver/modules/hchan.conf");
  }
  for (const char* name :
       {"tarnapi_cn.qm", "tarnapi_en.qm", "tarnapi_ja.qm", "masterdependency.xml", "platformdependency.xml"})
    files.push_back(name);
  files.push_back(kCatalogue);
  return files;
}

void ToolKitLayout::layWhole(const std::string& root, Naming naming, bool staged, Proof proof) {
  MakeDirs(root);
  if (proof == Proof::kCarriedList) {
    // The trailing /. copies the contents of the kit directory into root instead of making a
    // directory 835 or 760 inside it.
    TestPki::Run("cp -R " + ShellQuote(CommittedKit(naming) + "/.") + " " + ShellQuote(root));
    if (staged) {
      TestPki::Run("mv " + ShellQuote(root + "/" + kCatalogue) + " " + ShellQuote(root));
      RemoveTree(root + "/assets");
    }
    return;
  }
  const std::string program = FakeOrrery::programName(naming);
  const std::string build = buildFile(naming);
  // The carried list has returned above, and the other two proofs share one build-file name, so
  // the default proof fits here.
  for (const std::string& path : wholeLayout(naming)) {
    const std::string at = root + "/" + StagedPath(path, staged);
    MakeDirs(at.substr(0, at.rfind('/')));
    const std::string name = NameOf(path);
    // The comparison uses the bare name, so the top-level entry and the one in x64/ are treated
    // alike.
    if (name == program) {
      FakeOrrery::install(at.substr(0, at.rfind('/')), program);
    } else if (name == "gatherlogs.sh") {
      WriteWholeFile(at, ReadWholeFile(QUILL_FAKEHOST_DIR "/gatherlogs.sh"));
      ::chmod(at.c_str(), 0755);
    } else if (name == build) {
      WriteWholeFile(at, "build\n");
    } else if (path == kCatalogue) {
      WriteWholeFile(at, "{\"Registry\":\"Orrery\"}\n");
    } else {
      WriteWholeFile(at, "kit " + name + "\n");
    }
  }
}

void ToolKitLayout::sign(const std::string& root, bool staged, Naming naming, Proof proof,
                         const std::string& signatureDirectory, const std::vector<std::string>& unlisted) {
  MakeDirs(signatureDirectory);
  // The signature directory exists in this case too, though nothing is written to it.
  if (proof == Proof::kCarriedList) return;
  if (proof == Proof::kHashOfHashes) {
    // The hash of the seven files' checksum lines, signed with the key of the naming.
    std::string command = "cd " + ShellQuote(root) + " && sha512sum";
    // The cd keeps the names relative, so the checksum lines do not depend on the temporary
    // directory that holds the kit.
    for (const std::string& name : sevenToolFiles(naming)) command += " " + ShellQuote(name);
    // The outer sha512sum reads standard input and calls it "-", so the file holds the digest, two
    // blanks and a dash.
    WriteWholeFile(signatureDirectory + "/orrery_linux64.hash", TestPki::Run(command + " | sha512sum"));
    WriteCompsig(signatureDirectory + "/orrery_linux64.hash", signatureDirectory + "/orrery_linux64.compsig",
                 TestToolKey(naming == Naming::kNewer ? "NEWMIRA5" : "MIRA5"));
    return;
  }
  // The aggregate list: a checksum line for every kit file there, and for anything a test
  // added under x64/, by its path below the bundle root; signed with the newer key.
  std::vector<std::string> candidates = wholeLayout(naming);
  // The pipeline's status is that of sort, so a kit without x64/ yields an empty text and not an
  // exception.
  const std::string below =
      TestPki::Run("cd " + ShellQuote(root) + " && find x64 -type f 2>/dev/null | sort");
  for (size_t at = 0; at < below.size();) {
    const size_t end = below.find('\n', at);
    const std::string path = below.substr(at, end - at);
    at = end == std::string::npos ? below.size() : end + 1;
    // Files of the layout turn up in x64/ again; without this check they would be listed twice.
    if (!path.empty() && std::find(candidates.begin(), candidates.end(), path) == candidates.end())
      candidates.push_back(path);
  }
  std::vector<std::string> listed;
  // Without a file argument sha512sum would read standard input, which is why an empty list skips
  // the command below.
  std::string command = "cd " + ShellQuote(root) + " && sha512sum";
  for (const std::string& path : candidates) {
    struct stat st {};
    const std::string at = StagedPath(path, staged);
    // The unlisted paths are compared in bundle form, but stat looks at the staged place. Absent
    // files are passed over because sha512sum would fail on them and Run() would throw.
    if (std::find(unlisted.begin(), unlisted.end(), path) != unlisted.end() ||
        ::stat((root + "/" + at).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    listed.push_back(path);
    command += " " + ShellQuote(at);
  }
  // sha512sum names each file as given: the catalogue of a staging directory gets its
  // bundle path back
  const std::string sums = listed.empty() ? std::string() : TestPki::Run(command);
  std::string list;
  size_t line = 0;
  for (const std::string& path : listed) {
    const size_t end = sums.find('\n', line);
    // A SHA-512 digest is 64 bytes, so 128 hex digits. The names and the command grew together, so
    // each output line belongs to the path at the same position, and ORRERYRegistryEN.json is
    // written as assets/ORRERYRegistryEN.json.
    list += sums.substr(line, 128) + "  " + path + "\n";
    line = end + 1;
  }
  WriteWholeFile(signatureDirectory + "/orrery_aggr_linux64.hash", list);
  WriteCompsig(signatureDirectory + "/orrery_aggr_linux64.hash",
               signatureDirectory + "/orrery_aggr_linux64.compsig", TestToolKey("NEWMIRA5"));
}

}  // namespace quilltest
