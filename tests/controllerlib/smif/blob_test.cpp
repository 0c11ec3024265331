// BLOB store operations against the simulated controller: the bytes that arrive, the
// pieces they travel in, listings, and how store and reply faults come back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakesteadyclock.h"
#include "mirasimcase.h"
#include "smif/blob.h"
#include "support/charstring.h"

namespace {

using quilltest::MiraSimCase;
using quilltest::PatternBytes;

std::vector<std::string> Keys(tarnsrv::ByteBuffer& list) {
  std::vector<std::string> out;
  auto* r = reinterpret_cast<tarnsrv::CharString*>(list.data);
  for (size_t i = 0; i < list.length / sizeof(tarnsrv::CharString); ++i) out.emplace_back(r[i].data, r[i].length);
  return out;
}

class BlobStore : public MiraSimCase {};

TEST_F(BlobStore, WriteReadListDeleteKeepEveryByte) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<std::string> writes;  // "offset length" of each piece
  };
  const Case cases[] = {
      {"empty", 0, {}},
      {"one piece", 3820, {"0 3820"}},
      {"one byte over", 3821, {"0 3820", "3820 1"}},
      {"1 MiB", 1 << 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().clearTraces();
    std::string key = std::string("k") + std::to_string(c.size);
    std::string data = PatternBytes(c.size, static_cast<unsigned>(c.size));
    ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", key.c_str(), nullptr, nullptr), 0u);
    ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", key.c_str(), data.data(), data.size(), nullptr, nullptr), 0u);
    EXPECT_EQ(state().readBlob("tmp", key), data);
    auto writes = state().traceLines("blobstore.trace", "write ");
    if (c.size == (1u << 20)) {
      EXPECT_EQ(writes.size(), (data.size() + 3819) / 3820);
    } else {
      ASSERT_EQ(writes.size(), c.writes.size());
      for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i], "write tmp " + key + " " + c.writes[i]);
    }

    tarnsrv::ByteBuffer back;
    Mira::BLOB::InfoRecord info{};
    ASSERT_EQ(Mira::BLOB::Read(connection(), "tmp", key.c_str(), back, &info, nullptr), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.length), data);
    EXPECT_STREQ(info.contentType, "application/json");
    EXPECT_STREQ(info.creator, "libtarnsrv");

    tarnsrv::ByteBuffer list;
    ASSERT_EQ(Mira::BLOB::List(connection(), "tmp", list), 0u);
    EXPECT_EQ(Keys(list), std::vector<std::string>{key});
    Mira::BLOB::FreeKeyList(list);

    ASSERT_EQ(Mira::BLOB::Delete(connection(), "tmp", key.c_str(), nullptr), 0u);
    EXPECT_FALSE(state().blobExists("tmp", key));
  }
}

TEST_F(BlobStore, LongNamesAreCutToTheirFields) {
  std::string ns(20, 'n'), key(40, 'k');
  ASSERT_EQ(Mira::BLOB::Create(connection(), ns.c_str(), key.c_str(), nullptr, nullptr), 0u);
  EXPECT_TRUE(state().blobExists(ns.substr(0, 15), key.substr(0, 31)));
  state().writeBlob(ns.substr(0, 11), "listed", "x");
  tarnsrv::ByteBuffer list;
  ASSERT_EQ(Mira::BLOB::List(connection(), ns.c_str(), list), 0u);
  EXPECT_EQ(Keys(list), std::vector<std::string>{"listed"});
  Mira::BLOB::FreeKeyList(list);
}

TEST_F(BlobStore, ListingComesInPartsAndAdvancesByTheKeyCount) {
  for (const char* k : {"a", "b", "c", "d", "e"}) state().writeBlob("tmp", k, "1");
  state().setKnobs("blob.list.max=2\n");
  tarnsrv::ByteBuffer list;
  ASSERT_EQ(Mira::BLOB::List(connection(), "tmp", list), 0u);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  Mira::BLOB::FreeKeyList(list);
  EXPECT_EQ(state().traceLines("blobstore.trace", "list "),
            (std::vector<std::string>{"list tmp 0 2 more", "list tmp 2 2 more", "list tmp 4 1 last"}));
}

TEST_F(BlobStore, BusyListingIsAskedAgainOnce) {
  state().writeBlob("tmp", "a", "1");
  struct Case {
    const char* name;
    const char* knobs;
    uint32_t result;
  };
  const Case cases[] = {
      {"busy once", "blob.status.list=101,1\n", 0},
      {"busy twice", "blob.status.list=101,2\n", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs(c.knobs);
    tarnsrv::ByteBuffer list;
    quilltest::FakeSteadyClock clock;
    EXPECT_EQ(Mira::BLOB::List(connection(), "tmp", list), c.result);
    // One wait of 2.5 s before the one repeat.
    EXPECT_EQ(clock.count(2500), 1);
    Mira::BLOB::FreeKeyList(list);
    state().setKnobs("");
  }
}

TEST_F(BlobStore, StoreStatusesMapToResultCodes) {
  struct Case {
    const char* knob;
    uint32_t result;
  };
  const Case cases[] = {
      {"blob.status.create=100", 1},
      {"blob.status.create=101", 6},
      {"blob.status.create=212", 12},
      {"blob.status.create=7", 7},
      {"blob.status.write=204", 4},
      {"blob.status.info=100", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.knob);
    state().setKnobs(std::string(c.knob) + "\n");
    uint32_t r = 0;
    if (std::string(c.knob).find(".write") != std::string::npos) {
      r = Mira::BLOB::Write(connection(), "tmp", "w", "abc", 3, nullptr, nullptr);
    } else if (std::string(c.knob).find(".info") != std::string::npos) {
      tarnsrv::ByteBuffer out;
      r = Mira::BLOB::Read(connection(), "tmp", "w", out, nullptr, nullptr);
    } else {
      r = Mira::BLOB::Create(connection(), "tmp", "w", nullptr, nullptr);
    }
    EXPECT_EQ(r, c.result);
  }
}

TEST_F(BlobStore, UnusableRepliesFailWithoutHangingOrOverrunning) {
  state().writeBlob("tmp", "r", PatternBytes(5000));
  struct Case {
    const char* name;
    const char* knobs;
  };
  const Case cases[] = {
      {"read returns nothing", "blob.read.claim=0\n"},
      {"read returns more than asked", "blob.read.claim=3900\n"},
      {"read claims more than the reply holds", "blob.read.claim=100000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs(c.knobs);
    tarnsrv::ByteBuffer out;
    EXPECT_EQ(Mira::BLOB::Read(connection(), "tmp", "r", out, nullptr, nullptr), 65535u);
  }
  // A part that promises more keys but brings none, three times over, then a proper
  // listing: the first such part already fails the listing instead of asking again.
  state().writeBlob("tmp", "k", "1");
  state().clearTraces();
  state().setKnobs("blob.list.empty-more=1,3\n");
  tarnsrv::ByteBuffer list;
  EXPECT_EQ(Mira::BLOB::List(connection(), "tmp", list), 65535u);
  EXPECT_EQ(list.length, 0u);
  EXPECT_EQ(state().traceLines("blobstore.trace", "list ").size(), 1u);
}

// Error replies "Command Failed" (8) and "Access Denied" (13) are the controller's
// answer, not a broken channel: the request goes out once, with no reset.
TEST_F(BlobStore, ErrorRepliesAreNotSentAgain) {
  struct Case {
    const char* name;
    const char* code;
  } cases[] = {
      {"command failed", "0xFFFF0001"},
      {"access denied", "0xFFFF0004"},
  };
  ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "w", nullptr, nullptr), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", "w", "abc", 3, nullptr, nullptr), 0u);
    sim().clearTrace();
    ASSERT_TRUE(sim().set("fault.error", c.code));
    EXPECT_NE(Mira::BLOB::Write(connection(), "tmp", "w", "abc", 3, nullptr, nullptr), 0u);
    EXPECT_EQ(sim().traceLines("request ").size(), 1u);
    EXPECT_TRUE(sim().traceLines("open ").empty());
  }
}

TEST_F(BlobStore, OversizedBlobIsRefusedBeforeAnyRead) {
  // A sparse file: the store reports 32 MiB + 1 bytes without holding them.
  state().writeBlob("tmp", "big", "");
  ASSERT_EQ(::truncate(state().blobPath("tmp", "big").c_str(), 33554433), 0);
  tarnsrv::ByteBuffer out;
  EXPECT_EQ(Mira::BLOB::Read(connection(), "tmp", "big", out, nullptr, nullptr), 65535u);
  EXPECT_TRUE(state().traceLines("blobstore.trace", "read ").empty());
}

TEST_F(BlobStore, MissingArgumentsSendNothing) {
  tarnsrv::ByteBuffer out;
  EXPECT_EQ(Mira::BLOB::Create(connection(), "", "k", nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::Create(connection(), "tmp", nullptr, nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::Write(connection(), "tmp", "k", nullptr, 0, nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::Read(nullptr, "tmp", "k", out, nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::List(connection(), "", out), 2u);
  EXPECT_EQ(Mira::BLOB::Redfish(connection(), "x", 0, out), 2u);
  EXPECT_TRUE(state().trace("blobstore.trace").empty());
}

TEST_F(BlobStore, ConnectionWithoutChannelFailsWithoutTheChannelModule) {
  SMIF::CONNECTION none;
  tarnsrv::ByteBuffer out;
  EXPECT_EQ(Mira::BLOB::Create(&none, "tmp", "k", nullptr, nullptr), 65535u);
  EXPECT_EQ(Mira::BLOB::Read(&none, "tmp", "k", out, nullptr, nullptr), 65535u);
  EXPECT_EQ(Mira::BLOB::List(&none, "tmp", out), 65535u);
  EXPECT_TRUE(state().trace("blobstore.trace").empty());
}

TEST_F(BlobStore, RedfishRequestsTravelInlineUpToOnePiece) {
  struct Case {
    const char* name;
    size_t size;
    bool requestBlob;
  };
  const Case cases[] = {{"3,820 bytes inline", 3820, false}, {"3,821 bytes in a BLOB", 3821, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().clearTraces();
    std::string head = "GET /redfish/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    std::string text = head + std::string(c.size - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(text.size(), c.size);
    tarnsrv::ByteBuffer out;
    ASSERT_EQ(Mira::BLOB::Redfish(connection(), text.data(), text.size(), out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(state().traceLines("blobstore.trace", "create volatile").size(), c.requestBlob ? 1u : 0u);
    EXPECT_EQ(state().traceLines("blobstore.trace", "delete volatile").size(), c.requestBlob ? 1u : 0u);
    EXPECT_EQ(state().requests().back(), text);
  }
}

}  // namespace

namespace {

TEST_F(BlobStore, InlineAnswerClaimingMoreThanItCarriesIsRefused) {
  struct Case {
    const char* name;
    const char* knobs;
    uint32_t result;
  };
  const Case cases[] = {
      {"claim within the reply", "", 0},
      {"claim beyond the 4,076 bytes", "http.inline.claim=4077\n", 65535},
      {"claim beyond what arrived", "http.inline.claim=4000\n", 65535},
  };
  const std::string text = "GET /redfish/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs(c.knobs);
    tarnsrv::ByteBuffer out;
    EXPECT_EQ(Mira::BLOB::Redfish(connection(), text.data(), text.size(), out), c.result);
    if (c.result != 0) {
      EXPECT_EQ(out.length, 0u);
    }
  }
}

}  // namespace
