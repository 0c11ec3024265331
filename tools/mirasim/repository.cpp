// Component transfer of the simulated repository.
#include "repository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "blobstore.h"
#include "blobwire.h"

namespace mirasim {

namespace {

// Component names may name sub-directories of the repository but never climb out of it.
bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Repository::Repository(std::string dir, const std::string& tracePath, KnobFile& knobs,
                       std::function<bool()> tracing)
    : dir_(std::move(dir)), trace_(tracePath, std::move(tracing)), knobs_(knobs) {
  ::mkdir(dir_.c_str(), 0755);
}

Repository::~Repository() { closeFile(); }

void Repository::closeFile() {
  if (openFd_ >= 0) ::close(openFd_);
  openFd_ = -1;
  openName_.clear();
  window_.clear();
}

int Repository::openFile(const std::string& name, bool restart) {
  if (openFd_ >= 0 && name == openName_ && !restart) return openFd_;
  closeFile();
  openName_ = name;
  openFd_ = ::open((dir_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  return openFd_;
}

ssize_t Repository::readPiece(uint32_t offset, const uint8_t** piece) {
  // Past the window (or its end is the file's): read the next stretch now.
  if (!window_.holds(offset, kRepositoryPieceMax) && !window_.fill(openFd_, offset)) return -1;
  const size_t n = window_.available(offset, kRepositoryPieceMax);
  *piece = window_.at(offset);
  // The next stretch is read after the reply, so the next piece finds its bytes waiting.
  const uint64_t next = static_cast<uint64_t>(offset) + n;
  if (later_ && window_.runsOutBefore(next, kRepositoryPieceMax)) {
    later_([this, next] {
      std::lock_guard<std::mutex> lock(mutex_);
      // A failed read leaves the window empty: the next piece reads in line and answers it.
      if (openFd_ >= 0) window_.fill(openFd_, next);
    });
  }
  return static_cast<ssize_t>(n);
}

void Repository::handle(const uint8_t* request, size_t size, std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  KnobFile::Hold knobs(knobs_);
  reply = wire::StartReply(request, 40);
  std::string name;
  if (size < 152 || wire::U32(request + 8) != 7 || !wire::FieldText(request + 24, 128, &name)) {
    trace_.line("bad-request");
    wire::PutU32(&reply[8], kBlobBadArgument);
    return;
  }
  uint32_t offset = wire::U32(request + 16);
  if (name.empty()) {
    // An empty name drops the transfer under way.
    closeFile();
    trace_.line("reset");
    return;
  }
  long forced = 0;
  if (knobs_.fireNumber("repo.status", &forced)) {
    trace_.line("get " + name + " " + std::to_string(offset) + " forced " + std::to_string(forced));
    wire::PutU32(&reply[8], static_cast<uint32_t>(forced));
    return;
  }
  if (!SafeName(name)) {
    trace_.line("get " + name + " refused");
    wire::PutU32(&reply[8], kBlobBadArgument);
    return;
  }
  // A transfer from offset 0 is a new one: the file may have been replaced meanwhile.
  int fd = openFile(name, offset == 0);
  if (fd < 0) {
    trace_.line("get " + name + " " + std::to_string(offset) + " missing");
    wire::PutU32(&reply[8], kBlobNotFound);
    return;
  }
  // "repo.cut=N": the transfer breaks off at file offset N (every piece from there fails).
  const long cut = knobs_.number("repo.cut", -1);
  if (cut >= 0 && offset >= static_cast<uint64_t>(cut)) {
    trace_.line("get " + name + " " + std::to_string(offset) + " cut");
    wire::PutU32(&reply[8], kBlobFailed);
    return;
  }
  const uint8_t* piece = nullptr;
  ssize_t n = 0;
  // "repo.empty-first=1,N": the first piece comes back empty N times.
  if (!(offset == 0 && knobs_.fire("repo.empty-first"))) n = readPiece(offset, &piece);
  if (n < 0) {
    wire::PutU32(&reply[8], kBlobFailed);
    return;
  }
  wire::SetReplySize(reply, 40 + static_cast<size_t>(n));
  uint32_t claimed = static_cast<uint32_t>(n);
  long claim = 0;
  // "repo.claim=N": the piece size field says N, whatever the reply carries.
  if (knobs_.fireNumber("repo.claim", &claim)) claimed = static_cast<uint32_t>(claim);
  wire::PutU32(&reply[24], claimed);
  if (n) std::memcpy(&reply[40], piece, static_cast<size_t>(n));
  // "repo.flip=N": the file's byte at offset N goes out inverted (the file stays as it is).
  const long flip = n ? knobs_.number("repo.flip", -1) : -1;
  if (flip >= static_cast<long>(offset) && flip < static_cast<long>(offset) + n)
    reply[40 + flip - offset] ^= 0xFF;
  if (trace_.on()) trace_.line("get " + name + " " + std::to_string(offset) + " " + std::to_string(n));
}

}  // namespace mirasim
