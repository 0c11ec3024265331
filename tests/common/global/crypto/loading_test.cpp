// Finding and loading libcrypto: candidate order, rejected candidates, the 1.1 names.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "cryptohost.h"
#include "global.h"
#include "logfiles.h"
#include "testhostroot.h"

namespace {

const std::string kProbe = std::string(QUILL_CRYPTOTEST_BINARY_DIR) + "/libcryptoprobe";

// Texts must appear in the log in this order.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
  size_t from = 0;
  for (const std::string& raw : texts) {
    const std::string text = quilltest::Squeeze(raw);
    const size_t at = log.find(text, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << text << "\nlog:\n" << log;
    from = at + text.size();
  }
}

TEST(LibcryptoCandidates, SortedByCharacterCodeWithoutDuplicates) {
  quilltest::TestHostRoot root;
  root.writeFile("/usr/lib64/libcrypto.so.1.1", "");
  root.writeFile("/usr/lib64/libcrypto.so", "");
  root.writeFile("/lib64/libcrypto.so.1.0.2", "");
  root.writeFile("/lib64/libcrypto.so.1.1", "");
  root.writeFile("/lib64/libcrypto.so.10", "");
  root.writeFile("/lib64/libcryptopp.so", "");
  root.writeFile("/usr/lib64/libssl.so.1.1", "");
  quilltest::MakeDirs(root.path("/usr/lib64/libcrypto.so.2"));
  QStringList candidates;
  EXPECT_FALSE(CGlobal::findLibcryptoCandidates(candidates));
  EXPECT_EQ(candidates,
            (QStringList{"libcrypto.so", "libcrypto.so.1.0.2", "libcrypto.so.1.1", "libcrypto.so.10"}));
}

TEST(LibcryptoCandidates, HostLibraryDirectoryComesAfterLib64) {
  quilltest::TestHostRoot root;
  QStringList candidates;
  EXPECT_TRUE(CGlobal::findLibcryptoCandidates(candidates));
  EXPECT_TRUE(candidates.isEmpty());
  quilltest::ProvideCryptoHost(root);
  EXPECT_FALSE(CGlobal::findLibcryptoCandidates(candidates));
  EXPECT_EQ(candidates, QStringList{"libcrypto.so.3"});
}

struct LoadCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // directory, file name
  bool hostLibcrypto;
  const char* probeMode;
  std::vector<std::string> output;  // lines the probe prints
  std::vector<std::string> logInOrder;
};

TEST(LoadOpenSSL, Cases) {
  const std::vector<LoadCase> cases = {
      {"no candidate",
       {},
       false,
       "load",
       {"load=1"},
       {"Failed to locate libcrypto.so or libcrypto.so.* files on the system"}},
      {"last candidate first, falling back to the next",
       {{"/usr/lib64", "libcrypto.so"}, {"/usr/lib64", "libcrypto.so.1.0.2"}, {"/lib64", "libcrypto.so.1.1"}},
       false,
       "aes",
       {"load=0", "aes=ok"},
       {"Failed opening library libcrypto.so.1.1, error is [", "Failed opening library libcrypto.so.1.0.2",
        "OpenSSL library libcrypto.so on the system is going to be used"}},
      {"missing EVP_EncryptUpdate is the only candidate",
       {{"/usr/lib64", "libcrypto.so.0.9.9"}},
       false,
       "load",
       {"load=1"},
       {"Unable to find symbol EVP_EncryptUpdate, error is ["}},
      {"missing EVP_EncryptUpdate rejects the candidate, the next loads",
       {{"/usr/lib64", "libcrypto.so.0.9.9"}, {"/lib64", "libcrypto.so.0.9.2"}},
       false,
       "aes",
       {"load=0", "aes=ok"},
       {"Unable to find symbol EVP_EncryptUpdate", "Look for EVP_CIPHER_CTX_reset",
        "OpenSSL library libcrypto.so.0.9.2 on the system is going to be used"}},
      {"1.1 names: EVP_MD_CTX_new and EVP_CIPHER_CTX_reset",
       {{"/lib64", "libcrypto.so.0.9.2"}},
       false,
       "aes",
       {"load=0", "aes=ok"},
       {"Unable to find symbol EVP_MD_CTX_create, [", "Look for EVP_MD_CTX_new",
        "Unable to find symbol EVP_CIPHER_CTX_init, [", "Look for EVP_CIPHER_CTX_reset",
        "OpenSSL library libcrypto.so.0.9.2 on the system is going to be used"}},
      {"no EVP_DigestVerifyInit: digest init and legacy final",
       {{"/lib64", "libcrypto.so.0.9.3"}},
       false,
       "load",
       {"load=0"},
       {"Unable to find symbol EVP_DigestVerifyInit, [", "Look for EVP_DigestInit_ex",
        "OpenSSL library libcrypto.so.0.9.3 on the system is going to be used"}},
      {"this host's libcrypto in its multiarch directory",
       {},
       true,
       "aes",
       {"load=0", "aes=ok"},
       {"OpenSSL library libcrypto.so.3 on the system is going to be used"}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::TestHostRoot root;
    for (const auto& file : c.files) root.writeFile(file.first + "/" + file.second, "");
    if (c.hostLibcrypto) quilltest::ProvideCryptoHost(root);
    std::string output;
    ASSERT_EQ(quilltest::RunProgram(kProbe, {c.probeMode}, &output), 0);
    for (const std::string& line : c.output) EXPECT_NE(output.find(line + "\n"), std::string::npos) << output;
    ExpectInOrder(quilltest::ReadLogs(root), c.logInOrder);
  }
}

}  // namespace
