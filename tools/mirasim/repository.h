// The simulated controller's component repository: files in <state>/repository served
// piece by piece through the file transfer command (GetOEM, 297).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "knobfile.h"
#include "tracefile.h"

namespace mirasim {

constexpr size_t kRepositoryPieceMax = 2048;

class Repository {
 public:
  Repository(std::string dir, const std::string& tracePath, KnobFile& knobs);
  ~Repository();

  void handle(const uint8_t* request, size_t size, std::vector<uint8_t>& reply);

 private:
  int openFile(const std::string& name, bool restart);  // caller holds mutex_

  std::string dir_;
  TraceFile trace_;
  KnobFile& knobs_;
  std::mutex mutex_;
  std::string openName_;
  int openFd_ = -1;  // the file of the transfer under way, kept open between pieces
};

}  // namespace mirasim
