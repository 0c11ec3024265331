// BLOB store operations against the simulated controller: the bytes that arrive, the
// pieces they travel in, listings, and how store and reply faults come back.
#include "smif/blob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "channel/vdzcibackend.h"
#include "fakesteadyclock.h"
#include "simulatorfixture.h"
#include "support/charstring.h"

namespace {

using quilltest::PatternBytes;
using quilltest::SimulatorFixture;
using quilltest::SimulatorOptions;

// Drives BLOB create, write, read, list, delete and Redfish calls through a simulated controller,
// then checks both the returned code and what the simulator saw. Most tests set knobs on state()
// to provoke a fault, make one call, and compare the stored bytes or the trace lines. The wire
// tests go one level lower: RecordSent and FailWritesFrom replace the channel's write function
// while they live, keeping their data in function-local statics because that function receives no
// object. Those statics and the installed backend are shared by the process, so each helper is
// confined to a short scope.
std::vector<std::string> Keys(tarnsrv::ByteBuffer& list) {
  std::vector<std::string> out;
  auto* r = reinterpret_cast<tarnsrv::CharString*>(list.data);
  // The buffer holds an array of CharString records and its length is in bytes, so the division
  // gives the key count. Each text is copied out, which lets the result outlive FreeKeyList.
  for (size_t i = 0; i < list.length / sizeof(tarnsrv::CharString); ++i)
    out.emplace_back(r[i].data, r[i].length);
  return out;
}

class BlobStore : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override { return SimulatorOptions::WithConnection(); }
};

TEST_F(BlobStore, WriteReadListDeleteKeepEveryByte) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<std::string> writes;  // "offset length" of each piece
  };
  // 3820 bytes is the most one piece carries, so 3821 needs a second piece at offset 3820 with a
  // single byte. An empty BLOB sends no write at all.
  const Case cases[] = {
      {"empty", 0, {}},
      {"one piece", 3820, {"0 3820"}},
      {"one byte over", 3821, {"0 3820", "3820 1"}},
      {"1 MiB", 1 << 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().clearTraces();
    // The size makes the key unique to its row, and the delete at the end of the row leaves the
    // store empty, so the listing must show exactly this one key.
    std::string key = std::string("k") + std::to_string(c.size);
    std::string data = PatternBytes(c.size, static_cast<unsigned>(c.size));
    ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", key.c_str(), nullptr, nullptr), 0u);
    ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", key.c_str(), data.data(), data.size(), nullptr, nullptr),
              0u);
    EXPECT_EQ(state().readBlob("tmp", key), data);
    auto writes = state().traceLines("blobstore.trace", "write ");
    // The large case checks only the count, rounded up: 1048576 bytes give 274 full pieces and a
    // rest of 1896 bytes, 275 in all.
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
    // The create passed null for its last two arguments, and these are the values the info record
    // then shows.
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
  // The namespace keeps 15 characters and the key 31, one less than their request fields of 16 and
  // 32 bytes, which leaves room for the closing zero.
  std::string ns(20, 'n'), key(40, 'k');
  ASSERT_EQ(Mira::BLOB::Create(connection(), ns.c_str(), key.c_str(), nullptr, nullptr), 0u);
  EXPECT_TRUE(state().blobExists(ns.substr(0, 15), key.substr(0, 31)));
  // A listing cuts the namespace shorter than a create does, to 11 characters. The BLOB stored
  // under that shorter name is therefore found, while the one created above under 15 characters is
  // not.
  state().writeBlob(ns.substr(0, 11), "listed", "x");
  tarnsrv::ByteBuffer list;
  ASSERT_EQ(Mira::BLOB::List(connection(), ns.c_str(), list), 0u);
  EXPECT_EQ(Keys(list), std::vector<std::string>{"listed"});
  Mira::BLOB::FreeKeyList(list);
}

TEST_F(BlobStore, ListingComesInPartsAndAdvancesByTheKeyCount) {
  for (const char* k : {"a", "b", "c", "d", "e"}) state().writeBlob("tmp", k, "1");
  // With at most two keys in a part, five keys take three requests. Each start index is the
  // previous one plus the number of keys received: 0, 2, then 4, where the last part brings one
  // key.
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
  // The number after the comma is how often the store answers 101. Once is absorbed by the repeat
  // and the listing succeeds; twice uses up the repeat as well, and the caller gets 6.
  const Case cases[] = {
      {"busy once", "blob.status.list=101,1\n", 0},
      {"busy twice", "blob.status.list=101,2\n", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs(c.knobs);
    tarnsrv::ByteBuffer list;
    // Created inside the loop, so the waits of one row are not counted in the next.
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
  // Store statuses 100, 101, 204 and 212 become 1, 6, 4 and 12, while 7 comes back unchanged.
  const Case cases[] = {
      {"blob.status.create=100", 1}, {"blob.status.create=101", 6}, {"blob.status.create=212", 12},
      {"blob.status.create=7", 7},   {"blob.status.write=204", 4},  {"blob.status.info=100", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.knob);
    state().setKnobs(std::string(c.knob) + "\n");
    uint32_t r = 0;
    // The knob's own text selects the call that meets the status. The info status is reached
    // through Read, which asks for the BLOB's information.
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
  // The 5000 bytes need two pieces, 3820 and 1180. A claim of 0 would make no progress, 3900
  // exceeds the 3820 asked for, and 100000 exceeds the whole reply; each must end the read with
  // 65535.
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
  // The failed listing hands nothing back, and the single trace line shows that the second and
  // third empty parts were not requested.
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
    // This write must succeed before the fault is set, so the failure below belongs to the
    // injected reply. In the second row it also shows that the first row's fault no longer
    // applies.
    ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", "w", "abc", 3, nullptr, nullptr), 0u);
    // Cleared after the good write, so the counts below cover only the write that gets the error
    // reply.
    sim().clearTrace();
    ASSERT_TRUE(sim().set("fault.error", c.code));
    EXPECT_NE(Mira::BLOB::Write(connection(), "tmp", "w", "abc", 3, nullptr, nullptr), 0u);
    EXPECT_EQ(sim().traceLines("request ").size(), 1u);
    // A channel reset would show up as a new open.
    EXPECT_TRUE(sim().traceLines("open ").empty());
  }
}

TEST_F(BlobStore, OversizedBlobIsRefusedBeforeAnyRead) {
  // A sparse file: the store reports 32 MiB + 1 bytes without holding them.
  state().writeBlob("tmp", "big", "");
  // 33554433 is 32 * 1048576 + 1, one byte over the limit. Only the file's length is changed,
  // after writeBlob has created it.
  ASSERT_EQ(::truncate(state().blobPath("tmp", "big").c_str(), 33554433), 0);
  tarnsrv::ByteBuffer out;
  EXPECT_EQ(Mira::BLOB::Read(connection(), "tmp", "big", out, nullptr, nullptr), 65535u);
  // The refusal rests on the reported size alone, before a first piece is requested.
  EXPECT_TRUE(state().traceLines("blobstore.trace", "read ").empty());
}

TEST_F(BlobStore, MissingArgumentsSendNothing) {
  tarnsrv::ByteBuffer out;
  EXPECT_EQ(Mira::BLOB::Create(connection(), "", "k", nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::Create(connection(), "tmp", nullptr, nullptr, nullptr), 2u);
  // Null data is refused even with length 0, whereas the empty case of the first test passes a
  // valid pointer with length 0 and succeeds.
  EXPECT_EQ(Mira::BLOB::Write(connection(), "tmp", "k", nullptr, 0, nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::Read(nullptr, "tmp", "k", out, nullptr, nullptr), 2u);
  EXPECT_EQ(Mira::BLOB::List(connection(), "", out), 2u);
  EXPECT_EQ(Mira::BLOB::Redfish(connection(), "x", 0, out), 2u);
  // The checks come before any exchange, so the store has seen none of these calls.
  EXPECT_TRUE(state().trace("blobstore.trace").empty());
}

TEST_F(BlobStore, ConnectionWithoutChannelFailsWithoutTheChannelModule) {
  // The connection object exists but has no channel, so the result is 65535 and not the 2 that a
  // null connection gives.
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
    // The padding fills what the head and the four closing bytes leave, so the request has exactly
    // the size of the row and stays well-formed HTTP.
    std::string text = head + std::string(c.size - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(text.size(), c.size);
    tarnsrv::ByteBuffer out;
    ASSERT_EQ(Mira::BLOB::Redfish(connection(), text.data(), text.size(), out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), 15), "HTTP/1.1 200 OK");
    // One byte over a piece moves the request into a BLOB in the volatile namespace. It has to be
    // deleted again afterwards, so creates and deletes must match: one each for 3821 bytes, none
    // for 3820.
    EXPECT_EQ(state().traceLines("blobstore.trace", "create volatile").size(), c.requestBlob ? 1u : 0u);
    EXPECT_EQ(state().traceLines("blobstore.trace", "delete volatile").size(), c.requestBlob ? 1u : 0u);
    // Whichever way it travelled, the controller must receive the same text.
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
  // The two bad claims fail different checks: 4077 is over the fixed limit of 4076, while 4000 is
  // under it but more than this reply actually brought.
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
      // On refusal the caller must not be left with part of an answer.
      EXPECT_EQ(out.length, 0u);
    }
  }
}

}  // namespace

namespace {

// Every packet the host sends, as it leaves for the device (the channel is plain here).
std::vector<std::vector<uint8_t>>& SentPackets() {
  static std::vector<std::vector<uint8_t>> packets;
  return packets;
}

ssize_t RecordingWrite(const VdzCiDevice& device, const void* packet, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(packet);
  // The bytes are copied before the packet is passed on, since the caller's buffer is only good
  // for the duration of the call.
  SentPackets().emplace_back(p, p + length);
  return VdzCiDefaultBackend()->write(device, packet, length);
}

// Installs the recording backend for the life of the object.
class RecordSent {
 public:
  // Starts from a copy of the default backend and replaces only write, so the other operations
  // behave as usual. Packets of an earlier recording are dropped first.
  RecordSent() : backend_(*VdzCiDefaultBackend()) {
    SentPackets().clear();
    backend_.write = RecordingWrite;
    VdzCiSetBackend(&backend_);
  }
  // Takes the backend out again before the member it points to is destroyed.
  ~RecordSent() { VdzCiSetBackend(nullptr); }
  // The BLOB requests (command 284) of one sub-command.
  static std::vector<std::vector<uint8_t>> Blob(uint8_t sub) {
    std::vector<std::vector<uint8_t>> out;
    // The command number is stored low byte first: 0x1C + 0x01 * 256 = 284. The size test comes
    // first so that the sub-command at byte 8 can be read.
    for (const auto& p : SentPackets())
      if (p.size() > 8 && p[4] == 0x1C && p[5] == 0x01 && p[8] == sub) out.push_back(p);
    return out;
  }

 private:
  VdzCiBackend backend_;
};

// Write pieces from this offset on never leave the host, as on a device that failed in
// the middle of a transfer.
uint32_t& FailFromOffset() {
  static uint32_t offset = 0;
  return offset;
}

ssize_t FailingWrite(const VdzCiDevice& device, const void* packet, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(packet);
  // Matches write requests only, sub-command 2 of command 284. The length test guarantees that the
  // offset at bytes 124 to 127 is present before it is read.
  const bool writePiece = length >= 132 && p[4] == 0x1C && p[5] == 0x01 && p[8] == 2;
  // Assembled low byte first, so EC 0E 00 00 is 3820. The top byte is widened to unsigned before
  // its shift, as a value of 0x80 or more would not fit a signed int.
  const uint32_t offset =
      writePiece
          ? static_cast<uint32_t>(p[124] | p[125] << 8 | p[126] << 16 | static_cast<uint32_t>(p[127]) << 24)
          : 0;
  // With a limit of 3820 the piece at offset 0 goes through and the one at 3820 fails with EIO.
  // Other packets are forwarded whatever the limit, so creates and reads still work.
  if (writePiece && offset >= FailFromOffset()) {
    errno = EIO;
    return -1;
  }
  return VdzCiDefaultBackend()->write(device, packet, length);
}

// Installs the failing backend for the life of the object.
class FailWritesFrom {
 public:
  explicit FailWritesFrom(uint32_t offset) : backend_(*VdzCiDefaultBackend()) {
    // The limit is set before the backend goes in, so no write is judged by an old value.
    FailFromOffset() = offset;
    backend_.write = FailingWrite;
    VdzCiSetBackend(&backend_);
  }
  ~FailWritesFrom() { VdzCiSetBackend(nullptr); }

 private:
  VdzCiBackend backend_;
};

// A zeroed field of `width` bytes holding text (cut to width - 1).
void Field(std::vector<uint8_t>& packet, size_t offset, size_t width, const char* text) {
  // Clearing the whole width first gives the closing zero and the padding; a null text leaves the
  // field all zero.
  std::fill(packet.begin() + offset, packet.begin() + offset + width, 0);
  if (text) std::memcpy(&packet[offset], text, std::min(std::strlen(text), width - 1));
}
void U32(std::vector<uint8_t>& packet, size_t offset, uint32_t v) {
  // Low byte first, as FailingWrite reads it back.
  for (int i = 0; i < 4; ++i) packet[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The request with its sequence number (stamped per exchange) blanked.
std::vector<uint8_t> WithoutSequence(std::vector<uint8_t> packet) {
  // The packet was taken by value, so the recorded one keeps its number.
  packet[2] = packet[3] = 0;
  return packet;
}

class BlobWire : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override { return SimulatorOptions::WithConnection(4); }
};

// Each piece of a write or a read carries all of its fields, and nothing of an earlier
// piece: the bytes behind a short last piece are zero.
TEST_F(BlobWire, EveryPieceCarriesItsWholeRequest) {
  struct Case {
    const char* name;
    size_t size;
    const char* ifMatch;
    const char* newETag;
  };
  // 7740 bytes split into 3820, 3820 and 100; 3821 into 3820 and 1. Both rows end in a short
  // piece, where leftovers of the piece before would show.
  const Case cases[] = {
      {"three pieces, no tags", 3820 * 2 + 100, nullptr, nullptr},
      {"two pieces with tags", 3821, "*", "etag-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = PatternBytes(c.size, 7);
    ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "wire", nullptr, nullptr), 0u);
    std::vector<std::vector<uint8_t>> writes, reads;
    {
      // Recording ends with this scope, so the delete at the end of the row uses the default
      // backend again.
      RecordSent record;
      ASSERT_EQ(
          Mira::BLOB::Write(connection(), "tmp", "wire", data.data(), data.size(), c.ifMatch, c.newETag), 0u);
      writes = RecordSent::Blob(2);
      tarnsrv::ByteBuffer back;
      // The tag the write stored is the one the read presents.
      ASSERT_EQ(Mira::BLOB::Read(connection(), "tmp", "wire", back, nullptr, c.newETag), 0u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.length), data);
      reads = RecordSent::Blob(4);
    }
    const size_t pieces = (c.size + 3819) / 3820;
    ASSERT_EQ(writes.size(), pieces);
    ASSERT_EQ(reads.size(), pieces);
    for (size_t i = 0; i < pieces; ++i) {
      SCOPED_TRACE(i);
      const uint32_t offset = static_cast<uint32_t>(i * 3820);
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(3820, c.size - offset));
      // 4016 is the 196 bytes in front of the data plus one full piece of 3820. Reads and short
      // last pieces are sent at this same length, and comparing whole packets covers the unused
      // rest too.
      std::vector<uint8_t> head(4016, 0);
      head[0] = 0xB0;  // 4,016
      head[1] = 0x0F;
      head[4] = 0x1C;  // 284
      head[5] = 0x01;
      Field(head, 12, 16, "tmp");
      Field(head, 28, 32, "wire");

      std::vector<uint8_t> write = head;
      write[8] = 2;
      Field(write, 60, 64, c.ifMatch);
      U32(write, 124, offset);
      U32(write, 128, piece);
      if (c.newETag) {
        Field(write, 132, 64, c.newETag);
      } else {
        // Without a new tag the field is not zero but 63 bytes of 0xFF, from 132 up to 194; byte
        // 195 stays zero and closes it.
        std::fill(write.begin() + 132, write.begin() + 195, 0xFF);
      }
      std::memcpy(&write[196], data.data() + offset, piece);
      EXPECT_EQ(WithoutSequence(writes[i]), write);

      std::vector<uint8_t> read = head;
      read[8] = 4;
      // A read has its offset and length at 60 and 64, where a write has its match tag, and its
      // own tag follows at 68.
      U32(read, 60, offset);
      U32(read, 64, piece);
      Field(read, 68, 64, c.newETag);
      EXPECT_EQ(WithoutSequence(reads[i]), read);
    }
    ASSERT_EQ(Mira::BLOB::Delete(connection(), "tmp", "wire", nullptr), 0u);
  }
}

// A transfer that ends early, its last piece a full one and no command after it: every
// piece the simulator acknowledged is in its file, and nothing beyond.
TEST_F(BlobWire, PiecesAcknowledgedBeforeATransferEndsEarlyAreStored) {
  struct Case {
    const char* name;
    uint32_t failFrom;
  };
  const Case cases[] = {
      {"the first piece fails", 0}, {"one piece went", 3820}, {"three pieces went", 3 * 3820}};
  const std::string data = PatternBytes(5 * 3820, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "early", nullptr, nullptr), 0u);
    {
      // The inner scope restores the default backend before the stored bytes are checked.
      FailWritesFrom fail(c.failFrom);
      EXPECT_NE(Mira::BLOB::Write(connection(), "tmp", "early", data.data(), data.size(), nullptr, nullptr),
                0u);
    }
    // The limit is also the number of bytes that got through: 0, 3820 or 11460 of the 19100.
    EXPECT_EQ(state().readBlob("tmp", "early"), data.substr(0, c.failFrom));
  }
}

// The simulator keeps the BLOB of a transfer open between pieces; a transfer on another
// BLOB, a new create and a delete in between must not leave stale bytes or sizes behind.
TEST_F(BlobWire, InterleavedTransfersKeepTheirOwnBytes) {
  // The sizes differ, 11460 and 7645 bytes, so a size carried over from the other BLOB would be
  // noticed as surely as its bytes.
  const std::string a = PatternBytes(3820 * 3, 1), b = PatternBytes(3820 * 2 + 5, 2),
                    shortA = PatternBytes(10, 3);
  ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "a", nullptr, nullptr), 0u);
  ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "b", nullptr, nullptr), 0u);
  ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", "a", a.data(), a.size(), nullptr, nullptr), 0u);
  ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", "b", b.data(), b.size(), nullptr, nullptr), 0u);
  tarnsrv::ByteBuffer back;
  ASSERT_EQ(Mira::BLOB::Read(connection(), "tmp", "a", back, nullptr, nullptr), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.length), a);
  // Created again: the old bytes are gone and a short write is all there is.
  ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "a", nullptr, nullptr), 0u);
  // Ten bytes over a former 11460: any remains of the old content would make the stored BLOB
  // longer than this.
  ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", "a", shortA.data(), shortA.size(), nullptr, nullptr), 0u);
  EXPECT_EQ(state().readBlob("tmp", "a"), shortA);
  ASSERT_EQ(Mira::BLOB::Read(connection(), "tmp", "b", back, nullptr, nullptr), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.length), b);
  // Deleted, then written without a create: the store no longer has it.
  ASSERT_EQ(Mira::BLOB::Delete(connection(), "tmp", "b", nullptr), 0u);
  // 4 is the same result that store status 204 gives, and the refused write must not bring the
  // BLOB back.
  EXPECT_EQ(Mira::BLOB::Write(connection(), "tmp", "b", b.data(), b.size(), nullptr, nullptr), 4u);
  EXPECT_FALSE(state().blobExists("tmp", "b"));
}

// With tracing off the simulator writes no module trace lines at all.
class QuietSimulator : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override {
    SimulatorOptions o = SimulatorOptions::WithConnection();
    o.trace = false;
    return o;
  }
};

TEST_F(QuietSimulator, ModuleTracesStayEmpty) {
  const std::string data = PatternBytes(5000);
  ASSERT_EQ(Mira::BLOB::Create(connection(), "tmp", "q", nullptr, nullptr), 0u);
  ASSERT_EQ(Mira::BLOB::Write(connection(), "tmp", "q", data.data(), data.size(), nullptr, nullptr), 0u);
  tarnsrv::ByteBuffer back;
  ASSERT_EQ(Mira::BLOB::Read(connection(), "tmp", "q", back, nullptr, nullptr), 0u);
  state().writeRepositoryFile("q.bin", data);
  const std::string path = hostRoot().path("/tmp/q.bin");
  // This call returns false on success.
  ASSERT_FALSE(Mira::GetFileFromRepo(connection(), "q.bin", path.c_str()));
  EXPECT_EQ(quilltest::ReadWholeFile(path), data);
  // Both modules have done real work by now, so zero counts mean that tracing is off and not that
  // nothing happened.
  EXPECT_EQ(state().traceCount("blobstore.trace"), 0u);
  EXPECT_EQ(state().traceCount("repository.trace"), 0u);
}

}  // namespace
