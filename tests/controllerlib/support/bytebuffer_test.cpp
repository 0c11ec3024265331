// ByteBuffer growth steps, editing and the status texts.
#include "support/bytebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "support/memory.h"
#include "support/status.h"

using tarnsrv::ByteBuffer;

namespace {

// Pins the exact capacities ByteBuffer chooses and checks that its contents survive growth,
// shrinking, inserting, erasing and assignment from its own bytes. Text reads just the first
// length bytes, so spare capacity never enters a comparison. Smaller tables cover the status
// texts, the power-of-two helper and rotation in place, and the last test covers the plain memory
// helpers the buffers' blocks come from.
std::string Text(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

// Codes on both sides of the known range, 1 above and -35 below, get the fallback text rather than
// null.
TEST(StatusString, Table) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "No error."},      {-1, "General failure."}, {-8, "Access denied."}, {-21, "Incorrect GCM tag."},
      {-34, "End of file."}, {1, "UNKNOWN"},           {-35, "UNKNOWN"},       {-1000, "UNKNOWN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(tarnsrv::GetStatusString(c.code), c.text);
  }
}

// The result is strictly greater than the input, so 16 gives 32, not 16. 0x80000000 has no
// successor in 32 bits and saturates at 0xFFFFFFFF instead of wrapping to 0.
TEST(NextPowerOfTwo, Table) {
  struct Case {
    uint32_t in, out;
  } cases[] = {{1, 2}, {16, 32}, {100, 128}, {0x40000000u, 0x80000000u}, {0x80000000u, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(tarnsrv::NextPowerOfTwo(c.in), c.out);
  }
}

// Small requests are rounded up even when exact (5 gives 16, 33 gives 48), while exact 70 is kept
// as it is. A non-exact request that already sits on a step moves past it: 16 gives 48 and 64
// gives 128. Reserving never changes the length.
TEST(ByteBuffer, ReserveSteps) {
  struct Case {
    const char* name;
    uint64_t n;
    bool exact;
    uint64_t capacity;
  } cases[] = {
      {"non-exact 1", 1, false, 16},   {"non-exact 16", 16, false, 48},  {"non-exact 20", 20, false, 48},
      {"non-exact 40", 40, false, 64}, {"non-exact 64", 64, false, 128}, {"non-exact 100", 100, false, 128},
      {"exact 70", 70, true, 70},      {"exact 5", 5, true, 16},         {"exact 33", 33, true, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer b;
    b.Reserve(c.n, c.exact);
    EXPECT_EQ(b.capacity, c.capacity);
    EXPECT_EQ(b.length, 0u);
    EXPECT_NE(b.data, nullptr);
  }
}

TEST(ByteBuffer, GrowKeepsContentsAndShrinkKeepsCapacity) {
  ByteBuffer b;
  b.Assign("hello", 5);
  const uint64_t cap = b.capacity;
  b.Reserve(2);  // below the capacity: nothing changes
  EXPECT_EQ(b.capacity, cap);
  b.Reserve(1000);
  EXPECT_EQ(Text(b), "hello");
  EXPECT_EQ(b.capacity, 1024u);
  b.SetLength(2);
  EXPECT_EQ(b.capacity, 1024u);
  b.SetLength(5);
  EXPECT_EQ(Text(b), "hello");  // shrinking cleared nothing
}

// Compact on an empty buffer gives the block back entirely; with contents it trims the capacity to
// the length, here 6.
TEST(ByteBuffer, CompactAndFree) {
  ByteBuffer b;
  b.Assign("abc", 3);
  b.SetLength(0);
  b.Compact();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  b.Assign("abcdef", 6);
  b.Reserve(500);
  b.Compact();
  EXPECT_EQ(b.capacity, 6u);
  EXPECT_EQ(Text(b), "abcdef");
}

TEST(ByteBuffer, BorrowedBytesAreCopiedOnGrowth) {
  char borrowed[] = "borrowed";
  ByteBuffer b;
  // The fields are set by hand to point at a stack array, which must never reach the heap's free.
  // MakeOwned therefore has to switch to a copy.
  b.data = reinterpret_cast<uint8_t*>(borrowed);
  b.length = 8;
  b.MakeOwned();
  EXPECT_NE(reinterpret_cast<char*>(b.data), borrowed);
  EXPECT_EQ(Text(b), "borrowed");
  EXPECT_TRUE(b.owned());
}

TEST(ByteBuffer, InsertEraseAndSelfAssign) {
  ByteBuffer b("abcdef", 6);
  // Insert opens 3 bytes at offset 2 and returns their address; filling them is the caller's job.
  uint8_t* gap = b.Insert(2, 3);
  std::memcpy(gap, "XYZ", 3);
  EXPECT_EQ(Text(b), "abXYZcdef");
  b.Erase(1, 4);
  EXPECT_EQ(Text(b), "acdef");
  // The source "def" lies in the block being overwritten, so it has to be read before that block
  // is changed or released.
  b.Assign(b.data + 2, 3);  // a source inside the buffer
  EXPECT_EQ(Text(b), "def");
  ByteBuffer copy(b);
  EXPECT_EQ(Text(copy), "def");
  EXPECT_NE(copy.data, b.data);
}

TEST(ByteBuffer, AdoptingNullWithSizeThrows) {
  // Null with a size counts as a failed allocation, so an allocator's result can be adopted
  // without checking it first.
  EXPECT_THROW(ByteBuffer(ByteBuffer::Adopt{}, nullptr, 4), std::bad_alloc);
  void* block = tarnsrv::AllocateMemory(4);
  // The block now belongs to b, hence no FreeMemory here.
  ByteBuffer b(ByteBuffer::Adopt{}, block, 4);
  EXPECT_EQ(b.capacity, 4u);
}

TEST(RotateBytes, Table) {
  struct Case {
    const char* in;
    size_t middle;
    const char* out;
  } cases[] = {
      {"abcdef", 2, "cdefab"}, {"abcdef", 4, "efabcd"}, {"abcdef", 0, "abcdef"}, {"abcdef", 6, "abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + std::to_string(c.middle));
    std::string s = c.in;
    uint8_t* p = reinterpret_cast<uint8_t*>(&s[0]);
    // As with std::rotate, the middle byte becomes the first; a middle at either end (0 or 6)
    // changes nothing.
    tarnsrv::RotateBytes(p, p + c.middle, p + s.size());
    EXPECT_EQ(s, c.out);
  }
}

TEST(Memory, DuplicateWipeAndFreeNull) {
  tarnsrv::FreeMemory(nullptr);
  char* d = tarnsrv::DuplicateString("copy");
  EXPECT_STREQ(d, "copy");
  tarnsrv::WipeMemory(d, 4);
  EXPECT_EQ(std::memcmp(d, "\0\0\0\0", 4), 0);
  tarnsrv::FreeMemory(d);
}

}  // namespace
