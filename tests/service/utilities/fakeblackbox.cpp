// The recording Blackbox stand-in: every entry point of the client API.
#include "fakeblackbox.h"

#include <cstring>

namespace fakebb {

// The one state shared by the entry points and the tests. As a local static it is built on first
// use, so it is ready whatever order the source files are initialised in.
State& state() {
  static State s;
  return s;
}

// Assigning a fresh State puts every status, counter and list back to its default at once, so a
// field added to State is reset without a change here.
void reset() { state() = State(); }

// Joins the operation names with single spaces and none in front, so a test can compare a whole
// sequence with one string such as "init allocate register".
std::string ops() {
  std::string text;
  for (const Call& c : state().calls) text += (text.empty() ? "" : " ") + c.op;
  return text;
}

namespace {

void call(const char* op, BlackboxFeederHandle handle, const void* bytes, size_t size, uint32_t value) {
  Call c;
  c.op = op;
  c.handle = handle;
  // The bytes are copied because the caller's buffer may be gone when a test looks at them. A null
  // pointer or zero size leaves them empty.
  if (bytes && size) c.bytes.assign(static_cast<const char*>(bytes), size);
  c.value = value;
  state().calls.push_back(c);
}

// Takes the next scripted status, and an exhausted queue means success: {7, 0} answers 7, then 0,
// then 0 for each later call.
int next(std::deque<int>& statuses) {
  if (statuses.empty()) return 0;
  const int status = statuses.front();
  statuses.pop_front();
  return status;
}

int describe(const char* op, BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  // Descriptors come in whole blocks of 96 bytes. Bad arguments return before anything is
  // recorded, so such a call does not show up in ops().
  if (handle == 0 || byteCount <= 0 || byteCount % 96 != 0 || !descriptors) return -1;
  call(op, handle, descriptors, static_cast<size_t>(byteCount), 0);
  // Field statuses are used up one by one, while the code status stays in force until a test
  // changes it. The call is already recorded by now, so refused descriptions are visible too.
  if (std::strcmp(op, "field") == 0) return next(state().fieldStatuses);
  if (std::strcmp(op, "code") == 0) return state().codeStatus;
  return 0;
}

}  // namespace
}  // namespace fakebb

using fakebb::call;
using fakebb::state;

int InitBlackboxLibrary() {
  call("init", 0, nullptr, 0, 0);
  // The reference is counted even when the channel is missing and 0 is returned, so a caller must
  // terminate after a failed start to bring the count back to 0.
  ++state().initCount;
  return state().channel ? 1 : 0;
}

void TerminateBlackboxLibrary() {
  call("terminate", 0, nullptr, 0, 0);
  if (state().initCount > 0) --state().initCount;
}

int AllocateBlackboxClass(const char* name) {
  if (!name) return -1;
  call("allocate", 0, name, std::strlen(name), 0);
  return state().classNumber;
}

// The handle is written only on success. A registration refused through registerStatus is still
// recorded, but uses up no handle number and adds nothing to live.
int RegisterBlackboxFeeder(const char* name, int classNumber, uint32_t flags, int recordSize,
                           BlackboxFeederHandle* handle) {
  if (classNumber < 1 || classNumber > 255 || !name || !handle || recordSize <= 0 ||
      (flags & kBlackboxArrayFeederFlag))
    return -1;
  call("register", 0, name, std::strlen(name), flags);
  // call() has just appended this entry, so back() is the registration itself; these two values
  // have no parameter in call().
  state().calls.back().size = recordSize;
  state().calls.back().classNumber = classNumber;
  if (state().registerStatus != 0) return state().registerStatus;
  *handle = state().nextHandle++;
  state().live.insert(*handle);
  return 0;
}

int RegisterBlackboxArrayFeeder(const char*, int, uint32_t, int, int, BlackboxFeederHandle*) { return -1; }

int UnregisterBlackboxFeeder(BlackboxFeederHandle handle) {
  if (handle == 0) return -1;
  call("unregister", handle, nullptr, 0, 0);
  // A handle that is not live, for example one given back twice, answers 5, the status the tests
  // use for an invalid handle.
  return state().live.erase(handle) ? 0 : 5;
}

int SetBlackboxFeederCode(BlackboxFeederHandle handle, uint32_t code) {
  if (handle == 0 || code > 255) return -1;
  call("setcode", handle, nullptr, 0, code);
  if (state().setCodeStatus != 0) return state().setCodeStatus;
  // The code is remembered for each handle and stamped on records logged later. A refused call
  // returns before this and leaves the earlier code in place.
  state().code[handle] = code;
  return 0;
}

int DescribeBlackboxClass(BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  return fakebb::describe("class", handle, byteCount, descriptors);
}

int DescribeBlackboxCode(BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  return fakebb::describe("code", handle, byteCount, descriptors);
}

int DescribeBlackboxField(BlackboxFeederHandle handle, int byteCount, const void* descriptors) {
  return fakebb::describe("field", handle, byteCount, descriptors);
}

// Fails without recording anything, so a call to it shows only through its result.
int SetBlackboxFilter(BlackboxFeederHandle, uint32_t, int, const uint32_t*) { return -1; }

int LogBlackboxData(BlackboxFeederHandle handle, const void* data, int size) {
  if (size < 0 || size > static_cast<int>(kBlackboxMaxData) || handle == 0 || (size > 0 && !data)) return -1;
  call("log", handle, data, static_cast<size_t>(size), 0);
  const int status = fakebb::next(state().logStatuses);
  // Only accepted data becomes a record, with the code its handle has at this moment. A refused
  // write appears in calls but not in records, which lets a test count the lost pieces.
  if (status == 0)
    state().records.push_back({handle, state().code[handle],
                               std::string(static_cast<const char*>(data), static_cast<size_t>(size))});
  return status;
}

// From here on the entry points have no behaviour behind them: they return -1 and leave the state
// untouched.
int LogBlackboxText(BlackboxFeederHandle, const char*) { return -1; }
int LogBlackboxDataArray(BlackboxFeederHandle, const void*, int) { return -1; }
int LogBlackboxDataInstance(BlackboxFeederHandle, int, const void*, int) { return -1; }
int LogBlackboxDataInstance(BlackboxFeederHandle, int, int, const void*, int) { return -1; }
int LogBlackboxDataStatic(BlackboxFeederHandle, const void*, int) { return -1; }
int OpenBlackboxFile(const char*, const char*) { return -1; }
int CloseBlackboxFile(int) { return -1; }
int ReadBlackboxFile(int, void*, int) { return -1; }
int WriteBlackboxFile(int, const void*, int) { return -1; }
int SeekBlackboxFile(int, uint32_t, int) { return -1; }
int DeleteBlackboxFile(const char*) { return -1; }
int GetBlackboxFileSize(const char*) { return -1; }
int OpenBlackboxDir(const char*) { return -1; }
int ReadBlackboxDir(int, void*) { return -1; }
int RewindBlackboxDir(int) { return -1; }
int CloseBlackboxDir(int) { return -1; }
int ChangeBlackboxDir(const char*) { return -1; }
