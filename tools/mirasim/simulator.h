// The simulator core: listens on the channel device sockets of a host root, grants
// or refuses each open as the driver would, dispatches every request to the handler a
// module registered for it, applies the fault switches and latency, and serves the
// control socket through which tests change settings while it runs.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connection.h"
#include "faults.h"
#include "module.h"
#include "packet.h"
#include "settings.h"

namespace mirasim {

class Simulator {
 public:
  // hostRoot: the root under which the device sockets are made; stateDir: the directory
  // for traces and module state; devices: the device indexes to offer (0 to 23 and
  // beyond, so tests can offer more than the host counts).
  Simulator(std::string hostRoot, std::string stateDir, std::vector<int> devices, Settings settings);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // ---- for modules ----
  const Settings& settings() const { return settings_; }
  const std::string& hostRoot() const { return hostRoot_; }
  const std::string& stateDir() const { return stateDir_; }
  // Registers the handler of one command of a service; false (and a warning on stderr)
  // when another module has it already.
  bool handle(uint8_t service, uint16_t command, Handler handler);
  bool handle(uint16_t command, Handler handler) { return handle(0, command, std::move(handler)); }
  // The handler for every command of a service that has no handler of its own (the
  // Blackbox service dispatches by the operation in its body).
  bool handleService(uint8_t service, Handler handler);
  // Channel security installs its packet transform; null removes it. Not owned.
  void setTransform(PacketTransform* transform) { transform_ = transform; }
  // A line in "channel.trace" of the state directory (when tracing is on).
  void trace(const std::string& line);
  // Whether trace() writes anything, so a module can skip building its lines.
  bool tracing() const { return tracing_ && traceFd_ >= 0; }
  Module* module(const std::string& name) const;
  // Work left for after the reply to the request being served has gone out (storing the
  // BLOB piece it acknowledged, reading ahead), so the host does not wait for it; done
  // before the next request or control command is read.
  void afterReply(std::function<void()> work) { afterReply_.push_back(std::move(work)); }
  // Work that brings a module's held-back writes to its files: run before each control
  // command is answered, when a connection closes and when the simulator has been idle
  // for a while, so that whoever looks at the state directory from outside (after any
  // control command) finds every acknowledged byte.
  void onSettle(std::function<void()> work) { settlers_.push_back(std::move(work)); }
  // Polls fd beside the device sockets; onReadable runs before the requests that came in
  // the same wake-up are served, so a change made before a request was sent is seen by it.
  void watch(int fd, std::function<void()> onReadable) { watches_.push_back({fd, std::move(onReadable)}); }

  // ---- for main ----
  // Makes the sockets and attaches the modules; false with a message on stderr.
  bool start();
  // Serves until "quit" on the control socket or stop().
  void run();
  void stop() { running_ = false; }
  // A setting from the command line or the control socket: core keys, "fault.*", or
  // "<module>.<key>". False with the reason in *error.
  bool apply(const std::string& key, const std::string& value, std::string* error);

 private:
  struct Listener {
    int index;
    int fd;
    std::string path;
  };
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    uint64_t connection;
    Packet packet;
  };
  struct Watch {
    int fd;
    std::function<void()> onReadable;
  };
  struct ControlClient {
    int fd;
    std::string input;
  };

  std::string devicePath(int index) const;
  void accept(const Listener& listener);
  void receive(Connection& connection);
  void dispatch(Connection& connection, const Packet& request);
  void runAfterReply();
  void settle();
  void deliver(Connection& connection, const Packet& request, Packet reply);
  void send(Connection& connection, const Packet& packet);
  void drop(uint64_t connectionId);
  void flushDelayed();
  timespec pollTimeout() const;
  void acceptControl();
  void readControl(ControlClient& client);
  std::string command(const std::string& line);
  void reloadCoreSettings();

  std::string hostRoot_;
  std::string stateDir_;
  std::vector<int> devices_;
  Settings settings_;
  Faults faults_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::map<std::pair<uint8_t, uint16_t>, Handler> handlers_;
  std::map<uint8_t, Handler> serviceHandlers_;
  PacketTransform* transform_ = nullptr;

  std::vector<Listener> listeners_;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::map<int, uint64_t> deviceHolder_;  // device index -> connection id
  std::deque<Delayed> delayed_;
  std::vector<uint8_t> receiveBuffer_;
  int controlFd_ = -1;
  std::string controlPath_;
  std::vector<ControlClient> controlClients_;
  std::vector<Watch> watches_;
  std::vector<std::function<void()>> settlers_;
  std::vector<std::function<void()>> afterReply_;
  std::vector<std::function<void()>> afterReplyRunning_;  // the batch being run (kept for its room)
  int traceFd_ = -1;
  uint64_t nextConnection_ = 1;
  uint64_t requests_ = 0;
  bool running_ = false;

  // Core settings, re-read whenever one changes.
  std::set<int> busy_;
  std::set<int> denied_;
  int latencyMs_ = 0;
  bool tracing_ = true;
};

}  // namespace mirasim
