// CharString and WideString reserve rules and editing; GUID text, case, bits, hex dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/charstring.h"
#include "support/guid.h"
#include "support/textutil.h"
#include "support/widestring.h"

using tarnsrv::CharString;

namespace {

// Pins the capacities and editing rules of the narrow and wide strings, then the text forms of
// GUIDs, letter case, bit strings and hex dumps. In this first table capacity leaves out the
// terminator, so a non-exact 15 gives 31, a block of 32 characters, while an exact 64 stays 64.
// Several tests pass a string its own text as the source, which must work even when the edit moves
// the block.
TEST(CharString, SetLengthCapacities) {
  struct Case {
    uint32_t n;
    bool exact;
    uint32_t capacity;
  } cases[] = {{1, false, 15},   {14, false, 15}, {15, false, 31}, {31, false, 47},  {62, false, 63},
               {63, false, 127}, {63, true, 63},  {64, true, 64},  {100, true, 100}, {100, false, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.exact ? " exact" : ""));
    CharString s;
    s.SetLength(c.n, c.exact);
    EXPECT_EQ(s.capacity, c.capacity);
    EXPECT_EQ(s.length, c.n);
    EXPECT_EQ(s.data[c.n], '\0');
  }
}

TEST(CharString, LengthZeroFreesAndSharesTheEmptyText) {
  CharString s("something");
  EXPECT_TRUE(s.owned());
  // Length 0 gives the block back and points at one shared empty text, so addresses are compared
  // here, not contents.
  s.SetLength(0);
  EXPECT_FALSE(s.owned());
  EXPECT_EQ(s.data, CharString::EmptyText());
  CharString e;
  EXPECT_EQ(e.data, CharString::EmptyText());
  CharString n(nullptr);
  EXPECT_EQ(n.length, 0u);
}

TEST(CharString, BorrowedTextIsCopiedBeforeChange) {
  char text[] = "borrowed";
  CharString s(CharString::Borrow{}, text);
  EXPECT_EQ(s.data, text);
  EXPECT_EQ(s.capacity, 0u);
  // A capacity of 0 marks text the string doesn't own. Append therefore has to copy it first, and
  // the caller's array stays as it was.
  s.Append("!");
  EXPECT_NE(s.data, text);
  EXPECT_STREQ(s.data, "borrowed!");
  EXPECT_STREQ(text, "borrowed");
}

TEST(CharString, Substrings) {
  const CharString base("abcdef");
  struct Case {
    uint32_t position, n;
    const char* out;
  } cases[] = {{0, 3, "abc"}, {2, 100, "cdef"}, {6, 1, ""}, {50, 2, ""}, {5, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "," + std::to_string(c.n));
    // The count is cut to what is left, so position 2 with 100 gives 4 characters; a position at
    // or past the end gives the empty text.
    CharString s(base, c.position, c.n);
    EXPECT_STREQ(s.data, c.out);
    EXPECT_EQ(s.length, std::strlen(c.out));
  }
  CharString self("abcdef");
  self.AssignSubstring(self, 2, 3);  // a source inside the text itself
  EXPECT_STREQ(self.data, "cde");
}

TEST(CharString, EraseAppendFormat) {
  CharString s("hello world");
  // Only 6 characters follow position 5, so the count of 100 is cut; erasing from beyond the end
  // does nothing.
  s.Erase(5, 100);
  EXPECT_STREQ(s.data, "hello");
  s.Erase(10, 1);
  EXPECT_STREQ(s.data, "hello");
  // Growth may move the block that s.data points into, so the source has to stay readable until it
  // is copied.
  s.Append(s.data, s.length);  // appending itself
  EXPECT_STREQ(s.data, "hellohello");
  const std::string longer(300, 'x');
  // The length is 300 + 3 = 303, so formatting must size its result by the text and not cut it at
  // a fixed limit.
  CharString f(CharString::Printf{}, "%s-%d", longer.c_str(), 42);
  EXPECT_EQ(f.length, 303u);
  EXPECT_EQ(std::string(f.data), longer + "-42");
  CharString copy(f);
  EXPECT_STREQ(copy.data, f.data);
}

TEST(WideString, ReserveAndAssign) {
  tarnsrv::WideString w;
  // The byte sizes include the terminator at 4 bytes per wchar_t: 4 characters need 5 * 4 = 20
  // bytes, which go up to 32 and leave a capacity of 7.
  w.SetLength(2);
  EXPECT_EQ(w.capacity, 3u);  // 16 bytes
  w.SetLength(4);
  EXPECT_EQ(w.capacity, 7u);  // 32 bytes
  w.SetLength(8);
  EXPECT_EQ(w.capacity, 11u);  // 48 bytes
  w.SetLength(40, true);
  EXPECT_EQ(w.capacity, 40u);
  w.Assign(L"wide text", 9);
  EXPECT_EQ(std::wstring(w.data), L"wide text");
  w.Assign(L"", 0);
  EXPECT_EQ(w.data, tarnsrv::WideString::EmptyText());
}

TEST(Guid, Texts) {
  const tarnsrv::Guid g{0x12AB34CDu, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}};
  char buffer[48];
  EXPECT_STREQ(tarnsrv::GuidToText(g, buffer, sizeof(buffer), false), "12ab34cd-ef01-2345-6789-abcdef012345");
  CharString braced = tarnsrv::GuidToString(g, true);
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(braced.length, 38u);
  EXPECT_STREQ(braced.data, "{12ab34cd-ef01-2345-6789-abcdef012345}");
  tarnsrv::WideString wide = tarnsrv::GuidToWideString(g, false);
  EXPECT_EQ(wide.length, 36u);
  EXPECT_EQ(std::wstring(wide.data), L"12ab34cd-ef01-2345-6789-abcdef012345");
  // Room for 8 characters and the terminator: the text is cut to fit, and the call still returns
  // it.
  char small[9];
  EXPECT_STREQ(tarnsrv::GuidToText(g, small, sizeof(small), false), "12ab34cd");
}

TEST(TextUtil, CaseAndBits) {
  char t[] = "MiXed 1";
  EXPECT_STREQ(tarnsrv::ToUpperText(t), "MIXED 1");
  EXPECT_STREQ(tarnsrv::ToLowerText(t), "mixed 1");

  // All bits start set, which shows that the conversion also clears the words the text doesn't
  // reach.
  uint32_t words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  // The last character is bit 0, so "1x01" gives 1 + 4 + 8 = 0xD.
  tarnsrv::BitsFromString("1x01", words, 2);  // any character but '0' sets its bit
  EXPECT_EQ(words[0], 0xDu);
  EXPECT_EQ(words[1], 0u);
  // Of 33 characters the last two set bits 0 and 1, giving 3, and the first is bit 32, which lands
  // in bit 0 of the second word.
  const std::string bits33 = "1" + std::string(30, '0') + "11";
  tarnsrv::BitsFromString(bits33.c_str(), words, 2);
  EXPECT_EQ(words[0], 3u);
  EXPECT_EQ(words[1], 1u);

  // The text must already have the wanted length: 8 places receive 8 digits, highest bit first.
  CharString out("........");
  const uint32_t value[1] = {0xA5};
  tarnsrv::BitsToString(value, 1, out);
  EXPECT_STREQ(out.data, "10100101");
}

TEST(TextUtil, HexDumpLines) {
  std::vector<uint8_t> bytes(20);
  // Byte 1 is the one printable value; the others are control codes and appear as dots in the text
  // column.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i == 1 ? 'A' : i);
  tarnsrv::ByteBuffer lines = tarnsrv::HexDump(bytes.data(), bytes.size());
  // The buffer holds CharString records as raw bytes, and its length counts bytes: 20 input bytes
  // make two rows.
  ASSERT_EQ(lines.length, 2 * sizeof(CharString));
  const CharString* l = reinterpret_cast<const CharString*>(lines.data);
  EXPECT_STREQ(l[0].data, "0000:  00 41 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  .A..............");
  EXPECT_STREQ(l[1].data,
               ("0010:  10 11 12 13" + std::string(36, ' ') + "  ...." + std::string(12, ' ')).c_str());
  // A ByteBuffer sees just bytes and can't destroy the strings inside it, so the records have to
  // be freed through this call.
  tarnsrv::FreeStringRecords(lines);

  tarnsrv::ByteBuffer none = tarnsrv::HexDump(bytes.data(), 0);
  EXPECT_EQ(none.length, 0u);
  // The third argument is the offset of the first row and the fourth its printf format. One byte
  // leaves 15 columns, hence 15 * 3 = 45 blanks.
  tarnsrv::ByteBuffer custom = tarnsrv::HexDump(bytes.data(), 1, 0x1000, "%08llx| ");
  EXPECT_STREQ(reinterpret_cast<const CharString*>(custom.data)[0].data,
               ("00001000|  00" + std::string(45, ' ') + "  ." + std::string(15, ' ')).c_str());
  tarnsrv::FreeStringRecords(custom);
}

}  // namespace
