// The log upload to the controller's BLOB store against the simulator: the archive of
// the fake log collector in chunks under name space "tmp", the count, what a failure at
// a chunk, at the count or at a scratch file leaves there, and the upload after a fatal
// start-up error through the hook the application registers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <string>

#include "fakehost.h"
#include "fatallogupload.h"
#include "global.h"
#include "logcollector.h"
#include "restadaptercase.h"
#include "risinterface.h"
#include "tarnorreryadapter.h"

namespace {

using quilltest::ReadWholeFile;

// The archive is cut into pieces of this many bytes. Most case sizes are built from it, to end
// exactly on a chunk boundary or one byte past it.
constexpr size_t kChunk = 15280;
const std::string kCount = "FWU_TARNORRERYDETAILLOG_NCHUNKS";
// Chunk numbers start at 0, so a count of "2" belongs to CHUNK0 and CHUNK1.
std::string ChunkKey(int i) { return "FWU_TARNORRERYDETAILLOG_CHUNK" + std::to_string(i); }

// Gives a test a host root with a linked log collector and a staging directory. upload() runs one
// upload through CRISInterface, and the stored blobs are then read back from state() and compared
// with the archive the collector left in the program directory.
class LogUpload : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    // The fake host is built on the base case's root, so it comes after the base SetUp and is
    // released before the base TearDown.
    fake_.reset(new quilltest::FakeHost(hostRoot()));
    // The program's own copy of the collector sits beside the program.
    program_ = hostRoot().path("/opt/quill/bin");
    quilltest::MakeDirs(program_);
    // Without the script an upload ends as "no collector", so a failed link stops the test here.
    // Being a link, it can be unlinked by a case without touching the real script.
    ASSERT_EQ(::symlink((std::string(QUILL_FAKEHOST_DIR) + "/gatherlogs.sh").c_str(),
                        (program_ + "/gatherlogs.sh").c_str()),
              0);
    // Both directories belong to the whole process and are changed in place. The copies let
    // TearDown put them back, or a later test would look for its collector under this test's root.
    savedProgram_ = CGlobal::applicationDirectory();
    savedTemp_ = CGlobal::tempDirectory();
    CGlobal::applicationDirectory().setPath(QString::fromStdString(program_));
    staging_ = hostRoot().path("/opt/quill/tmp/stagingdirectory");
    quilltest::MakeDirs(staging_);
    // As the program registers it at start-up.
    CLogCollector::install(&CTarnOrreryAdapter::isDebrandedToolStaged, &CTarnOrreryAdapter::gatherlogs);
  }
  // The hooks are global too. Clearing the uploader lets the fatal-error test start with nothing
  // registered, whatever ran before it.
  void TearDown() override {
    CLogCollector::install(nullptr, nullptr);
    CFatalLogUpload::setUploader(nullptr);
    CGlobal::applicationDirectory() = savedProgram_;
    CGlobal::tempDirectory() = savedTemp_;
    fake_.reset();
    RestAdapterCase::TearDown();
  }

  // Sets how many bytes the fake collector gives the archive, so it has to be called before
  // upload().
  void setArchiveSize(size_t size) const {
    quilltest::WriteWholeFile(fake_->stateDir() + "/gatherlogs.size", std::to_string(size));
  }
  // The label passed to the upload is the first part of the archive's name: "Stage" by default
  // here, "Error" on the fatal path. The archive lies in the program directory, not in the staging
  // directory.
  std::string archive(const std::string& label) const {
    return ReadWholeFile(program_ + "/" + label + "_ORRERY_QUILL_Logs_localhost.tar.gz");
  }
  // The chunks of the stored count joined in order.
  std::string reassembled() const {
    std::string joined;
    // std::stoi throws on text that is no number, so a missing count fails the test instead of
    // passing as an empty upload. A stored "3" reads CHUNK0 to CHUNK2.
    const int n = std::stoi(state().readBlob("tmp", kCount));
    for (int i = 0; i < n; ++i) joined += state().readBlob("tmp", ChunkKey(i));
    return joined;
  }
  // Clears one chunk more than the largest upload here writes, so a case can't pass on blobs of
  // the one before. Blobs that don't exist are no problem: the results of std::remove are ignored.
  void forgetUpload() const {
    for (const std::string& key : {kCount, ChunkKey(0), ChunkKey(1), ChunkKey(2), ChunkKey(3)})
      std::remove(state().blobPath("tmp", key).c_str());
  }
  // A new adapter and interface for each call keep one upload's state out of the next. The
  // directory is where the chunk files are made; the count file is made elsewhere, in the
  // product's tmp directory.
  int upload(const std::string& directory, const char* label = "Stage") const {
    auto a = adapter();
    CRISInterface ris(a.get(), true);
    return ris.gatherOfflineLogs(QString::fromStdString(directory), QString::fromLatin1(label));
  }

  std::unique_ptr<quilltest::FakeHost> fake_;
  std::string program_;
  std::string staging_;
  QDir savedProgram_;
  QDir savedTemp_;
};

TEST_F(LogUpload, ArchiveStoredInChunks) {
  struct Case {
    const char* name;
    size_t size;
    const char* count;
    size_t lastChunk;  // bytes in the last chunk
  };
  // With chunks of 15280 bytes, 15281 bytes make a full chunk and one of 1 byte. 30560 bytes make
  // two full chunks and a third of 0 bytes, because the end is noticed by a read that returns
  // nothing.
  const Case cases[] = {
      {"ten bytes: the archive itself is the only chunk", 10, "1", 10},
      {"one byte over a chunk", kChunk + 1, "2", 1},
      {"an exact multiple ends with an empty chunk", 2 * kChunk, "3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetUpload();
    // The captured log grows over the cases, so the message is counted before and after and the
    // difference is compared.
    const int emptyReads = log_->count("Reading from original file failed");
    setArchiveSize(c.size);
    EXPECT_EQ(upload(staging_), 0);
    EXPECT_EQ(state().readBlob("tmp", kCount), c.count);
    const int n = std::stoi(c.count);
    // Checks the chunks before the last one; with a count of 1 the loop does nothing.
    for (int i = 0; i + 1 < n; ++i) EXPECT_EQ(state().readBlob("tmp", ChunkKey(i)).size(), kChunk);
    EXPECT_EQ(state().readBlob("tmp", ChunkKey(n - 1)).size(), c.lastChunk);
    // Sizes alone would not show chunks that were swapped or written twice, so the joined bytes
    // are compared with the archive.
    EXPECT_EQ(reassembled(), archive("Stage"));
    EXPECT_EQ(archive("Stage").size(), c.size);
    EXPECT_EQ(log_->count("Reading from original file failed") - emptyReads, c.lastChunk == 0 ? 1 : 0);
    EXPECT_TRUE(log_->contains("The Logs have been correctly written onto the blob. Gatherlogs successful."));
  }
  // No scratch file stays behind.
  EXPECT_TRUE(QDir(QString::fromStdString(staging_)).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(QString::fromStdString(hostRoot().path("/opt/quill/tmp")))
                  .entryList({QStringLiteral("chunknumber*")}, QDir::Files)
                  .isEmpty());
}

TEST_F(LogUpload, CollectorArgumentsFollowTheStagedNaming) {
  struct Case {
    const char* name;
    const char* buildFile;  // in the staging directory, "" none
    bool debugLogs;
  };
  const Case cases[] = {
      {"no staged tool kit", "", false},
      {"older build", "tarnorrery799_b12.txt", false},
      {"newer build", "orrery800_b3.txt", true},
  };
  // The argument is compared as text, so links in the test root's path are resolved first.
  // canonicalFilePath() is empty for a path that doesn't exist; here SetUp has made the directory.
  const std::string debugLogs =
      QFileInfo(QString::fromStdString(hostRoot().path("/opt/quill/tmp"))).canonicalFilePath().toStdString() +
      "/orrery";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The build file of the case before must go, or the older build would still be found beside
    // the newer one.
    quilltest::RemoveTree(staging_);
    quilltest::MakeDirs(staging_);
    // An empty file will do, as the tool kit is recognised by the file's name.
    if (*c.buildFile) quilltest::WriteWholeFile(staging_ + "/" + c.buildFile, "");
    EXPECT_EQ(CTarnOrreryAdapter::isDebrandedToolStaged(QString::fromStdString(staging_)), c.debugLogs);
    EXPECT_EQ(upload(staging_), 0);
    const auto calls = fake_->callsOf("gatherlogs.sh");
    // back() on an empty vector is undefined, so the test stops here if the collector was not
    // called. The last call is the one made by this case.
    ASSERT_FALSE(calls.empty());
    const quilltest::FakeHost::Call expected =
        c.debugLogs ? quilltest::FakeHost::Call{"gatherlogs.sh", "--debuglogdir", debugLogs, "-quilllogs"}
                    : quilltest::FakeHost::Call{"gatherlogs.sh", "-quilllogs"};
    EXPECT_EQ(calls.back(), expected);
  }
}

TEST_F(LogUpload, EarlierUploadReplaced) {
  struct Case {
    const char* name;
    size_t size;
    bool chunkDeleted;  // CHUNK0 deleted before its write
  };
  const Case cases[] = {
      {"one chunk is written over the old one", 10, false},
      {"each chunk is deleted before it is written", kChunk + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands for an earlier upload of four chunks, longer than the one or two chunks written
    // below.
    state().writeBlob("tmp", kCount, "4");
    for (int i = 0; i < 4; ++i) state().writeBlob("tmp", ChunkKey(i), "stale chunk");
    // Clears the traces after the seeding, so that the deletes found below are those of the
    // upload.
    state().clearTraces();
    setArchiveSize(c.size);
    EXPECT_EQ(upload(staging_), 0);
    EXPECT_EQ(reassembled(), archive("Stage"));
    EXPECT_FALSE(state().traceLines("blobstore.trace", "delete tmp " + kCount).empty());
    // The count is deleted in both cases, CHUNK0 just in the two-chunk case. For the single chunk
    // the trace must be empty, which shows it was overwritten in place.
    EXPECT_EQ(state().traceLines("blobstore.trace", "delete tmp " + ChunkKey(0)).empty(), !c.chunkDeleted);
    // Chunks of the longer upload beyond the new count stay.
    EXPECT_EQ(state().readBlob("tmp", ChunkKey(3)), "stale chunk");
  }
}

TEST_F(LogUpload, FailureRevertsTheCount) {
  struct Case {
    const char* name;
    size_t size;
    // The ",3" ends the fault after three attempts, so the fourth write of the count, the revert,
    // goes through. The chunk faults need no such limit because the revert writes the count and
    // leaves the chunks alone.
    std::string knob;       // simulator fault switch
    bool noChunkDirectory;  // the caller's directory does not exist
    int result;
    bool chunk0Stored;
  };
  // The adapter makes three attempts at a failed BLOB operation: the count fails for
  // all three, and its revert then goes through.
  const Case cases[] = {
      {"the count write fails", 2 * kChunk, "blob.status.write." + kCount + "=100,3", false, 1, false},
      {"the first chunk fails", 2 * kChunk, "blob.status.create." + ChunkKey(0) + "=100", false, 62, false},
      {"the second chunk fails", 2 * kChunk, "blob.status.write." + ChunkKey(1) + "=100", false, 62, true},
      {"the empty last chunk fails", 2 * kChunk, "blob.status.create." + ChunkKey(2) + "=100", false, 62,
       true},
      {"the only chunk fails", 10, "blob.status.create." + ChunkKey(0) + "=100", false, 62, false},
      // A chunk file that cannot be made is a missing chunk, not a skipped one.
      {"no chunk file can be created", kChunk + 1, "", true, 62, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetUpload();
    rest_->clear();
    if (!c.knob.empty()) rest_->addKnob(c.knob);
    const int reverts = log_->count("Successfully reverted the content from Blob data.");
    setArchiveSize(c.size);
    EXPECT_EQ(upload(c.noChunkDirectory ? staging_ + "/missing" : staging_), c.result);
    // A failed upload leaves the count as "0" and doesn't delete it, so a reader of the count
    // takes no chunks. A chunk stored before the failure stays: CHUNK0 is still there when CHUNK1
    // fails.
    EXPECT_EQ(state().readBlob("tmp", kCount), "0");
    EXPECT_EQ(state().blobExists("tmp", ChunkKey(0)), c.chunk0Stored);
    EXPECT_EQ(log_->count("Successfully reverted the content from Blob data.") - reverts, 1);
    // The next upload works.
    rest_->clear();
    // With the fault gone, the same archive goes through in spite of the count "0" and any
    // leftover chunk.
    EXPECT_EQ(upload(staging_), 0);
    EXPECT_EQ(reassembled(), archive("Stage"));
  }
}

TEST_F(LogUpload, NothingStoredWithoutArchiveOrCountFile) {
  struct Case {
    const char* name;
    size_t size;
    bool silentCollector;  // the collector names no archive
    bool noScript;
    bool noCountDirectory;
    int result;
  };
  // These failures come before the first write, so unlike a reverted upload they leave no count at
  // all. The result tells them apart: 1 for no archive, 60 for one of zero bytes, 61 for a count
  // file that can't be made.
  const Case cases[] = {
      {"no collector", 10, false, true, false, 1},
      {"collector names no archive", 10, true, false, false, 1},
      {"empty archive", 0, false, false, false, 60},
      {"no count file can be created", 10, false, false, true, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetUpload();
    setArchiveSize(c.size);
    // The empty answer replaces the script's own output until clearAnswer() below.
    if (c.silentCollector) fake_->answer("gatherlogs.sh", "", "");
    if (c.noScript) ::unlink((program_ + "/gatherlogs.sh").c_str());
    const std::string temp = hostRoot().path("/opt/quill/tmp");
    if (c.noCountDirectory) {
      ASSERT_EQ(::rename(temp.c_str(), (temp + ".away").c_str()), 0);
    }
    // The staging directory lies inside the tmp directory that was moved away, so the chunk files
    // get the program directory instead and the count file alone is at fault.
    EXPECT_EQ(upload(c.noCountDirectory ? program_ : staging_), c.result);
    if (c.noCountDirectory) {
      ASSERT_EQ(::rename((temp + ".away").c_str(), temp.c_str()), 0);
    }
    EXPECT_FALSE(state().blobExists("tmp", kCount));
    EXPECT_FALSE(state().blobExists("tmp", ChunkKey(0)));
    fake_->clearAnswer("gatherlogs.sh", "");
    ::symlink((std::string(QUILL_FAKEHOST_DIR) + "/gatherlogs.sh").c_str(),
              (program_ + "/gatherlogs.sh").c_str());
  }
}

TEST_F(LogUpload, ListFailureDeletesNothing) {
  // The old count exists, but with the list failing the upload can't learn that. It deletes
  // nothing, writes over the "9" and still succeeds.
  state().writeBlob("tmp", kCount, "9");
  rest_->addKnob("blob.status.list=100");
  state().clearTraces();
  setArchiveSize(kChunk + 1);
  EXPECT_EQ(upload(staging_), 0);
  EXPECT_TRUE(state().traceLines("blobstore.trace", "delete").empty());
  EXPECT_EQ(reassembled(), archive("Stage"));
}

TEST_F(LogUpload, PlantedLinksNotFollowed) {
  // Scratch files under the names a fixed-name upload would use, linked to a victim.
  const std::string victim = hostRoot().path("/victim");
  quilltest::WriteWholeFile(victim, "keep me");
  for (const std::string& link : {staging_ + "/temp.txt", hostRoot().path("/opt/quill/tmp/chunknumber"),
                                  hostRoot().path("/tmp/chunknumber")})
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  setArchiveSize(kChunk + 1);
  EXPECT_EQ(upload(staging_), 0);
  // A write through any of the three links would have changed the victim's text.
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
  EXPECT_EQ(reassembled(), archive("Stage"));
}

TEST_F(LogUpload, FatalErrorUploadThroughTheRegisteredHook) {
  CGlobal::tempDirectory().setPath(QString::fromStdString(hostRoot().path("/opt/quill/tmp")));
  setArchiveSize(kChunk + 1);
  // The order of the three calls matters: the first two are judged by the count being absent,
  // which can't be tested once the third has stored one.
  CGlobal::uploadLogsOnFatalError(QString::fromStdString(program_), true, true);
  EXPECT_FALSE(state().blobExists("tmp", kCount));  // nothing registered: no upload

  CFatalLogUpload::setUploader(&CRISInterface::uploadLogsAfterFatalError);
  CGlobal::uploadLogsOnFatalError(QString::fromStdString(program_), false, true);
  EXPECT_FALSE(state().blobExists("tmp", kCount));  // not in KESTREL mode
  CGlobal::uploadLogsOnFatalError(QString::fromStdString(program_), true, true);
  EXPECT_EQ(state().readBlob("tmp", kCount), "2");
  // The archive is labelled "Error" here, so a stored upload of a "Stage" archive would not match.
  EXPECT_EQ(reassembled(), archive("Error"));
}

}  // namespace
