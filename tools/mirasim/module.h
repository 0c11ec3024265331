// The simulator's module interface. A module (BLOB store, Redfish service, channel
// security, component repository, Blackbox log, ...) lives in files of its own in this
// directory and registers itself with MIRASIM_MODULE; the core finds it at start-up.
// See README.md for the contract.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packet.h"

namespace mirasim {

class Connection;
class Simulator;

// Answers one request on a connection. std::nullopt: no reply at all.
using Handler = std::function<std::optional<Packet>(Connection& connection, const Packet& request)>;

// Turns wire packets into plain ones and back (channel security installs one).
class PacketTransform {
 public:
  virtual ~PacketTransform() = default;
  // A request as it arrived. Return true to dispatch *request (now plain); return false
  // to answer *reply instead (or nothing when it stays empty) without dispatching.
  virtual bool unwrap(Connection& connection, Packet* request, std::optional<Packet>* reply) = 0;
  // A reply of a handler for plainRequest, turned into its wire form in place.
  virtual void wrap(Connection& connection, const Packet& plainRequest, Packet* reply) = 0;
};

class Module {
 public:
  virtual ~Module() = default;
  // The settings prefix: keys "<name>.<key>" reach setting().
  virtual std::string name() const = 0;
  // Once, after the settings of the command line and config file are in: register the
  // handlers (Simulator::handle), install a transform, create files in the state dir.
  virtual void attach(Simulator& simulator) = 0;
  // A setting "<name>.<key>" was given (at start or at run time); false: unknown key.
  virtual bool setting(const std::string& key, const std::string& value) { return false; }
  // A device was opened or closed by the host: per-connection state begins and ends.
  virtual void connected(Connection& connection) {}
  virtual void disconnected(Connection& connection) {}
  // "reset" on the control socket: back to the state after attach.
  virtual void reset() {}
};

// Per-connection state of one module: derive, and reach it with Connection::state<T>().
struct ConnectionState {
  virtual ~ConnectionState() = default;
};

using ModuleFactory = std::function<std::unique_ptr<Module>()>;
// The modules linked into the program, in registration order.
std::vector<ModuleFactory>& ModuleFactories();

template <class T>
struct ModuleRegistrar {
  ModuleRegistrar() {
    ModuleFactories().push_back([] { return std::unique_ptr<Module>(new T()); });
  }
};

}  // namespace mirasim

#define MIRASIM_MODULE(Class) static ::mirasim::ModuleRegistrar<Class> mirasim_registrar_##Class
