// Starts and stops the controller simulator (tools/mirasim) for one test: it serves the
// device sockets of the test's host root, keeps its state in a directory under that
// root, and takes settings and fault switches through its control socket while it runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "simulatoroptions.h"

namespace quilltest {

class MiraSim {
 public:
  // The launcher reads the controller, settings, faults and devices of the options; the
  // host-side flags are SimulatorSession's.
  using Options = SimulatorOptions;

  // hostRoot: the test's root (TestHostRoot::root()). Nothing runs until start().
  explicit MiraSim(std::string hostRoot);
  MiraSim(std::string hostRoot, Options options);
  // Stops the simulator if it still runs.
  ~MiraSim();
  MiraSim(const MiraSim&) = delete;
  MiraSim& operator=(const MiraSim&) = delete;

  // Starts the program, waits until its control socket answers and sets the options'
  // fault switches; false (with the simulator's own log in the test output) when it did
  // not come up within 10 s or refused a fault switch.
  bool start();
  // "quit" on the control socket, then waits; kills it when it does not end in 5 s.
  void stop();
  // SIGKILL: a controller that dies under the host (the sockets stay behind).
  void kill();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // One control command ("set key=value", "get key", "reset", "stats"); the answer line
  // without its line end, "error ..." when it failed or could not be sent.
  std::string control(const std::string& line);
  // "set key=value"; true when the simulator took it.
  bool set(const std::string& key, const std::string& value);
  // "reset": fault switches cleared, modules back to their start state.
  bool reset();

  const std::string& hostRoot() const { return root_; }
  const std::string& stateDir() const { return state_; }
  // The lines of channel.trace so far, and those starting with prefix.
  std::vector<std::string> trace() const;
  std::vector<std::string> traceLines(const std::string& prefix) const;
  void clearTrace() const;
  // The simulator's own stderr.
  std::string log() const;
  // The device socket path of an index under the root.
  std::string devicePath(int index) const;

 private:
  int connectControl() const;
  bool setFaults();
  std::string root_;
  std::string state_;
  Options options_;
  pid_t pid_ = -1;
  int control_ = -1;
};

}  // namespace quilltest
