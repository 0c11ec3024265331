// The simulated BLOB store: files under <state>/blobs/<namespace>/<key>, with each
// BLOB's 368-byte information record beside it in <namespace>/.info/<key>.
#include "blobstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blobwire.h"

namespace mirasim {

namespace {

// The ETag takes bytes 100 to 163 of a BLOB's record. DefaultBlobRecord writes the same place with
// literal numbers, so the two have to change together.
constexpr size_t kETagOffset = 100;
constexpr size_t kETagWidth = 64;
// This is 268,435,456 bytes. write() compares a piece's end with it, so a BLOB of exactly this
// size is still accepted.
constexpr uint64_t kBlobLimit = 256ull << 20;
// Written pieces are stored this much at a time: one call per stretch costs the file
// system far less than one per piece.
constexpr size_t kWriteBehind = 64 * 1024;

// These names go into the trace lines and also into the "blob.status.<sub>" knob names, so
// changing one changes the knob that a test has to set.
const char* SubName(int sub) {
  switch (sub) {
    case 1:
      return "create";
    case 2:
      return "write";
    case 3:
      return "info";
    case 4:
      return "read";
    case 5:
      return "delete";
    case 6:
      return "finalize";
    case 7:
      return "redfish";
    default:
      return "unknown";
  }
}

// Creates every level in turn: "a/b/c" makes "a", "a/b" and "a/b/c". The results of mkdir are
// ignored because a level usually exists already; a real failure shows when a file below it cannot
// be opened.
void MakeDir(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      // A leading slash leaves partial empty at the first step, and there is nothing to create for
      // it.
      if (!partial.empty()) ::mkdir(partial.c_str(), 0755);
    }
    if (i < path.size()) partial += path[i];
  }
}

// An ETag field that the host leaves "not given" (63 bytes of 0xFF then 0).
bool ETagNotGiven(const uint8_t* field) {
  // The last byte is not looked at. This test has to come before FieldText, which would take the
  // 63 bytes of 0xFF and the closing 0 for a real ETag.
  for (size_t i = 0; i < kETagWidth - 1; ++i)
    if (field[i] != 0xFF) return false;
  return true;
}

}  // namespace

std::string EncodeBlobName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A leading "." is escaped, so the key ".info" becomes "%2Einfo" and cannot meet the record
    // directory. It also lets keys() skip all dot files without losing a key. The unsigned char
    // above matters because isalnum is undefined for negative values.
    bool plain = std::isalnum(c) || c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // "%" is not a plain character, so it becomes "%25" itself and decoding stays unambiguous.
      // The buffer holds exactly three characters and the NUL.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string DecodeBlobName(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    // Both hex digits have to be there: in "a%2" the "%" is kept as it stands, while "a%2Fb" gives
    // "a/b".
    if (file[i] == '%' && i + 2 < file.size()) {
      out += static_cast<char>(std::strtol(file.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += file[i];
    }
  }
  return out;
}

// Fills all 368 bytes: the text fields follow each other from byte 4, and the last one ends at 228
// + 140 = 368. The caller's buffer must have that size.
void DefaultBlobRecord(uint8_t* record, const std::string& contentType) {
  std::memset(record, 0, kBlobInfoSize);
  record[0] = 2;
  wire::PutFieldText(record + 4, 64, contentType);
  wire::PutFieldText(record + 68, 32, "identity");
  wire::PutFieldText(record + 100, 64, "00000000");
  wire::PutFieldText(record + 164, 64, "mirasim");
  wire::PutFieldText(record + 228, 140, "none");
}

BlobStore::BlobStore(std::string root, std::string tracePath, KnobFile& knobs, std::function<bool()> tracing)
    : root_(std::move(root)), trace_(tracePath, std::move(tracing)), knobs_(knobs) {
  MakeDir(root_);
}

// Pieces that were acknowledged but are still held in memory reach the file here, before the
// descriptor is closed.
BlobStore::~BlobStore() { endTransfer(); }

// After a piece of 3820 bytes at offset 0, only a piece at 3820 of the same BLOB in the same
// direction continues. Offset 0 starts over even when next is 0, as after an empty piece.
bool BlobStore::continues(const std::string& ns, const std::string& key, uint32_t offset,
                          bool writing) const {
  return transfer_.fd >= 0 && offset != 0 && offset == transfer_.next && transfer_.writing == writing &&
         transfer_.ns == ns && transfer_.key == key;
}

void BlobStore::endTransfer() {
  // The held pieces go out through the open descriptor, so they are stored before it is closed.
  // The names and next may stay behind, since fd = -1 alone makes continues() answer false.
  storePending();
  if (transfer_.fd >= 0) ::close(transfer_.fd);
  transfer_.fd = -1;
  transfer_.window.clear();
  transfer_.storeFailed = false;
}

// Expects mutex_ to be held, except in the destructor. The bytes are dropped whether or not they
// could be stored, so a failure is not tried again; storeFailed keeps it for the next piece of the
// transfer. A short write counts as a failure.
bool BlobStore::storePending() {
  Transfer& t = transfer_;
  if (t.pending.empty()) return true;
  const ssize_t n =
      t.fd >= 0 ? ::pwrite(t.fd, t.pending.data(), t.pending.size(), static_cast<off_t>(t.pendingAt)) : -1;
  const bool stored = n == static_cast<ssize_t>(t.pending.size());
  if (!stored) t.storeFailed = true;
  t.pending.clear();
  return stored;
}

// Called from outside a command, so it takes the lock that the private methods expect to be held
// already.
void BlobStore::settle() {
  std::lock_guard<std::mutex> lock(mutex_);
  storePending();
}

void BlobStore::trace(const std::string& line) { trace_.line(line); }

std::string BlobStore::dataPath(const std::string& ns, const std::string& key) const {
  return root_ + "/" + EncodeBlobName(ns) + "/" + EncodeBlobName(key);
}

std::string BlobStore::infoPath(const std::string& ns, const std::string& key) const {
  return root_ + "/" + EncodeBlobName(ns) + "/.info/" + EncodeBlobName(key);
}

bool BlobStore::exists(const std::string& ns, const std::string& key) const {
  struct stat st {};
  return ::stat(dataPath(ns, key).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The default record goes in first and is replaced only by a complete one, so a BLOB whose file
// was put there without a record, or with a short one, still gets usable values.
void BlobStore::loadRecord(const std::string& ns, const std::string& key, uint8_t* record) const {
  DefaultBlobRecord(record, "application/octet-stream");
  int fd = ::open(infoPath(ns, key).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  uint8_t buf[kBlobInfoSize];
  if (::read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) std::memcpy(record, buf, sizeof buf);
  ::close(fd);
}

void BlobStore::saveRecord(const std::string& ns, const std::string& key, const uint8_t* record) const {
  std::string dir = root_ + "/" + EncodeBlobName(ns) + "/.info";
  MakeDir(dir);
  std::string path = infoPath(ns, key);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, record, kBlobInfoSize);
  (void)ignored;
  ::close(fd);
}

// An empty ifMatch sets no condition and "*" accepts any ETag. A missing BLOB is not noticed here,
// because loadRecord would supply the default ETag "00000000"; callers test for existence first.
uint32_t BlobStore::checkMatch(const std::string& ns, const std::string& key,
                               const std::string& ifMatch) const {
  if (ifMatch.empty()) return kBlobOk;
  uint8_t record[kBlobInfoSize];
  loadRecord(ns, key, record);
  std::string current;
  wire::FieldText(record + kETagOffset, kETagWidth, &current);
  return (ifMatch == "*" || ifMatch == current) ? kBlobOk : kBlobPreconditionFailed;
}

uint32_t BlobStore::create(const std::string& ns, const std::string& key, const uint8_t* record,
                           const std::string& ifNoneMatch) {
  // The condition counts only against an existing BLOB. Without one, an existing BLOB is simply
  // replaced.
  if (exists(ns, key) && !ifNoneMatch.empty()) {
    uint8_t old[kBlobInfoSize];
    loadRecord(ns, key, old);
    std::string current;
    wire::FieldText(old + kETagOffset, kETagWidth, &current);
    if (ifNoneMatch == "*" || ifNoneMatch == current) return kBlobPreconditionFailed;
  }
  // Has to come before the file is emptied: held pieces stored later would put old bytes into the
  // new BLOB, and an old read window would still serve the former content.
  endTransfer();
  MakeDir(root_ + "/" + EncodeBlobName(ns));
  // Creating an existing key starts it afresh, so a re-sent upload never keeps a stale tail.
  int fd = ::open(dataPath(ns, key).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return kBlobFailed;
  ::close(fd);
  saveRecord(ns, key, record);
  return kBlobOk;
}

// The first piece of a transfer checks the BLOB and opens its file; the following ones reuse the
// descriptor and the known size. The bytes are then either held for a later store or written at
// once, and the ETag is changed last, after the piece was accepted.
uint32_t BlobStore::write(const std::string& ns, const std::string& key, const std::string& ifMatch,
                          uint32_t offset, const uint8_t* data, uint32_t length, const std::string* newETag) {
  const bool continuing = continues(ns, key, offset, true);
  if (continuing && transfer_.storeFailed) {
    // The piece before this one was acknowledged but could not be stored.
    endTransfer();
    return kBlobFailed;
  }
  if (!continuing) {
    endTransfer();
    if (!exists(ns, key)) return kBlobNotFound;
  }
  // Checked for every piece against the record on disk, so a piece that sets a new ETag changes
  // what the next piece has to match.
  if (uint32_t s = checkMatch(ns, key, ifMatch)) return s;
  if (length > kBlobPieceMax) return kBlobBadArgument;
  if (!continuing) {
    std::string path = dataPath(ns, key);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return kBlobNotFound;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return kBlobFailed;
    transfer_.ns = ns;
    transfer_.key = key;
    transfer_.fd = fd;
    transfer_.writing = true;
    // With pieces held in memory the file on disk lags behind, so the size is taken once here and
    // then counted on by the writes themselves.
    transfer_.size = static_cast<uint64_t>(st.st_size);
    transfer_.next = offset;
  }
  // With a size of 3820, offset 3820 appends and 3821 is refused.
  if (offset > transfer_.size) return kBlobBadArgument;  // no holes
  // The sum is made in 64 bits; in 32 bits an offset near 4 GiB would wrap round to a small number
  // and pass.
  if (static_cast<uint64_t>(offset) + length > kBlobLimit) return kBlobTooLarge;
  if (later_ && length != 0) {
    // Held with the pieces before it; every other command stores them first. A full
    // stretch is stored just after the reply, while the writer prepares its next piece;
    // a piece shorter than the largest, a writer's last, is stored before its reply.
    Transfer& t = transfer_;
    // One start is enough for the whole stretch: a piece that does not continue the last one has
    // ended the transfer above, which empties pending, so held pieces always adjoin.
    if (t.pending.empty()) t.pendingAt = offset;
    t.pending.insert(t.pending.end(), data, data + length);
    if (length < kBlobPieceMax) {
      if (!storePending()) {
        endTransfer();
        return kBlobFailed;
      }
    } else if (t.pending.size() >= kWriteBehind) {
      // With pieces of 3820 bytes the 18th gets here: 17 make 64,940 bytes, 18 make 68,760, past
      // 65,536. The work takes the lock itself because it runs after this command has let go of
      // it. If another command has stored the bytes by then, it finds nothing to do.
      later_([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        storePending();
      });
    }
  } else {
    // A piece of length 0 writes nothing and succeeds, so it can still set a new ETag.
    const ssize_t n = length ? ::pwrite(transfer_.fd, data, length, offset) : 0;
    if (n != static_cast<ssize_t>(length)) {
      endTransfer();
      return kBlobFailed;
    }
  }
  transfer_.next = static_cast<uint64_t>(offset) + length;
  // Writing over bytes inside the file leaves the size as it is; only a piece that ends beyond it
  // makes the BLOB grow.
  if (transfer_.next > transfer_.size) transfer_.size = transfer_.next;
  // The whole record is loaded and saved again so that its other fields survive. A null newETag
  // leaves the record untouched.
  if (newETag) {
    uint8_t record[kBlobInfoSize];
    loadRecord(ns, key, record);
    wire::PutFieldText(record + kETagOffset, kETagWidth, *newETag);
    saveRecord(ns, key, record);
  }
  return kBlobOk;
}

// The length comes from the file, which is right because handleBlobCommand has stored the held
// pieces before calling this.
uint32_t BlobStore::info(const std::string& ns, const std::string& key, uint64_t* length, uint8_t* record) {
  struct stat st {};
  if (::stat(dataPath(ns, key).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kBlobNotFound;
  *length = static_cast<uint64_t>(st.st_size);
  loadRecord(ns, key, record);
  return kBlobOk;
}

// Serves the piece from the read-ahead window and hands back a pointer into it, not a copy. The
// caller has to use the bytes while it still holds mutex_, since later work may refill the window.
uint32_t BlobStore::read(const std::string& ns, const std::string& key, const std::string& ifMatch,
                         uint32_t offset, uint32_t want, const uint8_t** bytes, size_t* n) {
  const bool continuing = continues(ns, key, offset, false);
  if (!continuing) {
    endTransfer();
    if (!exists(ns, key)) return kBlobNotFound;
  }
  if (uint32_t s = checkMatch(ns, key, ifMatch)) return s;
  if (want > kBlobPieceMax) return kBlobBadArgument;
  if (!continuing) {
    int fd = ::open(dataPath(ns, key).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kBlobFailed;
    transfer_.ns = ns;
    transfer_.key = key;
    transfer_.fd = fd;
    transfer_.writing = false;
    transfer_.next = offset;
  }
  Transfer& t = transfer_;
  // Outside what was read ahead (or at the file's end): read the next stretch now.
  if (!t.window.holds(offset, want) && !t.window.fill(t.fd, offset, want)) {
    endTransfer();
    return kBlobFailed;
  }
  *n = t.window.available(offset, want);
  *bytes = t.window.at(offset);
  // Counts the bytes delivered, not those wanted: near the end of the file a piece may be shorter,
  // and the next one starts where it really ended.
  t.next = static_cast<uint64_t>(offset) + static_cast<uint64_t>(*n);
  // The next stretch is read after the reply, so the next piece finds its bytes waiting.
  if (later_ && t.window.runsOutBefore(t.next, kBlobPieceMax)) {
    // Copied by value because the transfer may have moved on or ended by the time the work runs.
    const uint64_t from = t.next;
    later_([this, from] {
      std::lock_guard<std::mutex> lock(mutex_);
      // A failed read leaves the window empty: the next piece reads in line and answers it.
      if (transfer_.fd >= 0 && !transfer_.writing) transfer_.window.fill(transfer_.fd, from);
    });
  }
  return kBlobOk;
}

uint32_t BlobStore::remove(const std::string& ns, const std::string& key, const std::string& ifMatch) {
  if (!exists(ns, key)) return kBlobNotFound;
  if (uint32_t s = checkMatch(ns, key, ifMatch)) return s;
  // Ends the transfer before the file goes, so a following piece cannot continue into an unlinked
  // file through the open descriptor.
  endTransfer();
  ::unlink(dataPath(ns, key).c_str());
  ::unlink(infoPath(ns, key).c_str());
  return kBlobOk;
}

// Changes nothing: pieces are written straight into the BLOB's own file, so only existence and
// ETag are left to check.
uint32_t BlobStore::finalize(const std::string& ns, const std::string& key, const std::string& ifMatch) {
  if (!exists(ns, key)) return kBlobNotFound;
  return checkMatch(ns, key, ifMatch);
}

uint32_t BlobStore::keys(const std::string& ns, std::vector<std::string>* out) {
  out->clear();
  DIR* dir = ::opendir((root_ + "/" + EncodeBlobName(ns)).c_str());
  if (!dir) return kBlobOk;  // an unknown namespace holds no keys
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // Passes over ".", ".." and ".info".
    if (name.empty() || name[0] == '.') continue;
    out->push_back(DecodeBlobName(name));
  }
  ::closedir(dir);
  // readdir gives no fixed order, and the listing command uses positions in this list as its
  // starting point, so the order has to be the same from one call to the next.
  std::sort(out->begin(), out->end());
  return kBlobOk;
}

uint32_t BlobStore::readWhole(const std::string& ns, const std::string& key, std::string* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pieces of a write still under way may exist only in memory; storing them first lets the file
  // show everything acknowledged so far.
  storePending();
  int fd = ::open(dataPath(ns, key).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kBlobNotFound;
  data->clear();
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data->append(buf, static_cast<size_t>(n));
  ::close(fd);
  // The loop ends with 0 at the end of the file and with a negative value on an error, so n tells
  // the two apart.
  return n < 0 ? kBlobFailed : kBlobOk;
}

uint32_t BlobStore::writeWhole(const std::string& ns, const std::string& key, const std::string& data,
                               const std::string& contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t record[kBlobInfoSize];
  DefaultBlobRecord(record, contentType);
  // create() takes no lock, as mutex_ is held here and cannot be taken twice. The empty condition
  // makes it replace whatever is there, and it ends any transfer under way.
  if (uint32_t s = create(ns, key, record, std::string())) return s;
  int fd = ::open(dataPath(ns, key).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return kBlobFailed;
  ssize_t n = ::write(fd, data.data(), data.size());
  ::close(fd);
  return n == static_cast<ssize_t>(data.size()) ? kBlobOk : kBlobFailed;
}

bool BlobStore::handleBlobCommand(const uint8_t* request, size_t size, std::vector<uint8_t>& reply) {
  if (size < 9) return false;
  int sub = request[8];
  // Answered before the lock is taken and before reply is touched, so the caller can pass the
  // request on unchanged.
  if (sub == 7) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Whatever looks at a BLOB finds every piece written so far in its file.
  if (sub != 2) storePending();
  KnobFile::Hold knobs(knobs_);
  reply = wire::StartReply(request, 12);
  // Looks up reply[8] at each call, so it stays right after SetReplySize has moved the buffer.
  auto answer = [&](uint32_t status) { wire::PutU32(&reply[8], status); };

  std::string ns, key;
  // The 4016 bytes are the 196 before a written piece plus its largest size, 3820. Once this test
  // has passed, the fixed fields read below all lie inside the request.
  if (size < kBlobRequestSize || !wire::FieldText(request + 12, 16, &ns) ||
      !wire::FieldText(request + 28, 32, &key) || ns.empty() || key.empty()) {
    trace(std::string(SubName(sub)) + " bad-request");
    answer(kBlobBadArgument);
    return true;
  }
  long forced = 0;
  // "blob.status.<sub>.<key>" fails one key only, so a test can fail a chosen piece of
  // a series of writes. The keys are built only when the knobs name any.
  if (knobs_.mentions("blob.status") &&
      (knobs_.fireNumber(std::string("blob.status.") + SubName(sub) + "." + key, &forced) ||
       knobs_.fireNumber(std::string("blob.status.") + SubName(sub), &forced) ||
       knobs_.fireNumber("blob.status", &forced))) {
    trace(std::string(SubName(sub)) + " " + ns + " " + key + " forced " + std::to_string(forced));
    answer(static_cast<uint32_t>(forced));
    return true;
  }

  std::string etag;
  switch (sub) {
    case 1: {
      // The record sent with the request starts at byte 60, and its 368 bytes end where the ETag
      // condition begins, at 428.
      wire::FieldText(request + 428, 64, &etag);
      trace("create " + ns + " " + key);
      answer(create(ns, key, request + 60, etag));
      break;
    }
    case 2: {
      wire::FieldText(request + 60, 64, &etag);
      uint32_t offset = wire::U32(request + 124);
      uint32_t length = wire::U32(request + 128);
      std::string newTag;
      bool given = !ETagNotGiven(request + 132) && wire::FieldText(request + 132, 64, &newTag);
      // Asked first so that the line is not put together for every piece while tracing is off.
      if (trace_.on())
        trace("write " + ns + " " + key + " " + std::to_string(offset) + " " + std::to_string(length));
      if (length > kBlobPieceMax || 196 + static_cast<size_t>(length) > size) {
        answer(kBlobBadArgument);
        break;
      }
      answer(write(ns, key, etag, offset, request + 196, length, given ? &newTag : nullptr));
      break;
    }
    case 3: {
      uint64_t length = 0;
      uint8_t record[kBlobInfoSize];
      trace("info " + ns + " " + key);
      uint32_t s = info(ns, key, &length, record);
      if (s == kBlobOk) {
        // The reply has only 12 bytes until now, so it has to grow before the length and the
        // record are put in.
        wire::SetReplySize(reply, 16 + kBlobInfoSize);
        // The length field has 32 bits; a larger file, which can be placed in the directory by
        // hand, is reported as 0xFFFFFFFF instead of wrapping.
        uint32_t claimed = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
        wire::PutU32(&reply[12], claimed);
        std::memcpy(&reply[16], record, kBlobInfoSize);
      }
      answer(s);
      break;
    }
    case 4: {
      wire::FieldText(request + 68, 64, &etag);
      uint32_t offset = wire::U32(request + 60);
      uint32_t want = wire::U32(request + 64);
      const uint8_t* bytes = nullptr;
      size_t n = 0;
      uint32_t s = read(ns, key, etag, offset, want, &bytes, &n);
      if (trace_.on())
        trace("read " + ns + " " + key + " " + std::to_string(offset) + " " + std::to_string(want) + " " +
              std::to_string(n));
      if (s == kBlobOk) {
        // "blob.read.claim=N": the reply says N bytes (0, or more than asked) and
        // carries as many as fit, padded with 0x5A beyond the piece.
        long claim = 0;
        uint32_t count = static_cast<uint32_t>(n);
        size_t carried = n;
        // With n = 100, a claim of 150 sends 100 real bytes and 50 of padding. A claim of 5000 is
        // still stated as 5000, but only 4096 - 16 = 4080 bytes are carried.
        if (knobs_.fireNumber("blob.read.claim", &claim)) {
          count = static_cast<uint32_t>(claim);
          carried = std::min<size_t>(count, kBlobReplyMax - 16);
        }
        wire::SetReplySize(reply, 16 + carried);
        wire::PutU32(&reply[12], count);
        const size_t copied = std::min(n, carried);
        if (copied) std::memcpy(&reply[16], bytes, copied);
        if (carried > copied) std::memset(&reply[16 + copied], 0x5A, carried - copied);
      }
      answer(s);
      break;
    }
    case 5:
      wire::FieldText(request + 60, 64, &etag);
      trace("delete " + ns + " " + key);
      answer(remove(ns, key, etag));
      break;
    case 6:
      wire::FieldText(request + 60, 64, &etag);
      trace("finalize " + ns + " " + key);
      answer(finalize(ns, key, etag));
      break;
    // A sub-command that is not known gets an error status and still counts as handled, unlike 7.
    default:
      trace("unknown " + std::to_string(sub));
      answer(kBlobBadArgument);
      break;
  }
  return true;
}

void BlobStore::handleListCommand(const uint8_t* request, size_t size, std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  storePending();
  // 44 bytes of header and one NUL, so the early returns below already send a well-formed empty
  // list with a count of 0.
  reply = wire::StartReply(request, 45);
  std::string ns;
  if (size < 36 || !wire::FieldText(request + 16, 12, &ns) || ns.empty()) {
    trace("list bad-request");
    wire::PutU32(&reply[8], kBlobBadArgument);
    return;
  }
  uint32_t start = wire::U32(request + 32);
  long forced = 0;
  if (knobs_.fireNumber("blob.status.list", &forced)) {
    trace("list " + ns + " " + std::to_string(start) + " forced " + std::to_string(forced));
    wire::PutU32(&reply[8], static_cast<uint32_t>(forced));
    return;
  }
  if (knobs_.fire("blob.list.empty-more")) {
    trace("list " + ns + " " + std::to_string(start) + " empty-more");
    wire::PutU32(&reply[8], kBlobMore);
    return;
  }
  std::vector<std::string> all;
  // Read from the directory anew for each request, so start refers to the keys as they are now. A
  // caller goes on by adding the count it received to its last start.
  keys(ns, &all);
  // "blob.list.max=N" limits the keys per reply, so tests can force several parts.
  size_t perReply = static_cast<size_t>(knobs_.number("blob.list.max", 1 << 20));
  std::string text;
  uint32_t count = 0;
  size_t room = kBlobReplyMax - 44 - 1;
  // A start at or beyond the end skips the loop and answers kBlobOk with no keys.
  size_t i = start;
  for (; i < all.size() && count < perReply; ++i) {
    // Every key but the first also needs its separator: "ab" and "cd" take 2 + 3 = 5 bytes. A key
    // that does not fit is left whole for the next reply.
    size_t need = all[i].size() + (count ? 1 : 0);
    if (text.size() + need > room) break;
    if (count) text += '/';
    text += all[i];
    ++count;
  }
  bool more = i < all.size();
  trace("list " + ns + " " + std::to_string(start) + " " + std::to_string(count) +
        (more ? " more" : " last"));
  // Growing the reply fills it with zeros, which supplies the NUL after the text: "ab/cd" gives 44
  // + 5 + 1 = 50 bytes.
  wire::SetReplySize(reply, 44 + text.size() + 1);
  wire::PutU32(&reply[8], more ? kBlobMore : kBlobOk);
  wire::PutU32(&reply[40], count);
  std::memcpy(&reply[44], text.data(), text.size());
}

}  // namespace mirasim
