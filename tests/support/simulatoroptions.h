// What a test asks of its controller simulator: which controller it plays (generation,
// channel security), its settings and fault switches, the devices it serves, and how
// much of the host side the fixture sets up over it (HCHAN module, SMIF connection).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quilltest {

enum class SecurityMode {
  Offered,   // the simulator's own: generation 5 offers channel security, plain still served
  Required,  // a packet of the encrypted kind that arrives plain is refused
};

struct SimulatorOptions {
  // The controller generation (4: no channel security at all); 0 keeps the simulator's
  // default (5).
  int generation = 0;
  SecurityMode security = SecurityMode::Offered;
  // "key=value" settings given at start, after generation and security, so a test's own
  // setting wins.
  std::vector<std::string> settings;
  // Fault switches ("fault.close", "1"), set through the control socket once it answers;
  // "reset" clears them.
  std::vector<std::pair<std::string, std::string>> faults;
  int devices = 8;              // devices 0 .. devices-1
  std::vector<int> deviceList;  // or exactly these indexes (gaps allowed)
  bool trace = true;            // channel.trace in the state directory
  // Host side set up by SimulatorSession over the running simulator: HchanInitialize (and
  // HchanTerminate after), and one SMIF connection on channel type 0 (implies the first).
  bool initializeChannel = false;
  bool openConnection = false;

  // A controller of the generation (0: the simulator's default) with one SMIF connection
  // open over it, as the suites of the controller library's commands use it.
  static SimulatorOptions WithConnection(int generation = 0) {
    SimulatorOptions o;
    o.generation = generation;
    o.openConnection = true;
    return o;
  }

  // The settings the launcher passes for these options, in order.
  std::vector<std::string> startSettings() const {
    std::vector<std::string> out;
    if (generation != 0) out.push_back("generation=" + std::to_string(generation));
    if (security == SecurityMode::Required) out.push_back("security.required=1");
    if (!trace) out.push_back("trace=0");
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
  }
};

}  // namespace quilltest
