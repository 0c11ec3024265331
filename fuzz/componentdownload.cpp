// Arbitrary controller replies to a component download: no crash, no hang, no
// sanitizer report, and the destination never grows beyond what the replies carried.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fakecontroller.h"
#include "smif/blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/quill-fuzz-download-" + std::to_string(::getpid());
  SMIF::CONNECTION* connection = fuzzcontroller::Connection();
  fuzzcontroller::Begin(data, size);
  // Success or failure, what matters is what was left in the file.
  (void)Mira::GetFileFromRepo(connection, "component.bin", path.c_str());
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    long written = std::ftell(f);
    std::fclose(f);
    if (written < 0 || static_cast<size_t>(written) > size) __builtin_trap();
  }
  ::unlink(path.c_str());
  return 0;
}
