// Component download from the simulated repository: files arrive byte for byte in the
// expected number of requests, and faults end in a failure with the transfer dropped.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/msgdigest.h"
#include "simulatorfixture.h"
#include "smif/blob.h"

namespace {

using quilltest::PatternBytes;
using quilltest::ReadWholeFile;
using quilltest::SimulatorFixture;
using quilltest::SimulatorOptions;

std::string Hex(const Mira::FileSha256& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Sha256(const std::string& bytes) {
  Mira::FileSha256 digest{};
  EXPECT_EQ(tarnsrv::crypto::EnsureInitialized(), 0);
  EXPECT_EQ(tarnsrv::crypto::Digest(tarnsrv::crypto::kAlgSha256, bytes.data(), bytes.size(), digest.data(),
                                    digest.size()),
            0);
  return Hex(digest);
}

class Repository : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override { return SimulatorOptions::WithConnection(); }
  std::string destination() const { return hostRoot().path("/tmp/component.bin"); }
};

TEST_F(Repository, FilesArriveWholeInTheExpectedRequests) {
  struct Case {
    const char* name;
    size_t size;
    size_t requests;
  };
  const Case cases[] = {
      {"empty", 0, 3},  // an empty first piece is asked for three times before it counts as the end
      {"one piece exactly", 2048, 2},
      {"two pieces and a tail", 4100, 3},
      {"10 MiB", 10u << 20, (10u << 20) / 2048 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().clearTraces();
    std::string data = PatternBytes(c.size, static_cast<unsigned>(c.size) + 3);
    state().writeRepositoryFile("comp.bin", data);
    ASSERT_FALSE(Mira::GetFileFromRepo(connection(), "comp.bin", destination().c_str()));
    EXPECT_TRUE(ReadWholeFile(destination()) == data);
    EXPECT_EQ(state().traceLines("repository.trace", "get comp.bin").size(), c.requests);
  }
}

// The digest comes from the bytes as they arrive: it is the written file's, piece
// boundaries or not, and a byte the controller sent changed shows in it.
TEST_F(Repository, TheDownloadsSha256IsThatOfTheBytesWritten) {
  struct Case {
    const char* name;
    std::string data;
    long flip;             // the file offset the controller sends inverted; -1: none
    const char* expected;  // a known digest, or null: that of the written file
  };
  const Case cases[] = {
      {"empty", "", -1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", -1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"one piece exactly", PatternBytes(2048, 5), -1, nullptr},
      {"pieces and a tail", PatternBytes(3u << 20, 6), -1, nullptr},
      {"first byte changed", PatternBytes(9000, 7), 0, nullptr},
      {"a middle byte changed", PatternBytes(9000, 7), 4500, nullptr},
      {"last byte changed", PatternBytes(9000, 7), 8999, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().writeRepositoryFile("sum.bin", c.data);
    state().setKnobs(c.flip < 0 ? "" : "repo.flip=" + std::to_string(c.flip) + "\n");
    Mira::FileSha256 digest{};
    ASSERT_FALSE(Mira::GetFileFromRepo(connection(), "sum.bin", destination().c_str(), &digest));
    const std::string written = ReadWholeFile(destination());
    EXPECT_EQ(written == c.data, c.flip < 0);
    EXPECT_EQ(Hex(digest), c.expected ? std::string(c.expected) : Sha256(written));
    if (c.flip >= 0) {
      EXPECT_NE(Hex(digest), Sha256(c.data));
    }
  }
  state().setKnobs("");
}

TEST_F(Repository, WithoutConnectionTheDownloadOpensItsOwnChannel) {
  std::string data = PatternBytes(5000);
  state().writeRepositoryFile("own.bin", data);
  ASSERT_FALSE(Mira::GetFileFromRepo(nullptr, "own.bin", destination().c_str()));
  EXPECT_EQ(ReadWholeFile(destination()), data);
}

TEST_F(Repository, EmptyFirstPieceIsAskedAgainAndThenTheFileFollows) {
  std::string data = PatternBytes(3000);
  state().writeRepositoryFile("late.bin", data);
  state().setKnobs("repo.empty-first=1,2\n");
  ASSERT_FALSE(Mira::GetFileFromRepo(connection(), "late.bin", destination().c_str()));
  EXPECT_EQ(ReadWholeFile(destination()), data);
}

TEST_F(Repository, FaultsFailAndDropTheTransfer) {
  state().writeRepositoryFile("f.bin", PatternBytes(9000));
  struct Case {
    const char* name;
    const char* knobs;
    const char* component;
  };
  const Case cases[] = {
      {"missing component", "", "absent.bin"},
      {"controller status", "repo.status=5\n", "f.bin"},
      {"piece larger than 2,048", "repo.claim=2049\n", "f.bin"},
      {"piece larger than the reply", "repo.claim=100\nrepo.empty-first=1\n", "f.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().clearTraces();
    state().setKnobs(c.knobs);
    EXPECT_TRUE(Mira::GetFileFromRepo(connection(), c.component, destination().c_str()));
    auto lines = state().trace("repository.trace");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "reset");
  }
}

// A download that breaks off, or whose file takes no more bytes (a full disk; here a
// file size limit), fails and drops the transfer; nothing is written to the file once
// the call has returned, and the next download to the same path arrives whole.
TEST_F(Repository, ADownloadCutShortFailsCleanly) {
  const std::string data = PatternBytes(3u << 20, 11);
  state().writeRepositoryFile("cut.bin", data);
  struct Case {
    const char* name;
    const char* knobs;
    rlim_t fileLimit;  // 0: none
    size_t atMost;     // bytes the file may hold after the failure
  };
  const Case cases[] = {
      {"the controller breaks off", "repo.cut=1048576\n", 0, 1u << 20},
      {"the disk is full", "", 512u << 10, 512u << 10},
  };
  struct rlimit before {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
  const sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().clearTraces();
    state().setKnobs(c.knobs);
    struct rlimit limit = before;
    if (c.fileLimit) limit.rlim_cur = c.fileLimit;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
    const bool failed = Mira::GetFileFromRepo(connection(), "cut.bin", destination().c_str());
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &before));
    EXPECT_TRUE(failed);
    const auto lines = state().trace("repository.trace");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "reset");
    const std::string left = ReadWholeFile(destination());
    EXPECT_LE(left.size(), c.atMost);
    EXPECT_TRUE(data.compare(0, left.size(), left) == 0) << "what is there is the file's start";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadWholeFile(destination()).size(), left.size()) << "no write after the call returned";
    state().setKnobs("");
    ASSERT_FALSE(Mira::GetFileFromRepo(connection(), "cut.bin", destination().c_str()));
    EXPECT_TRUE(ReadWholeFile(destination()) == data);
  }
  std::signal(SIGXFSZ, previous);
}

TEST_F(Repository, UnwritableDestinationFails) {
  state().writeRepositoryFile("w.bin", "data");
  EXPECT_TRUE(Mira::GetFileFromRepo(connection(), "w.bin", hostRoot().path("/no/such/dir/file").c_str()));
}

}  // namespace
