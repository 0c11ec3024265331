// One open device: a host channel's connection to a device socket, with the state that
// the controller keeps for it (no keys, no session when it begins; gone when it closes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "module.h"

namespace mirasim {

class Connection {
 public:
  Connection(uint64_t id, int device, int fd) : id_(id), device_(device), fd_(fd) {}

  uint64_t id() const { return id_; }
  int device() const { return device_; }
  int fd() const { return fd_; }
  uint64_t requests() const { return requests_; }
  void countRequest() { ++requests_; }

  // The state of a module on this connection, created empty on first use.
  template <class T>
  T& state(const Module* owner) {
    std::unique_ptr<ConnectionState>& slot = states_[owner];
    if (!slot) slot.reset(new T());
    return static_cast<T&>(*slot);
  }
  void dropState(const Module* owner) { states_.erase(owner); }

  // Ends the connection once the current request has been handled (as a dying driver
  // would: the host sees its device fail).
  void close() { closing_ = true; }
  bool closing() const { return closing_; }

 private:
  uint64_t id_;
  int device_;
  int fd_;
  uint64_t requests_ = 0;
  bool closing_ = false;
  std::map<const Module*, std::unique_ptr<ConnectionState>> states_;
};

}  // namespace mirasim
