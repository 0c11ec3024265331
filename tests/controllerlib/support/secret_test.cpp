// The secret scrambler: round trips, fresh keys, and every kind of damage refused.
#include "support/secret.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/base64.h"
#include "support/memory.h"

namespace {

// Scrambles secrets and recovers them, then damages scrambled texts and expects null. The
// scrambled form is Base64 text around a binary block, and Decoded exposes that block so the tests
// can inspect its layout or change single bytes. Scrambled texts are released with FreeMemory,
// recovered secrets with FreeSecret.
std::string Decoded(const char* scrambled) {
  size_t n = 0;
  void* p = tarnsrv::Base64DecodeAlloc(scrambled, std::strlen(scrambled), &n);
  std::string out(static_cast<char*>(p), n);
  tarnsrv::FreeMemory(p);
  return out;
}

TEST(Secret, RoundTripAndFreshKeys) {
  const char* secrets[] = {"p", "password", "a much longer pass phrase with blanks and \"quotes\""};
  for (const char* s : secrets) {
    SCOPED_TRACE(s);
    char* a = tarnsrv::ScrambleSecret(s);
    char* b = tarnsrv::ScrambleSecret(s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The same secret scrambled twice must give different texts, and both must still lead back to
    // it.
    EXPECT_STRNE(a, b);
    const std::string block = Decoded(a);
    // The block adds 8 bytes to the secret, so "password" takes 16.
    EXPECT_EQ(block.size(), std::strlen(s) + 8);
    EXPECT_EQ(block.find(s), std::string::npos);  // the secret is not there in clear
    // This visits the last four bytes, which for "p" are indexes 8 down to 5 of 9.
    for (int i = 0; i < 4; ++i) EXPECT_NE(block[block.size() - 1 - i], '\0');  // no zero key byte
    char* back = tarnsrv::UnscrambleSecret(a);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, s);
    tarnsrv::FreeSecret(back);
    back = tarnsrv::UnscrambleSecret(b);
    EXPECT_STREQ(back, s);
    tarnsrv::FreeSecret(back);
    tarnsrv::FreeMemory(a);
    tarnsrv::FreeMemory(b);
  }
}

TEST(Secret, DamageIsRefused) {
  char* good = tarnsrv::ScrambleSecret("secret");
  std::string block = Decoded(good);
  tarnsrv::FreeMemory(good);

  // Rows with a flip index get their text built from the good block; rows with -1 use the given
  // text as it stands. The block for "secret" has 14 bytes, so index 0 lies in the secret and
  // index 6 just behind it.
  struct Case {
    const char* name;
    int flip;  // byte of the decoded block to change, -1 none
    std::string text;
  } cases[] = {
      {"checksum byte flipped", 6, ""},
      {"secret byte flipped", 0, ""},
      {"not base64", -1, "not base64!"},
      {"fewer than 8 bytes", -1, "YWJjZGVmZw=="},  // 7 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    if (c.flip >= 0) {
      std::string damaged = block;
      // Changing one bit and encoding again keeps the Base64 valid, so the refusal has to come
      // from the check of the contents.
      damaged[c.flip] ^= 0x01;
      char* t = tarnsrv::Base64Encode(damaged.data(), damaged.size(), nullptr);
      text = t;
      tarnsrv::FreeMemory(t);
    }
    EXPECT_EQ(tarnsrv::UnscrambleSecret(text.c_str()), nullptr);
  }
  EXPECT_EQ(tarnsrv::ScrambleSecret(nullptr), nullptr);
  // An empty secret is treated like a missing one: there is no scrambled form for it.
  EXPECT_EQ(tarnsrv::ScrambleSecret(""), nullptr);
  EXPECT_EQ(tarnsrv::UnscrambleSecret(nullptr), nullptr);
  tarnsrv::FreeSecret(nullptr);
}

}  // namespace
