// The one little-endian field codec: byte order, the high bits and unaligned places.
#include "support/littleendian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/memory.h"

namespace {

// Stores 32-bit and 16-bit values at odd offsets, compares the bytes with the expected order and
// reads the values back; the second test checks the exact bounds of WipeMemory. Both surround the
// target with a known filler, so a write one byte too far on either side is noticed.
TEST(LittleEndian, FieldsLandLowByteFirstAtAnyOffset) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0x00000001u, {0x01, 0x00, 0x00, 0x00}},
      {0x80000000u, {0x00, 0x00, 0x00, 0x80}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    tarnsrv::PutLe32(buffer + 1, c.value);  // an odd, unaligned place
    EXPECT_EQ(std::vector<uint8_t>(buffer + 1, buffer + 5), c.bytes);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[5], 0xAA);
    EXPECT_EQ(tarnsrv::GetLe32(buffer + 1), c.value);
    // The cast keeps the low half: 0x12345678 becomes 0x5678, stored as 78 56, which equals the
    // first two bytes of the 32-bit form.
    tarnsrv::PutLe16(buffer + 5, static_cast<uint16_t>(c.value));
    EXPECT_EQ(buffer[5], c.bytes[0]);
    EXPECT_EQ(buffer[6], c.bytes[1]);
    EXPECT_EQ(buffer[7], 0xAA);
    EXPECT_EQ(tarnsrv::GetLe16(buffer + 5), static_cast<uint16_t>(c.value));
  }
}

TEST(WipeMemory, ZeroesExactlyTheRange) {
  std::vector<uint8_t> block(64, 0x5A);
  // Bytes 3 to 52 are cleared, and a null pointer is accepted when the size is 0.
  tarnsrv::WipeMemory(block.data() + 3, 50);
  for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], i >= 3 && i < 53 ? 0 : 0x5A) << i;
  tarnsrv::WipeMemory(nullptr, 0);
}

}  // namespace
