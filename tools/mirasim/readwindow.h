// ReadWindow: the bytes of a file read ahead for a transfer that reads it piece by piece
// (a BLOB read, a repository download), so that a piece costs no read call.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class ReadWindow {
 public:
  // How much one read takes.
  static constexpr size_t kStretch = 64 * 1024;

  // Whether the bytes [offset, offset + want) were read ahead.
  bool holds(uint64_t offset, size_t want) const {
    return offset >= start_ && offset + want <= start_ + bytes_.size();
  }
  // Reads a stretch of fd from offset on (at least want bytes); false, with nothing held,
  // on a read error.
  bool fill(int fd, uint64_t offset, size_t want = 0) {
    bytes_.resize(std::max(kStretch, want));
    const ssize_t got = ::pread(fd, bytes_.data(), bytes_.size(), static_cast<off_t>(offset));
    if (got < 0) {
      bytes_.clear();
      return false;
    }
    bytes_.resize(static_cast<size_t>(got));
    start_ = offset;
    return true;
  }
  // The bytes held from offset (which the window holds) on, and how many of them, at most want.
  const uint8_t* at(uint64_t offset) const { return bytes_.data() + (offset - start_); }
  size_t available(uint64_t offset, size_t want) const {
    return std::min(want, bytes_.size() - static_cast<size_t>(offset - start_));
  }
  // Whether a piece of up to pieceMax bytes from next would run past the window while the
  // file went on past it (the last read came back whole): the next stretch is worth reading
  // before that piece is asked for.
  bool runsOutBefore(uint64_t next, size_t pieceMax) const {
    return bytes_.size() >= kStretch && next + pieceMax > start_ + bytes_.size();
  }
  void clear() { bytes_.clear(); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t start_ = 0;
};
