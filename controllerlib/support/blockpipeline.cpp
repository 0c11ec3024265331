// The block pipeline's hand-over: a ring of fixed blocks, the caller filling one while
// the thread stores the ones before it.
#include "support/blockpipeline.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace tarnsrv {

// The caller fills the block at filling_ and queues it when full; the thread takes blocks in ring
// order at next_ and passes them to the consumer. The caller alone uses filling_ and used_, while
// the queue count and flags are shared under mutex_. start must succeed before bytes are added,
// and finish queues the partial block and joins the thread.
BlockPipeline::BlockPipeline(size_t blockBytes, int blocks, Consumer consume)
    : blockBytes_(blockBytes),
      count_(std::max(blocks, 2)),
      consume_(std::move(consume)),
      blocks_(new uint8_t[static_cast<size_t>(count_) * blockBytes]),
      sizes_(new size_t[static_cast<size_t>(count_)]()) {}

BlockPipeline::~BlockPipeline() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread still empties the queue but skips the consumer; a block already being stored is
    // completed first.
    drop_ = true;
    end_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool BlockPipeline::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void BlockPipeline::queueFilling() {
  sizes_[filling_] = used_;
  ++queued_;
  filling_ = (filling_ + 1) % count_;
  used_ = 0;
}

bool BlockPipeline::filled(size_t n) {
  // Without its thread nothing would ever be stored.
  if (!thread_.joinable()) return false;
  used_ += std::min(n, room());
  if (used_ < blockBytes_) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  queueFilling();
  wake_.notify_all();
  // The next block to fill is one the thread is done with.
  wake_.wait(lock, [this] { return queued_ < count_; });
  return !failed_;
}

bool BlockPipeline::add(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const size_t n = std::min(size, room());
    std::memcpy(space(), bytes, n);
    bytes += n;
    size -= n;
    if (!filled(n)) return false;
  }
  return true;
}

bool BlockPipeline::finish() {
  // After one finish the thread is no longer joinable, so a second call answers false.
  if (!thread_.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (used_ > 0) queueFilling();
    end_ = true;
  }
  wake_.notify_all();
  thread_.join();
  return !failed_;
}

void BlockPipeline::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return queued_ > 0 || end_; });
    // The end flag alone does not stop the thread: blocks still queued are taken first.
    if (queued_ == 0) return;
    const uint8_t* data = block(next_);
    const size_t size = sizes_[next_];
    // Blocks are taken off the queue even after a failure, or a caller waiting for a free one
    // would never wake.
    const bool skip = failed_ || drop_;
    lock.unlock();
    const bool stored = skip || consume_(data, size);
    lock.lock();
    if (!stored) failed_ = true;
    next_ = (next_ + 1) % count_;
    // Counted down only after the consumer returns, so the caller cannot refill a block still
    // being read.
    --queued_;
    wake_.notify_all();
  }
}

}  // namespace tarnsrv
