// Finding the controller's virtual NIC in the SMBIOS table and testing that it answers.
#include "redfish/vnic.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "smbios/smbiostable.h"
#include "support/debuglog.h"
#include "support/filehandle.h"
#include "support/littleendian.h"
#include "support/status.h"

namespace Mira {

namespace {

// The lookup walks from the first type-42 SMBIOS structure to a Redfish-over-IP protocol record
// inside it, and keeps a pointer to that record's data in one process-wide state. The getters call
// Exists first and then read fixed offsets from the kept data; ReadyToUse adds a TCP connection
// attempt and remembers its result. Exists does not load the SMBIOS table, so it finds nothing
// until another call has loaded it. The kept pointers lead into the table's memory, so the table
// must outlive them, and the state has no lock.
constexpr unsigned kHostInterfaceType = 42;
constexpr uint8_t kNetworkHostInterface = 64;
constexpr uint8_t kRedfishOverIp = 4;
constexpr uint8_t kIpv4 = 1;
constexpr uint8_t kIpv6 = 2;
// Reaches one byte past kHostName, so once FindProtocol has accepted a record, the fixed fields
// below can be read without further length checks.
constexpr size_t kMinProtocolData = 92;
constexpr int kReachTimeoutSeconds = 10;

// Offsets inside the Redfish-over-IP protocol data.
constexpr size_t kHostAddressFormat = 17;
constexpr size_t kHostAddress = 18;
constexpr size_t kServiceAddressFormat = 51;
constexpr size_t kServiceAddress = 52;
constexpr size_t kServicePort = 84;
constexpr size_t kHostNameLength = 90;
constexpr size_t kHostName = 91;

// A non-null protocol means the lookup has succeeded. checked and ready belong to the connection
// test alone.
struct State {
  tarnsrv::SmbiosTable* table = nullptr;
  const uint8_t* record = nullptr;
  const uint8_t* protocol = nullptr;  // the protocol record's data
  size_t protocolLength = 0;
  bool checked = false;
  bool ready = false;
};
State g_state;

tarnsrv::SmbiosTable& Table() {
  return g_state.table != nullptr ? *g_state.table : tarnsrv::SmbiosTable::Global();
}

// The first usable Redfish-over-IPv4 protocol record's data, every read kept inside the
// record's formatted area.
const uint8_t* FindProtocol(const uint8_t* record, size_t* dataLength) {
  const size_t length = record[1];
  // The length test has to come first, as it makes bytes 4 to 6 readable. Byte 5 is the size of
  // the interface data that starts at byte 6.
  if (length < 7 || record[4] != kNetworkHostInterface || record[5] <= 7 || record[6] != 2) return nullptr;
  const size_t n = record[5];
  if (6 + n >= length) return nullptr;
  // The count of protocol records follows the interface data. With n = 8 it sits at byte 14, the
  // first record starts at 15 and its data at 17.
  unsigned count = record[6 + n];
  size_t at = 7 + n;
  for (; count > 0 && at + 2 <= length; --count) {
    const uint8_t type = record[at];
    const size_t size = record[at + 1];
    const uint8_t* data = record + at + 2;
    // A record that claims to run past the structure makes everything after it unreliable, so the
    // search ends instead of skipping it.
    if (at + 2 + size > length) return nullptr;
    if (type == kRedfishOverIp && size >= kMinProtocolData && data[kServiceAddressFormat] == kIpv4) {
      *dataLength = size;
      return data;
    }
    at += 2 + size;
  }
  return nullptr;
}

// Reads 4 bytes for IPv4 and 16 for IPv6; another format gives an empty text. FindProtocol checks
// only the service address format, so a host address can arrive here with any value.
tarnsrv::CharString AddressText(uint8_t format, const uint8_t* address) {
  char text[INET6_ADDRSTRLEN + 2];
  if (format == kIpv4) {
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return tarnsrv::CharString(text);
  }
  if (format == kIpv6) {
    char plain[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, address, plain, sizeof plain) == nullptr) return tarnsrv::CharString("[0::0]");
    return tarnsrv::CharString(plain);
  }
  return tarnsrv::CharString();
}

bool Reachable(const uint8_t* data) {
  int port = tarnsrv::GetLe16(data + kServicePort);
  // A record without a port is tried on the HTTPS default.
  if (port == 0) port = 443;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (data[kServiceAddressFormat] == kIpv6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
    a6->sin6_family = AF_INET6;
    // The port was read as a little-endian number and needs htons, whereas the address bytes are
    // copied as they lie, already in network order.
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&a6->sin6_addr, data + kServiceAddress, 16);
    length = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&a4->sin_addr, data + kServiceAddress, 4);
    length = sizeof *a4;
  }
  const tarnsrv::FdHandle connection(
      ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection.valid()) return false;
  const int fd = connection.get();
  bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set, so such a descriptor
  // counts as not reached.
  if (!reached && errno == EINPROGRESS && fd < FD_SETSIZE) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    timeval wait = {kReachTimeoutSeconds, 0};
    // A timeout gives 0 and an error -1, and both leave reached false.
    if (::select(fd + 1, nullptr, &writable, nullptr, &wait) == 1) {
      // Writable also means a refused connection: the socket's error tells which.
      int error = 0;
      socklen_t size = sizeof error;
      reached = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  return reached;
}

}  // namespace

bool VNIC::Exists() {
  // 1. Already known.
  if (g_state.protocol != nullptr) return true;
  // 2. The first type-42 record.
  const uint8_t* record = Table().FirstOfType(kHostInterfaceType);
  if (record == nullptr) return false;
  // 3. Its usable protocol record.
  size_t length = 0;
  const uint8_t* protocol = FindProtocol(record, &length);
  if (protocol != nullptr) {
    // Only success is remembered; after a failure the next call searches again.
    g_state.record = record;
    g_state.protocol = protocol;
    g_state.protocolLength = length;
    return true;
  }
  tarnsrv::DebugTrace(tarnsrv::DEBUG_ERROR, "Mira::VNIC::Exists: No IPv4 protocol\n");
  // 4. Forget it.
  g_state.record = nullptr;
  return false;
}

int VNIC::GetPort() {
  if (!Exists()) return 443;
  return tarnsrv::GetLe16(g_state.protocol + kServicePort);
}

tarnsrv::CharString VNIC::GetAddress() {
  if (!Exists()) return tarnsrv::CharString();
  return AddressText(g_state.protocol[kServiceAddressFormat], g_state.protocol + kServiceAddress);
}

tarnsrv::CharString VNIC::GetHostAddress() {
  if (!Exists()) return tarnsrv::CharString();
  return AddressText(g_state.protocol[kHostAddressFormat], g_state.protocol + kHostAddress);
}

tarnsrv::CharString VNIC::GetHostName() {
  if (!Exists()) return tarnsrv::CharString();
  size_t n = g_state.protocol[kHostNameLength];
  // The name may claim more bytes than the protocol data holds.
  if (kHostName + n > g_state.protocolLength) n = g_state.protocolLength - kHostName;
  tarnsrv::CharString name;
  name.Assign(g_state.protocol + kHostName, static_cast<uint32_t>(n));
  return name;
}

tarnsrv::CharString VNIC::GetDescription() {
  Exists();
  return tarnsrv::CharString();
}

bool VNIC::ReadyToUse(bool force) {
  // 1. Once per process unless forced.
  if (force) g_state.checked = false;
  if (g_state.checked) return g_state.ready;
  // 2. Start over.
  g_state.checked = true;
  // Set before the lookup, so a missing interface is remembered as not ready too, until a forced
  // call.
  g_state.ready = false;
  if (!Exists()) return false;
  // 3. A TCP connection to the service address.
  tarnsrv::DebugTrace(tarnsrv::DEBUG_INFO, "Mira::VNIC::ReadyToUse: Checking VNIC\n");
  g_state.ready = Reachable(g_state.protocol);
  // 4. The outcome.
  tarnsrv::DebugTrace(tarnsrv::DEBUG_INFO, g_state.ready
                                               ? "Mira::VNIC::ReadyToUse: VNIC is ready\n"
                                               : "Mira::VNIC::ReadyToUse: Can't connect using VNIC!\n");
  return g_state.ready;
}

int VNIC::Check() {
  if (!Exists()) return tarnsrv::STATUS_NOT_FOUND;
  return ReadyToUse(false) ? tarnsrv::STATUS_SUCCESS : tarnsrv::STATUS_NOT_SUPPORTED;
}

// Replacing the whole state also drops the pointers into the former table and the remembered
// connection result.
void VNIC::UseTable(tarnsrv::SmbiosTable* table) { g_state = State{table}; }

}  // namespace Mira
