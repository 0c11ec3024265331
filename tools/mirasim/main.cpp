// mirasim: plays the management controller behind the channel device sockets of a host
// root, for tests, benchmarks and the demo.
//
//   mirasim [--root DIR] [--state DIR] [--devices N | --device-list 0,1,3]
//           [--config FILE] [key=value ...]
//
// The root defaults to QUILL_HOST_ROOT, the state directory to <root>/mirasim, the
// devices to 0..7. Settings: see README.md.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "settings.h"
#include "simulator.h"

namespace {

int Usage() {
  std::cerr << "usage: mirasim [--root DIR] [--state DIR] [--devices N | --device-list LIST] [--config FILE] "
               "[key=value ...]\n";
  return 2;
}

// False means only that the file could not be opened; a line that does not split into key and
// value is skipped.
bool ReadConfig(const std::string& path, mirasim::Settings* settings) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Lines are not trimmed, so "#" marks a comment only as the first character.
    if (line.empty() || line[0] == '#') continue;
    std::string key, value;
    if (mirasim::Settings::Split(line, &key, &value)) settings->set(key, value);
  }
  return true;
}

}  // namespace

// Exit codes are 2 for bad arguments, 1 for an unreadable config file or a failed start, and 0
// after a normal run.
int main(int argc, char** argv) {
  const char* envRoot = std::getenv("QUILL_HOST_ROOT");
  std::string root = envRoot != nullptr ? envRoot : "";
  std::string state;
  std::vector<int> devices;
  // Either device option replaces this list instead of adding to it, so the last one given counts.
  for (int i = 0; i < 8; ++i) devices.push_back(i);
  mirasim::Settings settings;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&](std::string* out) {
      // At the last argument there is no value to take. Otherwise the index moves on, so that the
      // loop does not read the value as an argument of its own.
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--root") {
      if (!next(&root)) return Usage();
    } else if (arg == "--state") {
      if (!next(&state)) return Usage();
    } else if (arg == "--devices") {
      int64_t n = 0;
      // 0 is allowed and gives an empty list; 3 gives devices 0, 1 and 2.
      if (!next(&value) || !mirasim::Settings::ParseInt(value, &n) || n < 0 || n > 64) return Usage();
      devices.clear();
      for (int d = 0; d < n; ++d) devices.push_back(d);
    } else if (arg == "--device-list") {
      if (!next(&value)) return Usage();
      devices = mirasim::Settings::ParseList(value);
    } else if (arg == "--config") {
      if (!next(&value)) return Usage();
      // The file is applied where the option stands, so its settings and those on the command line
      // are set in argument order.
      if (!ReadConfig(value, &settings)) {
        std::cerr << "mirasim: cannot read " << value << "\n";
        return 1;
      }
    } else {
      std::string key;
      // Whatever is not a known option must split into key and value, or the usage text ends the
      // run.
      if (!mirasim::Settings::Split(arg, &key, &value)) return Usage();
      settings.set(key, value);
    }
  }
  while (!root.empty() && root.back() == '/') root.pop_back();
  // Worked out after the loop, because --root may follow --state, and after trailing slashes are
  // gone: root "/tmp/host/" gives "/tmp/host/mirasim". With an empty root the state goes under the
  // current directory.
  if (state.empty()) state = (root.empty() ? std::string(".") : root) + "/mirasim";

  mirasim::Simulator simulator(root, state, devices, settings);
  if (!simulator.start()) return 1;
  // A root of "/" was trimmed to an empty string above, so it is written out again here.
  std::cerr << "mirasim: " << devices.size() << " devices under " << (root.empty() ? "/" : root)
            << ", state in " << state << "\n";
  simulator.run();
  return 0;
}
