// The controller's Blackbox log service (service 17): log classes, feeders, their code
// and field descriptors, feeder codes and data records, kept per feeder and written to
// "blackbox.dump" in the state directory when a test asks for it.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "connection.h"
#include "module.h"
#include "settings.h"
#include "simulator.h"

namespace mirasim {

namespace {

constexpr uint8_t kService = 17;
constexpr size_t kRequestSize = 1008;
constexpr size_t kReplySize = 592;
constexpr size_t kDescriptorSize = 96;
// Record data starts at offset 32 of a request, and 32 + 976 is exactly kRequestSize. The three
// values have to change together.
constexpr uint32_t kMaxData = 976;
constexpr uint32_t kLogInterface = 2;
constexpr uint32_t kArrayFlag = 0x08000000u;

// Result codes the service answers.
constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 0xFFFFFFFFu;  // -1: allocation refused
constexpr uint32_t kBadRequest = 1;
constexpr uint32_t kInvalidHandle = 5;
constexpr uint32_t kTooLong = 7;

std::string Hex(const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The NUL-padded name of a descriptor (bytes 8 to 94).
std::string DescriptorName(const uint8_t* d) {
  // A name that fills all 87 bytes needs no terminator, and byte 95 is never read.
  size_t n = 0;
  while (n < 87 && d[8 + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(d + 8), n);
}

// One logged item. The code is copied from the feeder when the item arrives, so a later change of
// code leaves older records as they were.
struct Record {
  uint32_t op;
  uint32_t code;
  uint32_t instance;
  uint32_t field;
  std::vector<uint8_t> data;
};

// A feeder stays in the map after it is unregistered or lost, so its history still reaches the
// dump; only the state decides whether requests may use it.
struct Feeder {
  std::string name;
  uint32_t classNumber = 0;
  uint32_t flags = 0;
  uint32_t recordSize = 0;
  uint32_t recordCount = 0;
  std::string state = "registered";                // "unregistered", or "lost" when made invalid by a fault
  uint32_t code = 0;                               // the code set last
  std::map<uint32_t, std::vector<uint8_t>> codes;  // code -> code descriptor
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> fields;  // (code, index) -> descriptor
  std::vector<std::vector<uint8_t>> classDescriptors;
  uint64_t describes = 0;
  std::vector<Record> records;
};

}  // namespace

// Settings: blackbox.invalidfield=N (the next N field descriptions answer 5, invalid
// handle, and the feeder they name is lost, as after a controller restart);
// blackbox.dump=1 writes the dump now.
class BlackboxModule : public Module {
 public:
  std::string name() const override { return "blackbox"; }

  void attach(Simulator& simulator) override {
    simulator_ = &simulator;
    dumpPath_ = simulator.stateDir() + "/blackbox.dump";
    // The handler captures this, so the module must live as long as the simulator can call it.
    simulator.handleService(kService, [this](Connection&, const Packet& request) { return answer(request); });
  }

  bool setting(const std::string& key, const std::string& value) override {
    int64_t n = 0;
    // A zero or negative count switches the fault off, since describe tests for a value above 0.
    // Text that does not parse falls through and is reported as not handled.
    if (key == "invalidfield" && Settings::ParseInt(value, &n)) {
      invalidFields_ = n;
      return true;
    }
    if (key == "dump") {
      // Before attach has set the path there is nowhere to write, so the request is accepted
      // without a dump.
      if (!dumpPath_.empty()) dump();
      return true;
    }
    return false;
  }

  // Handles start again at 1, so one kept from before a reset may name a different feeder
  // afterwards. The simulator pointer and dump path survive.
  void reset() override {
    classes_.clear();
    feeders_.clear();
    nextHandle_ = 1;
    invalidFields_ = 0;
  }

 private:
  std::optional<Packet> answer(const Packet& request) {
    Packet reply = Packet::ReplyTo(request, kReplySize);
    // Packets with a wrong size, length field or interface keep this value, so they are answered
    // and not dropped.
    uint32_t result = kBadRequest;
    if (request.size() == kRequestSize && request.length() == kRequestSize && request.u32(8) == kLogInterface)
      result = logInterface(request, &reply);
    // The file and directory interface is not offered: the product never uses it.
    reply.setU32(8, result);
    return reply;
  }

  uint32_t logInterface(const Packet& request, Packet* reply) {
    switch (request.u32(12)) {
      case 13:
        // The class number itself travels in the result field, so a caller must read it by
        // operation: the fifth class answers 5, the same value as kInvalidHandle.
        return allocate(request.text(20, 32));
      case 1:
        return registerFeeder(request, reply);
      case 2:
        return unregisterFeeder(request.u32(16));
      case 3:
        return setCode(request);
      case 4:
        return describe(request);
      case 5:
        return live(request.u32(16)) ? kOk : kInvalidHandle;
      // These operations are stored alike; the number is kept in the record so that the dump can
      // tell them apart.
      case 6:
      case 7:
      case 8:
      case 9:
      case 11:
        return logData(request);
      default:
        return kBadRequest;
    }
  }

  // Asking again for a known name returns its existing number. Numbering by map size stays unique
  // because classes are only ever removed all together, in reset. The 256th name is refused.
  uint32_t allocate(const std::string& name) {
    if (name.empty()) return kFailed;
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    if (classes_.size() >= 255) return kFailed;
    const uint32_t number = static_cast<uint32_t>(classes_.size() + 1);
    classes_[name] = number;
    return number;
  }

  bool knownClass(uint32_t number) const {
    for (const auto& c : classes_)
      if (c.second == number) return true;
    return false;
  }

  // Gives null for unknown, unregistered and lost handles alike. The pointer stays good while
  // other feeders are added, as std::map does not move its entries, but not across reset.
  Feeder* live(uint32_t handle) {
    auto it = feeders_.find(handle);
    return it != feeders_.end() && it->second.state == "registered" ? &it->second : nullptr;
  }

  uint32_t registerFeeder(const Packet& request, Packet* reply) {
    Feeder f;
    f.name = request.text(16, 32);
    f.classNumber = request.u32(48);
    f.flags = request.u32(52);
    f.recordSize = request.u32(56);
    f.recordCount = request.u32(60);
    // The array flag and a non-zero record count must come together: the flag with count 0 is
    // refused, and so is count 10 without the flag.
    if (f.name.empty() || !knownClass(f.classNumber) || f.recordSize == 0 || f.recordSize > kMaxData ||
        ((f.flags & kArrayFlag) != 0) != (f.recordCount != 0))
      return kBadRequest;
    // Handles are not reused before a reset, and two registrations under one name get separate
    // feeders.
    const uint32_t handle = nextHandle_++;
    feeders_[handle] = f;
    reply->setU32(12, handle);
    return kOk;
  }

  uint32_t unregisterFeeder(uint32_t handle) {
    Feeder* f = live(handle);
    if (!f) return kInvalidHandle;
    f->state = "unregistered";
    return kOk;
  }

  uint32_t setCode(const Packet& request) {
    Feeder* f = live(request.u32(16));
    if (!f) return kInvalidHandle;
    // Codes stop at 255 because a descriptor holds its code in a single byte.
    if (request.u32(20) != 2 || request.u32(28) > 255) return kBadRequest;
    f->code = request.u32(28);
    return kOk;
  }

  uint32_t describe(const Packet& request) {
    const uint32_t handle = request.u32(16);
    const uint32_t kind = request.u32(20);
    const uint32_t bytes = request.u32(24);
    // The injected fault comes before the handle and size checks, so even a malformed field
    // description uses up one count. Later calls on the lost feeder fail in live() until the
    // client registers anew.
    if (kind == 3 && invalidFields_ > 0) {
      --invalidFields_;
      auto it = feeders_.find(handle);
      if (it != feeders_.end() && it->second.state == "registered") it->second.state = "lost";
      return kInvalidHandle;
    }
    Feeder* f = live(handle);
    if (!f) return kInvalidHandle;
    // At most ten descriptors fit: 28 + 960 is 988, while eleven would need 1084. The
    // multiple-of-96 test comes first and also keeps the 32-bit sum from wrapping, since the
    // largest such multiple is 64 below 2^32.
    if (bytes == 0 || bytes % kDescriptorSize != 0 || 28 + bytes > kRequestSize || kind < 1 || kind > 3)
      return kBadRequest;
    // Counts accepted requests, not descriptors, so one request with ten descriptors adds 1.
    ++f->describes;
    // Byte 2 is the code and byte 3 the field index. Describing the same key again replaces the
    // earlier descriptor, whereas class descriptors have no key and pile up.
    for (uint32_t at = 28; at < 28 + bytes; at += kDescriptorSize) {
      std::vector<uint8_t> d(request.data() + at, request.data() + at + kDescriptorSize);
      if (kind == 1)
        f->classDescriptors.push_back(d);
      else if (kind == 2)
        f->codes[d[2]] = d;
      else
        f->fields[std::make_pair(static_cast<uint32_t>(d[2]), static_cast<uint32_t>(d[3]))] = d;
    }
    return kOk;
  }

  uint32_t logData(const Packet& request) {
    Feeder* f = live(request.u32(16));
    if (!f) return kInvalidHandle;
    const uint32_t size = request.u32(20);
    // This check must precede the copy below, which takes size bytes from offset 32 on.
    if (size > kMaxData || size > f->recordSize) return kTooLong;
    Record r;
    r.op = request.u32(12);
    // Stays 0 when the client logs before setting a code.
    r.code = f->code;
    r.instance = request.u32(24);
    r.field = request.u32(28);
    r.data.assign(request.data() + 32, request.data() + 32 + size);
    f->records.push_back(std::move(r));
    return kOk;
  }

  // One line per class, feeder, descriptor and record; written whole, then renamed, so a
  // reader never sees half a dump.
  void dump() const {
    std::ostringstream out;
    for (const auto& c : classes_) out << "class " << c.second << " " << c.first << "\n";
    for (const auto& entry : feeders_) {
      const uint32_t h = entry.first;
      const Feeder& f = entry.second;
      char flags[16];
      std::snprintf(flags, sizeof flags, "0x%x", f.flags);
      out << "feeder " << h << " state=" << f.state << " class=" << f.classNumber << " flags=" << flags
          << " recordsize=" << f.recordSize << " count=" << f.recordCount << " describes=" << f.describes
          << " name=" << f.name << "\n";
      // Byte 4 is split: the low half is a code's severity, the high half a field's type. 0x23
      // prints severity 3 in a code descriptor and type 2 in a field descriptor.
      for (const auto& c : f.codes)
        out << "code " << h << " " << c.first << " severity=" << (c.second[4] & 15)
            << " hex=" << Hex(c.second.data(), c.second.size()) << " name=" << DescriptorName(c.second.data())
            << "\n";
      for (const auto& d : f.fields)
        out << "field " << h << " " << d.first.first << " " << d.first.second
            << " type=" << (d.second[4] >> 4) << " size=" << int(d.second[5])
            << " hex=" << Hex(d.second.data(), d.second.size()) << " name=" << DescriptorName(d.second.data())
            << "\n";
      for (const Record& r : f.records)
        out << "record " << h << " code=" << r.code << " op=" << r.op << " size=" << r.data.size()
            << " hex=" << Hex(r.data.data(), r.data.size()) << "\n";
    }
    const std::string temp = dumpPath_ + ".new";
    {
      // The inner block closes the stream, and so flushes it, before the rename makes the file
      // visible under its final name.
      std::ofstream file(temp, std::ios::trunc);
      file << out.str();
    }
    std::rename(temp.c_str(), dumpPath_.c_str());
  }

  Simulator* simulator_ = nullptr;
  std::string dumpPath_;
  std::map<std::string, uint32_t> classes_;
  std::map<uint32_t, Feeder> feeders_;
  uint32_t nextHandle_ = 1;
  int64_t invalidFields_ = 0;
};

MIRASIM_MODULE(BlackboxModule);

}  // namespace mirasim
