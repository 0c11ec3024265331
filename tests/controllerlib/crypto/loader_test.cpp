// The run-time OpenSSL loader: which library it picks, and how it reports what is missing.
#include <gtest/gtest.h>

#include <string>

#include "crypto/cryptomodule.h"
#include "crypto/openssllibrary.h"

using tarnsrv::crypto::OpenSslApi;
using tarnsrv::crypto::OpenSslLibrary;

namespace {

// Adds 1 for a message whose first characters equal prefix. A message shorter than prefix compares
// as different, so it adds 0.
int Count(const OpenSslLibrary& lib, const std::string& prefix) {
  int n = 0;
  for (const auto& m : lib.messages()) n += m.text.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// Compares the whole text, so callers must write the closing line break too.
bool Has(const OpenSslLibrary& lib, const std::string& text) {
  for (const auto& m : lib.messages())
    if (m.text == text) return true;
  return false;
}

// The primary name is one no host should have, which sends Load on to the search command; that
// command just prints the given candidates. Callers write "\\n", so that printf receives a
// backslash and an n and makes the line break itself.
OpenSslLibrary::Options Search(const std::string& lines) {
  OpenSslLibrary::Options o;
  o.primaryName = "libquill-no-such-ssl.so";
  o.searchCommand = "printf '" + lines + "'";
  return o;
}

}  // namespace

TEST(OpenSslLoader, LoadsThisHostsOpenSsl3WithItsNewNames) {
  OpenSslLibrary lib;
  OpenSslApi api;
  ASSERT_TRUE(lib.Load(OpenSslLibrary::Options{}, api));
  // 3.x exports only the new names of these three, and lacks SSL_library_init.
  EXPECT_NE(api.EVP_MD_size, nullptr);
  EXPECT_NE(api.EVP_PKEY_size, nullptr);
  EXPECT_NE(api.SSL_get_peer_certificate, nullptr);
  EXPECT_EQ(api.SSL_library_init, nullptr);
  EXPECT_NE(api.OPENSSL_init_ssl, nullptr);
  EXPECT_EQ(Count(lib, "crypto::Initialize: Can't import"), 0);
  EXPECT_EQ(Count(lib, "crypto::Initialize: Using OpenSSL 3"), 1);
  // The path is the name as it was asked for, not the file the dynamic linker resolved it to.
  EXPECT_EQ(lib.path(), "libssl.so");
}

TEST(OpenSslLoader, SearchesTheLinkerCacheWhenLibsslSoIsMissing) {
  OpenSslLibrary lib;
  OpenSslApi api;
  OpenSslLibrary::Options o;
  // Only the primary name is replaced, so the default search command runs.
  o.primaryName = "libquill-no-such-ssl.so";
  ASSERT_TRUE(lib.Load(o, api));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Attempting to locate OpenSSL shared library\n"));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Found OpenSSL shared library\n"));
  EXPECT_NE(lib.path().find("libssl.so.3"), std::string::npos) << lib.path();
}

TEST(OpenSslLoader, SkipsMissingFilesAndLibrariesWithoutRandBytes) {
  OpenSslLibrary lib;
  OpenSslApi api;
  const std::string real = "/usr/lib/x86_64-linux-gnu/libssl.so.3";
  // The usable library comes last, so the loader has to walk past a missing file, an empty line
  // and a library without RAND_bytes to reach it. Three of the four lines are reported as checked.
  ASSERT_TRUE(lib.Load(Search("/nonexistent/libssl.so.9\\n\\n" FAKESSL_NORAND "\\n" + real + "\\n"), api));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Checking /nonexistent/libssl.so.9\n"));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Invalid file\n"));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Incorrect library\n"));
  EXPECT_EQ(lib.path(), real);
  EXPECT_EQ(Count(lib, "crypto::Initialize: Checking"), 3);  // the empty line is skipped
}

TEST(OpenSslLoader, NothingFoundFails) {
  OpenSslLibrary lib;
  OpenSslApi api;
  EXPECT_FALSE(lib.Load(Search("/nonexistent/a.so\\n"), api));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Can't load the OpenSSL shared library\n"));
  EXPECT_EQ(api.RAND_bytes, nullptr);
}

TEST(OpenSslLoader, ReportsEveryMissingNameAndPairBeforeFailing) {
  OpenSslLibrary lib;
  OpenSslApi api;
  // This library has RAND_bytes, so it passes the test that rejects a candidate as incorrect, and
  // Load fails later, while importing names. The count of 99 - 1 = 98 shows that importing goes on
  // after the first missing name.
  EXPECT_FALSE(lib.Load(Search(FAKESSL_RANDONLY "\\n"), api));
  // 99 required names, of which the stand-in has one.
  EXPECT_EQ(Count(lib, "crypto::Initialize: Can't import "), 98);
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Can't import BIO_s_mem\n"));
  EXPECT_TRUE(Has(lib, "crypto::Initialize: Can't import SSL_free\n"));
  EXPECT_FALSE(Has(lib, "crypto::Initialize: Can't import RAND_bytes\n"));
  // Alternatives are reported as "Must have", so they do not add to the "Can't import" count
  // above.
  for (const char* pair : {"crypto::Initialize: Must have OPENSSL_init_ssl or SSL_library_init\n",
                           "crypto::Initialize: Must have EVP_MD_CTX new/free or create/destroy\n",
                           "crypto::Initialize: Must have HMAC_CTX new/free or init/cleanup\n",
                           "crypto::Initialize: Must have EVP_CIPHER_CTX new/free or init/cleanup\n",
                           "crypto::Initialize: Must have TLS_client_method or SSLv23_client_method\n"}) {
    EXPECT_TRUE(Has(lib, pair)) << pair;
  }
  // A failed load leaves no half-filled table behind.
  EXPECT_EQ(api.RAND_bytes, nullptr);
}

TEST(CryptoModule, StartsOnceAndDrawsRandomBytes) {
  ASSERT_EQ(tarnsrv::crypto::EnsureInitialized(), 0);
  // A second start must succeed as well, since callers may each ask for it.
  ASSERT_EQ(tarnsrv::crypto::EnsureInitialized(), 0);
  // Both buffers start as zeros, so a RandomBytes that reported success without writing would
  // leave them equal and fail the comparison.
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_EQ(tarnsrv::crypto::RandomBytes(a, sizeof a), 0);
  ASSERT_EQ(tarnsrv::crypto::RandomBytes(b, sizeof b), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
  EXPECT_STREQ(tarnsrv::crypto::ProviderName(), "openssl");
}
