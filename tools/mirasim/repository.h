// The simulated controller's component repository: files in <state>/repository served
// piece by piece through the file transfer command (GetOEM, 297).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "knobfile.h"
#include "readwindow.h"
#include "tracefile.h"

namespace mirasim {

constexpr size_t kRepositoryPieceMax = 2048;

class Repository {
 public:
  // tracing: whether the trace file gets its line per command (none: always).
  Repository(std::string dir, const std::string& tracePath, KnobFile& knobs,
             std::function<bool()> tracing = nullptr);
  ~Repository();

  void handle(const uint8_t* request, size_t size, std::vector<uint8_t>& reply);

  // Hands work to be done once the reply has gone out (Simulator::afterReply): with it,
  // the file's next stretch is read just after a reply instead of before the next one.
  using Later = std::function<void(std::function<void()>)>;
  void setAfterReply(Later later) { later_ = std::move(later); }

 private:
  int openFile(const std::string& name, bool restart);  // caller holds mutex_
  void closeFile();                                     // caller holds mutex_
  // Up to kRepositoryPieceMax bytes of the open file at offset: *piece points at them in
  // the read-ahead window; -1 on failure.
  ssize_t readPiece(uint32_t offset, const uint8_t** piece);  // caller holds mutex_

  std::string dir_;
  TraceFile trace_;
  KnobFile& knobs_;
  std::mutex mutex_;
  std::string openName_;
  int openFd_ = -1;    // the file of the transfer under way, kept open between pieces
  ReadWindow window_;  // that file's bytes read ahead
  Later later_;
};

}  // namespace mirasim
