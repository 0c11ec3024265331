// The queued-update pass's guards over what the controller hands it: a download unlike
// the repository's record is never installed, a file name never climbs out of the
// staging directory, an item the agent did not take is never closed as its own, and a
// component's configuration file stays within its size and is never written through a
// link in its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <cctype>
#include <string>
#include <vector>

#include "queuedcase.h"
#include "queuedupdatecase.h"

namespace {

using quilltest::Item;
using quilltest::QueuedUpdate;
using quilltest::ZipBytes;

using Lines = std::vector<std::string>;

std::string SoftwareBundle() {
  return ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()}});
}

std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// The size and digest the repository gives decide whether the downloaded file is the
// component: one that differs is an invalid file, removed and never installed. The check
// works on the bytes as they came down: a byte changed on the way (in the first piece,
// a middle one or the last) fails it, and the record's digest is read in any letter case
// and only with exactly 64 hex digits.
TEST_F(QueuedUpdate, ADownloadUnlikeTheRepositorysRecordIsNeverInstalled) {
  // Several pieces of 2,048 bytes, so that a middle piece is neither the first nor the last.
  const std::string bytes = ZipBytes({{"TARN-driver_1.0-offline_bundle.zip", quilltest::Depot()},
                                      {"notes.bin", quilltest::PatternBytes(12000, 7)}});
  ASSERT_GT(bytes.size(), 3u * 2048);
  struct Case {
    const char* name;
    Json::Value size;    // SizeBytes of the record; null: not given
    std::string digest;  // Digest of the record; empty: not given
    Lines results;
    size_t installs;
    long flip = -1;  // the file offset whose byte the controller sends inverted; -1: none
  };
  const Json::Value exact = static_cast<Json::UInt64>(bytes.size());
  const std::string sha256 = Sha256(bytes);
  const std::string upper = QString::fromStdString(sha256).toUpper().toStdString();
  std::string mixed = sha256;
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  const Lines installed{"InProgress", "Complete Success"};
  const Lines invalid{"InProgress", "Exception UpdateInvalidFile"};
  const long last = static_cast<long>(bytes.size()) - 1;
  const Case cases[] = {
      {"size and digest match", exact, "sha256:" + Sha256(bytes), {"InProgress", "Complete Success"}, 1},
      {"a digest in capitals",
       exact,
       "SHA256:" + QString::fromStdString(Sha256(bytes)).toUpper().toStdString(),
       {"InProgress", "Complete Success"},
       1},
      {"a byte more than the record",
       static_cast<Json::UInt64>(bytes.size() + 1),
       "",
       {"InProgress", "Exception UpdateInvalidFile"},
       0},
      {"a byte less than the record",
       static_cast<Json::UInt64>(bytes.size() - 1),
       "",
       {"InProgress", "Exception UpdateInvalidFile"},
       0},
      {"no size given", Json::Value(), "", {"InProgress", "Exception UpdateInvalidFile"}, 0},
      {"the digest of other bytes",
       exact,
       "sha256:" + std::string(64, '0'),
       {"InProgress", "Exception UpdateInvalidFile"},
       0},
      {"a digest of an unknown kind",
       exact,
       "md5:0123456789abcdef0123456789abcdef",
       {"InProgress", "Exception UpdateInvalidFile"},
       0},
      {"first byte changed on the way", exact, "sha256:" + sha256, invalid, 0, 0},
      {"a middle piece changed on the way", exact, "sha256:" + sha256, invalid, 0, last / 2},
      {"last byte changed on the way", exact, "sha256:" + sha256, invalid, 0, last},
      {"changed on the way, the digest in capitals", exact, "SHA256:" + upper, invalid, 0, last},
      {"the digest in mixed case", exact, "Sha256:" + mixed, installed, 1},
      {"the digest among blanks", exact, " sha256:" + sha256 + " ", installed, 1},
      {"a digit short", exact, "sha256:" + sha256.substr(1), invalid, 0},
      {"a digit more", exact, "sha256:" + sha256 + "0", invalid, 0},
      {"no hex digits", exact, "sha256:", invalid, 0},
      {"a digit that is no hex", exact, "sha256:" + sha256.substr(1) + "g", invalid, 0},
      {"another name for the kind", exact, "sha-256:" + sha256, invalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs(c.flip < 0 ? "" : "repo.flip=" + std::to_string(c.flip) + "\n");
    Json::Value change;
    change["SizeBytes"] = c.size;
    if (!c.digest.empty()) change["Digest"] = c.digest;
    seedQueue({component(1, "driver.zip", bytes, change)});
    const size_t before = installs();
    pass();
    EXPECT_EQ(results(0), c.results);
    EXPECT_EQ(installs() - before, c.installs);
    EXPECT_FALSE(Exists(staging_ + "/driver.zip"));
  }
  state().setKnobs("");
}

// A component file name from the controller that climbs out of the staging directory is
// never asked of the repository, and nothing is written where it points.
TEST_F(QueuedUpdate, AFileNameThatClimbsOutOfTheStagingDirectoryIsNeverDownloaded) {
  for (const char* name : {"../escape.zip", "..", "sub/../../escape.zip"}) {
    SCOPED_TRACE(name);
    state().clearTraces();
    seedQueue({component(1, name, SoftwareBundle())});
    pass();
    EXPECT_EQ(results(0), (Lines{"InProgress", "Exception UpdateRepositoryUnavailable"}));
    EXPECT_TRUE(state().traceLines("repository.trace", std::string("get ") + name).empty());
    EXPECT_FALSE(Exists(staging_ + "/../escape.zip"));
    EXPECT_EQ(installs(), 0u);
  }
}

// An InProgress item is the agent's own only when the agent may apply it and an earlier
// run of it marked the item: any other is waited for or left, never closed as failed.
TEST_F(QueuedUpdate, AnInProgressItemTheAgentDidNotTakeIsNeverClosedAsItsOwn) {
  struct Case {
    const char* name;
    const char* updatableBy;
    const char* resultLog;
  };
  const Case cases[] = {
      {"the agent's to apply, taken by someone else", "RuntimeAgent", "Taken by the console"},
      {"the controller's own, whatever its log says", "Bmc", "!QUILL!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item taken;
    taken.state = "InProgress";
    taken.command = "ApplyUpdate";
    taken.updatableBy = {c.updatableBy};
    taken.extra = std::string(R"(,"ResultLog":")") + c.resultLog + "\"";
    seedQueue({taken});
    // An item the agent waits for ends while it waits.
    pollClock_->onPoll = [this](int) {
      Json::Value item = rest_->read(itemPath(0));
      item["State"] = "Complete";
      item["Result"]["MessageId"] = "Success";
      rest_->seed(itemPath(0), item.toStyledString());
    };
    pass();
    pollClock_->onPoll = nullptr;
    for (const Json::Value& body : patchBodies(0)) {
      EXPECT_FALSE(body.isMember("State")) << body.toStyledString();
      EXPECT_FALSE(body.isMember("Result")) << body.toStyledString();
    }
    EXPECT_EQ(rest_->read(itemPath(0))["Result"]["MessageId"].asString(),
              std::string(c.updatableBy) == "Bmc" ? "Success" : "");
  }
}

// A configuration file is small text and is written only as a file of its own: a larger
// one, or a link in its place, is refused and the install goes on.
TEST_F(QueuedUpdate, AComponentConfigurationFileKeepsToItsSizeAndIsNeverWrittenThroughALink) {
  constexpr size_t kLargest = 1024 * 1024;
  const std::string outside = hostRoot().path("/etc/quill-test/target.cfg");
  hostRoot().writeFile("/etc/quill-test/target.cfg", "kept\n");
  ASSERT_EQ(::symlink(outside.c_str(), (staging_ + "/linked.cfg").c_str()), 0);
  struct Case {
    const char* name;
    const char* file;  // in the staging directory
    size_t bytes;
    bool written;
  };
  const Case cases[] = {
      {"as large as a configuration file may be", "largest.cfg", kLargest, true},
      {"a byte larger", "larger.cfg", kLargest + 1, false},
      {"a link in the file's place", "linked.cfg", 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string(quilltest::kStagingOnHost) + "/" + c.file;
    Json::Value content;
    content["Type"] = "File";
    content["FileName"] = target;
    content["Content"] = std::string(c.bytes, 'x');
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    Json::Value change;
    change["Configuration"] =
        QByteArray::fromStdString(Json::writeString(w, content)).toBase64().toStdString();
    seedQueue({component(1, "nic.zip", SoftwareBundle(), change)});
    pass();
    EXPECT_EQ(results(0), (Lines{"InProgress", "Complete Success"})) << "the install goes on";
    const std::string onHost = hostRoot().path(target);
    EXPECT_EQ(QFileInfo(QString::fromStdString(onHost)).isFile() &&
                  !QFileInfo(QString::fromStdString(onHost)).isSymLink(),
              c.written);
    if (c.written) {
      EXPECT_EQ(quilltest::ReadWholeFile(onHost).size(), c.bytes);
    }
  }
  EXPECT_EQ(quilltest::ReadWholeFile(outside), "kept\n");
  EXPECT_TRUE(QFileInfo(QString::fromStdString(staging_ + "/linked.cfg")).isSymLink());
}

}  // namespace
