// Component download from the controller's repository (command 297), streamed piece
// by piece into the destination file (and, when asked, into its SHA-256).
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/msgdigest.h"
#include "smif/blob.h"
#include "smif/cmdgetoem.h"
#include "smif/fields.h"
#include "support/blockpipeline.h"
#include "support/debuglog.h"
#include "support/filehandle.h"

namespace Mira {

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;
using tarnsrv::DebugPrintV;

namespace {

using SMIF::Field::GetU32;
using SMIF::Field::PutText;
using SMIF::Field::PutU32;

constexpr uint32_t kPieceMax = 2048;
// Pieces are small: one write call for every 32 of them. The blocks are written and fed
// to the digest by a thread of their own, so that the next piece is asked for while the
// last ones are stored: the channel's round trips are the download's only wait.
constexpr size_t kBlockBytes = 64 * 1024;
constexpr int kBlocks = 4;
// An empty component answers its first piece with 0 bytes; asking this many times
// bounds a controller that keeps answering nothing.
constexpr int kFirstPieceAttempts = 3;

void FailureLine(const SMIF::COMMAND& c) {
  if (!DebugLogEnabled(2)) return;
  if (c.transactionStatus != 0 || c.commandStatus == 0)
    DebugPrint("%s: %s failed (%lu)\n", "Mira::GetFileFromRepo", "Transaction",
               static_cast<unsigned long>(c.transactionStatus));
  else
    DebugPrint("%s: %s failed (%lu)\n", "Mira::GetFileFromRepo", "Command",
               static_cast<unsigned long>(c.commandStatus));
}

// Offset 0 with an empty name makes the controller drop the transfer; answers true
// (failure) so callers can return it.
bool DropTransfer(SMIF::CMD::GetOEM& c) {
  PutU32(c.request + 16, 0);
  PutText(c.request + 24, 128, "");
  if (!c.Transaction(0) && DebugLogEnabled(2))
    DebugPrint("Mira::GetFileFromRepo: Reseting the file transfer request failed\n");
  return true;
}

bool Download(SMIF::CONNECTION* connection, const char* name, const char* path, FileSha256* sha256) {
  // The digest follows the pieces as they arrive, so the file is never read back for it.
  std::optional<tarnsrv::crypto::MsgDigest> digest;
  if (sha256) digest.emplace(tarnsrv::crypto::kAlgSha256);
  SMIF::CMD::GetOEM c(connection);
  c.ClearBody();
  c.retryFlag = false;
  // The file before its writer, so that the writer's thread has ended before the file
  // closes, on every way out.
  tarnsrv::FdHandle file;
  std::optional<tarnsrv::BlockPipeline> writer;
  uint64_t offset = 0;
  int firstPieceAttempts = 0;
  // Only the offset changes from piece to piece.
  PutU32(c.request + 8, 7);
  PutText(c.request + 24, 128, name);
  for (;;) {
    PutU32(c.request + 16, static_cast<uint32_t>(offset));
    if (!c.Transaction(0)) {
      FailureLine(c);
      return DropTransfer(c);
    }
    uint32_t size = GetU32(c.reply + 24);
    // The piece must fit both the protocol's limit and the reply that carried it.
    if (c.ReplyLength() < 40 || size > kPieceMax || size > c.ReplyLength() - 40u) {
      if (DebugLogEnabled(2))
        DebugPrint("Mira::GetFileFromRepo: piece of %lu bytes does not fit its reply\n",
                   static_cast<unsigned long>(size));
      return DropTransfer(c);
    }
    if (!file.valid()) {
      file.reset(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      if (!file.valid()) {
        if (DebugLogEnabled(2)) DebugPrint("Mira::GetFileFromRepo: can't create %s\n", path);
        return DropTransfer(c);
      }
      const int fd = file.get();
      writer.emplace(kBlockBytes, kBlocks, [fd, &digest](const uint8_t* data, size_t size) {
        if (!tarnsrv::WriteAll(fd, data, size)) return false;
        if (digest) digest->Update(data, size);
        return true;
      });
      if (!writer->start()) {
        if (DebugLogEnabled(2)) DebugPrint("Mira::GetFileFromRepo: no writer for %s\n", path);
        return DropTransfer(c);
      }
    }
    if (size && !writer->add(c.reply + 40, size)) {
      if (DebugLogEnabled(2)) DebugPrint("Mira::GetFileFromRepo: can't write %s\n", path);
      return DropTransfer(c);
    }
    offset += size;
    if (offset > 0xFFFFFFFFull) return DropTransfer(c);  // offsets are 32-bit
    if (offset == 0 && ++firstPieceAttempts < kFirstPieceAttempts) continue;
    if (size == kPieceMax) continue;
    break;
  }
  const bool written = writer->finish();
  if (::close(file.release()) != 0 || !written) {
    if (DebugLogEnabled(2)) DebugPrint("Mira::GetFileFromRepo: can't write %s\n", path);
    return true;
  }
  if (digest && digest->Finish(sha256->data(), sha256->size()) != 0) {
    if (DebugLogEnabled(2)) DebugPrint("Mira::GetFileFromRepo: no SHA-256 of %s\n", path);
    return true;
  }
  return false;
}

}  // namespace

bool GetFileFromRepo(SMIF::CONNECTION* connection, const char* name, const char* path, FileSha256* sha256) {
  if (!path || !*path) return true;
  // A digest that cannot be worked out fails the download before the controller is asked:
  // a file must never pass as checked without its check.
  if (sha256 && tarnsrv::crypto::EnsureInitialized() != 0) {
    if (DebugLogEnabled(2)) DebugPrint("Mira::GetFileFromRepo: no SHA-256 without OpenSSL\n");
    return true;
  }
  const char* component = name ? name : "";
  if (connection) return Download(connection, component, path, sha256);
  HchanInitialize(nullptr);
  SMIF::CONNECTION local;
  local.Open(0);
  bool failed = Download(&local, component, path, sha256);
  local.Close();
  HchanTerminate();
  return failed;
}

}  // namespace Mira
