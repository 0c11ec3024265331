// Component download from the simulated repository: files arrive byte for byte in the
// expected number of requests, and faults end in a failure with the transfer dropped.
#include <gtest/gtest.h>

#include <string>

#include "simulatorfixture.h"
#include "smif/blob.h"

namespace {

using quilltest::PatternBytes;
using quilltest::ReadWholeFile;
using quilltest::SimulatorFixture;
using quilltest::SimulatorOptions;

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

TEST_F(Repository, UnwritableDestinationFails) {
  state().writeRepositoryFile("w.bin", "data");
  EXPECT_TRUE(Mira::GetFileFromRepo(connection(), "w.bin", hostRoot().path("/no/such/dir/file").c_str()));
}

}  // namespace
