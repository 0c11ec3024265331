// Fixed blocks handed from a stream's reader to a thread of their own that stores them
// (writes them, feeds a digest), in their order: a large file passes through a few
// fixed blocks, and the reading of the next block does not wait for the last one's write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnsrv {

class BlockPipeline {
 public:
  // Stores one block; false on a failure, after which the blocks still to come are
  // dropped.
  using Consumer = std::function<bool(const uint8_t* data, size_t size)>;

  BlockPipeline(size_t blockBytes, int blocks, Consumer consume);
  // Without finish() the blocks not yet stored are dropped; the thread has ended when
  // the pipeline is gone, so nothing is written after that.
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Starts the thread; false when it could not be started.
  bool start();

  // Where the block being filled goes on, and how many bytes it still takes: the
  // caller's, to read into, until filled() hands it over.
  uint8_t* space() const { return block(filling_) + used_; }
  size_t room() const { return blockBytes_ - used_; }
  // n more bytes (at most room()) are in; a full block goes to the thread. False once
  // a block could not be stored, and without a started thread.
  bool filled(size_t n);
  // Copies the bytes in, handing over each block that fills up; false as filled().
  bool add(const void* data, size_t size);
  // Hands over the last block and waits until every block is stored; false when one
  // could not be, and without a started thread.
  bool finish();

 private:
  uint8_t* block(int n) const { return blocks_.get() + static_cast<size_t>(n) * blockBytes_; }
  void queueFilling();  // with the lock held
  void run();

  const size_t blockBytes_;
  const int count_;
  const Consumer consume_;
  const std::unique_ptr<uint8_t[]> blocks_;
  const std::unique_ptr<size_t[]> sizes_;
  int filling_ = 0;  // the caller's block
  size_t used_ = 0;
  int next_ = 0;    // the thread's next block
  int queued_ = 0;  // blocks handed over and not yet stored
  bool end_ = false;
  bool drop_ = false;
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace tarnsrv
