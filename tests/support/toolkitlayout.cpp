// A staged update-manager tool kit for one test.
#include "toolkitlayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "mirastate.h"
#include "testhostroot.h"

namespace quilltest {

std::string ToolKitLayout::buildFile(Naming naming) {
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
  if (missing == FakeOrrery::programName(naming)) ::unlink(tool.c_str());
  return tool;
}

}  // namespace quilltest
