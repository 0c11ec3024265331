// The simulated controller's BLOB store: named byte blocks in namespaces, kept as files
// under <state>/blobs so tests can seed them and read them back, and the BLOB (284,
// sub-commands 1 to 6) and key-listing (264) commands that reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "knobfile.h"
#include "readwindow.h"
#include "tracefile.h"

namespace mirasim {

// Command statuses the simulated store answers (the host maps 100 to 1, 101 to 6 and
// 2xx to the status minus 200).
enum BlobStatus : uint32_t {
  kBlobOk = 0,
  kBlobMore = 1,  // key listing: more keys follow
  kBlobFailed = 100,
  kBlobBusy = 101,
  kBlobBadArgument = 202,
  kBlobNotFound = 204,
  kBlobPreconditionFailed = 212,
  kBlobTooLarge = 213,
};

constexpr size_t kBlobInfoSize = 368;
constexpr size_t kBlobPieceMax = 3820;
constexpr size_t kBlobRequestSize = 4016;
constexpr size_t kBlobReplyMax = 4096;

class BlobStore {
 public:
  // root: the directory holding one directory per namespace; trace: a file that
  // gets one line per command while tracing is on (tests count round trips with it).
  BlobStore(std::string root, std::string tracePath, KnobFile& knobs,
            std::function<bool()> tracing = nullptr);
  ~BlobStore();
  BlobStore(const BlobStore&) = delete;
  BlobStore& operator=(const BlobStore&) = delete;

  // Command 284 with sub-commands 1 to 6. Answers false for other sub-commands
  // (sub-command 7 belongs to the HTTP module).
  bool handleBlobCommand(const uint8_t* request, size_t size, std::vector<uint8_t>& reply);
  // Command 264 (key listing).
  void handleListCommand(const uint8_t* request, size_t size, std::vector<uint8_t>& reply);

  // Whole-BLOB access for the HTTP module.
  uint32_t readWhole(const std::string& ns, const std::string& key, std::string* data);
  uint32_t writeWhole(const std::string& ns, const std::string& key, const std::string& data,
                      const std::string& contentType);

  void trace(const std::string& line);
  bool tracing() const { return trace_.on(); }

  // Hands work to be done once the reply to the request being served has gone out
  // (Simulator::afterReply). With it, written pieces are held and stored a stretch at a
  // time just after a reply, and a read's next stretch is read just after a reply;
  // without it, every piece is stored and read in line.
  using Later = std::function<void(std::function<void()>)>;
  void setAfterReply(Later later) { later_ = std::move(later); }
  // Stores the pieces held back (Simulator::onSettle): a writer's last piece, when it is
  // a full one, is held until the next command or this.
  void settle();

 private:
  uint32_t create(const std::string& ns, const std::string& key, const uint8_t* record,
                  const std::string& ifNoneMatch);
  uint32_t write(const std::string& ns, const std::string& key, const std::string& ifMatch, uint32_t offset,
                 const uint8_t* data, uint32_t length, const std::string* newETag);
  uint32_t info(const std::string& ns, const std::string& key, uint64_t* length, uint8_t* record);
  // *bytes: the piece's *n bytes inside the read-ahead window (valid until the next command).
  uint32_t read(const std::string& ns, const std::string& key, const std::string& ifMatch, uint32_t offset,
                uint32_t want, const uint8_t** bytes, size_t* n);
  uint32_t remove(const std::string& ns, const std::string& key, const std::string& ifMatch);
  uint32_t finalize(const std::string& ns, const std::string& key, const std::string& ifMatch);
  uint32_t keys(const std::string& ns, std::vector<std::string>* out);

  std::string dataPath(const std::string& ns, const std::string& key) const;
  std::string infoPath(const std::string& ns, const std::string& key) const;
  bool exists(const std::string& ns, const std::string& key) const;
  void loadRecord(const std::string& ns, const std::string& key, uint8_t* record) const;
  void saveRecord(const std::string& ns, const std::string& key, const uint8_t* record) const;
  uint32_t checkMatch(const std::string& ns, const std::string& key, const std::string& ifMatch) const;
  // Whether a piece at offset continues the transfer under way on the same BLOB in the
  // same direction (its file then stays open and its size is known).
  bool continues(const std::string& ns, const std::string& key, uint32_t offset, bool writing) const;
  void endTransfer();
  // Stores the pieces a write transfer acknowledged but has not stored yet; false when
  // that failed.
  bool storePending();

  // The BLOB of the transfer under way, kept open between its pieces; a piece at
  // offset 0 or anywhere but where the last one ended opens it again.
  struct Transfer {
    std::string ns, key;
    int fd = -1;
    bool writing = false;
    uint64_t size = 0;  // the file's size (kept up to date by writes)
    uint64_t next = 0;  // where the next piece of this transfer starts
    ReadWindow window;  // a read transfer's bytes read ahead
    // A write transfer's pieces not yet stored (from pendingAt on), and whether storing
    // them failed after their replies (the next piece then answers the failure).
    std::vector<uint8_t> pending;
    uint64_t pendingAt = 0;
    bool storeFailed = false;
  };

  std::string root_;
  TraceFile trace_;
  KnobFile& knobs_;
  std::mutex mutex_;
  Transfer transfer_;
  Later later_;
};

// Encodes a namespace or key as one safe file name: letters, digits, "_", "-" and
// inner "." stay, every other byte becomes %XX (so no name can climb out of its
// directory or hide as a dot file).
std::string EncodeBlobName(const std::string& name);
std::string DecodeBlobName(const std::string& file);

// The information record the simulator gives a BLOB it creates itself.
void DefaultBlobRecord(uint8_t* record, const std::string& contentType);

}  // namespace mirasim
