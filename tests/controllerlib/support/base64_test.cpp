// Base64 coding, including the decoder's line-end and blank rules.
#include "support/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory.h"

namespace {

// Runs the Base64 encoder and decoder against fixed tables, then against each other for data of 1
// to 69 bytes. Encode copies the encoder's allocated text into a std::string, frees the block and
// turns a null result into "<null>", so a table row can expect null like any other outcome. The
// decoder is called in two forms: one fills a caller's buffer, the other returns a block that the
// test must release with FreeMemory.
std::string Encode(const std::string& in, const char* prefix = nullptr) {
  char* t = tarnsrv::Base64Encode(in.data(), in.size(), prefix);
  std::string out = t ? t : "<null>";
  tarnsrv::FreeMemory(t);
  return out;
}

TEST(Base64, Encode) {
  struct Case {
    const char* in;
    const char* prefix;
    const char* out;
  } cases[] = {{"abc", nullptr, "YWJj"},
               {"ab", nullptr, "YWI="},
               {"a", nullptr, "YQ=="},
               {"", nullptr, "<null>"},
               {"abcd", "Basic ", "Basic YWJjZA=="},
               {"\xff\xfe\xfd", nullptr, "//79"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Encode(c.in, c.prefix), c.out);
  }
}

TEST(Base64, Decode) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::string out;
  } cases[] = {
      {"plain", "YWJj", 0, "abc"},
      {"padding", "YWI=", 0, "ab"},
      {"line feed", "YW\nJj", 0, "abc"},
      {"crlf", "YW\r\nJj", 0, "abc"},
      {"blanks before line end", "YW  \nJj", 0, "abc"},
      {"blanks at end", "YWJj   ", 0, "abc"},
      {"blank inside", "YW Jj", -1, ""},
      {"lone carriage return", "YW\rJj", -1, ""},
      {"third pad", "Y===", -1, ""},
      {"data after pad", "YQ==YQ==", -1, ""},
      {"outside alphabet", "YW*j", -1, ""},
      {"above 127", "YW\xc3\xa9", -1, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[64];
    // 999 is a marker no row can produce, so an invalid text that still wrote the length would
    // show up.
    size_t length = 999;
    const int r = tarnsrv::Base64Decode(out, sizeof(out), &length, c.text.data(), c.text.size());
    EXPECT_EQ(r, c.result);
    if (r == 0)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.out);
    else
      EXPECT_EQ(length, 999u);  // an invalid text leaves the length alone
  }
}

// Too little room gives -1, just as invalid text does, but here the length is set to the size
// needed. "YWJj" needs 3 bytes and only 2 are offered; a null buffer of size 0 serves as a pure
// size query.
TEST(Base64, DecodeReportsNeededRoom) {
  size_t length = 0;
  unsigned char out[2];
  EXPECT_EQ(tarnsrv::Base64Decode(out, sizeof(out), &length, "YWJj", 4), -1);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(tarnsrv::Base64Decode(nullptr, 0, &length, "YWI=", 4), -1);
  EXPECT_EQ(length, 2u);
}

TEST(Base64, DecodeAlloc) {
  size_t length = 0;
  void* p = tarnsrv::Base64DecodeAlloc("YWJjZA==", 8, &length);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  tarnsrv::FreeMemory(p);
  EXPECT_EQ(tarnsrv::Base64DecodeAlloc("YW Jj", 5, &length), nullptr);
  // Null alone doesn't mean damage: the empty text also gives null here, although Base64Decode
  // accepts it with result 0.
  EXPECT_EQ(tarnsrv::Base64DecodeAlloc("", 0, &length), nullptr);
}

TEST(Base64, RoundTripAllLengths) {
  std::string data;
  for (int i = 0; i < 70; ++i) {
    SCOPED_TRACE(i);
    // Empty data is skipped because Encode would give "<null>", which is no Base64 text.
    if (i > 0) {
      const std::string e = Encode(data);
      // Each started group of 3 bytes becomes 4 characters: 1 byte gives 4 * (3 / 3) = 4, 4 bytes
      // give 4 * (6 / 3) = 8.
      EXPECT_EQ(e.size(), 4 * ((data.size() + 2) / 3));
      size_t length = 0;
      void* p = tarnsrv::Base64DecodeAlloc(e.data(), e.size(), &length);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(static_cast<char*>(p), length), data);
      tarnsrv::FreeMemory(p);
    }
    // The cast keeps the low byte, so the data begins with a zero byte and soon holds values above
    // 127 (4 * 37 = 148).
    data.push_back(static_cast<char>(i * 37));
  }
}

}  // namespace
