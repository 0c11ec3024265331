// A staged tool kit that the kit proof accepts.
#include "provenkit.h"

#include <vector>

#include "compsig.h"
#include "mirastate.h"
#include "testpki.h"

namespace quilltest {

std::string ProvenKit::lay(const std::string& stagingDirectory, Naming naming) {
  const bool newer = naming == Naming::kNewer;
  const std::string tool = ToolKitLayout::lay(stagingDirectory, naming);
  // The tool files the proof names besides those the layout lays.
  for (const char* name : {newer ? "orrery_drop_table_x64" : "tarnorrery_drop_table_x64",
                           newer ? "orrery_migration_x64" : "tarnorrery_migration_x64"})
    WriteWholeFile(stagingDirectory + "/x64/" + name, "kit\n");
  const std::string inStaging = "cd '" + stagingDirectory + "' && ";
  if (newer) {
    // every kit file: the log collector and everything under x64/
    const std::string list =
        TestPki::Run(inStaging + "find gatherlogs.sh x64 -type f | sort | xargs sha512sum");
    WriteWholeFile(stagingDirectory + "/orrery_aggr_linux64.hash", list);
    WriteCompsig(stagingDirectory + "/orrery_aggr_linux64.hash",
                 stagingDirectory + "/orrery_aggr_linux64.compsig", TestToolKey("NEWMIRA5"));
    return tool;
  }
  // the seven tool files in the proof's order, their checksum lines hashed once more
  const std::string hash = TestPki::Run(inStaging +
                                        "sha512sum gatherlogs.sh x64/tarnoncfg x64/tarnorrery_bin_x64 "
                                        "x64/tarnorrery_service_x64 x64/tarnorrery_drop_table_x64 "
                                        "x64/libtarnoncfg64.so x64/tarnorrery_migration_x64 | sha512sum");
  WriteWholeFile(stagingDirectory + "/orrery_linux64.hash", hash);
  WriteCompsig(stagingDirectory + "/orrery_linux64.hash", stagingDirectory + "/orrery_linux64.compsig",
               TestToolKey("MIRA5"));
  return tool;
}

}  // namespace quilltest
