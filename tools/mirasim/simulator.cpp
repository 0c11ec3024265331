// The simulator core: device sockets, grants, dispatch, faults, latency, control socket.
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

namespace mirasim {

namespace {

// Runs the simulated devices in one poll loop over Unix sockets. start() creates the modules,
// applies the settings, attaches the modules and opens the sockets; run() then accepts hosts and
// serves their packets and the control clients. A request passes from receive() through
// dispatch(), where faults, the packet transform and a handler shape the reply, to deliver(),
// which sends it or queues it for the configured latency. Connections are kept by id, and one
// device has at most one holder. Deferred work runs after a request or when the loop settles.
constexpr char kDeviceDir[] = "/vmfs/devices/char/vmkdriver";
constexpr char kDevicePrefix[] = "/tarnmira-d0ccb";
// Longer than any packet the host can send, so a too-long request is seen whole.
constexpr size_t kReceiveRoom = 65536;
// The loop wakes this often to notice a stop signal.
constexpr int kIdleWakeMs = 200;

// The values go over the socket as the single byte that answers a host's connect, so they are part
// of the protocol.
enum Grant : unsigned char { kGranted = 0, kBusy = 1, kDenied = 2 };

// A signal handler may safely do little more than set a flag of this type; run() tests it on each
// pass.
volatile std::sig_atomic_t g_stopSignal = 0;
void OnStopSignal(int) { g_stopSignal = 1; }

void MakeDirs(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts behind the previous slash, so "/a/b" makes "/a" and then "/a/b". Errors
    // are ignored because existing directories are normal; a real failure shows when something is
    // opened there.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty()) ::mkdir(partial.c_str(), 0755);
  }
}

// sun_path holds 107 bytes: a socket deeper than that (a long host root) is bound through
// its directory, held open in *directory until the bind, as /proc/self/fd/<n>/<name>.
bool FillAddress(const std::string& path, sockaddr_un* addr, int* directory) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::string reachable = path;
  const size_t slash = path.rfind('/');
  // sun_path has 108 bytes including the terminator, so a path of 108 characters already takes the
  // detour.
  if (path.size() >= sizeof(addr->sun_path) && slash != std::string::npos) {
    *directory = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*directory < 0) return false;
    // The slash stays with the name: descriptor 7 and ".../control" give
    // "/proc/self/fd/7/control".
    reachable = "/proc/self/fd/" + std::to_string(*directory) + path.substr(slash);
  }
  // Still needed after the detour, since a very long last component can exceed the room by itself.
  if (reachable.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, reachable.c_str(), reachable.size() + 1);
  return true;
}

int Listen(const std::string& path, int type) {
  sockaddr_un addr;
  int directory = -1;
  const bool filled = FillAddress(path, &addr, &directory);
  // Closing the directory may change errno, so the error is passed in and restored for the caller,
  // who prints it.
  auto fail = [&directory](int err) {
    if (directory >= 0) ::close(directory);
    errno = err;
    return -1;
  };
  if (!filled) return fail(ENAMETOOLONG);
  ::unlink(path.c_str());  // a socket left by a killed simulator
  const int fd = ::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0) {
    // Saved before close(), which could overwrite it.
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (directory >= 0) ::close(directory);
  return fd;
}

std::string Hex4(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof(buf), "%04x", v);
  return buf;
}

std::string Describe(const Packet& p) {
  return "length=" + std::to_string(p.length()) + " sequence=" + Hex4(p.sequence()) +
         " command=" + Hex4(p.command()) + " service=" + std::to_string(p.service()) +
         " flags=" + std::to_string(p.flags()) + " bytes=" + std::to_string(p.size());
}

std::set<int> ToSet(const std::vector<int>& v) { return std::set<int>(v.begin(), v.end()); }

}  // namespace

std::vector<ModuleFactory>& ModuleFactories() {
  // A function-local static is built at the first call, so the list is usable even from another
  // file's static initializer.
  static std::vector<ModuleFactory> factories;
  return factories;
}

Simulator::Simulator(std::string hostRoot, std::string stateDir, std::vector<int> devices, Settings settings)
    : hostRoot_(std::move(hostRoot)),
      stateDir_(std::move(stateDir)),
      devices_(std::move(devices)),
      settings_(std::move(settings)) {}

Simulator::~Simulator() {
  while (!connections_.empty()) drop(connections_.begin()->first);
  for (const Listener& l : listeners_) {
    ::close(l.fd);
    ::unlink(l.path.c_str());
  }
  for (const ControlClient& c : controlClients_) ::close(c.fd);
  if (controlFd_ >= 0) {
    ::close(controlFd_);
    ::unlink(controlPath_.c_str());
  }
  // Modules go before the trace file is closed, so a destructor can still write a trace line.
  modules_.clear();
  if (traceFd_ >= 0) ::close(traceFd_);
}

std::string Simulator::devicePath(int index) const {
  return hostRoot_ + kDeviceDir + kDevicePrefix + std::to_string(index);
}

bool Simulator::handle(uint8_t service, uint16_t command, Handler handler) {
  const auto key = std::make_pair(service, command);
  // The first registration stays in force; the second is refused and reported.
  if (handlers_.count(key) != 0) {
    std::cerr << "mirasim: command " << command << " of service " << int(service) << " is handled twice\n";
    return false;
  }
  handlers_[key] = std::move(handler);
  return true;
}

bool Simulator::handleService(uint8_t service, Handler handler) {
  // A service handler is the fallback for commands without a handler of their own; dispatch()
  // tries the exact pair first.
  if (serviceHandlers_.count(service) != 0) {
    std::cerr << "mirasim: service " << int(service) << " is handled twice\n";
    return false;
  }
  serviceHandlers_[service] = std::move(handler);
  return true;
}

void Simulator::trace(const std::string& line) {
  // A trace file that could not be opened leaves tracing silently off instead of stopping the
  // simulator.
  if (!tracing_ || traceFd_ < 0) return;
  const std::string text = line + "\n";
  // One write per line, appended, so a reader never sees half a line.
  if (::write(traceFd_, text.data(), text.size()) < 0) {
  }
}

Module* Simulator::module(const std::string& name) const {
  for (const std::unique_ptr<Module>& m : modules_)
    if (m->name() == name) return m.get();
  return nullptr;
}

bool Simulator::start() {
  // Writing to a socket whose peer has gone must return an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Delayed replies leave when due, not up to the default 50 µs of timer slack later.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  MakeDirs(stateDir_);
  MakeDirs(hostRoot_ + kDeviceDir);
  traceFd_ = ::open((stateDir_ + "/channel.trace").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

  // Modules must exist before the settings are applied, because apply() hands dotted keys to them.
  for (const ModuleFactory& factory : ModuleFactories()) modules_.push_back(factory());
  // apply() writes accepted settings back to settings_, so the loop walks a copy.
  const std::map<std::string, std::string> initial = settings_.all();
  for (const auto& kv : initial) {
    std::string error;
    if (!apply(kv.first, kv.second, &error)) {
      std::cerr << "mirasim: " << error << "\n";
      return false;
    }
  }
  // Needed even when no core key was given: it puts the defaults in force, such as tracing
  // switched on.
  reloadCoreSettings();
  // Attached after the settings, so a module can already rely on its configuration here.
  for (const std::unique_ptr<Module>& m : modules_) m->attach(*this);

  for (int index : devices_) {
    const std::string path = devicePath(index);
    // Sequenced packets keep message boundaries, so one recv() in receive() yields one request.
    const int fd = Listen(path, SOCK_SEQPACKET);
    if (fd < 0) {
      std::cerr << "mirasim: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
      return false;
    }
    // Recorded at once, so the destructor closes and unlinks it even if a later device fails.
    listeners_.push_back({index, fd, path});
  }
  controlPath_ = stateDir_ + "/control";
  controlFd_ = Listen(controlPath_, SOCK_STREAM);
  if (controlFd_ < 0) {
    std::cerr << "mirasim: cannot listen on " << controlPath_ << ": " << std::strerror(errno) << "\n";
    return false;
  }
  trace("start devices=" + std::to_string(devices_.size()));
  return true;
}

bool Simulator::apply(const std::string& key, const std::string& value, std::string* error) {
  // Tested before the search for a dot, which would take "fault" for a module name. Fault switches
  // are not stored in settings_, so "get" does not show them.
  if (key.compare(0, 6, "fault.") == 0) {
    if (!faults_.set(key.substr(6), value)) {
      *error = "bad fault switch " + key + "=" + value;
      return false;
    }
    return true;
  }
  const size_t dot = key.find('.');
  if (dot != std::string::npos) {
    Module* m = module(key.substr(0, dot));
    if (m == nullptr || !m->setting(key.substr(dot + 1), value)) {
      *error = "unknown setting " + key;
      return false;
    }
    // Stored after the module has accepted it, so "get" does not report a refused value.
    settings_.set(key, value);
    return true;
  }
  settings_.set(key, value);
  reloadCoreSettings();
  return true;
}

void Simulator::reloadCoreSettings() {
  // The sets are rebuilt from the full list, so "busy=1,3" replaces earlier entries and an empty
  // value clears them. Existing connections are not affected.
  busy_ = ToSet(Settings::ParseList(settings_.get("busy")));
  denied_ = ToSet(Settings::ParseList(settings_.get("denied")));
  latencyMs_ = static_cast<int>(settings_.getInt("latency", 0));
  tracing_ = settings_.getBool("trace", true);
}

void Simulator::run() {
  running_ = true;
  std::vector<pollfd> fds;
  // ids runs parallel to the connection part of fds. Ids are kept instead of pointers because a
  // connection may be gone by the time its event is handled.
  std::vector<uint64_t> ids;
  while (running_ && g_stopSignal == 0) {
    fds.clear();
    ids.clear();
    for (const Listener& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
    fds.push_back({controlFd_, POLLIN, 0});
    for (const ControlClient& c : controlClients_) fds.push_back({c.fd, POLLIN, 0});
    // The order in fds is listeners, control socket, control clients, connections, watches. With 2
    // listeners, 1 client and 3 connections, the control socket is 2, the client 3, connections 4
    // to 6, and watches start at 7.
    const size_t firstConnection = fds.size();
    for (const auto& kv : connections_) {
      fds.push_back({kv.second->fd(), POLLIN, 0});
      ids.push_back(kv.first);
    }
    // The watches come last: poll looks at its descriptors in order, so a watch event made
    // before a request was sent is seen in the same wake-up as that request.
    const size_t firstWatch = fds.size();
    for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
    const timespec timeout = pollTimeout();
    const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    // An interrupted wait is no failure; the loop condition then checks for the stop signal.
    if (ready < 0 && errno != EINTR) {
      std::cerr << "mirasim: poll: " << std::strerror(errno) << "\n";
      break;
    }
    // Runs on each wake-up, including a timeout, since the timeout may be the due time of a reply.
    flushDelayed();
    if (ready == 0) settle();
    // Without ready descriptors there are no events to read; after an interrupted wait revents
    // would not be meaningful.
    if (ready <= 0) continue;
    for (size_t i = firstWatch; i < fds.size(); ++i)
      if (fds[i].revents != 0) watches_[i - firstWatch].onReadable();
    for (size_t i = 0; i < listeners_.size(); ++i)
      if (fds[i].revents & POLLIN) accept(listeners_[i]);
    if (fds[listeners_.size()].revents & POLLIN) acceptControl();
    // Clients may leave while being served, so walk a copy of the descriptors.
    for (size_t i = listeners_.size() + 1; i < firstConnection; ++i) {
      if (fds[i].revents == 0) continue;
      // Matched by descriptor, since accepting a client above may have grown the vector and moved
      // its elements.
      for (ControlClient& c : controlClients_)
        if (c.fd == fds[i].fd) {
          readControl(c);
          break;
        }
    }
    for (size_t i = firstConnection; i < firstWatch; ++i) {
      if (fds[i].revents == 0) continue;
      auto it = connections_.find(ids[i - firstConnection]);
      if (it == connections_.end()) continue;
      receive(*it->second);
      // Looked up again because serving the request may have removed the connection. One marked as
      // closing is dropped here, after receive() has finished using it.
      it = connections_.find(ids[i - firstConnection]);
      if (it != connections_.end() && it->second->closing()) drop(it->first);
    }
    // Clients that left are marked with -1 and erased here, when no reference to them is in use.
    for (size_t i = 0; i < controlClients_.size();) {
      if (controlClients_[i].fd < 0)
        controlClients_.erase(controlClients_.begin() + static_cast<long>(i));
      else
        ++i;
    }
  }
  trace("stop");
}

timespec Simulator::pollTimeout() const {
  // To the nanosecond: a wait cut to whole milliseconds would spin through the last one
  // of every delayed reply.
  auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(kIdleWakeMs));
  if (!delayed_.empty()) {
    const auto due = std::chrono::duration_cast<std::chrono::nanoseconds>(delayed_.front().due -
                                                                          std::chrono::steady_clock::now());
    // A due time in the past gives a negative wait, which is raised to 0 so that ppoll returns at
    // once.
    wait = std::max(std::chrono::nanoseconds(0), std::min(wait, due));
  }
  timespec t{};
  // ppoll takes seconds and nanoseconds apart: 1.5 ms becomes 0 s and 1500000 ns.
  t.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
  t.tv_nsec = static_cast<long>(wait.count() % 1000000000);
  return t;
}

void Simulator::accept(const Listener& listener) {
  const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  unsigned char grant = kGranted;
  // Denied wins over busy when a device is listed in both sets.
  if (denied_.count(listener.index) != 0)
    grant = kDenied;
  else if (busy_.count(listener.index) != 0 || deviceHolder_.count(listener.index) != 0)
    grant = kBusy;  // a device is opened exclusively
  // Traced before the grant goes out, so a host that has its answer finds it in the trace.
  const uint64_t id = nextConnection_++;
  // A refused host gets its byte and the socket is closed. Its id is used up all the same, so ids
  // of opened connections may have gaps.
  if (grant != kGranted) {
    trace(std::string(grant == kDenied ? "denied" : "busy") + " device=" + std::to_string(listener.index));
    if (::send(fd, &grant, 1, MSG_NOSIGNAL) != 1) {
      // the host gave up waiting; nothing to undo
    }
    ::close(fd);
    return;
  }
  trace("open connection=" + std::to_string(id) + " device=" + std::to_string(listener.index));
  // A host that left before the grant gets its closing trace line here, as no connection exists
  // yet for drop() to close.
  if (::send(fd, &grant, 1, MSG_NOSIGNAL) != 1) {
    trace("close connection=" + std::to_string(id) + " device=" + std::to_string(listener.index) +
          " requests=0");
    ::close(fd);
    return;
  }
  auto connection = std::make_unique<Connection>(id, listener.index, fd);
  Connection& c = *connection;
  // Connection and holder are recorded before the modules hear of it, so they see a complete
  // state.
  connections_[id] = std::move(connection);
  deviceHolder_[listener.index] = id;
  for (const std::unique_ptr<Module>& m : modules_) m->connected(c);
  const int stale = faults_.takeStale();
  for (int i = 0; i < stale; ++i) {
    // A 16-byte ping reply under a sequence no host request uses.
    uint8_t packet[16] = {16, 0, 0x5A, 0x5A, 0xFF, 0x0F, 0, 0};
    if (::send(fd, packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet))
      trace("stale connection=" + std::to_string(id) + " length=16 sequence=5a5a");
  }
}

void Simulator::receive(Connection& connection) {
  // The buffer is a member sized once, which spares an allocation of 64 KiB per request.
  if (receiveBuffer_.size() != kReceiveRoom) receiveBuffer_.resize(kReceiveRoom);
  const ssize_t n = ::recv(connection.fd(), receiveBuffer_.data(), receiveBuffer_.size(), MSG_DONTWAIT);
  // Nothing to read yet is not an error; the connection waits for the next poll.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // 0 means the peer closed. Other errors end the connection the same way; run() does the actual
  // drop.
  if (n <= 0) {
    connection.close();  // the host closed its device
    return;
  }
  dispatch(connection, Packet(std::vector<uint8_t>(receiveBuffer_.begin(), receiveBuffer_.begin() + n)));
  // Runs when the reply has been sent, or queued if a latency is set, so this work does not hold
  // it up.
  runAfterReply();
}

void Simulator::settle() {
  for (const std::function<void()>& work : settlers_) work();
}

void Simulator::runAfterReply() {
  // Work may leave more work; it runs in the next batch.
  while (!afterReply_.empty()) {
    // Swapping first lets work add to afterReply_ without disturbing the loop over the running
    // batch.
    afterReplyRunning_.swap(afterReply_);
    for (std::function<void()>& work : afterReplyRunning_) work();
    afterReplyRunning_.clear();
  }
}

void Simulator::dispatch(Connection& connection, const Packet& request) {
  // Counted before the checks below, so packets without a header and requests lost to faults
  // appear in the statistics too.
  ++requests_;
  connection.countRequest();
  // The trace texts are built only when they are written: this runs for every exchange.
  const bool traced = tracing();
  const std::string who = traced ? "connection=" + std::to_string(connection.id()) +
                                       " device=" + std::to_string(connection.device())
                                 : std::string();
  if (traced) trace("request " + who + " " + Describe(request));
  if (!request.hasHeader()) return;  // nothing to answer: no sequence to echo
  // The connection faults come before unwrap(), so they work alike on plain and encrypted
  // requests.
  if (faults_.takeClose()) {
    trace("fault close " + who);
    connection.close();
    return;
  }
  if (faults_.takeNoReply()) {
    trace("fault noreply " + who);
    return;
  }
  // unwrap() changes the packet in place, so it works on a copy.
  Packet plain = request;
  std::optional<Packet> reply;
  // False means the transform has settled the request itself. Its reply, if there is one, goes out
  // without passing through wrap().
  if (transform_ != nullptr && !transform_->unwrap(connection, &plain, &reply)) {
    if (reply) deliver(connection, plain, std::move(*reply));
    return;
  }
  uint32_t errorLength = 12;
  // An injected error replaces the handler, which then does not run, so the command has no effect.
  if (std::optional<uint32_t> code = faults_.takeError(&errorLength)) {
    reply = Packet::ErrorReply(plain, *code, errorLength);
  } else if (plain.command() == 0x0FFF && plain.service() == 0) {
    reply = Packet::ReplyTo(plain, 16);  // ping: the header echoed, the body ignored
  } else {
    // The exact service and command pair is preferred over a handler for the whole service; with
    // neither, the answer is an unsupported error.
    auto it = handlers_.find(std::make_pair(plain.service(), plain.command()));
    auto svc = serviceHandlers_.find(plain.service());
    const Handler* handler = it != handlers_.end()           ? &it->second
                             : svc != serviceHandlers_.end() ? &svc->second
                                                             : nullptr;
    try {
      reply =
          handler != nullptr ? (*handler)(connection, plain) : Packet::ErrorReply(plain, kErrorUnsupported);
    } catch (const std::exception& e) {
      // A module's slip answers this request as a failed command instead of ending the
      // simulator under every other connection.
      std::cerr << "mirasim: handler of command " << plain.command() << " failed: " << e.what() << "\n";
      trace("fault handler connection=" + std::to_string(connection.id()) +
            " command=" + Hex4(plain.command()));
      reply = Packet::ErrorReply(plain, kErrorUnsupported);
    }
  }
  if (!reply) return;
  // wrap() gets the unwrapped request next to the reply, and runs before the delivery faults, so
  // those alter the packet in its final form.
  if (transform_ != nullptr) transform_->wrap(connection, plain, &*reply);
  deliver(connection, plain, std::move(*reply));
}

void Simulator::deliver(Connection& connection, const Packet& request, Packet reply) {
  const int wrong = faults_.takeWrongSequence();
  std::vector<Packet> out;
  for (int i = 0; i < wrong; ++i) {
    Packet stray = reply;
    // With sequence 0x0010 and two strays they carry 0x1121 and 0x2232. The sum is cut to 16 bits.
    // Strays go out before the real reply, so the host has to skip them.
    stray.setSequence(static_cast<uint16_t>(request.sequence() + 0x1111 * (i + 1)));
    out.push_back(std::move(stray));
  }
  const int cut = faults_.takeShort();
  // A cut at or beyond the packet's size changes nothing. Strays were copied earlier and stay
  // whole.
  if (cut >= 0 && static_cast<size_t>(cut) < reply.size()) reply.resize(static_cast<size_t>(cut));
  const int claimed = faults_.takeOverlong();
  // Applied after the cut, so when both faults are set the claimed length decides the final size.
  if (claimed >= 0) {
    reply.setLength(static_cast<uint16_t>(claimed));
    reply.resize(static_cast<size_t>(claimed));
  }
  out.push_back(std::move(reply));
  for (Packet& p : out) {
    if (latencyMs_ > 0)
      delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(latencyMs_),
                          connection.id(), std::move(p)});
    else
      send(connection, p);
  }
}

void Simulator::send(Connection& connection, const Packet& packet) {
  if (tracing())
    trace("reply connection=" + std::to_string(connection.id()) +
          " device=" + std::to_string(connection.device()) + " " + Describe(packet));
  // A full socket buffer or a departed host loses this reply but does not end the connection here;
  // receive() notices a closed peer.
  if (::send(connection.fd(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
    trace("dropped connection=" + std::to_string(connection.id()) + " errno=" + std::to_string(errno));
}

void Simulator::flushDelayed() {
  const auto now = std::chrono::steady_clock::now();
  // Only the front is tested, so replies leave in the order they were queued, even if the latency
  // was lowered in between.
  while (!delayed_.empty() && delayed_.front().due <= now) {
    Delayed d = std::move(delayed_.front());
    delayed_.pop_front();
    auto it = connections_.find(d.connection);
    // The connection may have closed during the delay; its reply is then discarded.
    if (it != connections_.end()) send(*it->second, d.packet);
  }
}

void Simulator::drop(uint64_t connectionId) {
  auto it = connections_.find(connectionId);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  // Pending work is finished while the connection still exists, before the modules release what
  // they hold for it.
  settle();
  for (const std::unique_ptr<Module>& m : modules_) m->disconnected(c);
  trace("close connection=" + std::to_string(c.id()) + " device=" + std::to_string(c.device()) +
        " requests=" + std::to_string(c.requests()));
  ::close(c.fd());
  // Frees the device for the next host; until then accept() answers busy.
  deviceHolder_.erase(c.device());
  // Last, because c refers to the object that this destroys.
  connections_.erase(it);
}

void Simulator::acceptControl() {
  const int fd = ::accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) controlClients_.push_back({fd, std::string()});
}

void Simulator::readControl(ControlClient& client) {
  char buf[4096];
  const ssize_t n = ::read(client.fd, buf, sizeof(buf));
  if (n <= 0) {
    ::close(client.fd);
    client.fd = -1;
    return;
  }
  // A command may arrive in pieces, so input is kept until its newline: "pi" and then "ng\n" make
  // one "ping". Several lines in one read are answered in order.
  client.input.append(buf, static_cast<size_t>(n));
  size_t eol;
  while ((eol = client.input.find('\n')) != std::string::npos) {
    const std::string line = client.input.substr(0, eol);
    client.input.erase(0, eol + 1);
    // Settled first, so the command acts on finished work.
    settle();
    const std::string answer = command(line) + "\n";
    if (::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      ::close(client.fd);
      client.fd = -1;
      return;
    }
  }
}

// Control commands: "ping", "set key=value", "get key", "reset", "stats", "quit".
std::string Simulator::command(const std::string& line) {
  const size_t space = line.find(' ');
  // Without a space, space is npos and the whole line becomes the verb.
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (verb == "ping") return "ok";
  if (verb == "set") {
    std::string key, value, error;
    if (!Settings::Split(rest, &key, &value)) return "error expected set key=value";
    return apply(key, value, &error) ? "ok" : "error " + error;
  }
  if (verb == "get") return "ok " + settings_.get(rest);
  // Clears faults, queued replies and module state; settings, open connections and the request
  // count stay.
  if (verb == "reset") {
    faults_.clear();
    delayed_.clear();
    for (const std::unique_ptr<Module>& m : modules_) m->reset();
    return "ok";
  }
  if (verb == "stats")
    return "ok connections=" + std::to_string(connections_.size()) + " requests=" + std::to_string(requests_);
  if (verb == "quit") {
    // The loop ends at its next test, so the answer to "quit" is still sent.
    running_ = false;
    return "ok";
  }
  return "error unknown command " + verb;
}

}  // namespace mirasim
