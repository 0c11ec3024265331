// The block pipeline: bytes reach the store whole and in their order whatever the
// pieces they came in, a failed store ends the stream, and a pipeline given up on
// stores nothing more once it is gone.
#include "support/blockpipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarnsrv::BlockPipeline;

std::string Bytes(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

// What a store saw: the bytes and the size of each block, from the pipeline's thread.
struct Store {
  std::mutex mutex;
  std::string bytes;
  std::vector<size_t> blocks;
  int failAt = -1;  // the block whose store fails; -1: none
  BlockPipeline::Consumer consumer() {
    return [this](const uint8_t* data, size_t size) {
      std::lock_guard<std::mutex> lock(mutex);
      if (static_cast<int>(blocks.size()) == failAt) return false;
      bytes.append(reinterpret_cast<const char*>(data), size);
      blocks.push_back(size);
      return true;
    };
  }
};

TEST(BlockPipeline, BytesArriveWholeAndInOrder) {
  struct Case {
    const char* name;
    size_t total;
    size_t piece;  // 0: read straight into the block's space, as much as it takes
    std::vector<size_t> blocks;
  };
  const Case cases[] = {
      {"nothing", 0, 7, {}},
      {"less than a block", 10, 3, {10}},
      {"exactly one block", 16, 16, {16}},
      {"pieces across blocks", 50, 7, {16, 16, 16, 2}},
      {"pieces larger than a block", 40, 33, {16, 16, 8}},
      {"read into the space", 37, 0, {16, 16, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    BlockPipeline pipeline(16, 3, store.consumer());
    ASSERT_TRUE(pipeline.start());
    const std::string data = Bytes(c.total);
    for (size_t at = 0; at < c.total;) {
      if (c.piece == 0) {
        const size_t n = std::min(pipeline.room(), c.total - at);
        std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n),
                  pipeline.space());
        ASSERT_TRUE(pipeline.filled(n));
        at += n;
      } else {
        const size_t n = std::min(c.piece, c.total - at);
        ASSERT_TRUE(pipeline.add(data.data() + at, n));
        at += n;
      }
    }
    ASSERT_TRUE(pipeline.finish());
    EXPECT_TRUE(store.bytes == data);
    EXPECT_EQ(store.blocks, c.blocks);
  }
}

// A slow store holds the caller back once every block waits for it: no block is
// filled again before it was stored.
TEST(BlockPipeline, ASlowStoreLosesNothing) {
  std::string seen;
  BlockPipeline pipeline(8, 2, [&](const uint8_t* data, size_t size) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  ASSERT_TRUE(pipeline.start());
  const std::string data = Bytes(200);
  for (size_t at = 0; at < data.size(); at += 5) ASSERT_TRUE(pipeline.add(data.data() + at, 5));
  ASSERT_TRUE(pipeline.finish());
  EXPECT_TRUE(seen == data);
}

TEST(BlockPipeline, AFailedStoreEndsTheStream) {
  Store store;
  store.failAt = 1;
  BlockPipeline pipeline(16, 2, store.consumer());
  ASSERT_TRUE(pipeline.start());
  const std::string data = Bytes(16 * 10);
  bool refused = false;
  for (size_t at = 0; at < data.size() && !refused; at += 16) refused = !pipeline.add(data.data() + at, 16);
  EXPECT_TRUE(refused) << "the caller learns of the failure while it still sends";
  EXPECT_FALSE(pipeline.finish());
  EXPECT_EQ(store.blocks, std::vector<size_t>({16})) << "nothing is stored after the failed block";
}

TEST(BlockPipeline, LastBlockFailingFailsTheFinish) {
  Store store;
  store.failAt = 0;
  BlockPipeline pipeline(16, 2, store.consumer());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(pipeline.add("abc", 3));
  EXPECT_FALSE(pipeline.finish());
  EXPECT_TRUE(store.blocks.empty());
}

// Given up on (no finish), the pipeline is gone only once its thread has ended: nothing
// is stored after that.
TEST(BlockPipeline, GivenUpItStoresNothingAfterItIsGone) {
  std::atomic<int> stored{0};
  {
    BlockPipeline pipeline(4, 4, [&](const uint8_t*, size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++stored;
      return true;
    });
    ASSERT_TRUE(pipeline.start());
    const std::string data = Bytes(4 * 4);
    ASSERT_TRUE(pipeline.add(data.data(), data.size()));
  }
  const int storedWhenGone = stored;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stored, storedWhenGone);
}

TEST(BlockPipeline, WithoutItsThreadNothingPasses) {
  Store store;
  BlockPipeline pipeline(16, 2, store.consumer());
  EXPECT_FALSE(pipeline.filled(0));
  EXPECT_FALSE(pipeline.add("abc", 3));
  EXPECT_FALSE(pipeline.finish());
}

}  // namespace
