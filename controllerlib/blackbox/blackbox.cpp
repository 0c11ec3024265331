// The Blackbox client: every operation is one fixed-size service-17 request and reply
// on a process-wide host channel, serialised by one mutex, with one reset and retry.
#include "blackbox/blackbox.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "channel/hchan.h"
#include "support/debuglog.h"
#include "support/littleendian.h"

namespace {

// Turns each public call into a request block with little-endian numbers at fixed offsets, sends
// it over the shared channel and reads the answer from the reply block. A public function checks
// its arguments first, then fills a Request and executes it, mostly through run or carried.
// InitBlackboxLibrary has to obtain the channel beforehand; without it execute fails and the
// operation returns -1. Refused arguments and failed exchanges also give -1, while other answers
// come from the reply or just confirm that the request got through.
enum : uint32_t { kFileInterface = 1, kLogInterface = 2 };
enum : uint8_t { kBlackboxService = 17 };
enum : uint32_t { kDescribeClass = 1, kDescribeCode = 2, kDescribeField = 3 };
const int kMaxDescriptorBytes = 960;  // ten descriptors: the room after offset 28 is 980 bytes
// Filter entries are four bytes each and start at offset 28, so 245 of them fill the same 980
// bytes that limit the descriptors.
const int kMaxFilterEntries = 245;
// Differs from -1 so that a loop over a directory can tell its end from a failed exchange.
const int kEndOfDirectory = -3;

// Held during an exchange as well as during start and stop, so the channel cannot be closed while
// a request is using it.
std::recursive_mutex g_mutex;
int g_initCount = 0;  // guarded by g_mutex
HCHANNEL g_channel = nullptr;
bool g_heldModule = false;  // our own HCHAN module reference, so our channel outlives others' terminate
// Atomic because requests are constructed before the mutex is taken. The number wraps from 65535
// to 0, and two threads may send their requests in another order than they were numbered.
std::atomic<uint16_t> g_sequence{0};

using tarnsrv::GetLe32;
using tarnsrv::PutLe16;
using tarnsrv::PutLe32;

// One request and its reply, both owned by the calling operation.
class Request {
 public:
  // Both blocks are cleared first, so a field that an operation does not set goes out as zero. The
  // header holds the size at 0, the sequence number at 2, the service at 6, the interface at 8 and
  // the operation at 12; parameters start at 16.
  Request(uint32_t interfaceId, uint32_t operation) {
    std::memset(request_, 0, sizeof request_);
    std::memset(reply_, 0, sizeof reply_);
    PutLe16(request_, kBlackboxRequestSize);
    PutLe16(request_ + 2, ++g_sequence);
    request_[6] = kBlackboxService;
    PutLe32(request_ + 8, interfaceId);
    PutLe32(request_ + 12, operation);
  }

  void u32(size_t offset, uint32_t value) { PutLe32(request_ + offset, value); }
  // At most width - 1 characters; the byte after them stays zero.
  void text(size_t offset, size_t width, const char* value) {
    // Longer text is cut without an error: a field 32 bytes wide carries at most 31 characters.
    // strncpy fills the rest of a shorter field with zeros.
    std::strncpy(reinterpret_cast<char*>(request_ + offset), value, width - 1);
    request_[offset + width - 1] = 0;
  }
  void bytes(size_t offset, const void* data, size_t size) {
    // A size of zero may come with a null pointer, which must not reach memcpy.
    if (size) std::memcpy(request_ + offset, data, size);
  }

  // Carries the request; false when it did not get through.
  bool execute() {
    // The lock spans the exchange, the reset and the retry, so no other thread's request can come
    // between them.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_channel) return false;
    if (HchanPacketExchange(g_channel, request_, reply_, sizeof reply_, 0) == 0) return true;
    // Only a channel that reports the need for a reset gets a second attempt; other failures end
    // here. The retry sends the same bytes, including the same sequence number.
    if (HchanNeedsReset(g_channel) != 1) return false;
    if (HchanReset(g_channel, 0) != 0) return false;
    return HchanPacketExchange(g_channel, request_, reply_, sizeof reply_, 0) == 0;
  }

  // The reply is all zeros until an exchange fills it, so this would read as 0 before then.
  // Callers therefore test execute first.
  int result() const { return static_cast<int>(GetLe32(reply_ + 8)); }
  uint32_t interfaceId() const { return GetLe32(request_ + 8); }
  uint32_t operation() const { return GetLe32(request_ + 12); }
  uint32_t field32(size_t offset) const { return GetLe32(request_ + offset); }
  uint32_t reply32(size_t offset) const { return GetLe32(reply_ + offset); }
  const uint8_t* reply(size_t offset) const { return reply_ + offset; }

 private:
  uint8_t request_[kBlackboxRequestSize];
  uint8_t reply_[kBlackboxReplySize];
};

// Every operation's request and answer go to the library's trace (off in the product).
int traced(const Request& request, int answer) {
  if (tarnsrv::DebugLogEnabled(tarnsrv::DEBUG_TRACE))
    tarnsrv::DebugPrint("Blackbox request interface %u operation %u handle %u: %d\n", request.interfaceId(),
                        request.operation(), request.field32(16), answer);
  return answer;
}

// A failed exchange becomes -1; otherwise the caller gets the result field of the reply unchanged.
int run(Request& request) { return traced(request, request.execute() ? request.result() : -1); }

int describe(BlackboxFeederHandle handle, uint32_t kind, int byteCount, const void* descriptors) {
  // Only whole descriptors are accepted. As ten of them take 960 bytes, 192 bytes pass as two,
  // while 100 bytes are refused.
  if (handle == 0 || byteCount <= 0 || byteCount % static_cast<int>(kBlackboxDescriptorSize) != 0 ||
      byteCount > kMaxDescriptorBytes || !descriptors)
    return -1;
  Request request(kLogInterface, 4);
  request.u32(16, handle);
  request.u32(20, kind);
  request.u32(24, static_cast<uint32_t>(byteCount));
  request.bytes(28, descriptors, static_cast<size_t>(byteCount));
  return run(request);
}

// Shared by the logging calls, which differ in the operation number and in whether they supply an
// instance and a field; those without them pass 0. An empty record is allowed, even with a null
// pointer.
int logData(uint32_t operation, BlackboxFeederHandle handle, int instance, int field, const void* data,
            int size) {
  if (size < 0 || size > static_cast<int>(kBlackboxMaxData) || instance < 0 || field < 0 || handle == 0 ||
      (size > 0 && !data))
    return -1;
  Request request(kLogInterface, operation);
  request.u32(16, handle);
  request.u32(20, static_cast<uint32_t>(size));
  request.u32(24, static_cast<uint32_t>(instance));
  request.u32(28, static_cast<uint32_t>(field));
  request.bytes(32, data, static_cast<size_t>(size));
  return run(request);
}

int registerFeeder(const char* name, int classNumber, uint32_t flags, int recordSize, int recordCount,
                   BlackboxFeederHandle* handle) {
  Request request(kLogInterface, 1);
  request.text(16, 32, name);
  request.u32(48, static_cast<uint32_t>(classNumber));
  request.u32(52, flags);
  request.u32(56, static_cast<uint32_t>(recordSize));
  request.u32(60, static_cast<uint32_t>(recordCount));
  // The handle is written only after a completed exchange, but before the result is looked at. The
  // caller has to check the return value before using it.
  if (!request.execute()) return traced(request, -1);
  *handle = request.reply32(12);
  return traced(request, request.result());
}

// Requests whose answer is only whether they got through.
int carried(Request& request) { return traced(request, request.execute() ? 0 : -1); }

}  // namespace

int InitBlackboxLibrary() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // The count rises even when no channel is obtained, so each call needs its matching
  // TerminateBlackboxLibrary. Only the call that finds the count at zero tries to create the
  // channel; the others report whether there is one.
  if (g_initCount++ == 0) {
    // The channel is made only while another component holds the HCHAN module. Then
    // we take a module reference of our own: the last HchanTerminate of that component
    // would otherwise close and free our channel behind our back.
    HCHANNEL channel = nullptr;
    if (HchanCreate(&channel, 0) == 0 && channel) {
      HchanInitialize(nullptr);
      g_heldModule = true;
      g_channel = channel;
    }
  }
  return g_channel ? 1 : 0;
}

void TerminateBlackboxLibrary() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // A surplus call is ignored, which keeps the count from going negative and spoiling the next
  // start.
  if (g_initCount <= 0) return;
  if (--g_initCount > 0) return;
  // The channel is closed before the module reference is given back, because the last
  // HchanTerminate would free the channel itself.
  if (g_channel) HchanClose(g_channel);
  g_channel = nullptr;
  if (g_heldModule) HchanTerminate();
  g_heldModule = false;
}

int AllocateBlackboxClass(const char* name) {
  if (!name) return -1;
  Request request(kLogInterface, 13);
  request.text(20, 32, name);
  return run(request);
}

int RegisterBlackboxFeeder(const char* name, int classNumber, uint32_t flags, int recordSize,
                           BlackboxFeederHandle* handle) {
  // The array flag is refused because this path registers a record count of 0. Array feeders go
  // through RegisterBlackboxArrayFeeder, which sets the flag itself and demands a positive count.
  if (classNumber < 1 || classNumber > 255 || !name || !handle || recordSize <= 0 ||
      (flags & kBlackboxArrayFeederFlag))
    return -1;
  return registerFeeder(name, classNumber, flags, recordSize, 0, handle);
}

int RegisterBlackboxArrayFeeder(const char* name, int classNumber, uint32_t flags, int recordSize,
                                int recordCount, BlackboxFeederHandle* handle) {
  if (classNumber < 1 || classNumber > 255 || !name || !handle || recordSize <= 0 || recordCount <= 0)
    return -1;
  return registerFeeder(name, classNumber, flags | kBlackboxArrayFeederFlag, recordSize, recordCount, handle);
}

int UnregisterBlackboxFeeder(BlackboxFeederHandle handle) {
  if (handle == 0) return -1;
  Request request(kLogInterface, 2);
  request.u32(16, handle);
  return run(request);
}

int SetBlackboxFeederCode(BlackboxFeederHandle handle, uint32_t code) {
  if (handle == 0 || code > 255) return -1;
  Request request(kLogInterface, 3);
  request.u32(16, handle);
  request.u32(20, 2);
  request.u32(28, code);
  return run(request);
}

int DescribeBlackboxClass(BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  return describe(handle, kDescribeClass, byteCount, descriptors);
}

int DescribeBlackboxCode(BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  return describe(handle, kDescribeCode, byteCount, descriptors);
}

int DescribeBlackboxField(BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  return describe(handle, kDescribeField, byteCount, descriptors);
}

int SetBlackboxFilter(BlackboxFeederHandle handle, uint32_t filterType, int count, const uint32_t* entries) {
  // A count of 0 is valid without an entries pointer and sends an empty filter.
  if (handle == 0 || count < 0 || (count > 0 && !entries) || count > kMaxFilterEntries) return -1;
  Request request(kLogInterface, 5);
  request.u32(16, handle);
  request.u32(20, filterType);
  request.u32(24, static_cast<uint32_t>(count));
  // Entry 0 lies at offset 28 and entry 244, the last one possible, at 1004.
  for (int i = 0; i < count; ++i) request.u32(28 + 4 * static_cast<size_t>(i), entries[i]);
  return run(request);
}

int LogBlackboxData(BlackboxFeederHandle handle, const void* data, int size) {
  return logData(6, handle, 0, 0, data, size);
}

int LogBlackboxText(BlackboxFeederHandle handle, const char* text) {
  if (!text) return -1;
  const size_t length = std::strlen(text);
  // The terminating zero is sent too, so the text must be shorter than the data limit: "abc" goes
  // out as four bytes.
  if (length >= kBlackboxMaxData) return -1;
  return logData(6, handle, 0, 0, text, static_cast<int>(length + 1));
}

int LogBlackboxDataArray(BlackboxFeederHandle handle, const void* data, int size) {
  return logData(7, handle, 0, 0, data, size);
}

int LogBlackboxDataInstance(BlackboxFeederHandle handle, int instance, const void* data, int size) {
  return logData(9, handle, instance, 0, data, size);
}

// The field number makes this overload use operation 8, where the one without it uses operation 9.
int LogBlackboxDataInstance(BlackboxFeederHandle handle, int instance, int field, const void* data,
                            int size) {
  return logData(8, handle, instance, field, data, size);
}

int LogBlackboxDataStatic(BlackboxFeederHandle handle, const void* data, int size) {
  return logData(11, handle, 0, 0, data, size);
}

int OpenBlackboxFile(const char* name, const char* mode) {
  if (!name || !mode) return -1;
  Request request(kFileInterface, 1);
  request.text(24, 32, name);
  request.text(60, 8, mode);
  // A refusal by the service and a failed exchange both become -1, so the caller cannot tell them
  // apart. The handle has its own reply field and is read only after a result of 0.
  if (!request.execute() || request.result() != 0) return -1;
  return static_cast<int>(request.reply32(20));
}

int CloseBlackboxFile(int handle) {
  Request request(kFileInterface, 2);
  request.u32(20, static_cast<uint32_t>(handle));
  return run(request);
}

int ReadBlackboxFile(int handle, void* buffer, int length) {
  if (!buffer || length <= 0 || handle == 0) return -1;
  // One call moves at most one chunk. A longer read comes back short, and the caller has to call
  // again for the rest.
  const uint32_t asked =
      std::min(static_cast<uint32_t>(length), static_cast<uint32_t>(kBlackboxMaxFileChunk));
  Request request(kFileInterface, 3);
  request.u32(20, static_cast<uint32_t>(handle));
  request.u32(68, asked);
  if (!request.execute()) return -1;
  uint32_t got = request.reply32(16);
  if (got > asked) got = asked;  // never more than was asked for, whatever the reply says
  std::memcpy(buffer, request.reply(80), got);
  return static_cast<int>(got);
}

int WriteBlackboxFile(int handle, const void* buffer, int length) {
  if (!buffer || length <= 0 || handle == 0) return -1;
  // As with reading, only the first chunk of a longer buffer is sent. The caller continues from
  // the count returned, which is taken from the reply.
  const uint32_t count =
      std::min(static_cast<uint32_t>(length), static_cast<uint32_t>(kBlackboxMaxFileChunk));
  Request request(kFileInterface, 4);
  request.u32(20, static_cast<uint32_t>(handle));
  request.u32(68, count);
  request.bytes(80, buffer, count);
  if (!request.execute()) return -1;
  return static_cast<int>(request.reply32(16));
}

int SeekBlackboxFile(int handle, uint32_t offset, int origin) {
  if (origin < 0 || origin > 2) return -1;
  Request request(kFileInterface, 5);
  request.u32(20, static_cast<uint32_t>(handle));
  request.u32(72, offset);
  request.u32(76, static_cast<uint32_t>(origin));
  return run(request);
}

int DeleteBlackboxFile(const char* name) {
  if (!name) return -1;
  Request request(kFileInterface, 6);
  request.text(24, 32, name);
  return run(request);
}

int GetBlackboxFileSize(const char* name) {
  if (!name) return -1;
  Request request(kFileInterface, 11);
  request.text(24, 32, name);
  if (!request.execute() || request.result() != 0) return -1;
  return static_cast<int>(request.reply32(68));
}

// The path field is 40 bytes wide, so 39 characters get through. Unlike OpenBlackboxFile, this
// returns the result field itself and not a separate handle field.
int OpenBlackboxDir(const char* path) {
  if (!path) return -1;
  Request request(kFileInterface, 7);
  request.text(16, 40, path);
  return run(request);
}

int ReadBlackboxDir(int handle, void* entry) {
  if (!entry) return -1;
  Request request(kFileInterface, 8);
  request.u32(80, static_cast<uint32_t>(handle));
  if (!request.execute()) return -1;
  // The end is tested before the copy, so the caller's entry stays untouched there. Otherwise
  // entry must have room for kBlackboxDirEntrySize bytes.
  if (request.reply32(84) == 0) return kEndOfDirectory;
  std::memcpy(entry, request.reply(88), kBlackboxDirEntrySize);
  return request.result();
}

// A return of 0 means only that the exchange worked; the result field in the reply is not passed
// on.
int RewindBlackboxDir(int handle) {
  Request request(kFileInterface, 12);
  request.u32(80, static_cast<uint32_t>(handle));
  return carried(request);
}

int CloseBlackboxDir(int handle) {
  Request request(kFileInterface, 9);
  request.u32(80, static_cast<uint32_t>(handle));
  return carried(request);
}

int ChangeBlackboxDir(const char* path) {
  if (!path) return -1;
  Request request(kFileInterface, 10);
  request.text(16, 40, path);
  return carried(request);
}
